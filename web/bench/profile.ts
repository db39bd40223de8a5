// Where the time of a benchmark phase goes, read from Chromium itself over its debugging protocol:
// the renderer's own counters (script, layout, style) and a sampled CPU profile summarised by
// function. Only used when the benchmark runs with BENCH_PROFILE=1 (the client is then built
// unminified so the functions keep their names).

import { writeFileSync } from 'node:fs';
import type { CDPSession, Page } from 'playwright-core';

interface CallFrame { functionName: string; url: string; lineNumber: number }
interface ProfileNode { id: number; callFrame: CallFrame; children?: number[] }
interface CpuProfile { nodes: ProfileNode[]; samples: number[]; timeDeltas: number[] }

const COUNTERS = ['TaskDuration', 'ScriptDuration', 'LayoutDuration', 'RecalcStyleDuration', 'LayoutCount', 'RecalcStyleCount'] as const;

export interface PhaseProfiler {
  start(): Promise<void>;
  stop(label: string): Promise<void>;
}

async function counters(cdp: CDPSession): Promise<Record<string, number>> {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
}

const place = (frame: CallFrame) => {
  const file = frame.url.slice(frame.url.lastIndexOf('/') + 1) || '';
  return `${frame.functionName || '(anonymous)'} ${file}${file ? `:${frame.lineNumber + 1}` : ''}`;
};

function summarise(profile: CpuProfile, top: number): string[] {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const parent = new Map<number, number>();
  for (const node of profile.nodes) for (const child of node.children ?? []) parent.set(child, node.id);
  const self = new Map<string, number>();
  const total = new Map<string, number>();
  let all = 0;
  profile.samples.forEach((id, i) => {
    const dt = (profile.timeDeltas[i + 1] ?? 0) / 1000;
    all += dt;
    const node = byId.get(id)!;
    self.set(place(node.callFrame), (self.get(place(node.callFrame)) ?? 0) + dt);
    // Inclusive time counts each function once per sample, however deep it recurses.
    const seen = new Set<string>();
    for (let at: number | undefined = id; at !== undefined; at = parent.get(at)) {
      const key = place(byId.get(at)!.callFrame);
      if (seen.has(key)) continue;
      seen.add(key);
      total.set(key, (total.get(key) ?? 0) + dt);
    }
  });
  const lines = [`       sampled ${all.toFixed(0)} ms; self time:`];
  for (const [key, t] of [...self].sort((a, b) => b[1] - a[1]).slice(0, top)) lines.push(`         ${t.toFixed(1).padStart(8)} ms  ${key}`);
  lines.push('       inclusive time (application and library functions):');
  const skip = /^\((root|program|idle|garbage collector)\)/;
  for (const [key, t] of [...total].filter(([k]) => !skip.test(k)).sort((a, b) => b[1] - a[1]).slice(0, top)) lines.push(`         ${t.toFixed(1).padStart(8)} ms  ${key}`);
  // React components by their inclusive time: which parts of the page re-render.
  const components = [...total].filter(([k]) => /^[A-Z][A-Za-z]+ \S+\.js:/.test(k)).sort((a, b) => b[1] - a[1]).slice(0, top);
  if (components.length) {
    lines.push('       components (inclusive):');
    for (const [key, t] of components) lines.push(`         ${t.toFixed(1).padStart(8)} ms  ${key}`);
  }
  return lines;
}

export interface CpuFigures { task: number; script: number; layout: number; style: number }

/**
 * The renderer's main-thread time over a phase, counted in the thread's own CPU time: unlike
 * wall-clock figures it hardly moves when other processes load the machine.
 */
export async function cpuCounter(page: Page): Promise<{ start(): Promise<void>; stop(): Promise<CpuFigures> }> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
  let before: Record<string, number> = {};
  return {
    async start() {
      before = await counters(cdp);
    },
    async stop() {
      const after = await counters(cdp);
      const ms = (name: string) => ((after[name] ?? 0) - (before[name] ?? 0)) * 1000;
      return { task: ms('TaskDuration'), script: ms('ScriptDuration'), layout: ms('LayoutDuration'), style: ms('RecalcStyleDuration') };
    },
  };
}

export async function phaseProfiler(page: Page): Promise<PhaseProfiler> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
  let before: Record<string, number> = {};
  return {
    async start() {
      before = await counters(cdp);
      await cdp.send('Profiler.start');
    },
    async stop(label) {
      const { profile } = await cdp.send('Profiler.stop');
      const after = await counters(cdp);
      const delta = (name: string) => (after[name] ?? 0) - (before[name] ?? 0);
      console.log(`     profile of ${label}: task ${(delta('TaskDuration') * 1000).toFixed(0)} ms, script ${(delta('ScriptDuration') * 1000).toFixed(0)} ms, `
        + `layout ${(delta('LayoutDuration') * 1000).toFixed(0)} ms in ${delta('LayoutCount')}, style ${(delta('RecalcStyleDuration') * 1000).toFixed(0)} ms in ${delta('RecalcStyleCount')}`);
      for (const line of summarise(profile as unknown as CpuProfile, 25)) console.log(line);
      // BENCH_PROFILE_OUT=dir keeps each phase's raw profile, to open in the browser's tools.
      const out = process.env.BENCH_PROFILE_OUT;
      if (out) writeFileSync(`${out}/${label.replace(/\W+/g, '-')}.cpuprofile`, JSON.stringify(profile));
    },
  };
}

interface TraceEvent { name: string; ph: string; ts: number; dur?: number; tid: number; pid: number; args?: Record<string, unknown> }

/**
 * A timeline trace of a phase, summarised as the self time of each kind of main-thread event of
 * the page's renderer (script, style, layout, paint, commit, garbage collection…).
 */
export async function tracePhase(page: Page, label: string, run: () => Promise<void>): Promise<void> {
  const cdp = await page.context().newCDPSession(page);
  const events: TraceEvent[] = [];
  cdp.on('Tracing.dataCollected', (data: { value: TraceEvent[] }) => events.push(...data.value));
  const done = new Promise<void>((resolve) => cdp.once('Tracing.tracingComplete', () => resolve()));
  await cdp.send('Tracing.start', { categories: 'devtools.timeline,disabled-by-default-devtools.timeline,v8', transferMode: 'ReportEvents' });
  await run();
  await cdp.send('Tracing.end');
  await done;
  await cdp.detach();
  const main = events.find((e) => e.name === 'thread_name' && (e.args as { name?: string } | undefined)?.name === 'CrRendererMain');
  const onMain = events.filter((e) => main && e.pid === main.pid && e.tid === main.tid && e.ph === 'X' && e.dur !== undefined).sort((a, b) => a.ts - b.ts || b.dur! - a.dur!);
  // Self time: an event's duration less that of the events nested directly inside it.
  const self = new Map<string, number>();
  const stack: TraceEvent[] = [];
  for (const e of onMain) {
    while (stack.length && stack[stack.length - 1]!.ts + stack[stack.length - 1]!.dur! <= e.ts) stack.pop();
    const parent = stack[stack.length - 1];
    if (parent) self.set(parent.name, (self.get(parent.name) ?? 0) - e.dur!);
    self.set(e.name, (self.get(e.name) ?? 0) + e.dur!);
    stack.push(e);
  }
  console.log(`     trace of ${label}, main-thread self time by event:`);
  for (const [name, us] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 18)) console.log(`         ${(us / 1000).toFixed(1).padStart(8)} ms  ${name}`);
}
