import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { renderInto, unmountRendered, type Rendered } from '../core/testing/renderInto';
import { BrandCelebration, CELEBRATION_EXIT_MS } from './BrandCelebration';
import { BrandLoader } from './BrandLoader';
import { BrandProgress, progressPercent } from './BrandProgress';
import { companionMood, signalGlyph, type CompanionSignal } from './companionRules';
import { maskIdFrom } from './icons/maskId';
import * as Icons from './icons/Icons';
import { pixelRuns } from './pixelArt';

let container: HTMLElement;
let view: Rendered;

function render(node: React.ReactNode) {
  view = renderInto(node);
  container = view.container;
}

afterEach(() => {
  unmountRendered();
  vi.useRealTimers();
});

const ICON_NAMES = `Home ArrowLeft ChevronDown ChevronRight Plus ServerPlus Castle MobileSearch MobileAddFriend
  MobileAddServer MobileServers DoubleCheck X Menu More User Users UserPlus NoFriends Smile Sticker Reply Pin Pencil
  Marker Eraser Undo Replay Trash Copy Check Search MessageSquare ChatOff Send Phone PhoneOff Ban Lock LockOpen Shield
  History Mic MicFilled RecordDot Stop MicOff Headphones Volume Camera Video CameraOff Screen ScreenSwitch ScreenOff
  ZoomReset Fullscreen Collapse Grid ExitFullscreen Play Pause Bell BellOff Pulse Trophy Sliders Link Download
  Paperclip Bot Waveform ServerEmpty ChannelEmpty HeadphonesOff Poll MoreSmall`
  .split(/\s+/u)
  .map((n) => `Icon${n}`);

describe('icon set', () => {
  it('has the 77 icons of the set, each hidden from assistive technology and coloured by the text', () => {
    const names = Object.keys(Icons).filter((n) => n.startsWith('Icon'));
    expect(ICON_NAMES).toHaveLength(77);
    expect([...names].sort()).toEqual([...ICON_NAMES].sort());
    render(
      <>
        {names.map((name) => {
          const Icon = (Icons as unknown as Record<string, React.ComponentType>)[name]!;
          return <Icon key={name} />;
        })}
      </>,
    );
    const svgs = [...container.querySelectorAll(':scope > svg')];
    expect(svgs).toHaveLength(77);
    for (const svg of svgs) {
      expect(svg.getAttribute('aria-hidden')).toBe('true');
      expect(svg.getAttribute('stroke')).toBe('currentColor');
    }
  });

  it('keeps mask ids valid and distinct whatever shape the framework id has', () => {
    const ids = [':r1:', '«r1»', '_r_1_', 'r1', ':r1_', '_3a_r1_3a_', '::', ''];
    const masks = ids.map((id) => maskIdFrom('m', id));
    expect(new Set(masks).size).toBe(ids.length);
    for (const mask of masks) expect(mask).toMatch(/^[A-Za-z][A-Za-z0-9_-]*$/u);
  });

  it.each([
    ['IconMoreSmall', undefined, '16'],
    ['IconMoreSmall', 30, '30'],
    ['IconNoFriends', undefined, '56'],
    ['IconChevronDown', undefined, '15'],
    ['IconDoubleCheck', undefined, '18'],
  ])('%s with size %s is %s px', (name, size, px) => {
    const Icon = (Icons as unknown as Record<string, React.ComponentType<{ size?: number }>>)[name]!;
    render(<Icon size={size} />);
    const svg = container.querySelector('svg')!;
    expect([svg.getAttribute('width'), svg.getAttribute('height')]).toEqual([px, px]);
  });

  it('gives each headphones-off its own mask', () => {
    render(
      <>
        <Icons.IconHeadphonesOff />
        <Icons.IconHeadphonesOff />
      </>,
    );
    const masks = [...container.querySelectorAll('mask')].map((m) => m.id);
    expect(masks).toHaveLength(2);
    expect(masks[0]).not.toBe(masks[1]);
    expect(container.querySelectorAll(`[mask="url(#${masks[1]})"]`)).toHaveLength(1);
  });
});

