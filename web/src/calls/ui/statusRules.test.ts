import { describe, expect, it } from 'vitest';
import { dockAvatarTitle, dockStatus, dockWave, dockWaveMoves, islandStatus, islandWave, islandWaveMoves, mascotMoves, mascotSignal, outlineColor, pingFill, type DockStatusInput, type SignalInput } from './statusRules';

const calm: SignalInput = { joining: false, joined: true, joinError: '', severity: 'ok', sleepy: false, someoneLive: false, deafened: false, muted: false, hasMic: true, speaking: false, othersSpeaking: false };

describe('mascot signal: first match wins', () => {
  it.each<[Partial<SignalInput>, string]>([
    [{ joining: true, joinError: 'x', speaking: true }, 'checking'],
    [{ joinError: 'x', severity: 'warn' }, 'network_bad'],
    [{ severity: 'error' }, 'network_bad'],
    [{ severity: 'warn', sleepy: true }, 'network_warn'],
    [{ sleepy: true, someoneLive: true }, 'sleepy'],
    [{ someoneLive: true, deafened: true }, 'uploading'],
    [{ deafened: true, muted: true }, 'deafened'],
    [{ muted: true, speaking: true }, 'muted'],
    [{ hasMic: false }, 'muted'],
    [{ speaking: true, othersSpeaking: true }, 'speaking'],
    [{ othersSpeaking: true }, 'listening'],
    [{ joined: false, chatRecording: true, typing: true }, 'recording'],
    [{ joined: false, typing: true }, 'typing'],
    [{ joined: false, notice: true }, 'connected'],
    [{}, 'connected'],
    [{ joined: false }, 'idle'],
  ])('%j → %s', (change, signal) => {
    expect(mascotSignal({ ...calm, ...change })).toBe(signal);
  });
});

describe('waves', () => {
  const idle = { sleepy: false, ping: 'good' as const, speaking: false, othersSpeaking: false, chatRecording: false, live: false, typing: false, notice: false };
  it.each([
    [{ sleepy: true, ping: 'bad' as const }, 2400, 0.18],
    [{ ping: 'offline' as const, speaking: true }, 540, 1],
    [{ speaking: true }, 620, 0.64],
    [{ othersSpeaking: true }, 920, 0.64],
    [{ chatRecording: true, live: true }, 640, 0.82],
    [{ live: true }, 760, 0.72],
    [{ typing: true }, 760, 0.7],
    [{ notice: true }, 880, 0.56],
    [{}, 1380, 0.34],
  ])('island %j', (change, speed, strength) => {
    expect(islandWave({ ...idle, ...change })).toEqual({ speed, strength });
  });
  it.each([
    [{ sleepy: true }, 2400, 0.18],
    [{ ping: 'bad' as const, speaking: true }, 520, 1],
    [{ ping: 'offline' as const }, 520, 0.28],
    [{ ping: 'warn' as const }, 780, 0.36],
    [{ othersSpeaking: true }, 960, 0.62],
    [{ live: true }, 1320, 0.72],
    [{ ping: 'bad' as const }, 520, 0.46],
  ])('dock %j', (change, speed, strength) => {
    expect(dockWave({ sleepy: false, ping: 'good', speaking: false, othersSpeaking: false, live: false, ...change })).toEqual({ speed, strength });
  });
  it.each([
    [{}, false],
    [{ sleepy: true, speaking: true }, false],
    [{ speaking: true }, true],
    [{ othersSpeaking: true }, true],
    [{ ping: 'bad' as const }, true],
    [{ ping: 'warn' as const }, false],
    [{ notice: true }, true],
    [{ live: true }, true],
  ])('island glow for %j: %s', (change, moves) => {
    expect(islandWaveMoves({ ...idle, ...change })).toBe(moves);
  });
  it.each([
    [{}, false],
    [{ sleepy: true, othersSpeaking: true }, false],
    [{ othersSpeaking: true }, true],
    [{ ping: 'warn' as const }, true],
    [{ live: true }, true],
  ])('dock glow for %j: %s', (change, moves) => {
    expect(dockWaveMoves({ sleepy: false, ping: 'good', speaking: false, othersSpeaking: false, live: false, ...change })).toBe(moves);
  });
  it('the mascot rests while the call is quiet or someone speaks, and moves while joining or the link is in doubt', () => {
    const call = { joining: false, joined: true, joinError: '', severity: 'ok' as const, sleepy: false, someoneLive: false, deafened: false, muted: false, hasMic: true, speaking: false, othersSpeaking: false };
    expect(mascotMoves(mascotSignal(call))).toBe(false);
    expect(mascotMoves(mascotSignal({ ...call, muted: true }))).toBe(false);
    expect(mascotMoves(mascotSignal({ ...call, sleepy: true }))).toBe(false);
    expect(mascotMoves(mascotSignal({ ...call, speaking: true }))).toBe(false);
    expect(mascotMoves(mascotSignal({ ...call, othersSpeaking: true }))).toBe(false);
    expect(mascotMoves(mascotSignal({ ...call, someoneLive: true }))).toBe(true);
    expect(mascotMoves(mascotSignal({ ...call, joining: true }))).toBe(true);
    expect(mascotMoves(mascotSignal({ ...call, severity: 'warn' }))).toBe(true);
  });
  it.each([[null, 16], [0, 100], [100, 75], [400, 14], [1000, 14]])('ping %s fills %i %%', (ms, fill) => {
    expect(pingFill(ms)).toBe(fill);
  });
});

