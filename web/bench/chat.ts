// Speed of the chat in headless Chromium against the fake service: a 10 000-message channel is
// opened, read back to its start, scrolled, fed live messages at 50 a second, and the formatter is
// timed on long and hostile texts. Prints the figures next to their goals. Not part of the tests:
//   cd web && npx tsx bench/chat.ts [runs]
// A single run on a shared machine says little: with several runs (default 5; BENCH_RUNS or the
// argument) each run uses a fresh service and browser on the one build, and the end prints every
// figure's min and median over the runs; the goals are judged on the median.

import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Page } from 'playwright-core';
import ts from 'typescript';
import { seedChannelMessages, startFakeService } from '../test/fake-service';
import { cpuCounter, phaseProfiler, tracePhase, type CpuFigures } from './profile';

const web = fileURLToPath(new URL('..', import.meta.url));
const MESSAGES = 10_000;
// BENCH_PROFILE=1: an unminified build, and where the time of scrolling and live ingest goes.
const PROFILE = process.env.BENCH_PROFILE === '1';
const PASSWORD = 'correct horse';
const RUNS = Math.max(1, Number(process.argv[2] ?? process.env.BENCH_RUNS ?? 5) || 1);

function freePort(): Promise<number> {
  return new Promise((resolve) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

const p95 = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.95))] ?? 0;
};
const ms = (value: number) => `${value.toFixed(2)} ms`;
const perUnit = (cpu: CpuFigures, n: number) => {
  const each = (v: number) => (v / Math.max(1, n)).toFixed(2);
  return `${each(cpu.task)} ms (script ${each(cpu.script)}, layout ${each(cpu.layout)}, style ${each(cpu.style)})`;
};
interface Figure { unit: string; goal?: { text: string; met: (v: number) => boolean }; values: number[] }
// Every figure of every run, by name; a name's count in brackets (frames, messages) is left out of
// the key, since it may differ from run to run.
const figures = new Map<string, Figure>();
const figureKey = (name: string) => name.replace(/ \(\d+( frames| msgs)?\)/, '').replace(/ \(\d+\)/, '');
function record(name: string, value: number, unit: string, goal?: Figure['goal']): void {
  const key = figureKey(name);
  const figure = figures.get(key) ?? { unit, goal, values: [] };
  figure.values.push(value);
  figures.set(key, figure);
}
const show = (value: number, unit: string) => (unit === 'ms' ? ms(value) : `${value.toFixed(unit === '×' ? 2 : unit === 'msgs' ? 0 : 1)} ${unit}`);
function report(name: string, value: number, unit: string, goal: string, met: (v: number) => boolean): void {
  record(name, value, unit, { text: goal, met });
  console.log(`${met(value) ? 'ok  ' : 'MISS'} ${name.padEnd(44)} ${show(value, unit).padStart(12)}   goal ${goal}`);
}
function summarise(runs: number): number {
  const median = (values: number[]) => {
    const sorted = [...values].sort((a, b) => a - b);
    const mid = sorted.length >> 1;
    return sorted.length % 2 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
  };
  console.log(`\nover ${runs} run(s): min / median / max`);
  let missed = 0;
  for (const [name, figure] of figures) {
    const mid = median(figure.values);
    const met = figure.goal ? figure.goal.met(mid) : true;
    if (!met) missed++;
    const cells = [Math.min(...figure.values), mid, Math.max(...figure.values)].map((v) => show(v, figure.unit)).join(' / ');
    console.log(`${figure.goal ? (met ? 'ok  ' : 'MISS') : '    '} ${name.padEnd(58)} ${cells.padStart(30)}${figure.goal ? `   goal ${figure.goal.text}` : ''}`);
  }
  return missed;
}

const sampleText = (i: number): string => {
  switch (i % 6) {
    case 0: return `Message ${i + 1}: a plain line of chat text`;
    case 1: return `**Bold ${i}** with _italic_ and a link https://example.com/page/${i}`;
    case 2: return `> quoted ${i}\nand a reply to @someone about \`code()\``;
    case 3: return `A longer message ${i} `.repeat(12);
    case 4: return `\`\`\`ts\nconst value = ${i};\nconsole.log(value);\n\`\`\``;
    default: return `||spoiler ${i}|| and ~~old~~ __new__ www.example.org`;
  }
};

async function waitOpened(page: Page, channelId: string): Promise<void> {
  await page.waitForFunction((id) => {
    const el = document.querySelector('[data-region="timeline"]');
    return el?.getAttribute('data-channel') === id && el.hasAttribute('data-opened');
  }, channelId, { timeout: 30_000 });
}

