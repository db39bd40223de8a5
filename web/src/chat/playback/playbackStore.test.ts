import { afterEach, describe, expect, it, vi } from 'vitest';
import { getPlayback, holdPlaybackStore, shouldShowFloatingPlayer, startPlayback, stopPlayback, subscribePlayback, validDuration, type PlaybackStart } from './playbackStore';

const voice = (id: string, extra: Partial<PlaybackStart> = {}): PlaybackStart => ({ kind: 'voice', id, title: 'Voice message', name: `${id}.webm`, source: `/${id}.webm`, duration: 30, visibleInTimeline: true, ...extra });

function mockMedia() {
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(() => Promise.resolve());
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => undefined);
}

afterEach(() => stopPlayback());

describe('the playback store', () => {
  it('one item at a time: starting another removes the first one’s element', () => {
    mockMedia();
    const first = startPlayback(voice('a'));
    const second = startPlayback(voice('b'));
    expect(first.isConnected).toBe(false);
    expect(second.isConnected).toBe(true);
    expect(getPlayback()?.id).toBe('b');
    expect(document.querySelectorAll('audio')).toHaveLength(1);
  });

  it('the element’s events move the item; the listener hears the current item at once', () => {
    mockMedia();
    const media = startPlayback(voice('a'));
    const heard: Array<string | null> = [];
    const off = subscribePlayback((item) => heard.push(item ? `${item.id}:${item.playing}` : null));
    Object.defineProperty(media, 'paused', { configurable: true, get: () => false });
    Object.defineProperty(media, 'readyState', { configurable: true, get: () => 4 });
    media.dispatchEvent(new Event('playing'));
    expect(getPlayback()).toMatchObject({ playing: true, buffering: false });
    Object.defineProperty(media, 'ended', { configurable: true, get: () => true });
    media.dispatchEvent(new Event('ended'));
    expect(getPlayback()).toMatchObject({ playing: false, ended: true });
    off();
    expect(heard).toEqual(['a:false', 'a:true', 'a:false']);
  });

  it('an item started again resumes where it stopped, but from the start once it had played out', () => {
    mockMedia();
    const at = (media: HTMLMediaElement, time: number, ended = false) => {
      Object.defineProperty(media, 'currentTime', { configurable: true, get: () => time, set: () => undefined });
      Object.defineProperty(media, 'ended', { configurable: true, get: () => ended });
      media.dispatchEvent(new Event(ended ? 'ended' : 'timeupdate'));
    };
    at(startPlayback(voice('a')), 12);
    startPlayback(voice('b'));
    expect(getPlayback()?.id).toBe('b');
    const again = startPlayback(voice('a'));
    expect(getPlayback()?.currentTime).toBe(12);
    at(again, 30, true);
    expect(getPlayback()?.currentTime).toBe(30);
    startPlayback(voice('b'));
    startPlayback(voice('a'));
    expect(getPlayback()?.currentTime).toBe(0);
  });

  it('a failed signed address plays from the fallback once, then the item fails', () => {
    mockMedia();
    const media = startPlayback(voice('a', { kind: 'circleVideo', fallbackSource: 'http://127.0.0.1/fallback.webm' }));
    let position = 0;
    Object.defineProperty(media, 'currentTime', { configurable: true, get: () => position, set: (v: number) => { position = v; } });
    position = 7.5;
    media.dispatchEvent(new Event('error'));
    // The same position from the fallback address.
    expect([media.src, position]).toEqual(['http://127.0.0.1/fallback.webm', 7.5]);
    expect(getPlayback()?.error).toBe(false);
    media.dispatchEvent(new Event('error'));
    expect(getPlayback()).toMatchObject({ error: true, playing: false });
  });

  it('the last holder letting go stops the playback', async () => {
    mockMedia();
    const releaseA = holdPlaybackStore();
    const releaseB = holdPlaybackStore();
    startPlayback(voice('a'));
    releaseA();
    await Promise.resolve();
    expect(getPlayback()).not.toBeNull();
    releaseB();
    await Promise.resolve();
    expect(getPlayback()).toBeNull();
  });

  it.each([
    ['off screen with an element', { visibleInTimeline: false }, undefined, true],
    ['on screen', { visibleInTimeline: true }, undefined, false],
    ['on screen but another chat is shown', { visibleInTimeline: true }, false, true],
  ])('the floating player: %s', (_, extra, override, shown) => {
    mockMedia();
    startPlayback(voice('a', extra));
    expect(shouldShowFloatingPlayer(getPlayback(), override)).toBe(shown);
  });

  it.each([[30, 'voice', 30], [0, 'voice', 0], [90_000, 'voice', 0], [400, 'circleVideo', 0], [Number.NaN, 'voice', 0]] as const)('duration %s of a %s counts as %s', (value, kind, expected) => {
    expect(validDuration(value, kind)).toBe(expected);
  });
});
