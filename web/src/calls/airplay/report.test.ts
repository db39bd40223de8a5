import { describe, expect, it } from 'vitest';
import { causeOf, emptyStats, formatReport } from './report';

describe('report', () => {
  it('writes every counter on one line', () => {
    const stats = {
      ...emptyStats(),
      cause: 'keyframe_timeout',
      elapsedMs: 12_345,
      videoPackets: 300,
      audioPackets: 120,
      framesDrawn: 290,
      frameWidth: 1920,
      frameHeight: 886,
      batches: 40,
      maxBatch: 14,
      maxDecodeQueue: 3,
      skippedFrames: 7,
      shedAudio: 480,
      audioUnderruns: 2,
      audioBufferedMs: 79.6,
      shedVideo: 5,
      heldForKey: 9,
      unconfigured: 1,
      sourceGaps: 1,
      shared: true,
    };
    expect(formatReport(stats)).toBe(
      'keyframe_timeout 12.3s v300 a120 f290 1920x886 b40/14 dq3 skip7 shed480 underrun2 abuf80ms renderSkip5 held9 unconf1 gaps1 shared',
    );
    expect(formatReport(emptyStats())).toBe('unknown 0.0s v0 a0 f0 0x0 b0/0 dq0 skip0 shed0 underrun0 abuf0ms renderSkip0 held0 unconf0 gaps0 preview');
  });

  it.each([
    [new Error('airplay_ended:watchdog'), 'ended:watchdog'],
    ['airplay_ended:client_stop', 'ended:client_stop'],
    [new Error('airplay_busy'), 'airplay_busy'],
    [new Error(''), 'unknown'],
    [undefined, 'unknown'],
    [new Error('x'.repeat(100)), 'x'.repeat(64)],
  ])('names the cause of %s', (error, cause) => {
    expect(causeOf(error)).toBe(cause);
  });
});