async function heap(page: Page): Promise<number> {
  return page.evaluate(async () => {
    const w = window as unknown as { gc?: () => void; performance: { memory?: { usedJSHeapSize: number } } };
    for (let i = 0; i < 3; i++) {
      w.gc?.();
      await new Promise((r) => setTimeout(r, 50));
    }
    return w.performance.memory?.usedJSHeapSize ?? 0;
  });
}

async function main(): Promise<void> {
  // The build carries its service origin, so every run's service listens on the one port.
  const port = await freePort();
  const clientDir = mkdtempSync(join(tmpdir(), 'quorvale-bench-'));
  try {
    console.log('building the client…');
    execFileSync(process.execPath, [join(web, 'node_modules/vite/bin/vite.js'), 'build', '--config', 'test/harness/vite.config.ts', '--outDir', clientDir, '--emptyOutDir', '--logLevel', 'error', '--bypass-lock', ...(PROFILE ? ['--minify', 'false'] : [])], {
      cwd: web, env: { ...process.env, VITE_SERVICE_ORIGIN: `http://127.0.0.1:${port}` }, stdio: ['ignore', 'inherit', 'inherit'],
    });
    for (let run = 1; run <= RUNS; run++) {
      if (RUNS > 1) console.log(`\nrun ${run} of ${RUNS}`);
      await runOnce(port, clientDir);
    }
  } finally {
    rmSync(clientDir, { recursive: true, force: true });
  }
  const missed = summarise(RUNS);
  console.log(missed === 0 ? 'every goal met' : `${missed} goal(s) missed`);
}

