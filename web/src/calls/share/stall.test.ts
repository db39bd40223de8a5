import { describe, expect, it } from 'vitest';
import { checkScreenStall, initialStall, type StallSample, type StallState } from './stall';

const START = 100_000;
const sample = (i: number, over: Partial<StallSample> = {}): StallSample => ({
  now: START + 10_000 + i * 2000,
  startedAt: START,
  connected: true,
  signalingStable: true,
  reason: 'none',
  videoLive: true,
  videoMuted: false,
  sourceFrames: 100 + i, // the screen keeps changing
  videoBytesSent: 5000,
  framesEncoded: 50,
  audioLive: false,
  ...over,
});

function run(samples: StallSample[], state: StallState = initialStall()) {
  return samples.map((s) => {
    const r = checkScreenStall(state, s);
    state = r.state;
    return r;
  });
}

describe('screen stall recovery', () => {
  it('a video sender that stops moving is re-applied at 5 stuck samples, then every 5 more at most every 15 s; 15 rejoins', () => {
    const out = run(Array.from({ length: 16 }, (_, i) => sample(i)));
    const events = out.map((r, i) => (r.rejoin ? `${i + 1}:rejoin` : r.recoverVideo ? `${i + 1}:video` : null)).filter(Boolean);
    // Stuck from the first sample: 5 at sample 5; the 15 s after a recovery hold the count at 5, so it only
    // reaches 9 by sample 16 and neither a second recovery nor a rejoin happens yet.
    expect(events).toEqual(['5:video']);
    expect(out[15]!.state.video.stuck).toBe(9);
  });

  it('with recoveries spaced out, 15 stuck samples rejoin once per minute and reset both counts', () => {
    let state: StallState = { ...initialStall(), video: { stuck: 14, attempts: 2, lastRecoveryAt: 0, bytes: 5000, frames: 50 } };
    const first = checkScreenStall(state, sample(0));
    expect(first).toMatchObject({ rejoin: true, recoverVideo: false });
    expect(first.state.video.stuck).toBe(0);
    state = { ...first.state, video: { ...first.state.video, stuck: 14 } };
    expect(checkScreenStall(state, sample(5)).rejoin).toBe(false); // 10 s after the rejoin
    expect(checkScreenStall(state, sample(30)).rejoin).toBe(true); // 60 s after
  });

  it.each<[string, Partial<StallSample>, number[]]>([
    // The first sample has no earlier source frame count to compare with.
    ['a still screen (no new source frame)', { sourceFrames: 100 }, [1, 0, 0, 0, 0, 0, 0, 0]],
    ['a connection that is not connected', { connected: false }, [0, 0, 0, 0, 0, 0, 0, 0]],
  ])('%s resets the count', (_name, over, stuck) => {
    const out = run(Array.from({ length: 8 }, (_, i) => sample(i, over)));
    expect(out.map((r) => r.state.video.stuck)).toEqual(stuck);
  });

  it.each<[string, (i: number) => Partial<StallSample>, number[]]>([
    ['progress resets', (i) => ({ videoBytesSent: i < 3 ? 5000 : 5000 + i }), [1, 2, 3, 0, 0, 0]],
    ['counters going backwards reset', (i) => ({ videoBytesSent: i === 3 ? 10 : 5000 }), [1, 2, 3, 0, 0, 1]],
    ['a bandwidth limit holds the count', (i) => ({ reason: i >= 2 ? 'bandwidth' : 'none' }), [1, 2, 2, 2, 2, 2]],
    ['the first 8 s of a share hold the count', (i) => ({ now: START + 2000 * i }), [0, 0, 0, 0, 1, 2]],
  ])('%s', (_name, over, stuck) => {
    const state: StallState = { ...initialStall(), video: { stuck: 0, attempts: 0, lastRecoveryAt: 0, bytes: 5000, frames: 50 }, sourceFrames: 99 };
    expect(run(Array.from({ length: 6 }, (_, i) => sample(i, over(i))), state).map((r) => r.state.video.stuck)).toEqual(stuck);
  });

  it('the shared sound is watched by its own bytes', () => {
    const out = run(Array.from({ length: 7 }, (_, i) => sample(i, { videoBytesSent: 5000 + i * 1000, audioLive: true, audioBytesSent: 800 })));
    expect(out.map((r) => r.recoverAudio)).toEqual([false, false, false, false, true, false, false]);
    expect(out.every((r) => !r.recoverVideo)).toBe(true);
    expect(out[6]!.state.audio.attempts).toBe(1);
  });
});
