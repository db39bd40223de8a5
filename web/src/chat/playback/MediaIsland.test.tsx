import { act } from 'react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { renderInto, unmountRendered } from '../../core/testing/renderInto';
import { chooseLanguage } from '../../i18n';
import { MediaIsland } from './MediaIsland';
import { ISLAND_TOP_KEY } from './islandPosition';
import { getPlayback, startPlayback, stopPlayback, updatePlayback } from './playbackStore';

beforeAll(async () => {
  await chooseLanguage('en');
});

function playVoice(visibleInTimeline = false) {
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(() => Promise.resolve());
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => undefined);
  const media = startPlayback({ kind: 'voice', id: 'voice:channel:c1:voice-message-d65.webm', title: 'Voice message', name: 'voice-message-d65.webm', source: '/a.webm', duration: 65, visibleInTimeline, target: { scope: 'channel', channelId: 'c1', messageId: 'm1' } });
  return media;
}

afterEach(() => {
  act(() => stopPlayback());
  unmountRendered();
  localStorage.clear();
});

const island = () => document.querySelector<HTMLElement>('[data-region="media-island"]');
const button = (name: string) => document.querySelector<HTMLButtonElement>(`[data-region="media-island"] button[aria-label="${name}"]`)!;
const pointer = (target: Element, type: string, clientY: number) =>
  act(() => void target.dispatchEvent(new PointerEvent(type, { bubbles: true, pointerId: 1, isPrimary: true, button: 0, clientY })));
const click = (target: HTMLElement) => act(() => target.click());

describe('the floating media island', () => {
  it('shows an item whose row is off screen, with its time, and goes to its message', () => {
    const onOpen = vi.fn();
    renderInto(<MediaIsland visibleChannelId="c1" visibleDmUserId={null} onOpenTarget={onOpen} />);
    act(() => void playVoice());
    act(() => updatePlayback(getPlayback()!.id, { currentTime: 5, playing: true }));
    expect(island()?.getAttribute('aria-label')).toBe('Voice message');
    expect(island()?.querySelector('[data-time]')?.textContent).toBe('0:05 / 1:05');
    click(button('Go to message'));
    expect(onOpen).toHaveBeenCalledWith('/?channel=c1&message=m1');
    click(button('Close player'));
    expect(getPlayback()).toBeNull();
    expect(island()).toBeNull();
  });

  it('stays away while the row is on screen in the chat shown, and comes back when another chat is shown', () => {
    const view = renderInto(<MediaIsland visibleChannelId="c1" visibleDmUserId={null} onOpenTarget={() => undefined} />);
    act(() => void playVoice(true));
    expect(island()).toBeNull();
    view.render(<MediaIsland visibleChannelId="c2" visibleDmUserId={null} onOpenTarget={() => undefined} />);
    expect(island()).not.toBeNull();
  });

  it('a drag moves it and is saved; movement under 4 px is a click; the click after a drag does nothing', () => {
    renderInto(<MediaIsland visibleChannelId={null} visibleDmUserId={null} onOpenTarget={() => undefined} />);
    let media!: HTMLMediaElement;
    act(() => void (media = playVoice()));
    act(() => updatePlayback(getPlayback()!.id, { playing: true }));
    const box = island()!;
    const title = box.querySelector('strong')!;
    const start = parseFloat(box.style.top);
    pointer(title, 'pointerdown', 100);
    pointer(box, 'pointermove', 102);
    expect(parseFloat(box.style.top)).toBe(start);
    pointer(box, 'pointermove', 220);
    pointer(box, 'pointerup', 220);
    expect(parseFloat(box.style.top)).toBe(start + 120);
    expect(localStorage.getItem(ISLAND_TOP_KEY)).toBe(String(Math.round(start + 120)));
    click(button('Pause'));
    expect(media.pause).not.toHaveBeenCalled();
    click(button('Pause'));
    expect(media.pause).toHaveBeenCalledTimes(1);
  });

  it('a stored place beyond the window is brought into view and saved at start', () => {
    localStorage.setItem(ISLAND_TOP_KEY, '99999');
    renderInto(<MediaIsland visibleChannelId={null} visibleDmUserId={null} onOpenTarget={() => undefined} />);
    act(() => void playVoice());
    const top = parseFloat(island()!.style.top);
    expect(top).toBeLessThanOrEqual(window.innerHeight - 12);
    expect(localStorage.getItem(ISLAND_TOP_KEY)).toBe(String(Math.round(top)));
  });
});
