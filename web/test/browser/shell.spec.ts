// The signed-in shell against the fake service: links that open a place, history, the last
// location, and a start-up that survives slow or failing sources.

import { expect, serviceOrigin, test } from './support/fake';
import { channelIds, seedSpace, signIn } from './support/space';

test('a deep link opens its channel after sign-in; back and forward walk the history', async ({ page, context }) => {
  const space = await seedSpace('deep');
  await signIn(context, space.ann);
  const channels = await channelIds(context.request, space.serverId);

  await page.goto(`${serviceOrigin}/s/${space.handle}/c/${channels.random}`);
  const chat = page.locator('[data-region="main"]');
  await expect(chat).toHaveAttribute('data-channel', channels.random!);
  await expect(page.locator(`[data-channel="${channels.random}"][aria-current="page"]`)).toBeVisible();

  await page.locator(`button[data-channel="${channels.general}"]`).click();
  await expect(chat).toHaveAttribute('data-channel', channels.general!);
  await expect(page).toHaveURL(`${serviceOrigin}/s/${space.handle}/c/${channels.general}`);
  await page.locator(`button[data-server="${space.secondServerId}"]`).click();
  await expect(page).toHaveURL(new RegExp(`/s/${space.secondHandle}/c/`));

  await page.goBack();
  await expect(page).toHaveURL(`${serviceOrigin}/s/${space.handle}/c/${channels.general}`);
  await expect(chat).toHaveAttribute('data-channel', channels.general!);
  await page.goBack();
  await expect(chat).toHaveAttribute('data-channel', channels.random!);
  await page.goForward();
  await expect(chat).toHaveAttribute('data-channel', channels.general!);
});

test('the last place is opened again on the next start', async ({ page, context }) => {
  const space = await seedSpace('last');
  await signIn(context, space.ann);
  const channels = await channelIds(context.request, space.serverId);

  await page.goto(`${serviceOrigin}/`);
  await page.locator(`button[data-server="${space.serverId}"]`).click();
  await page.locator(`button[data-channel="${channels.random}"]`).click();
  await expect(page.locator('[data-region="main"]')).toHaveAttribute('data-channel', channels.random!);

  await page.goto(`${serviceOrigin}/`);
  await expect(page.locator('[data-region="main"]')).toHaveAttribute('data-channel', channels.random!);
  await expect(page).toHaveURL(`${serviceOrigin}/s/${space.handle}/c/${channels.random}`);
});

test('friends answering after the start-up time-out: the space opens and the toast names friends', async ({ page, context }) => {
  const space = await seedSpace('slow');
  await signIn(context, space.ann);
  await page.clock.install();
  // The friends request is held in this page only and never answered.
  await page.route('**/api/friends', () => undefined);
  const servers = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/servers');
  await page.goto(`${serviceOrigin}/`);
  await servers;
  await expect(page.locator('[data-region="loading"]')).toBeVisible();
  // The clock is paused and walked in short steps, so the toast's own 3.2 s lifetime cannot run
  // out while a loaded machine looks for it. The page's clock runs on while the pause is asked for.
  await expect(async () => page.clock.pauseAt(await page.evaluate(() => Date.now() + 500))).toPass();
  await page.clock.runFor(10_000);
  const toast = page.getByText(/Could not load: friends\. |Не удалось загрузить: друзей\. /u);
  await expect(async () => {
    await page.clock.runFor(250);
    expect(await toast.isVisible()).toBe(true);
  }).toPass({ timeout: 20_000 });
  await expect(page.locator(`button[data-server="${space.serverId}"]`)).toBeVisible();
});

test('servers failing with 500: the error panel, and Retry opens the space', async ({ page, context }) => {
  const space = await seedSpace('retry');
  await signIn(context, space.ann);
  let refused = 0;
  await page.route('**/api/servers?*', (route) => {
    if (refused++ === 0) return route.fulfill({ status: 500, json: { error: 'server error' } });
    return route.continue();
  });
  await page.goto(`${serviceOrigin}/`);
  const panel = page.locator('[data-region="load-error"]');
  await expect(panel).toBeVisible();
  await expect(panel.getByRole('heading')).toHaveText(/Could not load the app|Не удалось загрузить приложение/u);
  await panel.getByRole('button').click();
  await expect(page.locator(`button[data-server="${space.serverId}"]`)).toBeVisible();
  await expect(panel).toHaveCount(0);
  expect(refused).toBe(2);
});

test('a gateway ticket refused with 401 signs the page out', async ({ page, context }) => {
  const space = await seedSpace('ticket');
  await signIn(context, space.ann);
  await page.route('**/api/gateway/ticket', (route) => route.fulfill({ status: 401, json: { error: 'session expired' } }));
  const loggedOut = page.waitForRequest((r) => new URL(r.url()).pathname === '/api/auth/logout');
  await page.goto(`${serviceOrigin}/`);
  await loggedOut;
  await expect(page.locator('[data-region="shell"]')).toHaveCount(0);
  await expect(page.locator('[data-page="LandingPage"]')).toBeVisible();
});
