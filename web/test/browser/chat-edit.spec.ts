// Editing a message in a long channel: the list unmounts rows scrolled out of view, yet the words
// typed into an edit are there when the row comes back, and only one message is in edit at a time.

import type { APIRequestContext, Page } from '@playwright/test';
import { serviceOrigin } from './support/fake';
import { expect, test } from './support/twoMembers';

const FILLERS = 80;

async function post(request: APIRequestContext, channelId: string, content: string): Promise<string> {
  const answer = await request.post(`${serviceOrigin}/api/channels/${channelId}/messages`, { data: { content } });
  expect(answer.ok()).toBe(true);
  return ((await answer.json()) as { id: string }).id;
}

/**
 * Turns the wheel over the timeline, as the member does (the list tells a member's scrolling from
 * its own), until `row` is drawn (top) or no longer in the page (end).
 */
async function scrollTimeline(page: Page, to: 'top' | 'end', rowId: string): Promise<void> {
  const box = (await page.locator('[data-region="timeline"]').boundingBox())!;
  const row = page.locator(`[data-message-id="${rowId}"]`);
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await expect(async () => {
    await page.mouse.wheel(0, to === 'top' ? -3000 : 3000);
    if (to === 'top') await expect(row).toBeVisible();
    else await expect(row).toHaveCount(0);
  }).toPass();
}

test('a draft outlives its row scrolling out of the list, and editing another message ends the first edit', async ({ twoMembers }) => {
  // Two members and eighty-odd messages set up through the service before the first look: on a
  // loaded machine that alone can take most of a default test's time.
  test.slow();
  const { space, annContext: ann, bobContext: bob, channels } = await twoMembers('row-edit-kept', { ann: { viewport: { width: 1100, height: 760 } } });
  const channelId = channels.general!;
  const first = await post(ann.request, channelId, 'first words to change');
  const second = await post(ann.request, channelId, 'second words to change');
  // Two authors taking turns, so no row groups and the list is many screens long.
  for (let n = 1; n <= FILLERS; n++) await post((n % 2 === 0 ? ann : bob).request, channelId, `filler ${n}`);
  expect((await ann.request.post(`${serviceOrigin}/api/channels/${channelId}/read`)).ok()).toBe(true);

  const page = await ann.newPage();
  await page.addInitScript(() => {
    localStorage.setItem('quorvale:lang', 'en');
    localStorage.setItem('quorvale:cookie-consent', '1');
  });
  await page.goto(`${serviceOrigin}/s/${space.handle}/c/${channelId}`);
  await expect(page.locator('[data-region="shell"]')).toHaveAttribute('data-socket', 'connected', { timeout: 15_000 });
  await expect(page.locator('[data-region="timeline"]')).toHaveAttribute('data-opened', 'bottom');

  await scrollTimeline(page, 'top', first);
  const firstRow = page.locator(`[data-message-id="${first}"]`);
  await firstRow.hover();
  await firstRow.getByRole('button', { name: 'Edit' }).click();
  const firstEditor = firstRow.getByRole('textbox', { name: 'Edit' });
  await expect(firstEditor).toBeFocused();
  await firstEditor.fill('first words, half changed');

  // Far out of the list the row is gone from the page; back in view its editor holds the draft.
  await scrollTimeline(page, 'end', first);
  await scrollTimeline(page, 'top', first);
  await expect(firstEditor).toHaveValue('first words, half changed');
  await expect(page.locator('[data-region="timeline"] textarea')).toHaveCount(1);

  // Taking another message into edit ends the first, which shows its words unchanged.
  const secondRow = page.locator(`[data-message-id="${second}"]`);
  await secondRow.hover();
  await secondRow.getByRole('button', { name: 'Edit' }).click();
  const secondEditor = secondRow.getByRole('textbox', { name: 'Edit' });
  await expect(secondEditor).toHaveValue('second words to change');
  await expect(firstRow.locator('textarea')).toHaveCount(0);
  await expect(firstRow.locator('[data-message-body]')).toContainText('first words to change');
  await expect(page.locator('[data-region="timeline"] textarea')).toHaveCount(1);

  // Saving still goes through the service's confirmation and closes the editor.
  await secondEditor.fill('second words, changed');
  await secondEditor.press('Enter');
  await expect(secondRow.locator('textarea')).toHaveCount(0);
  await expect(secondRow.locator('[data-message-body]')).toContainText('second words, changed');
  await expect(secondRow.getByText('(edited)')).toBeVisible();
});
