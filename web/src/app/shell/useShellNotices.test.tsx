import { act } from 'react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { renderInto, unmountRendered } from '../../core/testing/renderInto';
import { useShellNotices, type ShellNoticeInputs } from './useShellNotices';

const seen: Array<string | null> = [];

beforeEach(() => {
  vi.useFakeTimers();
  seen.length = 0;
});
afterEach(() => {
  unmountRendered();
  vi.useRealTimers();
});

function Probe(props: ShellNoticeInputs) {
  const { notice } = useShellNotices(props);
  seen.push(notice ? `${notice.severity}:${notice.text}` : null);
  return null;
}

const diag = (severity: 'ok' | 'warn' | 'error') => ({ severity, summary: `${severity} summary`, recommendations: severity === 'ok' ? [] : ['Check the network'], iceConnectionState: '', connectionState: '', transport: 'unknown' as const });
const inputs = (severity: 'ok' | 'warn' | 'error', joined = true): ShellNoticeInputs => ({
  socketStatus: 'connected', voice: { joined, joining: false, joinError: '', diagnostics: diag(severity) }, activeVoiceChannelId: 'v1', selectedChannelId: 'c1', t: (k) => k,
});
const last = () => seen.at(-1) ?? null;
const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

it('an unstable call warns after 8 s, stays while unstable, and goes 4 s after it recovered', () => {
  const view = renderInto(<Probe {...inputs('warn')} />, { attach: false });
  advance(7900);
  expect(last()).toBeNull();
  advance(200);
  expect(last()).toBe('warn:Check the network');
  view.render(<Probe {...inputs('ok')} />);
  advance(3900);
  // What the last bad diagnosis said stays on the banner until it goes.
  expect(last()).toBe('warn:Check the network');
  advance(200);
  expect(last()).toBeNull();
});

it('a lost call shows after 2.5 s; leaving the call takes the banner away at once', () => {
  const view = renderInto(<Probe {...inputs('error')} />, { attach: false });
  advance(2400);
  expect(last()).toBeNull();
  advance(200);
  expect(last()).toBe('error:Check the network');
  view.render(<Probe {...inputs('error', false)} />);
  advance(0);
  expect(last()).toBeNull();
});

it('a wobble shorter than the wait never shows', () => {
  const view = renderInto(<Probe {...inputs('error')} />, { attach: false });
  advance(2000);
  view.render(<Probe {...inputs('ok')} />);
  advance(10_000);
  expect(seen.filter((s) => s !== null)).toEqual([]);
});
