import { describe, expect, it } from 'vitest';
import { computeDiagnostics, type DiagnosticsInput, type PeerStates } from './diagnostics';
import { emptyLinkStats, type LinkStats } from './linkStats';

const t = (key: string) => key;
const good: LinkStats = { ...emptyLinkStats(), quality: 'good', rttMs: 40, inbound: { bitrateBps: 40_000, lossPct: 0 } };
const connected = new Map<string, PeerStates>([['server', { ice: 'connected', connection: 'connected' }]]);

const base: DiagnosticsInput = {
  hasGateway: true,
  joined: true,
  joining: false,
  hasMic: true,
  muted: false,
  micCaptured: true,
  transport: 'turn',
  peerStates: connected,
  names: new Map([['u2abcdef99', 'Anna']]),
  otherParticipants: 1,
  link: good,
  t,
};

describe('diagnostics', () => {
  it.each<[string, Partial<DiagnosticsInput>, string, string, string[]]>([
    ['a healthy call', {}, 'ok', 'voiceDiag.ok', []],
    ['outside a call', { joined: false, peerStates: new Map(), otherParticipants: 0, link: emptyLinkStats() }, 'ok', 'voiceDiag.afterJoin', []],
    ['no gateway', { hasGateway: false }, 'error', 'voiceDiag.problem', ['voiceErr.lost']],
    ['no microphone', { hasMic: false }, 'warn', 'voiceDiag.checking', ['voiceErr.micUnavailable']],
    ['listen-only is not a warning by itself', { muted: true, micCaptured: false }, 'ok', 'voiceDiag.ok', ['voiceErr.micUnavailable']],
    ['a failed connection', { peerStates: new Map([['server', { ice: 'failed', connection: 'failed' }]]) }, 'error', 'voiceDiag.problem', ['voiceErr.connectFail']],
    [
      'checking without media coming in',
      { peerStates: new Map([['server', { ice: 'checking' }]]), link: { ...good, inbound: {} } },
      'warn',
      'voiceDiag.checking',
      ['voiceErr.unstable'],
    ],
    ['disconnected while media still arrives well', { peerStates: new Map([['server', { ice: 'disconnected', connection: 'connected' }]]) }, 'ok', 'voiceDiag.ok', []],
    ['others in the call but no peer yet', { peerStates: new Map() }, 'error', 'voiceDiag.problem', ['voiceErr.noAudio']],
    ['a poor link', { link: { ...good, quality: 'poor', rttMs: 450 } }, 'warn', 'voiceDiag.checking', ['voiceErr.unstable']],
    ['5 % inbound loss', { link: { ...good, quality: 'fair', inbound: { bitrateBps: 1, lossPct: 5 } } }, 'warn', 'voiceDiag.checking', ['voiceErr.unstable']],
    [
      'unsteady and a bad link say it twice',
      { peerStates: new Map([['server', { ice: 'disconnected' }]]), link: { ...good, quality: 'poor' } },
      'warn',
      'voiceDiag.checking',
      ['voiceErr.unstable', 'voiceErr.unstable'],
    ],
    ['joining shows its own summary', { joined: false, joining: true }, 'ok', 'voiceDiag.ok', []],
  ])('%s', (_name, over, severity, summary, recommendations) => {
    const d = computeDiagnostics({ ...base, ...over });
    expect([d.severity, d.summary, d.recommendations]).toEqual([severity, summary, recommendations]);
  });

  it('lists peers with labels and default states', () => {
    const d = computeDiagnostics({
      ...base,
      muted: true,
      micCaptured: false,
      peerStates: new Map<string, PeerStates>([
        ['server', { ice: 'connected' }],
        ['u2abcdef99', { connection: 'connecting' }],
        ['zz9988776655', { ice: 'new' }],
        ['quiet', {}],
      ]),
    });
    expect(d.peers).toEqual([
      { userId: 'server', label: 'SFU server', iceState: 'connected', connectionState: 'new' },
      { userId: 'u2abcdef99', label: 'Anna', iceState: 'new', connectionState: 'connecting' },
      { userId: 'zz9988776655', label: 'zz998877', iceState: 'new', connectionState: 'new' },
    ]);
    expect(d).toMatchObject({ mic: 'listen-only', mode: 'sfu', transport: 'turn' });
  });
});
