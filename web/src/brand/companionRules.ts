import type { MascotMood } from './BrandMascot';

export const COMPANION_SIGNALS = [
  'idle', 'typing', 'speaking', 'listening', 'recording', 'connected', 'success', 'connecting', 'checking',
  'uploading', 'warning', 'muted', 'deafened', 'sleepy', 'alone', 'sleeping', 'network_good', 'network_warn',
  'network_bad', 'network_reconnecting', 'network_offline',
] as const;

export type CompanionSignal = (typeof COMPANION_SIGNALS)[number];

/** The mascot's mood for a signal; a steady companion does not celebrate or wave. */
export function companionMood(signal: CompanionSignal, steady: boolean): MascotMood {
  switch (signal) {
    case 'sleepy':
    case 'alone':
    case 'sleeping':
      return 'sleep';
    case 'typing':
    case 'speaking':
    case 'recording':
      return 'speak';
    case 'listening':
    case 'connecting':
    case 'checking':
    case 'network_reconnecting':
    case 'network_warn':
    case 'network_bad':
      return 'listen';
    case 'success':
    case 'network_good':
      return steady ? 'idle' : 'party';
    case 'muted':
    case 'deafened':
    case 'network_offline':
      return 'idle';
    default:
      return steady ? 'idle' : 'hello';
  }
}

export type SignalGlyph =
  | { kind: 'sleep' | 'micOff' | 'headphonesOff' | 'check' | 'levels' | 'headphones' | 'warning' | 'upload' | 'dot' | 'rays' }
  | { kind: 'network'; arcs: 0 | 1 | 2 | 3; offline: boolean };

/** What the round badge beside the mascot draws for a signal. */
export function signalGlyph(signal: CompanionSignal): SignalGlyph {
  switch (signal) {
    case 'sleepy':
    case 'alone':
    case 'sleeping':
      return { kind: 'sleep' };
    case 'muted':
      return { kind: 'micOff' };
    case 'deafened':
      return { kind: 'headphonesOff' };
    case 'connected':
    case 'success':
      return { kind: 'check' };
    case 'speaking':
      return { kind: 'levels' };
    case 'listening':
      return { kind: 'headphones' };
    case 'network_good':
      return { kind: 'network', arcs: 3, offline: false };
    case 'network_warn':
    case 'network_reconnecting':
      return { kind: 'network', arcs: 2, offline: false };
    case 'network_bad':
      return { kind: 'network', arcs: 1, offline: false };
    case 'network_offline':
      return { kind: 'network', arcs: 0, offline: true };
    case 'warning':
      return { kind: 'warning' };
    case 'uploading':
      return { kind: 'upload' };
    case 'recording':
      return { kind: 'dot' };
    default:
      return { kind: 'rays' };
  }
}

/** Signals that show the three expanding rings around the visual. */
export function hasSignalRings(signal: CompanionSignal): boolean {
  return signal === 'connecting' || signal === 'checking' || signal === 'network_reconnecting';
}
