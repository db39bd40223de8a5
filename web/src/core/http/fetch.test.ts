import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { useEnglishTexts } from '../testing/englishTexts';
import { RequestAbortedError, RequestNetworkError, RequestTimeoutError, ServiceError } from './errors';
import { fetchWithTimeout, isRetryableError, readJsonWithTimeout, retryPause, withRetry } from './fetch';

beforeAll(useEnglishTexts);
beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

/** A fetch that never answers by itself and fails the way browsers do when its signal aborts. */
function hangingFetch() {
  return vi.fn((_url: RequestInfo | URL, init?: RequestInit) => {
    return new Promise<Response>((_, reject) => {
      const fail = () => reject(init?.signal?.reason ?? new DOMException('The operation was aborted.', 'AbortError'));
      if (init?.signal?.aborted) fail();
      else init?.signal?.addEventListener('abort', fail);
    });
  });
}

describe('fetchWithTimeout', () => {
  it('fails with RequestTimeoutError when the limit passes, and aborts the request', async () => {
    const fetch = hangingFetch();
    vi.stubGlobal('fetch', fetch);
    const result = fetchWithTimeout('/api/me', {}, 2_400).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(2_399);
    expect(fetch.mock.calls[0]?.[1]?.signal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    const failure = await result;
    expect(failure).toBeInstanceOf(RequestTimeoutError);
    expect((failure as Error).message).toBe('The server did not respond for 2 sec.');
    expect((failure as Error).name).toBe('RequestTimeoutError');
    expect(fetch.mock.calls[0]?.[1]?.signal?.aborted).toBe(true);
  });

  it.each([
    ['aborts before the limit', (c: AbortController) => setTimeout(() => c.abort(), 100)],
    ['aborts with a reason of its own', (c: AbortController) => setTimeout(() => c.abort('left the page'), 100)],
    ['had aborted before the call', (c: AbortController) => c.abort()],
  ])('fails with RequestAbortedError when the caller %s', async (_case, abort) => {
    vi.stubGlobal('fetch', hangingFetch());
    const caller = new AbortController();
    abort(caller);
    const result = fetchWithTimeout('/api/me', { signal: caller.signal }, 1_000).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(5_000);
    const failure = await result;
    expect(failure).toBeInstanceOf(RequestAbortedError);
    expect((failure as Error).message).toBe('The request was cancelled.');
  });

  it.each([
    'Failed to fetch',
    'Load failed',
    'NetworkError when attempting to fetch resource.',
    'Network request failed',
    'The Internet connection appears to be offline.',
  ])('turns the browser failure %j into RequestNetworkError', async (message) => {
    vi.stubGlobal('fetch', vi.fn(() => Promise.reject(new TypeError(message))));
    const failure = await fetchWithTimeout('/api/me').catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(RequestNetworkError);
    expect((failure as Error).message).toBe('The network did not respond. Check your connection and try again.');
  });

  it.each([
    ['a TypeError of another kind', new TypeError('Invalid header value')],
    ['a plain Error naming the network', new Error('Failed to fetch')],
  ])('passes %s through unchanged', async (_case, error) => {
    vi.stubGlobal('fetch', vi.fn(() => Promise.reject(error)));
    await expect(fetchWithTimeout('/api/me')).rejects.toBe(error);
  });

  it('hands back the answer and leaves no timer or listener behind', async () => {
    const answer = new Response('{}');
    vi.stubGlobal('fetch', vi.fn(() => Promise.resolve(answer)));
    const caller = new AbortController();
    const remove = vi.spyOn(caller.signal, 'removeEventListener');
    await expect(fetchWithTimeout('/api/me', { signal: caller.signal })).resolves.toBe(answer);
    expect(vi.getTimerCount()).toBe(0);
    expect(remove).toHaveBeenCalledWith('abort', expect.any(Function));
  });

  it('sets no limit at all for Infinity', async () => {
    const fetch = hangingFetch();
    vi.stubGlobal('fetch', fetch);
    void fetchWithTimeout('/api/auth/logout', {}, Infinity).catch(() => undefined);
    await vi.advanceTimersByTimeAsync(600_000);
    expect(fetch.mock.calls[0]?.[1]?.signal?.aborted).toBe(false);
  });
});

describe('readJsonWithTimeout', () => {
  it('gives the parsed body', async () => {
    await expect(readJsonWithTimeout(new Response('{"ok":true}'))).resolves.toEqual({ ok: true });
  });

  it('fails with RequestTimeoutError when the body is slower than the limit', async () => {
    const slow = { json: () => new Promise(() => undefined) } as unknown as Response;
    const result = readJsonWithTimeout(slow, 8_000).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(8_000);
    const failure = await result;
    expect(failure).toBeInstanceOf(RequestTimeoutError);
    expect((failure as Error).message).toBe('The server did not respond for 8 sec.');
  });
});

describe('withRetry', () => {
  async function pausesOf(attempts: number | undefined, base: number | undefined, failures: number) {
    const startedAt: number[] = [];
    const start = Date.now();
    const op = vi.fn(async () => {
      startedAt.push(Date.now() - start);
      if (startedAt.length <= failures) throw new Error(`failure ${startedAt.length}`);
      return 'done';
    });
    const result = withRetry(op, attempts, base).catch((e: unknown) => e);
    await vi.runAllTimersAsync();
    return { startedAt, result: await result };
  }

  it.each([
    ['the defaults, failing once', undefined, undefined, 1, [0, 300], 'done'],
    ['the defaults, failing always', undefined, undefined, 9, [0, 300], 'failure 2'],
    ['three attempts', 3, 300, 9, [0, 300, 900], 'failure 3'],
    ['one attempt', 1, 300, 9, [0], 'failure 1'],
    ['success at once', 3, 300, 0, [0], 'done'],
  ])('with %s starts the attempts at the given times', async (_case, attempts, base, failures, starts, outcome) => {
    const { startedAt, result } = await pausesOf(attempts, base, failures);
    expect(startedAt).toEqual(starts);
    expect(result instanceof Error ? result.message : result).toBe(outcome);
  });

  it('turns a thrown value that is no error into the generic failure', async () => {
    const result = withRetry(() => Promise.reject('nope'), 1).catch((e: unknown) => e);
    const failure = await result;
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe('Request failed');
  });
});

describe('retryPause', () => {
  it.each([
    [0, 450],
    [1, 900],
    [2, 1350],
  ])('pauses before silent retry %i for %i ms', async (attempt, ms) => {
    let done = false;
    void retryPause(attempt).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(ms - 1);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
  });
});

describe('isRetryableError', () => {
  it.each([
    ['RequestNetworkError', new RequestNetworkError(), true],
    ['RequestTimeoutError', new RequestTimeoutError(10_000), true],
    ['RequestAbortedError', new RequestAbortedError(), false],
    ['an empty message', new Error('   '), false],
    ['not an error', 'failed to fetch', false],
    ['a 502 from the service', new ServiceError('Bad gateway', 502), true],
    ['a 503 from the service', new ServiceError('Сервер временно недоступен', 503), true],
    ['a 501 from the service', new ServiceError('not implemented', 501), false],
    ['a rate limit, whatever its text says', new ServiceError('Too many requests from your network, server error', 429), false],
    ['invalid credentials', new ServiceError('Invalid credentials', 401), false],
    ['a plain error that reads like a network failure', new Error('Failed to fetch'), false],
    ['a plain error in Russian about the server', new Error('Сервер временно недоступен'), false],
  ])('%s → %s', (_case, error, retryable) => {
    expect(isRetryableError(error)).toBe(retryable);
  });
});
