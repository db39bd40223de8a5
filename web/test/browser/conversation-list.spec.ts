// Home's conversation list beside the open conversation, against the fake service: a friend
// without a conversation stands there once with the greeting and becomes a conversation once
// written to; a conversation the service's list left out is found by reading that friend's
// history; and a page the list could not read at first is read when the list's end comes near.

import type { Page } from '@playwright/test';
import { serviceOrigin, shared } from './support/fake';
import { expect, test, type TwoMembers } from './support/twoMembers';

async function befriend(m: TwoMembers): Promise<void> {
  const sent = await m.annContext.request.post(`${serviceOrigin}/api/friends/request`, { data: { userId: m.bobId } });
  const { id } = (await sent.json()) as { id: string };
  expect((await m.bobContext.request.post(`${serviceOrigin}/api/friends/requests/${id}/accept`)).ok()).toBe(true);
}

const list = (page: Page) => page.locator('[data-region="conversation-list"]');

test('a friend without a conversation is listed once with the greeting and turns into a conversation once written to', async ({ twoMembers }) => {
  const m = await twoMembers('list-friend');
  await befriend(m);
  const ann = await m.annContext.newPage();
  await ann.goto(`${serviceOrigin}/`);
  const row = list(ann).locator(`[data-conversation="${m.bobId}"]`);
  await expect(row).toHaveCount(1);
  await expect(row).toHaveAttribute('data-empty', 'true');
  await expect(row.locator('[data-preview]')).toHaveText(/You are friends now|Вы теперь друзья/);

  await row.click();
  const dm = ann.locator('[data-region="dm"]');
  await expect(dm).toHaveAttribute('data-user', m.bobId);
  await expect(row).toHaveAttribute('aria-current', 'true');
  // The list stays beside the open conversation.
  await expect(list(ann)).toBeVisible();
  await dm.getByTestId('composer-input').fill('first words');
  await dm.getByTestId('composer-input').press('Enter');
  await expect(row).not.toHaveAttribute('data-empty', 'true');
  await expect(row.locator('[data-preview]')).toHaveText(/^(You|Вы): first words$/);
  await expect(list(ann).locator(`[data-conversation="${m.bobId}"]`)).toHaveCount(1);
});

test('a conversation the service did not list is found by reading the friend\'s history', async ({ twoMembers }) => {
  const m = await twoMembers('list-probe');
  await befriend(m);
  await shared.seedDm(m.annId, m.bobId, [{ authorId: m.bobId, content: 'a word from before', timestamp: new Date(Date.now() - 3600_000).toISOString() }]);
  const ann = await m.annContext.newPage();
  // The service leaves the conversation out of its list.
  await ann.route('**/api/dm/conversations?*', (route) => route.fulfill({ json: { conversations: [], has_more: false, next_before: '' } }));
  const probed = ann.waitForRequest((r) => new URL(r.url()).pathname === `/api/dm/${m.bobId}`);
  await ann.goto(`${serviceOrigin}/`);
  await probed;
  const row = list(ann).locator(`[data-conversation="${m.bobId}"]`);
  await expect(row.locator('[data-preview]')).toHaveText('a word from before');
  await expect(row).not.toHaveAttribute('data-empty', 'true');
  await expect(row).toHaveCount(1);
});

test('a page the list could not read at first is read once the end of the list is near', async ({ twoMembers }) => {
  const m = await twoMembers('list-pages');
  await befriend(m);
  const ann = await m.annContext.newPage();
  let olderAsked = 0;
  const ghost = {
    otherUserId: 'ghost-member', username: 'ghost_member', nickname: '', lastMessageId: 'g1', lastMessage: 'boo from an older page',
    lastMessageAuthorId: 'ghost-member', lastMessageAt: new Date(Date.now() - 30 * 86_400_000).toISOString(), unreadCount: 0,
  };
  await ann.route('**/api/dm/conversations?*', async (route) => {
    const url = new URL(route.request().url());
    if (url.searchParams.get('before') !== 'page-2') {
      const response = await route.fetch();
      const body = (await response.json()) as Record<string, unknown>;
      return route.fulfill({ response, json: { ...body, has_more: true, next_before: 'page-2' } });
    }
    // The walk over every page fails here; the list's own request for the next page gets it.
    olderAsked += 1;
    if (olderAsked === 1) return route.fulfill({ status: 500, json: { error: 'internal error' } });
    return route.fulfill({ json: { conversations: [ghost], has_more: false, next_before: '' } });
  });
  await ann.goto(`${serviceOrigin}/`);
  await expect(list(ann).locator('[data-conversation="ghost-member"] [data-preview]')).toHaveText('boo from an older page');
  expect(olderAsked).toBeGreaterThanOrEqual(2);
  await expect(list(ann).locator('[data-action="load-more-chats"]')).toHaveCount(0);
  await expect(list(ann).locator('[data-conversation]')).toHaveCount(2);
});
