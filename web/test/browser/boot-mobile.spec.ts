// Phones and tablets, emulated in Chromium, and the Telegram Mini App chrome with a stand-in for
// Telegram's script served by the test at the script's configured address.

import type { BrowserContextOptions, Page } from '@playwright/test';
import { expect, test } from './support/fake';
import { openAndSettle } from './support/boot';

const ANDROID_UA = 'Mozilla/5.0 (Linux; Android 14; Pixel 7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36';
const IPAD_UA = 'Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1';

const DEVICES: Array<{ name: string; context: BrowserContextOptions; classes: string[]; absent: string[] }> = [
  {
    name: 'phone',
    context: { viewport: { width: 412, height: 915 }, isMobile: true, hasTouch: true, userAgent: ANDROID_UA },
    classes: ['is-mobile-browser-locked', 'is-mobile-touch-locked', 'is-android-browser'],
    absent: ['is-standalone-pwa', 'is-android-standalone-pwa'],
  },
  {
    name: 'portrait tablet, 1024 px wide',
    context: { viewport: { width: 1024, height: 1366 }, isMobile: true, hasTouch: true, userAgent: IPAD_UA },
    classes: ['is-mobile-browser-locked', 'is-mobile-touch-locked'],
    absent: ['is-android-browser', 'is-standalone-pwa'],
  },
  {
    name: 'landscape tablet, 1024 px wide',
    context: { viewport: { width: 1024, height: 768 }, isMobile: true, hasTouch: true, userAgent: IPAD_UA },
    classes: ['is-mobile-touch-locked'],
    absent: ['is-mobile-browser-locked', 'is-android-browser', 'is-standalone-pwa'],
  },
  {
    name: 'desktop browser',
    context: { viewport: { width: 1280, height: 800 } },
    classes: [],
    absent: ['is-mobile-browser-locked', 'is-mobile-touch-locked', 'is-android-browser'],
  },
];

function rootFacts(page: Page) {
  return page.evaluate(() => {
    const root = document.documentElement;
    const style = getComputedStyle(root);
    return {
      classes: Array.from(root.classList),
      fallback: root.style.getPropertyValue('--app-h-fallback'),
      appH: style.getPropertyValue('--app-h').trim(),
      radius: style.getPropertyValue('--r').trim(),
      viewport: document.querySelector('meta[name="viewport"]')?.getAttribute('content'),
      theme: Array.from(document.querySelectorAll('meta[name="theme-color"]')).map((m) => m.getAttribute('content')),
      bar: root.style.getPropertyValue('--mobile-system-bar-bg'),
      innerHeight,
    };
  });
}

for (const device of DEVICES) {
  test(`viewport classes: ${device.name}`, async ({ browser, ownService }) => {
    const context = await browser.newContext(device.context);
    const page = await context.newPage();
    await openAndSettle(page, ownService.origin);
    const facts = await rootFacts(page);
    for (const name of device.classes) expect(facts.classes, name).toContain(name);
    for (const name of device.absent) expect(facts.classes, name).not.toContain(name);
    expect(facts.theme).toEqual(['#0f1013']);
    expect(facts.bar).toBe('#0f1013');
    const mobile = device.classes.includes('is-mobile-browser-locked');
    if (mobile) {
      expect(facts.fallback).toBe(`${facts.innerHeight}px`);
      expect(facts.viewport).toBe('width=device-width, initial-scale=1, viewport-fit=cover, interactive-widget=resizes-content');
      expect(facts.radius).toBe('14px');
    } else {
      expect(facts.fallback).toBe('');
      expect(facts.viewport).toBe('width=device-width, initial-scale=1, viewport-fit=cover');
      expect(facts.radius).toBe('16px');
    }
    await context.close();
  });
}

test('turning a tablet from landscape to portrait switches it to the mobile layout', async ({ browser, ownService }) => {
  const context = await browser.newContext(DEVICES[2]!.context);
  const page = await context.newPage();
  await openAndSettle(page, ownService.origin);
  expect((await rootFacts(page)).classes).not.toContain('is-mobile-browser-locked');
  await page.setViewportSize({ width: 768, height: 1024 });
  await expect(page.locator('html')).toHaveClass(/is-mobile-browser-locked/);
  await expect.poll(async () => (await rootFacts(page)).fallback).toBe('1024px');
  await context.close();
});

