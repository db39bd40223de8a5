// Where a channel opens: at its first unread message, even when that lies beyond the first page.

import { serviceOrigin, shared } from './support/fake';
import { expect, test } from './support/twoMembers';

test('150 unread with 100 loaded: one older page, then the view opens just above the first unread', async ({ twoMembers }) => {
  const { space, annContext, bobContext, channels } = await twoMembers('chat-open');
  const channelId = channels.general!;
  const post = async (context: typeof annContext, content: string) => {
    const answer = await context.request.post(`${serviceOrigin}/api/channels/${channelId}/messages`, { data: { content } });
    expect(answer.ok()).toBe(true);
    return ((await answer.json()) as { id: string }).id;
  };
  let lastRead = '';
  for (let i = 1; i <= 10; i++) lastRead = await post(annContext, `read ${i}`);
  for (let batch = 0; batch < 6; batch++) {
    await Promise.all(Array.from({ length: 25 }, (_, i) => post(bobContext, `unread ${batch * 25 + i + 1}`)));
  }
  const unreads = (await (await annContext.request.get(`${serviceOrigin}/api/channels/unreads`)).json()) as Record<string, number>;
  expect(unreads[channelId]).toBe(150);

  const since = (await shared.log({ path: `/api/channels/${channelId}/messages` })).at(-1)?.seq ?? 0;
  const page = await annContext.newPage();
  await page.goto(`${serviceOrigin}/s/${space.handle}/c/${channelId}`);
  const timeline = page.locator('[data-region="timeline"]');
  await expect(timeline).toHaveAttribute('data-opened', lastRead, { timeout: 15_000 });

  const reads = (await shared.log({ since, path: `/api/channels/${channelId}/messages` })).filter((e) => e.method === 'GET');
  const older = reads.filter((e) => new URL(e.url).searchParams.has('before'));
  expect(older).toHaveLength(1);
  // The first unread message is on screen.
  await expect(page.locator('[data-message-body]').filter({ hasText: /^unread 1$/ })).toBeInViewport();
});

test('a member who scrolls up while new messages keep the view held at the bottom stays where they scrolled', async ({ twoMembers }) => {
  const { space, annContext: ann, bobContext: bob, channels } = await twoMembers('chat-hold', { ann: { viewport: { width: 1100, height: 700 } } });
  let posting = true;
  let stream: Promise<void> = Promise.resolve();
  try {
    const channelId = channels.general!;
    const post = async (context: typeof ann, content: string) => {
      const answer = await context.request.post(`${serviceOrigin}/api/channels/${channelId}/messages`, { data: { content } });
      expect(answer.ok()).toBe(true);
    };
    for (let batch = 0; batch < 4; batch++) await Promise.all(Array.from({ length: 20 }, (_, i) => post(ann, `line ${batch * 20 + i + 1}`)));
    const page = await ann.newPage();
    await page.goto(`${serviceOrigin}/s/${space.handle}/c/${channelId}`);
    const timeline = page.locator('[data-region="timeline"]');
    await expect(timeline).toHaveAttribute('data-opened', 'bottom', { timeout: 15_000 });
    await expect(timeline).toHaveAttribute('data-loaded', '80');
    // The other member writes on and on: every message pins the view to the bottom and holds it.
    let newest = 0;
    stream = (async () => {
      for (let n = 1; posting; n++) {
        await post(bob, `live ${n}`);
        newest = n;
      }
    })();
    const loaded = () => timeline.evaluate((el) => Number(el.getAttribute('data-loaded')));
    await expect.poll(loaded).toBeGreaterThan(83);
    const box = (await timeline.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, -900);
    // Several more messages later, the view is still up where the member scrolled.
    const after = await loaded();
    await expect.poll(loaded).toBeGreaterThan(after + 5);
    const distance = await timeline.evaluate((el) => el.scrollHeight - el.clientHeight - el.scrollTop);
    expect(distance).toBeGreaterThan(400);
    await expect(page.getByRole('button', { name: /To the latest messages/ })).toBeVisible();
    // What lands out of view still lengthens the list, and the button reaches the newest message.
    posting = false;
    await stream;
    await expect.poll(loaded).toBe(80 + newest);
    await timeline.evaluate((el) => el.scrollTo({ top: 0 }));
    await expect.poll(() => timeline.evaluate((el) => el.scrollHeight - el.clientHeight - el.scrollTop)).toBeGreaterThan(2000);
    const tall = await timeline.evaluate((el) => el.scrollHeight);
    for (let n = 1; n <= 5; n++) await post(bob, `late ${n}`);
    await expect.poll(loaded).toBe(85 + newest);
    await expect.poll(() => timeline.evaluate((el) => el.scrollHeight)).toBeGreaterThan(tall + 5 * 15);
    await page.getByRole('button', { name: /To the latest messages/ }).click();
    await expect.poll(() => timeline.evaluate((el) => el.scrollHeight - el.clientHeight - el.scrollTop)).toBeLessThan(2);
    await expect(page.getByText('late 5', { exact: true })).toBeInViewport();
  } finally {
    posting = false;
    await stream.catch(() => undefined);
  }
});
