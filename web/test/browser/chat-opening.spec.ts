// Where a channel opens: at its first unread message, even when that lies beyond the first page.

import { expect, serviceOrigin, shared, test } from './support/fake';
import { channelIds, seedSpace, signIn } from './support/space';

test('150 unread with 100 loaded: one older page, then the view opens just above the first unread', async ({ browser }) => {
  const space = await seedSpace('chat-open');
  const annContext = await browser.newContext();
  const bobContext = await browser.newContext();
  try {
    await signIn(annContext, space.ann);
    await signIn(bobContext, space.bob);
    const channelId = (await channelIds(annContext.request, space.serverId)).general!;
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
  } finally {
    await annContext.close();
    await bobContext.close();
  }
});