test('a phone keeps its height while the keyboard covers the page', async ({ browser, ownService }) => {
  const context = await browser.newContext(DEVICES[0]!.context);
  const page = await context.newPage();
  await openAndSettle(page, ownService.origin);
  const before = (await rootFacts(page)).fallback;
  await page.evaluate(() => {
    const input = document.createElement('input');
    const spacer = document.createElement('div');
    spacer.style.height = '3000px';
    document.body.append(input, spacer);
    input.focus();
    // A browser scrolls the focused field into view above the keyboard.
    window.scrollTo(0, 200);
  });
  // What an on-screen keyboard does to the window: it gets shorter.
  await page.setViewportSize({ width: 412, height: 500 });
  await page.waitForTimeout(200);
  expect((await rootFacts(page)).fallback).toBe(before);
  await page.evaluate(() => {
    (document.activeElement as HTMLElement).blur();
    window.scrollTo(0, 0);
  });
  await page.setViewportSize({ width: 412, height: 520 });
  await expect.poll(async () => (await rootFacts(page)).fallback).toBe('520px');
  await context.close();
});

test('a swipe from the left edge swallows the click that follows; one from further in does not', async ({ browser, ownService }) => {
  const context = await browser.newContext(DEVICES[0]!.context);
  const page = await context.newPage();
  await openAndSettle(page, ownService.origin);
  await page.evaluate(() => {
    (window as unknown as { clicks: number }).clicks = 0;
    document.addEventListener('click', () => (window as unknown as { clicks: number }).clicks++);
  });
  const swipe = (startX: number) =>
    page.evaluate((x) => {
      const touch = (cx: number, cy: number) => new Touch({ identifier: 1, target: document.body, clientX: cx, clientY: cy });
      const fire = (type: string, list: Touch[], changed: Touch) =>
        document.body.dispatchEvent(new TouchEvent(type, { bubbles: true, cancelable: true, touches: list, changedTouches: [changed] }));
      fire('touchstart', [touch(x, 300)], touch(x, 300));
      fire('touchmove', [touch(x + 60, 310)], touch(x + 60, 310));
      fire('touchend', [], touch(x + 60, 310));
      document.body.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, clientX: x + 60, clientY: 310 }));
      return (window as unknown as { clicks: number }).clicks;
    }, startX);
  expect(await swipe(10)).toBe(0);
  expect(await swipe(40)).toBe(1);
  await context.close();
});

const TELEGRAM_SCRIPT = 'https://telegram.org/js/telegram-web-app.js?63';

// Telegram's object as far as the client uses it; every call is recorded in window.__tg.
const TELEGRAM_STUB = `
  window.__tg = [];
  const handlers = {};
  const record = (name) => (...args) => window.__tg.push([name, ...args]);
  window.Telegram = { WebApp: {
    initData: 'query_id=AAE&user=%7B%22id%22%3A1%7D&hash=ff',
    version: '8.0',
    platform: 'android',
    isFullscreen: false,
    safeAreaInset: { top: 24, right: 0, bottom: 16, left: 0 },
    contentSafeAreaInset: { top: 46, right: 0, bottom: 0, left: 3 },
    ready: record('ready'),
    expand: record('expand'),
    disableVerticalSwipes: record('disableVerticalSwipes'),
    enableVerticalSwipes: record('enableVerticalSwipes'),
    setHeaderColor: record('setHeaderColor'),
    setBackgroundColor: record('setBackgroundColor'),
    setBottomBarColor: record('setBottomBarColor'),
    onEvent: (name, fn) => { window.__tg.push(['onEvent', name]); (handlers[name] ||= []).push(fn); },
    offEvent: (name, fn) => { window.__tg.push(['offEvent', name]); handlers[name] = (handlers[name] || []).filter((f) => f !== fn); },
  } };
  window.__tgFire = (name) => (handlers[name] || []).forEach((fn) => fn());
`;

async function serveTelegramStub(page: Page): Promise<string[]> {
  const requests: string[] = [];
  await page.route(TELEGRAM_SCRIPT, (route) => {
    requests.push(route.request().url());
    return route.fulfill({ status: 200, contentType: 'application/javascript', headers: { 'Access-Control-Allow-Origin': '*' }, body: TELEGRAM_STUB });
  });
  return requests;
}

function telegramCalls(page: Page): Promise<unknown[][]> {
  return page.evaluate(() => (window as unknown as { __tg?: unknown[][] }).__tg ?? []);
}

