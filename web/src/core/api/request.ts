import { attributionHeaders } from '../http/attribution';
import { deviceHeaders } from '../http/device';
import { fetchWithTimeout, readJsonWithTimeout, withRetry } from '../http/fetch';
import { apiBase } from '../http/origin';
import { ServiceError } from '../http/errors';
import { errorBody, serverErrorText } from '../http/serverErrors';
import { storeTokenOf } from '../http/session';
import { translate } from '../http/translate';

// One runner for every REST call of the client: a call is a row of data (method, path, headers,
// body, limits, what a failure means, how the answer is read), so the rules live in one place.

export type Method = 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE';

/** D: the device id header; A: the attribution headers. */
export type HeaderSet = 'D' | 'A';

/** What a call does when the status is not a success. */
export type Failure<R> =
  /** The server's sentence when known, else the fallback (a key or a finished sentence). */
  | { kind: 'error'; fallback: string }
  /** The dictionary text of `key` with the status; the body is not read. */
  | { kind: 'status'; key: string }
  /** 403 and 404 give null; any other status fails as `status`. */
  | { kind: 'statusOrNull'; key: string }
  /** The dictionary text of `key`; the body is not read. */
  | { kind: 'text'; key: string }
  /** A fixed English diagnostic followed by the status. */
  | { kind: 'english'; text: string }
  /** The value instead of any failure: a bad status, the network, an unreadable answer. */
  | { kind: 'soft'; value: () => R }
  /** The status is not looked at; the answer is read as on success. */
  | { kind: 'ignore' }
  /** Nothing ever surfaces, not even a network failure. */
  | { kind: 'silent' }
  /** The call reads the failed answer itself. */
  | { kind: 'custom'; handle: (response: Response, args: never) => Promise<R> };

export interface CallSpec<A, R> {
  method: Method;
  /** The path under `/api`, every segment taken from input already percent-encoded. */
  path: (args: A) => string;
  query?: (args: A) => Record<string, string>;
  headers?: readonly HeaderSet[];
  /** Set by the call itself; the desktop request wrapper leaves such a header alone. */
  authorization?: (args: A) => string | null;
  body?: (args: A) => unknown;
  /** The browser's credential rule; every call sends credentials unless it says otherwise. */
  credentials?: RequestCredentials;
  cache?: RequestCache;
  /** Limit for the answer's head in ms; Infinity for a call without a client limit. */
  timeoutMs: number;
  /** Limit for reading the JSON body, where one applies. */
  jsonTimeoutMs?: number;
  attempts?: number;
  /** A value that answers the call without a request (for example an empty name). */
  skip?: (args: A) => { value: R } | undefined;
  /** The answer's `token` is the new desktop session. */
  storesToken?: boolean;
  failure: Failure<R>;
  /** Builds the result from the JSON answer; a call without it does not read the body. */
  answer?: (json: unknown, args: A) => R;
}

/** Keeps a row's argument and result types while the table is written as one object. */
export function defineCall<A = void, R = void>(call: CallSpec<A, R>): CallSpec<A, R> {
  return call;
}

/** A path with every interpolated value percent-encoded as one segment. */
export function path(strings: TemplateStringsArray, ...values: ReadonlyArray<string | number>): string {
  let out = strings[0] ?? '';
  values.forEach((value, i) => {
    out += encodeURIComponent(String(value)) + (strings[i + 1] ?? '');
  });
  return out;
}

export function callUrl<A>(call: CallSpec<A, unknown>, args: A): string {
  const query = call.query?.(args);
  const search = query ? `?${new URLSearchParams(query).toString()}` : '';
  return `${apiBase()}${call.path(args)}${search}`;
}

export function callInit<A>(call: CallSpec<A, unknown>, args: A): RequestInit {
  const headers: Record<string, string> = {};
  for (const set of call.headers ?? []) Object.assign(headers, set === 'D' ? deviceHeaders() : attributionHeaders());
  const authorization = call.authorization?.(args);
  if (authorization) headers.Authorization = authorization;
  const init: RequestInit = { method: call.method, credentials: call.credentials ?? 'include', headers };
  if (call.cache) init.cache = call.cache;
  if (call.body) {
    const body = call.body(args);
    if (body instanceof FormData) {
      init.body = body;
    } else {
      headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
  }
  return init;
}

function failWith(text: string): Error {
  return new Error(text);
}

/** The service's failure with its status, and its own error sentence as the code when it sent one. */
async function serviceFailure(response: Response, fallback: string): Promise<ServiceError> {
  const body = await errorBody(response);
  const code = typeof body.error === 'string' && body.error !== '' ? body.error : undefined;
  return new ServiceError(serverErrorText(body.error, fallback), response.status, code);
}

async function readAnswer<A, R>(call: CallSpec<A, R>, response: Response, args: A): Promise<R> {
  if (!call.answer) return undefined as R;
  let json: unknown;
  try {
    json = call.jsonTimeoutMs ? await readJsonWithTimeout(response, call.jsonTimeoutMs) : await response.json();
  } catch (failure) {
    if (!response.ok) json = undefined;
    else if (failure instanceof SyntaxError) throw failWith(translate('apiErr.requestFailed'));
    else throw failure;
  }
  if (call.storesToken && response.ok) storeTokenOf(json);
  return call.answer(json, args);
}

/** How one run of a call may be steered from outside the table. */
export interface CallOptions {
  /** Cancels the request; the call then fails with `RequestAbortedError`. */
  signal?: AbortSignal;
}

async function send<A, R>(call: CallSpec<A, R>, args: A, options: CallOptions): Promise<R> {
  const skipped = call.skip?.(args);
  if (skipped) return skipped.value;
  const url = callUrl(call, args);
  const init = callInit(call, args);
  if (options.signal) init.signal = options.signal;
  const response = await withRetry(() => fetchWithTimeout(url, init, call.timeoutMs), call.attempts ?? 1);
  if (response.ok) return readAnswer(call, response, args);
  const failure = call.failure;
  switch (failure.kind) {
    case 'error':
      throw await serviceFailure(response, failure.fallback);
    case 'statusOrNull':
      if (response.status === 403 || response.status === 404) return null as R;
      throw new ServiceError(translate(failure.key, { status: response.status }), response.status);
    case 'status':
      throw new ServiceError(translate(failure.key, { status: response.status }), response.status);
    case 'text':
      throw new ServiceError(translate(failure.key), response.status);
    case 'english':
      throw new ServiceError(`${failure.text}${response.status}`, response.status);
    case 'soft':
      return failure.value();
    case 'ignore':
      return readAnswer(call, response, args);
    case 'silent':
      return undefined as R;
    case 'custom':
      return failure.handle(response, args as never);
  }
}

/** Runs one call of the table. */
export async function runCall<A, R>(call: CallSpec<A, R>, args: A, options: CallOptions = {}): Promise<R> {
  try {
    return await send(call, args, options);
  } catch (failure) {
    if (call.failure.kind === 'soft') return call.failure.value();
    if (call.failure.kind === 'silent') return undefined as R;
    throw failure;
  }
}