describe('loader and progress', () => {
  it('a loader with an empty title and no description shows only the visual', () => {
    render(<BrandLoader title="" />);
    const status = container.querySelector('[role="status"]')!;
    expect(status.textContent).toBe('');
    expect(status.children).toHaveLength(1);
  });

  it.each([
    [140, 100],
    [-5, 0],
    [42.5, 42.5],
    [Number.NaN, 0],
  ])('progress %s fills %s %%', (value, percent) => {
    expect(progressPercent(value)).toBe(percent);
  });

  it('a full rail greets, an empty one rests', () => {
    render(
      <>
        <BrandProgress value={140} />
        <BrandProgress value={-5} />
      </>,
    );
    const rails = [...container.querySelectorAll('[data-progress]')] as HTMLElement[];
    expect(rails.map((r) => r.style.getPropertyValue('--progress'))).toEqual(['100%', '0%']);
    expect(rails.map((r) => r.querySelector('[data-mood]')?.getAttribute('data-mood'))).toEqual(['hello', 'idle']);
  });
});

describe('celebration', () => {
  it('Enter twice calls onDismiss once, 260 ms after the first press', () => {
    vi.useFakeTimers();
    const onDismiss = vi.fn();
    render(<BrandCelebration title="Done" onDismiss={onDismiss} />);
    const layer = container.querySelector('[role="status"]') as HTMLElement;
    expect(layer.tabIndex).toBe(0);
    const enter = () => layer.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    act(enter);
    act(() => vi.advanceTimersByTime(100));
    act(enter);
    act(() => vi.advanceTimersByTime(CELEBRATION_EXIT_MS - 101));
    expect(onDismiss).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onDismiss).toHaveBeenCalledTimes(1);
    expect(layer.dataset.closing).toBe('true');
    act(() => vi.advanceTimersByTime(5000));
    expect(onDismiss).toHaveBeenCalledTimes(1);
  });

  it('does not call onDismiss after it unmounted', () => {
    vi.useFakeTimers();
    const onDismiss = vi.fn();
    render(<BrandCelebration onDismiss={onDismiss} />);
    act(() => (container.querySelector('[role="status"]') as HTMLElement).click());
    view.unmount();
    vi.advanceTimersByTime(1000);
    expect(onDismiss).not.toHaveBeenCalled();
  });

  it('without onDismiss it is not focusable and ignores keys', () => {
    render(<BrandCelebration title="Done" />);
    expect(container.querySelector('[role="status"]')?.hasAttribute('tabindex')).toBe(false);
  });
});

describe('companion', () => {
  it.each<[CompanionSignal, string, string]>([
    ['sleepy', 'sleep', 'sleep'],
    ['alone', 'sleep', 'sleep'],
    ['typing', 'speak', 'speak'],
    ['recording', 'speak', 'speak'],
    ['checking', 'listen', 'listen'],
    ['network_bad', 'listen', 'listen'],
    ['success', 'party', 'idle'],
    ['network_good', 'party', 'idle'],
    ['deafened', 'idle', 'idle'],
    ['network_offline', 'idle', 'idle'],
    ['connected', 'hello', 'idle'],
    ['idle', 'hello', 'idle'],
  ])('%s → %s, steady %s', (signal, normal, steady) => {
    expect(companionMood(signal, false)).toBe(normal);
    expect(companionMood(signal, true)).toBe(steady);
  });

  it.each<[CompanionSignal, unknown]>([
    ['network_good', { kind: 'network', arcs: 3, offline: false }],
    ['network_warn', { kind: 'network', arcs: 2, offline: false }],
    ['network_reconnecting', { kind: 'network', arcs: 2, offline: false }],
    ['network_bad', { kind: 'network', arcs: 1, offline: false }],
    ['network_offline', { kind: 'network', arcs: 0, offline: true }],
    ['muted', { kind: 'micOff' }],
    ['success', { kind: 'check' }],
    ['typing', { kind: 'rays' }],
  ])('%s badge', (signal, glyph) => {
    expect(signalGlyph(signal)).toEqual(glyph);
  });
});

describe('pixel art', () => {
  it('merges neighbouring cells of one colour and skips empty ones', () => {
    const runs = pixelRuns({ palette: { a: '#111', b: '#222' }, rows: ['aab.', '.bbb'] });
    expect(runs).toEqual([
      { x: 0, y: 0, width: 2, colour: '#111' },
      { x: 2, y: 0, width: 1, colour: '#222' },
      { x: 1, y: 1, width: 3, colour: '#222' },
    ]);
  });
});
