import { describe, expect, it, vi } from 'vitest';
import { PublicUserCounter } from './publicUserCounter';

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

describe('PublicUserCounter', () => {
  it('makes one request for two subscribers and tells both', async () => {
    const answer = deferred<number | null>();
    const fetchCount = vi.fn(() => answer.promise);
    const counter = new PublicUserCounter(fetchCount);
    const a = vi.fn();
    const b = vi.fn();
    counter.subscribe(a);
    counter.subscribe(b);
    expect(fetchCount).toHaveBeenCalledTimes(1);
    expect(counter.count).toBeNull();
    answer.resolve(1234);
    await vi.waitFor(() => expect(b).toHaveBeenCalledWith(1234));
    expect(a).toHaveBeenCalledWith(1234);
    expect(counter.count).toBe(1234);
  });

  it('ignores a failure and asks again for the next subscriber', async () => {
    const fetchCount = vi.fn().mockRejectedValueOnce(new Error('offline')).mockResolvedValueOnce(7);
    const counter = new PublicUserCounter(fetchCount);
    const first = vi.fn();
    counter.subscribe(first);
    await vi.waitFor(() => expect(fetchCount).toHaveBeenCalledTimes(1));
    await Promise.resolve();
    const second = vi.fn();
    await vi.waitFor(() => {
      counter.subscribe(second);
      expect(second).toHaveBeenCalledWith(7);
    });
    expect(first).toHaveBeenCalledWith(7);
  });

  it('keeps no count that is not a finite number, and stops telling an unsubscribed reader', async () => {
    const counter = new PublicUserCounter(async () => null);
    const reader = vi.fn();
    counter.subscribe(reader)();
    await new Promise((r) => setTimeout(r, 0));
    expect(reader).not.toHaveBeenCalled();
    expect(counter.count).toBeNull();
  });
});
