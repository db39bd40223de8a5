// Drawing on a shared screen with two members against one fake service: what the viewer draws
// reaches the host's board and the reverse, and a stroke drawn while the viewer's whiteboard
// socket is down reaches the host after the reconnect, exactly once.

import type { BrowserContext, Page } from '@playwright/test';
import { expect, test, type TwoMembers } from './support/twoMembers';

interface Board {
  key: string;
  strokes: Array<{ id: string; user_id: string; points: number[]; committed: boolean }>;
  commits: Record<string, number>;
  drawn: Record<string, number>;
  participants: string[];
}

const control = process.env.QUORVALE_E2E_CONTROL ?? '';

async function call<T>(method: string, path: string, body?: unknown): Promise<T> {
  const res = await fetch(`${control}${path}`, {
    method,
    ...(body === undefined ? {} : { body: JSON.stringify(body), headers: { 'Content-Type': 'application/json' } }),
  });
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status}`);
  return (await res.json()) as T;
}

async function board(key: string): Promise<Board | undefined> {
  return (await call<Board[]>('GET', '/whiteboard/boards')).find((b) => b.key === key);
}

const BOX = { x: 16, y: 16, width: 800, height: 450 };

async function openTile(context: BrowserContext, query: Record<string, string>): Promise<Page> {
  const page = await context.newPage();
  await page.goto(`/test/harness/annotation.html?${new URLSearchParams(query)}`);
  await expect(page.locator('[data-region=screen-annotation]')).toHaveAttribute('data-status', 'connected');
  return page;
}

/** Draws a horizontal stroke with the mouse between two frame points. */
async function drawLine(page: Page, [x0, x1]: [number, number], y: number): Promise<void> {
  const at = (nx: number, ny: number) => [BOX.x + nx * BOX.width, BOX.y + ny * BOX.height] as const;
  await page.mouse.move(...at(x0, y));
  await page.mouse.down();
  await page.mouse.move(...at(x1, y), { steps: 12 });
  await page.mouse.up();
}

async function startDrawing(page: Page): Promise<void> {
  await page.getByRole('button', { name: 'Draw on screen' }).click();
  await expect(page.locator('[data-region=annotation-toolbar]')).toBeVisible();
}

const strokesOf = (page: Page) =>
  page.evaluate(() => window.annotationHarness!.strokes.map((s) => ({ id: s.id, userId: s.userId, points: s.points.length })));

/** The canvas pixel's alpha at a frame point: strokes are painted, the rest is clear. */
const alphaAt = (page: Page, nx: number, ny: number) =>
  page.evaluate(([x, y]) => {
    const c = document.querySelector<HTMLCanvasElement>('[data-region=annotation-canvas]')!;
    const dpr = c.width / c.clientWidth;
    return c.getContext('2d')!.getImageData(Math.round(x! * c.clientWidth * dpr), Math.round(y! * c.clientHeight * dpr), 1, 1).data[3];
  }, [nx, ny]);

/** One shared screen's tile for each member: Ann hosts the share, Bob views it. */
async function hostAndViewer({ annContext, bobContext, channels, annId, bobId }: TwoMembers, tag: string) {
  const channel = channels.Lounge!;
  const [hostId, viewerId] = [annId, bobId];
  const share = `share-${tag}-${Date.now().toString(36)}`;
  const base = { channel, host: hostId, share };
  const host = await openTile(annContext, { ...base, me: hostId, label: 'ann' });
  const viewer = await openTile(bobContext, { ...base, me: viewerId, label: 'bob' });
  return { host, viewer, hostId, viewerId, key: `${channel} ${hostId} ${share}` };
}

test('strokes drawn by the viewer reach the host and the host\'s reach the viewer', async ({ twoMembers }, info) => {
  const m = await hostAndViewer(await twoMembers('draw'), 'draw');
  await startDrawing(m.viewer);
  await drawLine(m.viewer, [0.2, 0.6], 0.5);
  await expect.poll(() => strokesOf(m.host)).toEqual([{ id: expect.any(String), userId: m.viewerId, points: expect.any(Number) }]);
  const [viewerStroke] = await strokesOf(m.viewer);
  await expect.poll(async () => (await strokesOf(m.host))[0]!.points).toBe(viewerStroke!.points);
  expect(viewerStroke!.points).toBeGreaterThan(8);
  await expect.poll(() => alphaAt(m.host, 0.4, 0.5)).toBeGreaterThan(0);
  expect(await alphaAt(m.host, 0.4, 0.8)).toBe(0);

  await startDrawing(m.host);
  await m.host.getByRole('button', { name: '#ffd24a' }).click();
  await drawLine(m.host, [0.3, 0.7], 0.25);
  await expect.poll(async () => (await strokesOf(m.viewer)).map((s) => s.userId)).toEqual([m.viewerId, m.hostId]);
  await expect.poll(() => alphaAt(m.viewer, 0.5, 0.25)).toBeGreaterThan(0);
  const b = (await board(m.key))!;
  expect(Object.values(b.commits)).toEqual([1, 1]);

  await m.host.screenshot({ path: info.outputPath('annotation-host.png') });
  await m.viewer.screenshot({ path: info.outputPath('annotation-viewer.png') });

  // The host's floating preview: a window of its own with the share and both strokes.
  const previewButton = m.host.getByRole('button', { name: 'Floating annotation preview' });
  const [preview] = await Promise.all([m.host.context().waitForEvent('page'), previewButton.click()]);
  await expect(previewButton).toHaveAttribute('aria-pressed', 'true');
  await expect.poll(() => preview.title()).toBe('Quorvale annotations');
  await expect.poll(() => preview.evaluate(() => {
    const c = document.querySelector('canvas');
    if (!c || c.width === 0) return 0;
    const data = c.getContext('2d')!.getImageData(0, 0, c.width, c.height).data;
    let painted = 0;
    for (let i = 3; i < data.length; i += 4) if (data[i]! > 0) painted++;
    return painted;
  })).toBeGreaterThan(200);
  await preview.close();
  await expect(previewButton).toHaveAttribute('aria-pressed', 'false');

  // The viewer may not erase the host's stroke; the host's "Erase all marks" clears the board.
  await m.viewer.getByRole('button', { name: 'Eraser' }).click();
  await m.viewer.mouse.click(BOX.x + 0.5 * BOX.width, BOX.y + 0.25 * BOX.height);
  await m.host.getByRole('button', { name: 'Erase all marks' }).click();
  await expect.poll(() => strokesOf(m.viewer)).toEqual([]);
  await expect.poll(() => alphaAt(m.viewer, 0.4, 0.5)).toBe(0);
});

test('a stroke drawn while the viewer\'s socket is down reaches the host after the reconnect, once', async ({ twoMembers }) => {
  const m = await hostAndViewer(await twoMembers('drop'), 'drop');
  await startDrawing(m.viewer);
  await drawLine(m.viewer, [0.1, 0.3], 0.2);
  await expect.poll(async () => (await strokesOf(m.host)).length).toBe(1);

  // Keep the viewer offline while it draws: its reconnects are refused until released.
  await call('POST', '/whiteboard/hold', { userId: m.viewerId });
  await call('POST', '/whiteboard/drop', { userId: m.viewerId });
  await expect(m.viewer.locator('[data-region=screen-annotation]')).toHaveAttribute('data-status', 'reconnecting');
  await expect(m.viewer.getByRole('status', { name: 'Connecting to whiteboard…' })).toBeVisible();
  await drawLine(m.viewer, [0.2, 0.8], 0.6);
  // The drawing tile shows it at once; nobody else has it yet.
  await expect(m.viewer.locator('[data-region=screen-annotation]')).toHaveAttribute('data-strokes', '2');
  expect(await alphaAt(m.viewer, 0.5, 0.6)).toBeGreaterThan(0);
  expect((await board(m.key))!.strokes).toHaveLength(1);
  expect(await strokesOf(m.host)).toHaveLength(1);

  await call('POST', '/whiteboard/hold', { userId: m.viewerId, on: false });
  await expect(m.viewer.locator('[data-region=screen-annotation]')).toHaveAttribute('data-status', 'connected', { timeout: 20_000 });
  await expect.poll(async () => (await strokesOf(m.host)).length).toBe(2);
  await expect.poll(() => strokesOf(m.viewer)).toEqual(await strokesOf(m.host));
  await expect.poll(() => alphaAt(m.host, 0.5, 0.6)).toBeGreaterThan(0);
  const [first, offline] = await strokesOf(m.host);
  const b = (await board(m.key))!;
  expect(b.commits).toEqual({ [first!.id]: 1, [offline!.id]: 1 });
  // Every point went out in a draw message exactly once, and the commit carried them all.
  expect(b.drawn[offline!.id]).toBe(offline!.points);
  expect(b.strokes.find((s) => s.id === offline!.id)!.points).toHaveLength(offline!.points);
});
