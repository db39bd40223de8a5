import { act } from 'react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { IDLE_VOICE, VoiceProvider } from '../../calls/voice/VoiceContext';
import type { VoiceEngineApi } from '../../calls/voice/types';
import type { User } from '../../core/records/user';
import { renderInto, unmountRendered, type Rendered } from '../../core/testing/renderInto';
import { chooseLanguage } from '../../i18n';
import { UserPanel } from './UserPanel';

const me: User = { id: 'u1', username: 'ann', nickname: 'Ann', status: 'online', avatarColor: '#888', role: 'member' };
let container: HTMLElement;
let view: Rendered;
let devices: Array<{ kind: string }>;

beforeEach(() => {
  chooseLanguage('en');
  devices = [{ kind: 'audioinput' }, { kind: 'audiooutput' }];
  Object.defineProperty(navigator, 'mediaDevices', {
    configurable: true,
    value: { enumerateDevices: async () => devices, addEventListener: () => undefined, removeEventListener: () => undefined },
  });
  view = renderInto();
  container = view.container;
});

afterEach(unmountRendered);

async function show(voice: VoiceEngineApi): Promise<HTMLElement> {
  await view.renderAsync(
    <VoiceProvider value={voice}>
      <UserPanel user={me} onSelectStatus={() => undefined} onLogout={() => undefined} />
    </VoiceProvider>,
  );
  return container.querySelector<HTMLElement>('[data-region="voice-controls"]')!;
}

const button = (action: string) => container.querySelector<HTMLButtonElement>(`[data-action="${action}"]`);

it.each([
  { name: 'outside a call', voice: {}, state: 'idle', present: ['voice-mute', 'voice-deafen'], absent: ['voice-camera', 'voice-screen'] },
  { name: 'joining', voice: { joining: true }, state: 'joining', present: ['voice-mute', 'voice-deafen', 'voice-camera', 'voice-screen'], absent: [] },
  { name: 'in a call', voice: { joined: true }, state: 'joined', present: ['voice-mute', 'voice-deafen', 'voice-camera', 'voice-screen'], absent: [] },
])('$name the panel offers $present', async ({ voice, state, present, absent }) => {
  const group = await show({ ...IDLE_VOICE, toggleCamera: async () => undefined, toggleScreenShare: () => undefined, ...voice });
  expect(group.dataset.state).toBe(state);
  for (const action of present) expect(button(action), action).not.toBeNull();
  for (const action of absent) expect(button(action), action).toBeNull();
});

it('each toggle shows the engine\'s state, names what a press does and asks the engine to do it', async () => {
  const calls = { mute: vi.fn(async () => undefined), deafen: vi.fn(), camera: vi.fn(async () => undefined), screen: vi.fn() };
  const group = await show({
    ...IDLE_VOICE, joined: true, muted: true, deafened: false, cameraOn: true, screenSharing: false,
    toggleMute: calls.mute, toggleDeafen: calls.deafen, toggleCamera: calls.camera, toggleScreenShare: calls.screen,
  });
  expect(group.dataset.muted).toBe('true');
  expect(group.dataset.deafened).toBe('false');
  const expected: Array<[string, string, string, keyof typeof calls]> = [
    ['voice-mute', 'true', 'Unmute microphone', 'mute'],
    ['voice-deafen', 'false', 'Turn sound off', 'deafen'],
    ['voice-camera', 'true', 'Turn camera off', 'camera'],
    ['voice-screen', 'false', 'Share screen', 'screen'],
  ];
  for (const [action, pressed, label, call] of expected) {
    const b = button(action)!;
    expect(b.getAttribute('aria-pressed'), action).toBe(pressed);
    expect(b.getAttribute('aria-label'), action).toBe(label);
    act(() => b.click());
    expect(calls[call], action).toHaveBeenCalledTimes(1);
  }
});

it('the microphone toggle is disabled only when the device has no microphone', async () => {
  await show({ ...IDLE_VOICE, joined: true });
  expect(button('voice-mute')!.disabled).toBe(false);
  view.unmount();
  view = renderInto();
  container = view.container;
  devices = [{ kind: 'audiooutput' }, { kind: 'videoinput' }];
  await show({ ...IDLE_VOICE, joined: true });
  expect(button('voice-mute')!.disabled).toBe(true);
  expect(button('voice-deafen')!.disabled).toBe(false);
});
