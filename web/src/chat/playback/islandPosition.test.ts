import { describe, expect, it } from 'vitest';
import { clampIslandTop, clockText, defaultIslandTop, messageTargetPath, readIslandTop, saveIslandTop, ISLAND_TOP_KEY } from './islandPosition';

const frame = { titleBarHeight: 0, windowHeight: 600, islandHeight: 52 };

describe('the island’s place', () => {
  it.each([
    ['a stored place larger than the window comes back into view', 5000, frame, 536],
    ['above the top margin it goes down to it', 2, frame, 8],
    ['below a title bar it keeps 8 px under it', 20, { ...frame, titleBarHeight: 32 }, 40],
    ['a place inside is kept', 300, frame, 300],
    ['a window shorter than the island keeps it at the top margin', 200, { ...frame, windowHeight: 40 }, 8],
  ])('%s', (_, top, f, expected) => {
    expect(clampIslandTop(top, f)).toBe(expected);
  });

  it('starts 14 px below the title bar, 76 px without a window', () => {
    expect(defaultIslandTop({ titleBarHeight: 0 })).toBe(14);
    expect(defaultIslandTop({ titleBarHeight: 40 })).toBe(54);
    expect(defaultIslandTop(null)).toBe(76);
  });

  it('is stored rounded and read back; unreadable or refused storage gives nothing', () => {
    const kept = new Map<string, string>();
    const storage = { getItem: (k: string) => kept.get(k) ?? null, setItem: (k: string, v: string) => void kept.set(k, v) };
    saveIslandTop(storage, 123.6);
    expect(kept.get(ISLAND_TOP_KEY)).toBe('124');
    expect(readIslandTop(storage)).toBe(124);
    kept.set(ISLAND_TOP_KEY, 'high');
    expect(readIslandTop(storage)).toBeNull();
    expect(readIslandTop({ getItem: () => { throw new Error('denied'); } })).toBeNull();
    expect(() => saveIslandTop({ setItem: () => { throw new Error('full'); } }, 10)).not.toThrow();
  });
});

describe('the island’s texts', () => {
  it.each([[0, '0:00'], [-3, '0:00'], [Number.NaN, '0:00'], [86_401, '0:00'], [5.9, '0:05'], [65, '1:05'], [3600, '60:00']])('%s s reads %s', (seconds, text) => {
    expect(clockText(seconds)).toBe(text);
  });

  it('goes to the message through its notification target', () => {
    expect(messageTargetPath({ scope: 'channel', channelId: 'c 1', messageId: 'm1' })).toBe('/?channel=c%201&message=m1');
    expect(messageTargetPath({ scope: 'dm', peerId: 'u1', messageId: 'm2' })).toBe('/?dm=u1&message=m2');
    expect(messageTargetPath({ scope: 'dm', peerId: 'u1', messageId: '' })).toBeNull();
    expect(messageTargetPath(undefined)).toBeNull();
  });
});