test('a Telegram route loads Telegram\'s script and applies the Mini App chrome', async ({ page, ownService }) => {
  const requests = await serveTelegramStub(page);
  await page.goto(`${ownService.origin}/telegram/abc`);
  await expect(page.locator('html')).toHaveClass(/is-telegram-mini-app/);
  expect(requests).toHaveLength(1);
  const calls = await telegramCalls(page);
  const names = calls.map((c) => c[0]);
  for (const name of ['ready', 'expand', 'disableVerticalSwipes']) expect(names).toContain(name);
  for (const name of ['setHeaderColor', 'setBackgroundColor', 'setBottomBarColor']) expect(calls).toContainEqual([name, '#070710']);
  for (const name of ['activated', 'viewportChanged', 'safeAreaChanged', 'contentSafeAreaChanged', 'fullscreenChanged']) {
    expect(calls).toContainEqual(['onEvent', name]);
  }
  const vars = await page.evaluate(() => {
    const s = document.documentElement.style;
    return ['top', 'right', 'bottom', 'left'].map((side) => s.getPropertyValue(`--telegram-safe-area-${side}`)).concat(s.getPropertyValue('--telegram-controls-safe-area-top'));
  });
  expect(vars).toEqual(['46px', '0px', '16px', '3px', '0px']);
  expect(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--mobile-safe-top').trim())).not.toBe('');

  await page.evaluate(() => {
    (window as unknown as { Telegram: { WebApp: { isFullscreen: boolean } } }).Telegram.WebApp.isFullscreen = true;
    (window as unknown as { __tgFire: (n: string) => void }).__tgFire('fullscreenChanged');
  });
  await expect(page.locator('html')).toHaveClass(/is-telegram-mini-app-fullscreen/);
});

test('/telegram-app leaves for the mini-games page with the launch data in the fragment', async ({ page, ownService }) => {
  await serveTelegramStub(page);
  await page.goto(`${ownService.origin}/telegram-app#tgWebAppVersion=7.10&tgWebAppThemeParams=%7B%7D&other=x`);
  await page.waitForURL((url) => url.pathname === '/quorvale-mini-games/');
  const fragment = Object.fromEntries(new URLSearchParams(new URL(page.url()).hash.slice(1)));
  expect(fragment).toEqual({
    tgWebAppVersion: '7.10',
    tgWebAppThemeParams: '{}',
    tgWebAppData: 'query_id=AAE&user=%7B%22id%22%3A1%7D&hash=ff',
    tgWebAppPlatform: 'android',
    dravnTelegramInitData: 'query_id=AAE&user=%7B%22id%22%3A1%7D&hash=ff',
  });
});

test('outside Telegram the script is never asked for and no Mini App class is set', async ({ page, ownService }) => {
  const requests = await serveTelegramStub(page);
  await openAndSettle(page, ownService.origin);
  await openAndSettle(page, `${ownService.origin}/login`);
  await page.waitForTimeout(300);
  expect(requests).toEqual([]);
  expect(await page.evaluate(() => document.documentElement.className)).not.toContain('telegram');
});

test('a Telegram route without launch data loads the script but applies no chrome', async ({ page, ownService }) => {
  await page.route(TELEGRAM_SCRIPT, (route) =>
    route.fulfill({ status: 200, contentType: 'application/javascript', body: `${TELEGRAM_STUB}; window.Telegram.WebApp.initData = '  ';` }),
  );
  await openAndSettle(page, `${ownService.origin}/telegram/abc`);
  await page.waitForTimeout(400);
  expect(await page.evaluate(() => document.documentElement.className)).not.toContain('telegram');
  expect((await telegramCalls(page)).map((c) => c[0])).not.toContain('ready');
});

test('on a touch device the long-press menu stays only where a feature asks for it', async ({ browser, ownService }) => {
  const menus = async (context: BrowserContextOptions) => {
    const ctx = await browser.newContext(context);
    const page = await ctx.newPage();
    await openAndSettle(page, ownService.origin);
    const cancelled = await page.evaluate(() => {
      const plain = document.createElement('div');
      const native = document.createElement('div');
      native.dataset.nativeContextMenu = 'true';
      const inner = document.createElement('span');
      native.append(inner);
      document.body.append(plain, native);
      return [plain, inner].map((target) => !target.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true })));
    });
    await ctx.close();
    return cancelled;
  };
  expect(await menus(DEVICES[0]!.context)).toEqual([true, false]);
  expect(await menus(DEVICES[3]!.context)).toEqual([false, false]);
});
