import { describe, expect, it } from 'vitest';
import { captureMicrophone, micConstraints } from './capture';
import { closedGate, elementVolume, fallbackElementPlays, openGate, outgoingGain, sendsRawTrack, stepGate, type GateState } from './gate';
import { DEFAULT_VOICE_SETTINGS, parseUserVolumes, parseVoiceSettings, clampVolume } from './settings';
import { soundVolume } from './sounds';

describe('stored settings', () => {
  it('an older record without the new sound fields keeps its choices', () => {
    const s = parseVoiceSettings(JSON.stringify({ voiceJoinSound: false, mentionSound: true, micVolume: 80 }));
    expect(s).toMatchObject({ voiceEventSounds: false, callSounds: false, messageSounds: true, micVolume: 80, pushToTalkKey: 'Space' });
    expect(s).not.toHaveProperty('voiceJoinSound');
  });

  it('new fields win over the old ones', () => {
    expect(parseVoiceSettings(JSON.stringify({ voiceJoinSound: false, callSounds: true })).callSounds).toBe(true);
  });

  it.each(['{oops', 'null', '[1]', ''])('unreadable %j gives the defaults', (text) => {
    expect(parseVoiceSettings(text)).toEqual(DEFAULT_VOICE_SETTINGS);
  });

  it('per-member volumes drop what is not a number and clamp the rest', () => {
    expect(parseUserVolumes(JSON.stringify({ a: 'abc', b: 250, c: 99.6, d: -1 }))).toEqual({ b: 200, c: 100, d: 0 });
    expect(parseUserVolumes('not json')).toEqual({});
    expect(clampVolume(250)).toBe(200);
  });
});

describe('gate', () => {
  const run = (start: GateState, levels: number[]) => levels.reduce(stepGate, start);
  it.each<[string, GateState, number[], Partial<GateState>]>([
    ['speech keeps it open', openGate(), [20, 2, 2], { open: true, hold: 18 }],
    ['it closes after the hold runs out in quiet', openGate(2), [2, 2], { open: false, cooldown: 25 }],
    ['a level between the thresholds keeps it open past the hold', openGate(1), [5, 5], { open: true, hold: 0 }],
    ['it reopens only after the cool-down', { open: false, hold: 0, cooldown: 2 }, [20, 20], { open: true, hold: 20 }],
    ['the cool-down blocks a loud frame', { open: false, hold: 0, cooldown: 3 }, [20], { open: false, cooldown: 2 }],
  ])('%s', (_name, start, levels, expected) => {
    expect(run(start, levels)).toMatchObject(expected);
  });

  it.each([
    [{ muted: true, pushToTalk: false, gateOpen: true, micVolume: 100 }, 0],
    [{ muted: false, pushToTalk: true, gateOpen: false, micVolume: 150 }, 1.5],
    [{ muted: false, pushToTalk: false, gateOpen: true, micVolume: 80 }, 0.8],
    [{ muted: false, pushToTalk: false, gateOpen: false, micVolume: 100 }, 0.12],
  ])('gain %j = %s', (input, gain) => {
    expect(outgoingGain(input)).toBeCloseTo(gain);
  });

  it.each([
    [{ pushToTalk: false, rawLive: true, mobile: true, contextState: 'running' }, true],
    [{ pushToTalk: false, rawLive: true, mobile: false, contextState: 'running' }, false],
    [{ pushToTalk: false, rawLive: true, mobile: false, contextState: 'suspended' }, true],
    [{ pushToTalk: false, rawLive: true, mobile: false, contextState: null }, true],
    [{ pushToTalk: true, rawLive: true, mobile: true, contextState: 'suspended' }, false],
    [{ pushToTalk: false, rawLive: false, mobile: true, contextState: null }, false],
  ])('raw track for %j: %s', (input, raw) => {
    expect(sendsRawTrack(input)).toBe(raw);
  });

  it('a member at 180 % heard through the fallback element plays at full element volume', () => {
    expect(fallbackElementPlays('suspended', false)).toBe(true);
    expect(fallbackElementPlays('running', false)).toBe(false);
    expect(fallbackElementPlays('suspended', true)).toBe(false);
    expect(elementVolume(180)).toBe(1);
    expect(elementVolume(50)).toBe(0.5);
  });

  it('closed gate is closed', () => {
    expect(closedGate()).toEqual({ open: false, hold: 0, cooldown: 0 });
  });

  it('sound volume is a fraction, clamped', () => {
    expect(soundVolume({ soundVolume: 70 })).toBeCloseTo(0.7);
    expect(soundVolume({ soundVolume: 140 })).toBe(1);
    expect(soundVolume({ soundVolume: -3 })).toBe(0);
  });
});

describe('microphone capture', () => {
  const error = (name: string) => Object.assign(new Error(name), { name });
  const settings = { micDeviceId: 'usb-1', noiseSuppression: false };

  it('asks for the chosen device with the member\'s processing first', () => {
    const audio = micConstraints(settings, true).audio as MediaTrackConstraints;
    expect(audio).toMatchObject({ deviceId: { exact: 'usb-1' }, noiseSuppression: false, echoCancellation: true, autoGainControl: true });
    expect((micConstraints(settings, false).audio as MediaTrackConstraints).deviceId).toBeUndefined();
  });

  it.each<[string, string[], string | 'ok', number]>([
    ['a denial stops at once', ['NotAllowedError'], 'NotAllowedError', 1],
    ['a missing device falls back to the default', ['NotFoundError', 'ok'], 'ok', 2],
    ['then to plain audio', ['NotFoundError', 'OverconstrainedError', 'ok'], 'ok', 3],
    ['all failing reports the first failure', ['NotFoundError', 'NotReadableError', 'AbortError'], 'NotFoundError', 3],
    ['a denial on the last try is reported as the denial', ['NotFoundError', 'NotReadableError', 'NotAllowedError'], 'NotAllowedError', 3],
  ])('%s', async (_name, answers, outcome, tries) => {
    const asked: MediaStreamConstraints[] = [];
    const stream = {} as MediaStream;
    const gum = async (c: MediaStreamConstraints) => {
      const answer = answers[asked.length];
      asked.push(c);
      if (answer === 'ok') return stream;
      throw error(answer ?? 'Unknown');
    };
    const result = await captureMicrophone(settings, gum).then(() => 'ok', (e: Error) => e.name);
    expect(result).toBe(outcome);
    expect(asked).toHaveLength(tries);
    if (tries === 3) expect(asked[2]).toEqual({ audio: true, video: false });
  });
});
