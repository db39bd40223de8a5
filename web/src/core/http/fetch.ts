import { asError, RequestAbortedError, RequestNetworkError, RequestTimeoutError, ServiceError } from './errors';

export const DEFAULT_TIMEOUT_MS = 10_000;

// What browsers put in the TypeError of a request that never reached the service.
const NETWORK_FAILURE_TEXTS = [
  'load failed',
  'failed to fetch',
  'networkerror',
  'network request failed',
  'the internet connection appears to be offline',
];

function isAbortError(failure: unknown): boolean {
  return typeof failure === 'object' && failure !== null && (failure as { name?: unknown }).name === 'AbortError';
}

function isNetworkFailure(failure: unknown): boolean {
  if (!(failure instanceof TypeError)) return false;
  const text = failure.message.toLowerCase();
  return NETWORK_FAILURE_TEXTS.some((needle) => text.includes(needle));
}

/**
 * `fetch` that gives up after `timeoutMs` and turns the browser's failures into the three request
 * errors. The limit covers the wait for the answer's head; reading the body has its own limit.
 * `Infinity` sets no limit: the request still fails with the same translated errors.
 */
export async function fetchWithTimeout(
  url: RequestInfo | URL,
  init: RequestInit = {},
  timeoutMs: number = DEFAULT_TIMEOUT_MS,
): Promise<Response> {
  const controller = new AbortController();
  const callerSignal = init.signal ?? undefined;
  const forward = () => controller.abort(callerSignal?.reason);
  if (callerSignal?.aborted) controller.abort(callerSignal.reason);
  else callerSignal?.addEventListener('abort', forward, { once: true });
  let timedOut = false;
  // setTimeout would fire at once for Infinity (it overflows), so "no limit" sets no timer at all.
  const timer = Number.isFinite(timeoutMs)
    ? setTimeout(() => {
        timedOut = true;
        controller.abort();
      }, timeoutMs)
    : undefined;
  try {
    // Looked up on every call: in desktop mode the boot code wraps the global fetch.
    return await globalThis.fetch(url, { ...init, signal: controller.signal });
  } catch (failure) {
    if (timedOut) throw new RequestTimeoutError(timeoutMs);
    // A caller that aborts with a reason of its own gets that reason from fetch, not an
    // AbortError; it is still the caller's cancellation and never a network failure.
    if (isAbortError(failure) || callerSignal?.aborted) throw new RequestAbortedError();
    if (isNetworkFailure(failure)) throw new RequestNetworkError();
    throw failure;
  } finally {
    clearTimeout(timer);
    callerSignal?.removeEventListener('abort', forward);
  }
}

/** The answer's JSON body, or RequestTimeoutError when it takes longer than `timeoutMs` to arrive. */
export async function readJsonWithTimeout<T = unknown>(
  response: Response,
  timeoutMs: number = DEFAULT_TIMEOUT_MS,
): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const expired = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new RequestTimeoutError(timeoutMs)), timeoutMs);
  });
  try {
    return (await Promise.race([response.json(), expired])) as T;
  } finally {
    clearTimeout(timer);
  }
}

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** Runs `operation` up to `attempts` times, pausing `basePauseMs` × (n + 1) after failure n. */
export async function withRetry<T>(
  operation: (attempt: number) => Promise<T>,
  attempts = 2,
  basePauseMs = 300,
): Promise<T> {
  const total = Math.max(1, Math.floor(attempts));
  let last: unknown;
  for (let attempt = 0; attempt < total; attempt++) {
    try {
      return await operation(attempt);
    } catch (failure) {
      last = failure;
      if (attempt < total - 1) await sleep(basePauseMs * (attempt + 1));
    }
  }
  throw asError(last);
}

/** The pause before silent retry n (from 0) of a sign-in. */
export function retryPause(attempt: number): Promise<void> {
  return sleep(450 * (attempt + 1));
}

/**
 * True for failures that a silent retry may cure: the network, a slow service, or a service that
 * failed on its side (5xx). Decided on the error's kind and status, never on its wording: a
 * refusal (4xx, including a rate limit) is final, and so is anything the client itself threw.
 */
export function isRetryableError(error: unknown): boolean {
  if (error instanceof RequestNetworkError || error instanceof RequestTimeoutError) return true;
  if (error instanceof ServiceError) return error.status >= 500 && error.status !== 501;
  return false;
}
