// @vitest-environment happy-dom
import { afterEach, beforeEach, expect, it } from 'vitest';
import { IDLE_VOICE, VoiceProvider } from '../../calls/voice/VoiceContext';
import { emptyLinkStats } from '../../calls/quality/linkStats';
import type { LinkQuality } from '../../calls/quality/grade';
import type { VoiceEngineApi } from '../../calls/voice/types';
import type { User } from '../../core/records/user';
import { renderInto, unmountRendered, type Rendered } from '../../core/testing/renderInto';
import { chooseLanguage } from '../../i18n';
import { MobileVoiceScreen, type MobileVoiceRoom } from './MobileVoiceScreen';

const me: User = { id: 'u1', username: 'ann', nickname: 'Ann', status: 'online', avatarColor: '#888', role: 'member' };
const room: MobileVoiceRoom = {
  channel: { id: 'lounge', name: 'Lounge' }, serverName: 'Club', occupants: [], users: [me], currentUser: me, mayRecord: false, stage: null,
  onJoin: () => undefined, onLeave: () => undefined,
};
let view: Rendered;
beforeEach(() => {
  chooseLanguage('en');
  view = renderInto();
});
afterEach(unmountRendered);

const inCall = (connectionState: string, quality?: LinkQuality): VoiceEngineApi => ({
  ...IDLE_VOICE, joined: true, channelId: 'lounge', participants: [{ userId: 'u1', username: 'ann' }] as VoiceEngineApi['participants'],
  diagnostics: { ...IDLE_VOICE.diagnostics, connectionState, ...(quality ? { link: { ...emptyLinkStats(), quality } } : {}) },
});

it.each([
  ['not joined', IDLE_VOICE, null],
  ['joined, still connecting', inCall('connecting'), 'Checking connection'],
  ['joined, connected but not graded yet', inCall('connected', 'unknown'), 'OK'],
  ['joined with a good link', inCall('connected', 'good'), 'Connection quality: Good'],
  ['joined with a poor link', inCall('connected', 'poor'), 'Connection quality: Poor'],
])('the call card, %s, says %j', async (_, voice, line) => {
  await view.renderAsync(
    <VoiceProvider value={voice}>
      <MobileVoiceScreen room={room} onBack={() => undefined} />
    </VoiceProvider>,
  );
  const card = view.container.querySelector('[data-region="call-card"]')!;
  const shown = card.querySelector('span[data-quality], span[data-connection]');
  expect(shown?.textContent ?? null).toBe(line);
});