async function runOnce(port: number, clientDir: string): Promise<void> {
  const service = await startFakeService({ port, clientDir });
  // Headless Chromium paces frames to a display clock of its own, whose jitter alone puts a
  // static page's p95 above 16.7 ms on this kind of machine. Without that pacing a frame comes as
  // soon as the page has produced it, so the frame time is the page's own cost. BENCH_PACED=1
  // keeps the pacing, to compare with the static page under it.
  const paced = process.env.BENCH_PACED === '1';
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--enable-precise-memory-info', '--js-flags=--expose-gc', ...(paced ? [] : ['--disable-gpu-vsync', '--disable-frame-rate-limit'])],
  });
  console.log(paced ? 'frames paced by the browser\'s display clock' : 'frames unpaced: each frame as soon as the page has produced it');
  try {
    const ids = service.store.seed({
      users: [{ email: 'ann@bench.test', password: PASSWORD, nickname: 'ann' }, { email: 'bob@bench.test', password: PASSWORD, nickname: 'bob' }],
      servers: [{ name: 'Bench', ownerEmail: 'ann@bench.test', username: 'bench', memberEmails: ['bob@bench.test'], channels: [{ name: 'empty' }, { name: 'big' }] }],
    });
    const channels = [...service.store.channels.values()].filter((c) => c.serverId === ids.servers.Bench);
    const empty = channels.find((c) => c.name === 'empty')!.id;
    const big = channels.find((c) => c.name === 'big')!.id;
    seedChannelMessages(service.store, big, { count: MESSAGES, authorIds: [ids.users['ann@bench.test']!, ids.users['bob@bench.test']!], text: sampleText });

    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const login = await context.request.post(`${service.origin}/api/auth/login`, { data: { email: 'ann@bench.test', password: PASSWORD } });
    if (!login.ok()) throw new Error(`login failed: ${login.status()}`);
    // tsx names the functions it compiles with a helper the page does not have.
    await context.addInitScript({ content: 'globalThis.__name = (f) => f;' });
    const page = await context.newPage();
    page.on('console', (m) => { if (m.type() === 'warning') console.log(`     page: ${m.text()}`); });

    await page.goto(`${service.origin}/s/bench/c/${empty}`);
    await waitOpened(page, empty);
    const emptyHeap = await heap(page);

    // Open: from the click until the last row is painted (two frames after it is positioned).
    const openMs = await page.evaluate(async (id) => {
      const button = document.querySelector<HTMLButtonElement>(`button[data-channel="${id}"]`)!;
      const start = performance.now();
      button.click();
      await new Promise<void>((resolve) => {
        const check = () => {
          const el = document.querySelector('[data-region="timeline"]');
          if (el?.getAttribute('data-channel') === id && el.hasAttribute('data-opened')) resolve();
          else requestAnimationFrame(check);
        };
        check();
      });
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return performance.now() - start;
    }, big);
    report('open channel until the last row is painted', openMs, 'ms', '< 300 ms', (v) => v < 300);

    // Read the whole history back to its first message, page by page: each step scrolls to the top,
    // waits for the page to be merged and for the view to be put back at the old first row (which
    // re-arms the trigger), so no step is lost to a page still in flight.
    // The opening keeps the view at the end for 0.7 s and pins it there once more as that ends;
    // the jumps below are the page's own, not a member's wheel, key or scroll-bar press, which
    // would end it, so they start once it has run out.
    await page.waitForTimeout(1000);
    const loadStart = Date.now();
    await page.evaluate(async (total) => {
      const el = document.querySelector<HTMLElement>('[data-region="timeline"]')!;
      const loaded = () => Number(el.dataset.loaded ?? 0);
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      const scrolled = () => new Promise((r) => {
        el.addEventListener('scroll', r, { once: true });
        setTimeout(r, 250);
      });
      for (let stalls = 0; loaded() < total && stalls < 3;) {
        const before = loaded();
        // The trigger re-arms only on a scroll seen below its threshold.
        el.scrollTop = 4000;
        await scrolled();
        await frame();
        el.scrollTop = 0;
        const deadline = performance.now() + 15_000;
        while (loaded() === before && performance.now() < deadline) await frame();
        if (loaded() === before) {
          stalls++;
          console.warn(`no page after ${before} messages: scrollTop ${el.scrollTop} of ${el.scrollHeight}, start marker ${document.body.innerText.includes('Start of #')}`);
        }
        for (let i = 0; i < 3; i++) await frame();
      }
    }, MESSAGES);
    const loadedCount = await page.evaluate(() => Number(document.querySelector<HTMLElement>('[data-region="timeline"]')!.dataset.loaded));
    console.log(`     history read back in ${((Date.now() - loadStart) / 1000).toFixed(1)} s: ${loadedCount} of ${MESSAGES} messages loaded`);
    report('history read back to its first message', loadedCount, 'msgs', `${MESSAGES} msgs`, (v) => v >= MESSAGES);
    const fullHeap = await heap(page);
    const heapMb = (fullHeap - emptyHeap) / (1024 * 1024);
    report(`JS heap above an empty channel (${MESSAGES} msgs)`, heapMb, 'MB', '< 80 MB', (v) => v < 80);

    // Scroll through the whole list, 600 px a frame. The same walk over a static page of plain rows,
    // in this run, shows what the browser's own frame costs (and, paced, what the pacing costs).
    const baseline = await scrollStaticPage(page);
    report(`scroll frame time p95, static page of plain rows (${baseline.frames.length} frames)`, p95(baseline.frames), 'ms', 'baseline', () => true);
    const profiler = PROFILE ? await phaseProfiler(page) : null;
    const cpu = await cpuCounter(page);
    await profiler?.start();
    await cpu.start();
    const scroll = await scrollThrough(page, '[data-region="timeline"]');
    const scrollCpu = await cpu.stop();
    await profiler?.stop('scrolling');
    if (PROFILE) await tracePhase(page, 'scrolling again', async () => void await scrollThrough(page, '[data-region="timeline"]'));
    const scrollP95 = p95(scroll.frames);
    report(`scroll frame time p95 (${scroll.frames.length} frames)`, scrollP95, 'ms', '≤ 16.7 ms', (v) => v <= 16.7);
    report('scroll frame time p95 over the static page\'s', scrollP95 / Math.max(0.01, p95(baseline.frames)), '×', '≤ 1.50×', (v) => v <= 1.5);
    record('scroll main-thread work per frame p95', p95(scroll.work), 'ms');
    console.log(`     scroll frame time p95 over the static page's: ${(scrollP95 / Math.max(0.01, p95(baseline.frames))).toFixed(2)}×; `
      + `main-thread work per frame p95 ${ms(p95(scroll.work))} (static page ${ms(p95(baseline.work))})`);
    report('scroll longest task', scroll.longest, 'ms', '≤ 50 ms', (v) => v <= 50);
    console.log(`     main-thread CPU per scroll frame: ${perUnit(scrollCpu, scroll.frames.length)}; static page ${perUnit(baseline.cpu, baseline.frames.length)}`);
    record('main-thread CPU per scroll frame', scrollCpu.task / Math.max(1, scroll.frames.length), 'ms');

    // Live ingest at 50 messages a second: time from the socket's message to the rendered list.
    await page.evaluate(() => {
      const el = document.querySelector<HTMLElement>('[data-region="timeline"]')!;
      el.scrollTop = el.scrollHeight;
    });
    // What the page spends with nothing happening, for the same span, to read the figure against.
    await cpu.start();
    await page.waitForTimeout(5500);
    const idleCpu = await cpu.stop();
    console.log(`     main-thread CPU of the idle page over the same span, per message's share: ${perUnit(idleCpu, 200)}`);
    await profiler?.start();
    await cpu.start();
    const ingest = await measureIngest(page, service.origin, big);
    const ingestCpu = await cpu.stop();
    await profiler?.stop('live ingest');
    const handledP95 = p95(ingest.handled);
    report(`live ingest at 50 msg/s, handling p95 (${ingest.handled.length})`, handledP95, 'ms', '< 3 ms', (v) => v < 3);
    const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1] ?? 0;
    record('live ingest handling median', median(ingest.handled), 'ms');
    console.log(`     handling: median ${ms(median(ingest.handled))}, max ${ms(Math.max(0, ...ingest.handled))}`);
    console.log(`     socket frame to DOM change: p95 ${ms(p95(ingest.total))}, median ${ms(ingest.total.sort((a, b) => a - b)[ingest.total.length >> 1] ?? 0)}`);
    console.log(`     main-thread CPU per live message, all work until 1.5 s after the last: ${perUnit(ingestCpu, ingest.handled.length)}`);
    record('main-thread CPU per live message', ingestCpu.task / Math.max(1, ingest.handled.length), 'ms');
    record('main-thread layout per live message', ingestCpu.layout / Math.max(1, ingest.handled.length), 'ms');

    // The formatter, in the page, on long and hostile texts.
    const compiled = ts.transpileModule(readFileSync(join(web, 'src/chat/format/parse.ts'), 'utf8'), { compilerOptions: { target: ts.ScriptTarget.ES2020, module: ts.ModuleKind.CommonJS } }).outputText;
    await page.addScriptTag({ content: `(function () { var exports = {}; ${compiled}\n window.__parseMessage = exports.parseMessage; })();` });
    const inputs: Array<[string, string, number]> = [
      ['formatter, 20 000 characters of chat text', sampleText(1).concat(' ', sampleText(2), ' ', sampleText(5), ' ').repeat(200).slice(0, 20_000), 10],
      ['formatter, 10 000 "a."', 'a.'.repeat(10_000), 50],
      ['formatter, 5 000 "**"', '**'.repeat(5_000), 50],
      ['formatter, eight levels of nesting ×500', '**a __b ~~c ||d *e _f_ e* d|| c~~ b__ a** '.repeat(500), 50],
      ['formatter, unclosed markers ×3 000', '*_`~~||__'.repeat(3_000), 50],
    ];
    for (const [name, text, goal] of inputs) {
      const time = await page.evaluate((input) => {
        const parse = (window as unknown as { __parseMessage: (t: string, o: { mentions: boolean }) => unknown }).__parseMessage;
        for (let i = 0; i < 3; i++) parse(input, { mentions: true });
        const runs: number[] = [];
        for (let i = 0; i < 15; i++) {
          const start = performance.now();
          parse(input, { mentions: true });
          runs.push(performance.now() - start);
        }
        return runs.sort((a, b) => a - b)[Math.floor(runs.length / 2)]!;
      }, text);
      report(`${name} (median)`, time, 'ms', `< ${goal} ms`, (v) => v < goal);
    }
  } finally {
    await browser.close();
    await service.stop();
  }
}

