// @vitest-environment happy-dom
// The composer's recording never keeps a device open once it is over: leaving the chat, the page
// going away for good, or a send the shell refuses all stop every track; a tap sends the file.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../../i18n';
import { renderInto, unmountRendered, type Rendered } from '../../core/testing/renderInto';
import { Composer, type ComposerProps } from '../composer/Composer';

let view: Rendered;
let tracks: Array<{ stop: ReturnType<typeof vi.fn>; kind: string }>;

class FakeRecorder {
  static isTypeSupported = (type: string) => type === 'audio/webm;codecs=opus';
  state = 'inactive';
  mimeType = 'audio/webm;codecs=opus';
  ondataavailable: ((e: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  onerror: (() => void) | null = null;
  start() {
    this.state = 'recording';
    this.ondataavailable?.({ data: new Blob(['opus'], { type: 'audio/webm' }) });
  }
  stop() {
    this.state = 'inactive';
    queueMicrotask(() => this.onstop?.());
  }
}

beforeEach(() => {
  view = renderInto();
  tracks = [];
  vi.stubGlobal('MediaRecorder', FakeRecorder);
  Object.defineProperty(navigator, 'mediaDevices', {
    configurable: true,
    value: {
      getUserMedia: vi.fn(async () => {
        const track = { kind: 'audio', stop: vi.fn() };
        tracks.push(track);
        return { getTracks: () => [track], getAudioTracks: () => [track], getVideoTracks: () => [] };
      }),
    },
  });
});
afterEach(() => {
  unmountRendered();
  vi.unstubAllGlobals();
});

function render(over: Partial<ComposerProps> = {}) {
  const props: ComposerProps = {
    channelId: 'c1', channelName: 'general', canSendMessages: true, currentUserId: 'me', users: [],
    replyingTo: null, replyAuthor: '', setReplyingTo: () => undefined, onSendMessage: () => true, ...over,
  };
  view.render(<Composer {...props} />);
  return props;
}

const button = () => view.container.querySelector<HTMLButtonElement>('[data-testid="record-button"]')!;

async function startRecording(): Promise<void> {
  await act(async () => {
    button().click();
    await Promise.resolve();
  });
  await vi.waitFor(() => expect(view.container.querySelector('[data-region="recording-strip"]')).not.toBeNull());
}

describe('recording in the composer', () => {
  it('a tap sends the recording as a file of its own and releases the microphone', async () => {
    const onSendMessage = vi.fn(() => true);
    const onRecording = vi.fn();
    render({ onSendMessage, onRecording });
    await startRecording();
    expect(onRecording).toHaveBeenCalledTimes(1);
    await act(async () => {
      button().click();
    });
    await vi.waitFor(() => expect(onSendMessage).toHaveBeenCalledTimes(1));
    const [text, file] = onSendMessage.mock.calls[0] as unknown as [string, File];
    expect([text, file.name, file.type]).toEqual(['', 'voice-message-d1.webm', 'audio/webm']);
    expect(tracks[0]!.stop).toHaveBeenCalled();
  });

  it.each([
    ['the composer goes away', () => unmountRendered()],
    ['another chat is opened', () => render({ channelId: 'c2' })],
    ['the page goes away for good', () => window.dispatchEvent(Object.assign(new Event('pagehide'), { persisted: false }))],
  ])('ends and releases the microphone when %s', async (_name, leave) => {
    const onSendMessage = vi.fn(() => true);
    render({ onSendMessage });
    await startRecording();
    act(() => leave());
    expect(tracks[0]!.stop).toHaveBeenCalled();
    expect(onSendMessage).not.toHaveBeenCalled();
  });

  it('a send the shell refuses still leaves the microphone released and the box usable', async () => {
    const onSendMessage = vi.fn(() => false);
    render({ onSendMessage });
    await startRecording();
    await act(async () => {
      button().click();
    });
    await vi.waitFor(() => expect(onSendMessage).toHaveBeenCalled());
    expect(tracks[0]!.stop).toHaveBeenCalled();
    await vi.waitFor(() => expect(view.container.querySelector('[data-region="recording-strip"]')).toBeNull());
    expect(button().disabled).toBe(false);
  });
});
