import { describe, expect, it } from 'vitest';
import { circleNameDuration, clockText, isSafariLike, pickFormat, recordingName, voiceNameDuration, waveformBars } from './names';

describe('recording names', () => {
  it.each([
    ['voice', 400, '.webm', 'voice-message-d1.webm'],
    ['voice', 0, '.webm', 'voice-message-d1.webm'],
    ['voice', 2_600, '.ogg', 'voice-message-d3.ogg'],
    ['circle', 59_400, '.mp4', 'circle-message-d59.mp4'],
  ] as const)('%s after %i ms is %s', (kind, ms, ext, name) => {
    expect(recordingName(kind, ms, ext)).toBe(name);
  });

  it.each([
    ['voice-message-d7.webm', 7],
    ['voice-message-d300.m4a', 300],
    ['voice-message.webm', 0],
  ])('a voice name %s carries %i s', (name, seconds) => expect(voiceNameDuration(name)).toBe(seconds));

  it.each([
    ['circle-message-d12.webm', 12],
    ['d4.5.mp4', 4.5],
    ['circle-d9', 9],
    ['circle-message.webm', 0],
  ])('a round video name %s carries %s s', (name, seconds) => expect(circleNameDuration(name)).toBe(seconds));

  it('formats minutes and two-digit seconds; an unknown time is dashes', () => {
    expect([clockText(0), clockText(65.9), clockText(300), clockText(Number.NaN)]).toEqual(['0:00', '1:05', '5:00', '–:––']);
  });
});

describe('formats', () => {
  const only = (...types: string[]) => (type: string) => types.includes(type);
  it('voice takes the first supported entry; none leaves the default', () => {
    expect(pickFormat('voice', only('audio/mp4', 'audio/ogg;codecs=opus'))).toEqual({ mimeType: 'audio/mp4', extension: '.m4a' });
    expect(pickFormat('voice', only())).toBeNull();
  });

  it('round videos prefer WebM, and MP4 on Safari-like browsers', () => {
    const both = only('video/webm', 'video/mp4');
    const safari = 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0) AppleWebKit/605.1.15 Version/17.0 Mobile/15E148 Safari/604.1';
    const chrome = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/120.0 Safari/537.36';
    expect([isSafariLike(safari), isSafariLike(chrome)]).toEqual([true, false]);
    expect(pickFormat('circle', both, safari)?.mimeType).toBe('video/mp4');
    expect(pickFormat('circle', both, chrome)?.mimeType).toBe('video/webm');
  });
});

describe('waveform', () => {
  it('has 36 bars of 6 to 22 px, the same for the same name and different for another', () => {
    const bars = waveformBars('voice-message-d7.webm');
    expect(bars).toHaveLength(36);
    expect(bars.every((h) => h >= 6 && h <= 22)).toBe(true);
    expect(waveformBars('voice-message-d7.webm')).toEqual(bars);
    expect(waveformBars('voice-message-d8.webm')).not.toEqual(bars);
  });

  it('follows 32-bit FNV-1a', () => {
    // FNV-1a of "a" is 0xe40c292c; the first bar mixes in 1 once more.
    const h = Math.imul(0xe40c292c ^ 1, 16777619) >>> 0;
    expect(waveformBars('a')[0]).toBe(6 + (h % 17));
  });
});
