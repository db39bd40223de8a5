import { describe, expect, it } from 'vitest';
import {
  cameraConstraints,
  displayMediaOptions,
  screenContentHint,
  screenDegradation,
  screenLayers,
  screenSenderParams,
  simulcastAllowed,
  type VideoSettings,
} from './layers';

const layer = (rid: string, scale: number, bitrate: number, fps: number) => ({ rid, scaleResolutionDownBy: scale, maxBitrate: bitrate, maxFramerate: fps });

describe('screen layers per quality choice', () => {
  it.each<[string, VideoSettings, { width?: number; height?: number }, ReturnType<typeof layer>[]]>([
    [
      '1080 default, track unknown',
      { screenResolution: '1080' },
      {},
      [layer('h', 1, 5_000_000, 30), layer('m', 1.5, 2_000_000, 30), layer('l', 2.25, 500_000, 24)],
    ],
    [
      '2560x1440 source, top-layer priority on',
      { screenResolution: '1440', screenTopLayerPriority: true },
      { width: 2560, height: 1440 },
      [layer('h', 1, 5_500_000, 30), layer('m', 2, 700_000, 24), layer('l', 3, 200_000, 18)],
    ],
    [
      '2560x1440 source, top-layer priority off, 60 fps',
      { screenResolution: '1440', screenFps: 60 },
      { width: 2560, height: 1440 },
      [layer('h', 1, 7_500_000, 60), layer('m', 2, 2_000_000, 30), layer('l', 3, 500_000, 24)],
    ],
    [
      'portrait 1080x1920 source uses the short side',
      { screenResolution: 'source' },
      { width: 1080, height: 1920 },
      [layer('h', 1, 5_500_000, 30), layer('m', 1.5, 2_000_000, 30), layer('l', 2.25, 500_000, 24)],
    ],
    [
      '4K source, motion content',
      { screenResolution: 'source', screenContentMode: 'motion', screenTopLayerPriority: true },
      { width: 3840, height: 2160 },
      [layer('h', 1, 7_500_000, 60), layer('m', 3, 700_000, 24), layer('l', 4.5, 200_000, 18)],
    ],
    [
      'detail mode forces 30 fps even when 60 is set',
      { screenResolution: '1080', screenFps: 60, screenContentMode: 'detail' },
      { width: 1920, height: 1080 },
      [layer('h', 1, 5_000_000, 30), layer('m', 1.5, 2_000_000, 30), layer('l', 2.25, 500_000, 24)],
    ],
    [
      'unknown 1440 track falls back to 1440 high',
      { screenResolution: '1440' },
      {},
      [layer('h', 1, 5_500_000, 30), layer('m', 2, 2_000_000, 30), layer('l', 3, 500_000, 24)],
    ],
    [
      'odd 1366x768: scales rounded to two decimals',
      { screenResolution: 'source' },
      { width: 1366, height: 768 },
      [layer('h', 1, 5_500_000, 30), layer('m', 1.5, 2_000_000, 30), layer('l', 2.25, 500_000, 24)],
    ],
    [
      '1920x1200: m 1200/720 rounded to 1.67, l 2.5',
      { screenResolution: 'source' },
      { width: 1920, height: 1200 },
      [layer('h', 1, 5_500_000, 30), layer('m', 1.67, 2_000_000, 30), layer('l', 2.5, 500_000, 24)],
    ],
  ])('%s', (_name, settings, track, expected) => {
    expect(screenLayers(screenSenderParams(settings, track))).toEqual(expected);
  });
});

describe('screen hints and degradation', () => {
  it.each([
    [{ nativeAirPlay: true, contentMode: 'detail', frameRate: 30 }, 'motion'],
    [{ nativeAirPlay: false, contentMode: 'detail', frameRate: 60 }, 'detail'],
    [{ nativeAirPlay: false, contentMode: 'motion', frameRate: 30 }, 'motion'],
    [{ nativeAirPlay: false, contentMode: 'auto', frameRate: 60 }, 'motion'],
    [{ nativeAirPlay: false, contentMode: 'auto', frameRate: 30 }, 'detail'],
  ])('content hint %o → %s', (p, hint) => {
    expect(screenContentHint(p)).toBe(hint);
  });

  it.each([
    ['startup', { nativeAirPlay: true, frameRate: 60 }, 'maintain-resolution'],
    ['steady', { nativeAirPlay: true, frameRate: 30 }, 'maintain-framerate'],
    ['steady', { nativeAirPlay: false, frameRate: 60 }, 'maintain-framerate'],
    ['steady', { nativeAirPlay: false, frameRate: 30 }, 'maintain-resolution'],
  ] as const)('phase %s %o → %s', (phase, p, pref) => {
    expect(screenDegradation(phase, p)).toBe(pref);
  });
});

describe('capture constraints', () => {
  it.each([
    ['1080', { frameRate: { ideal: 30, max: 30 }, width: { ideal: 1920 }, height: { ideal: 1080 } }],
    ['1440', { frameRate: { ideal: 30, max: 30 }, width: { ideal: 2560 }, height: { ideal: 1440 } }],
    ['source', { frameRate: { ideal: 30, max: 30 } }],
  ])('display video for resolution %s', (resolution, video) => {
    expect(displayMediaOptions({ screenResolution: resolution }, false, { restrictOwnAudio: false })).toEqual({
      video,
      audio: false,
      surfaceSwitching: 'include',
      selfBrowserSurface: 'exclude',
    });
  });

  it('asks for the sound unprocessed, with the page’s own audio left out where the platform can', () => {
    const withRestrict = displayMediaOptions({ screenFps: 60 }, true, { restrictOwnAudio: true }) as Record<string, unknown>;
    expect(withRestrict.audio).toMatchObject({ echoCancellation: false, noiseSuppression: false, autoGainControl: false, channelCount: { ideal: 2 }, sampleRate: { ideal: 48_000 }, suppressLocalAudioPlayback: false, restrictOwnAudio: true });
    expect(withRestrict).toMatchObject({ systemAudio: 'include', windowAudio: 'window', video: { frameRate: { ideal: 60, max: 60 } } });
    expect(displayMediaOptions({}, true, { restrictOwnAudio: false })).toMatchObject({ systemAudio: 'exclude' });
  });

  it('camera: the chosen device exactly, 1280x720 at most, 30 fps', () => {
    expect(cameraConstraints('cam-2')).toEqual({
      video: {
        deviceId: { exact: 'cam-2' },
        width: { ideal: 1280, max: 1280 },
        height: { ideal: 720, max: 720 },
        frameRate: { ideal: 30, max: 30 },
        aspectRatio: { ideal: 16 / 9 },
        resizeMode: 'crop-and-scale',
      },
      audio: false,
    });
    expect((cameraConstraints('').video as MediaTrackConstraints).deviceId).toBeUndefined();
  });
});

describe('simulcast', () => {
  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36', false, true],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/102.0 Safari/537.36', true, false],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15', false, false],
    ['Mozilla/5.0 (Windows NT 10.0) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36 Edg/120.0', false, true],
    ['Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0', false, true],
    ['Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36', false, true],
  ])('%s (desktop app %s) → %s', (ua, desktop, expected) => {
    expect(simulcastAllowed(ua, desktop)).toBe(expected);
  });
});
