// Reading a long channel back to its start: each time the member scrolls up to the top an older
// page arrives, the row they were reading stays where it was, and no message is lost or doubled.

import type { APIRequestContext, Page } from '@playwright/test';
import { serviceOrigin } from './support/fake';
import { expect, test } from './support/twoMembers';

const TOTAL = 450;
const label = (n: number) => `history ${String(n).padStart(3, '0')}`;

/** The rendered rows from top to bottom: message id, its number, and its place in the viewport. */
function renderedRows(page: Page) {
  return page.locator('[data-region="timeline"]').evaluate((el) => {
    const box = el.getBoundingClientRect();
    return [...el.querySelectorAll<HTMLElement>('[data-message-id]')]
      .map((row) => {
        const rect = row.getBoundingClientRect();
        const body = row.querySelector('[data-message-body]')?.textContent ?? '';
        return { id: row.dataset.messageId ?? '', n: Number(/^history (\d+)$/.exec(body.trim())?.[1] ?? NaN), top: rect.top - box.top, bottom: rect.bottom - box.top, height: box.height };
      })
      .sort((a, b) => a.top - b.top);
  });
}

async function post(request: APIRequestContext, channelId: string, content: string): Promise<void> {
  const answer = await request.post(`${serviceOrigin}/api/channels/${channelId}/messages`, { data: { content } });
  expect(answer.ok()).toBe(true);
}

test('scrolling up again and again reads a 450-message channel back to its first message', async ({ twoMembers }) => {
  test.setTimeout(120_000);
  const { space, annContext: ann, bobContext: bob, channels } = await twoMembers('chat-history', { ann: { viewport: { width: 1100, height: 760 } } });
  const channelId = channels.general!;
  // One after another, so that the service's order is the numbering; two authors so rows group.
  for (let n = 1; n <= TOTAL; n++) await post((n % 3 === 0 ? bob : ann).request, channelId, label(n));
  // Read up to the newest, so the channel opens at the bottom.
  expect((await ann.request.post(`${serviceOrigin}/api/channels/${channelId}/read`)).ok()).toBe(true);

  const page = await ann.newPage();
  await page.goto(`${serviceOrigin}/s/${space.handle}/c/${channelId}`);
  const timeline = page.locator('[data-region="timeline"]');
  await expect(timeline).toHaveAttribute('data-opened', 'bottom', { timeout: 15_000 });
  await expect(timeline).toHaveAttribute('data-loaded', '100');
  const box = (await timeline.boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);

  const idOf = new Map<number, string>();
  const seen = async () => {
    const rows = await renderedRows(page);
    // Whatever is drawn is one unbroken run of the numbering, top to bottom.
    for (let i = 1; i < rows.length; i++) expect(rows[i]!.n, `row after ${rows[i - 1]!.n}`).toBe(rows[i - 1]!.n + 1);
    for (const row of rows) {
      expect(Number.isInteger(row.n)).toBe(true);
      const known = idOf.get(row.n);
      if (known) expect(row.id, `${label(row.n)} is one message`).toBe(known);
      else idOf.set(row.n, row.id);
    }
    return rows;
  };

  // The view is held at the bottom for a moment after opening; the member starts once it lets go.
  await expect(async () => {
    await timeline.evaluate((el) => { el.scrollTop = 2000; });
    await page.waitForTimeout(300);
    expect(await timeline.evaluate((el) => el.scrollTop)).toBe(2000);
  }).toPass({ timeout: 10_000 });

  let loaded = 100;
  for (let pages = 0; loaded < TOTAL; pages++) {
    expect(pages, 'pages asked for').toBeLessThan(10);
    await seen();
    const oldest = TOTAL - loaded + 1;
    // The member reads a little way down, then drags the scrollbar's thumb to the top: two
    // moves a frame apart, the second landing before the rows the first one drew are measured.
    // Once is enough for the next page.
    await timeline.evaluate(async (el) => {
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      el.scrollTop = Math.min(3000, el.scrollHeight / 2);
      await frame();
      el.scrollTop = 0;
    });
    await expect.poll(async () => { await seen(); return Number(await timeline.getAttribute('data-loaded')); }, { timeout: 15_000 }).toBeGreaterThan(loaded);
    loaded = Number(await timeline.getAttribute('data-loaded'));
    // The member was reading at the top of what was loaded: that row is still in view once the
    // older page is merged above it.
    await expect(async () => {
      const rows = await seen();
      const anchor = rows.find((r) => r.n === oldest);
      expect(anchor && anchor.bottom > 0 && anchor.top < anchor.height, `${label(oldest)} in view`).toBe(true);
    }).toPass({ timeout: 10_000 });
  }
  expect(loaded).toBe(TOTAL);

  // Up to the start marker and the first message.
  await expect(async () => {
    await page.mouse.wheel(0, -2500);
    const rows = await seen();
    expect(rows[0]?.n).toBe(1);
    expect(rows[0]!.top).toBeGreaterThanOrEqual(0);
  }).toPass({ timeout: 15_000 });
  await expect(page.getByText(/^Start of #general$/)).toBeVisible();

  // Back down to the newest: every message was drawn, each under one id.
  await expect(async () => {
    await page.mouse.wheel(0, 600);
    await seen();
    expect(idOf.has(TOTAL)).toBe(true);
    expect((await renderedRows(page)).at(-1)?.n).toBe(TOTAL);
  }).toPass({ timeout: 30_000, intervals: [50, 100] });
  expect([...idOf.keys()].sort((a, b) => a - b)).toEqual(Array.from({ length: TOTAL }, (_, i) => i + 1));
  expect(new Set(idOf.values()).size).toBe(TOTAL);
});