describe('status lines', () => {
  it.each([
    [{ joining: true, joinError: 'x' }, ['voiceArea.connecting']],
    [{ joinError: 'x' }, ['voiceArea.statusJoinFailed']],
    [{ joined: true, speaking: true, othersSpeaking: true }, ['voiceArea.youSpeaking']],
    [{ joined: true, othersSpeaking: true }, ['voiceArea.talking']],
    [{ joined: true, someoneLive: true }, ['voiceArea.liveNow']],
    [{ joined: true }, ['voiceArea.inVoice']],
    [{ participantCount: 3 }, ['voiceArea.inChannelCount', { count: 3 }]],
    [{}, ['voiceArea.voiceChannel']],
  ])('island %j', (change, expected) => {
    expect(islandStatus({ joining: false, joinError: '', joined: false, speaking: false, othersSpeaking: false, someoneLive: false, participantCount: 0, ...change })).toEqual(expected);
  });

  const joined: DockStatusInput = { joining: false, joined: true, canJoin: true, speaking: false, othersSpeaking: false, ownScreen: false, ownCamera: false, othersLive: 0, quiet: false, alone: false, deafened: false };
  it.each<[Partial<DockStatusInput>, unknown[]]>([
    [{ joined: false }, ['voiceArea.voiceChannel']],
    [{ joined: false, canJoin: false }, ['voiceArea.noVoiceAccess']],
    [{ ownScreen: true, othersSpeaking: true }, ['voiceArea.talkingNow']],
    [{ ownScreen: true, ownCamera: true }, ['voiceArea.youScreenSharing']],
    [{ ownCamera: true, othersLive: 2 }, ['voiceArea.cameraOnState']],
    [{ othersLive: 1 }, ['voiceArea.liveNow']],
    [{ othersLive: 3 }, ['voiceArea.liveNowCount', { count: 3 }]],
    [{ quiet: true, alone: true }, ['voiceArea.quietChannel']],
    [{ quiet: true }, ['voiceArea.allQuiet']],
    [{ deafened: true }, ['voiceArea.youMuted']],
    [{}, ['voiceArea.youInChannelState']],
  ])('dock %j', (change, expected) => {
    expect(dockStatus({ ...joined, ...change })).toEqual(expected);
  });
});

describe('avatars', () => {
  it.each([
    [{ muted: true, deafened: false, speaking: true }, 'rgba(239,68,68,.85)'],
    [{ muted: false, deafened: true, speaking: false }, 'rgba(239,68,68,.85)'],
    [{ muted: false, deafened: false, speaking: true }, 'rgba(163,214,95,.95)'],
    [{ muted: false, deafened: false, speaking: false }, 'rgba(191,176,255,.95)'],
  ])('outline %j', (state, colour) => {
    expect(outlineColor(state)).toBe(colour);
  });
  const t = (key: string) => key.replace('voiceArea.', '');
  it.each([
    [{ name: 'Mia', self: true, screen: false, camera: false, micOff: true, deafened: false, canFocus: true }, 'MiayouSuffix · micOffLc'],
    [{ name: 'Zed', self: false, screen: true, camera: true, micOff: false, deafened: true, canFocus: true }, 'Zed · liveLc · cameraOnLc · deafenedLc · jumpToStream'],
    [{ name: 'Zed', self: false, screen: true, camera: false, micOff: false, deafened: false, canFocus: false }, 'Zed · liveLc · volumeLc'],
  ])('dock title %#', (input, title) => {
    expect(dockAvatarTitle(input, t)).toBe(title);
  });
});