interface ScrollFigures { frames: number[]; work: number[]; longest: number }

/**
 * Scrolls an element from its top to its end, 600 px a frame (at most 900 frames), and records
 * each frame's interval, the main-thread time from the frame's start until the browser was idle
 * again (measured by a message posted at the frame's end), and the longest task seen.
 */
async function scrollThrough(page: Page, selector: string): Promise<ScrollFigures> {
  return page.evaluate(async (sel) => {
    const el = document.querySelector<HTMLElement>(sel)!;
    const longTasks: number[] = [];
    const observer = new PerformanceObserver((list) => list.getEntries().forEach((e) => longTasks.push(e.duration)));
    observer.observe({ entryTypes: ['longtask'] });
    el.scrollTop = 0;
    await new Promise((r) => requestAnimationFrame(r));
    const frames: number[] = [];
    const work: number[] = [];
    const channel = new MessageChannel();
    let last = performance.now();
    const end = el.scrollHeight - el.clientHeight;
    for (let i = 0; i < 900 && el.scrollTop < end - 1; i++) {
      el.scrollTop += 600;
      await new Promise((r) => requestAnimationFrame(r));
      const now = performance.now();
      frames.push(now - last);
      last = now;
      // A message posted from the frame callback runs once the frame's own work (scroll handlers,
      // rendering, layout, paint) is done.
      await new Promise<void>((r) => {
        channel.port1.onmessage = () => r();
        channel.port2.postMessage(0);
      });
      work.push(performance.now() - now);
    }
    await new Promise((r) => setTimeout(r, 100));
    observer.disconnect();
    return { frames, work, longest: Math.max(0, ...longTasks) };
  }, selector);
}

