// The shell's notices against the page's own clock: the reconnect notice only after the socket has
// been reconnecting for 4 s, the "connecting" mark after 500 ms, both gone once it is back; and the
// welcome toast the sign-in leaves for the shell. Photographed in both languages.

import type { Page, TestInfo } from '@playwright/test';
import { expect, serviceOrigin, shared, test } from './support/fake';
import { seedSpace, signIn } from './support/space';

async function shot(page: Page, info: TestInfo, name: string): Promise<void> {
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: info.outputPath(`${name}.png`) });
}

const TITLE = { en: 'Reconnecting', ru: 'Переподключаемся' } as const;

for (const lang of ['en', 'ru'] as const) {
  test(`the reconnect notice waits 4 s of reconnecting and goes when the socket is back, ${lang}`, async ({ page, context }, info) => {
    // Two connections on a loaded machine, each given up to 20 s or more of real time.
    test.slow();
    const space = await seedSpace(`notice${lang}`);
    await signIn(context, space.ann);
    await page.addInitScript((l) => {
      localStorage.setItem('quorvale:lang', l);
      localStorage.setItem('quorvale:cookie-consent', '1');
    }, lang);
    await page.clock.install();
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(`${serviceOrigin}/`);
    const shell = page.locator('[data-region="shell"]');
    await expect(shell).toHaveAttribute('data-socket', 'connected', { timeout: 20_000 });
    await expect(shell).not.toHaveAttribute('data-connecting', 'true');

    // The way back is held: every new connection is refused until the test lets it through.
    let open = false;
    await page.routeWebSocket(/\/gateway/u, (ws) => {
      if (open) ws.connectToServer();
      else ws.close();
    });
    await expect(async () => page.clock.pauseAt(await page.evaluate(() => Date.now() + 200))).toPass();
    const me = (await (await context.request.get(`${serviceOrigin}/api/me`)).json()) as { user?: { id: string }; id?: string };
    const userId = me.user?.id ?? me.id ?? '';
    expect((await shared.gateway.drop({ userId })).dropped).toBe(1);
    // The close is handled on the page's clock: walk it in 10 ms steps until the shell has seen it,
    // so the holds below are counted from that moment (give or take one step).
    await expect(async () => {
      await page.clock.runFor(10);
      await expect(shell).toHaveAttribute('data-socket', 'reconnecting', { timeout: 100 });
    }).toPass();

    const notice = page.locator('[data-region="network-notice"]');
    await page.clock.runFor(450);
    await expect(shell).not.toHaveAttribute('data-connecting', 'true');
    await page.clock.runFor(100);
    await expect(shell).toHaveAttribute('data-connecting', 'true');
    await page.clock.runFor(3300);
    await expect(notice).toHaveCount(0);
    await page.clock.runFor(200);
    await expect(notice).toBeVisible();
    await expect(notice).toContainText(TITLE[lang]);
    await shot(page, info, `${lang}-reconnect-notice`);

    open = true;
    // The page's clock moves a second at a time, each step given a second of real time: the
    // attempt's own handshake runs on the real network, and had the clock leapt ahead, the
    // attempt's deadline would have come due on the page while a loaded machine was still
    // answering it, and the next attempt would wait on a clock that no longer moves.
    await expect(async () => {
      await page.clock.runFor(1000);
      await expect(shell).toHaveAttribute('data-socket', 'connected', { timeout: 1000 });
    }).toPass({ timeout: 30_000 });
    await expect(notice).toHaveCount(0);
    await expect(shell).not.toHaveAttribute('data-connecting', 'true');
  });
}