/** The same walk over a static page of plain rows of text, the same size as the timeline. */
async function scrollStaticPage(page: Page): Promise<ScrollFigures & { cpu: CpuFigures }> {
  const staticPage = await page.context().newPage();
  try {
    const rows = Array.from({ length: 2000 }, (_, i) => `<div style="padding:8px 16px;height:${40 + (i % 5) * 20}px">Row ${i}: ${sampleText(i).replace(/[<>&]/g, '')}</div>`).join('');
    await staticPage.setContent(`<!doctype html><body style="margin:0"><div id="static" style="height:800px;overflow:auto;font:15px sans-serif">${rows}</div></body>`);
    const cpu = await cpuCounter(staticPage);
    await cpu.start();
    const figures = await scrollThrough(staticPage, '#static');
    return { ...figures, cpu: await cpu.stop() };
  } finally {
    await staticPage.close();
  }
}

/**
 * Posts 200 messages as the other member at 50 a second. For each, the page records when the
 * socket's frame was queued (the event's time stamp), when the client started handling it, and
 * when the timeline's DOM changed; handling is the last minus the second, the whole the last
 * minus the first (it includes time the frame waited behind other work).
 */
async function measureIngest(page: Page, origin: string, channelId: string): Promise<{ handled: number[]; total: number[] }> {
  const browser = page.context().browser()!;
  const bob = await browser.newContext();
  await bob.request.post(`${origin}/api/auth/login`, { data: { email: 'bob@bench.test', password: PASSWORD } });
  await page.evaluate(() => {
    const w = window as unknown as { __ingest: { handled: number[]; total: number[] } };
    w.__ingest = { handled: [], total: [] };
    const target = document.querySelector('[data-region="timeline"]')!;
    let pending: Array<{ queued: number; handling: number }> = [];
    const observer = new MutationObserver(() => {
      const now = performance.now();
      for (const entry of pending) {
        w.__ingest.handled.push(now - entry.handling);
        w.__ingest.total.push(now - entry.queued);
      }
      pending = [];
    });
    // Any change of the timeline's DOM counts: a message that lands out of view changes only the
    // list's height and its count, not its rows.
    observer.observe(target, { childList: true, subtree: true, attributes: true, characterData: true });
    const descriptor = Object.getOwnPropertyDescriptor(MessageEvent.prototype, 'data')!;
    const seen = new WeakSet<MessageEvent>();
    Object.defineProperty(MessageEvent.prototype, 'data', {
      configurable: true,
      get(this: MessageEvent) {
        const value = descriptor.get!.call(this) as unknown;
        if (!seen.has(this) && typeof value === 'string' && value.includes('"type":"message"') && this.target instanceof WebSocket) {
          seen.add(this);
          pending.push({ queued: this.timeStamp, handling: performance.now() });
        }
        return value;
      },
    });
  });
  const start = Date.now();
  const posts: Promise<unknown>[] = [];
  for (let i = 0; i < 200; i++) {
    const due = start + i * 20;
    const wait = due - Date.now();
    if (wait > 0) await new Promise((r) => setTimeout(r, wait));
    posts.push(bob.request.post(`${origin}/api/channels/${channelId}/messages`, { data: { content: `live ${i} **bold** https://example.com` } }));
  }
  // On a loaded machine some posts are still on their way: closing the sender under them would end the run.
  await Promise.allSettled(posts);
  await new Promise((r) => setTimeout(r, 1500));
  const times = await page.evaluate(() => (window as unknown as { __ingest: { handled: number[]; total: number[] } }).__ingest);
  await bob.close();
  return times;
}

await main();
