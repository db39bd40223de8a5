// Stickers between two members against the fake service: the picker's packs and tabs (a pack of
// animated stickers alone is left out), the recent tab (24 at most, newest first), the other member
// told while the picker is open, a picked sticker reaching the other member in a channel and in a
// direct conversation, the Telegram import with its two-step password (never in the console, a toast
// or storage, emptied after its step and when the dialog closes) and its progress counted over the
// whole selection, and screenshots of the picker and a sticker message in both languages.

import type { BrowserContext, Page, TestInfo } from '@playwright/test';
import { serviceOrigin, shared } from './support/fake';
import { expect, test, type TwoMembers } from './support/twoMembers';

const RECENT_KEY = 'quorvale:recent-stickers';

type Seeded = Awaited<ReturnType<typeof shared.stickers.seed>>['packs'];

async function seedPacks(userId: string): Promise<Seeded> {
  const { packs } = await shared.stickers.seed(userId, [
    { title: 'Cats', shortName: 'cats', items: [{ emoji: '😺' }, { emoji: '😸' }, { emoji: '😹' }, { emoji: '😻' }] },
    { title: 'Dogs', shortName: 'dogs', items: [{ emoji: '🐶' }, { emoji: '🐕' }] },
    { title: 'Only animated', shortName: 'anim', items: [{ emoji: '🌀', format: 'animated' }] },
  ]);
  return packs;
}

/** 24 recent stickers, "r0" the newest, written before the page starts. */
async function seedRecents(context: BrowserContext, fileUrl: string): Promise<void> {
  const entries = Array.from({ length: 24 }, (_, i) => ({ pack: { id: 'old', title: 'Old', shortName: 'old' }, item: { id: `r${i}`, fileUrl, format: 'static', position: i, emoji: '⭐' } }));
  await context.addInitScript(([key, value]) => {
    if (!sessionStorage.getItem('seeded')) {
      localStorage.setItem(key, value);
      sessionStorage.setItem('seeded', '1');
    }
  }, [RECENT_KEY, JSON.stringify(entries)] as const);
}

async function settle(page: Page, lang?: 'en' | 'ru'): Promise<void> {
  await page.addInitScript((l) => {
    if (l) localStorage.setItem('quorvale:lang', l);
    localStorage.setItem('quorvale:cookie-consent', '1');
  }, lang ?? '');
}

const stickerRows = (scope: ReturnType<Page['locator']>) => scope.locator('[data-message-id]').filter({ has: scope.page().locator('[data-kind="sticker"]') });

async function openChannel(page: Page, m: TwoMembers): Promise<void> {
  await page.goto(`${serviceOrigin}/s/${m.space.handle}/c/${m.channels.general}`);
  await expect(page.locator('[data-region="timeline"]')).toHaveAttribute('data-opened', /.+/);
}

async function shot(page: Page, info: TestInfo, name: string): Promise<void> {
  await page.evaluate(() => document.fonts.ready);
  await page.waitForFunction(() => [...document.images].every((i) => i.complete));
  await page.screenshot({ path: info.outputPath(`${name}.png`) });
}

test('packs and recents in the channel picker; a picked sticker reaches the other member once', async ({ twoMembers }) => {
  const m = await twoMembers('stick-chan');
  const packs = await seedPacks(m.annId);
  await seedRecents(m.annContext, packs[0]!.items[0]!.fileUrl);
  const ann = await m.annContext.newPage();
  const bob = await m.bobContext.newPage();
  await settle(ann);
  await openChannel(ann, m);
  await openChannel(bob, m);

  const chat = ann.locator('[data-region="chat"]');
  await chat.locator('button[data-action="stickers"]').click();
  const picker = chat.locator('[data-region="sticker-picker"]');
  // While the picker is open Bob reads that Ann is choosing a sticker.
  await expect(bob.locator('[data-region="chat"] [data-region="typing"][data-kind="sticker"]')).toBeVisible();
  // Recent first and selected, then one tab per pack with stickers it can draw.
  const tabs = picker.getByRole('tab');
  await expect(tabs).toHaveCount(3);
  await expect(tabs.nth(0)).toHaveAttribute('data-pack', '__recent__');
  await expect(tabs.nth(0)).toHaveAttribute('aria-selected', 'true');
  await expect(picker.locator('[data-region="sticker-grid"] [data-sticker]')).toHaveCount(24);
  await expect(picker.locator('[data-region="sticker-grid"] [data-sticker]').first()).toHaveAttribute('data-sticker', 'r0');
  await expect(tabs.nth(1)).toHaveAttribute('data-pack', packs[0]!.id);
  await expect(tabs.nth(2)).toHaveAttribute('data-pack', packs[1]!.id);

  await tabs.nth(1).click();
  const cats = picker.locator(`[data-tab="${packs[0]!.id}"] [data-sticker]`);
  await expect(cats).toHaveCount(4);
  const picked = packs[0]!.items[1]!;
  await picker.locator(`[data-sticker="${picked.id}"]`).click();
  await expect(picker).toHaveCount(0);

  for (const page of [ann, bob]) {
    const rows = stickerRows(page.locator('[data-region="chat"]'));
    await expect(rows).toHaveCount(1);
    await expect(rows.locator('[data-kind="sticker"]')).toHaveAttribute('aria-label', '😸');
    await expect(rows.locator('[data-kind="sticker"] img')).toHaveJSProperty('complete', true);
  }
  await expect(stickerRows(chat)).toHaveAttribute('data-status', 'sent');
  // 24 at most: the new one in front, the oldest gone.
  const recents = await ann.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? '[]') as Array<{ item: { id: string }; pack: Record<string, unknown> }>, RECENT_KEY);
  expect(recents).toHaveLength(24);
  expect(recents[0]!.item.id).toBe(picked.id);
  expect(recents[0]!.pack).toEqual({ id: packs[0]!.id, title: 'Cats', shortName: 'cats' });
  expect(recents.some((e) => e.item.id === 'r23')).toBe(false);

  // Picking one already in the list moves it to the front; reopening keeps the loaded packs.
  // The pack chosen last is still open; the recent tab holds the sticker just sent.
  await chat.locator('button[data-action="stickers"]').click();
  await expect(tabs.nth(1)).toHaveAttribute('aria-selected', 'true');
  await tabs.nth(0).click();
  await expect(picker.locator('[data-region="sticker-grid"] [data-sticker]').first()).toHaveAttribute('data-sticker', picked.id);
  await picker.locator('[data-sticker="r5"]').click();
  await expect(stickerRows(bob.locator('[data-region="chat"]'))).toHaveCount(2);
  const order = await ann.evaluate((key) => (JSON.parse(localStorage.getItem(key) ?? '[]') as Array<{ item: { id: string } }>).map((e) => e.item.id), RECENT_KEY);
  expect(order.slice(0, 3)).toEqual(['r5', picked.id, 'r0']);
  expect(order).toHaveLength(24);
});

test('a sticker picked in a direct conversation reaches the other member', async ({ twoMembers }) => {
  const m = await twoMembers('stick-dm');
  const packs = await seedPacks(m.annId);
  const ann = await m.annContext.newPage();
  const bob = await m.bobContext.newPage();
  const nick = async (c: BrowserContext) => ((await (await c.request.get(`${serviceOrigin}/api/me`)).json()) as { nickname: string }).nickname.toLowerCase();
  await ann.goto(`${serviceOrigin}/@${await nick(m.bobContext)}`);
  await bob.goto(`${serviceOrigin}/@${await nick(m.annContext)}`);
  for (const page of [ann, bob]) await expect(page.locator('[data-region="timeline"]')).toHaveAttribute('data-opened', /.+/);

  const dm = ann.locator('[data-region="dm"]');
  await dm.locator('button[data-action="stickers"]').click();
  const picker = dm.locator('[data-region="sticker-picker"]');
  await expect(bob.locator('[data-region="dm"] [data-region="typing"][data-kind="sticker"]')).toBeVisible();
  // No recents yet: the first pack is open.
  await expect(picker.getByRole('tab').first()).toHaveAttribute('data-pack', packs[0]!.id);
  await picker.getByRole('tab').nth(1).click();
  await picker.locator(`[data-sticker="${packs[1]!.items[0]!.id}"]`).click();
  for (const page of [ann, bob]) {
    const rows = stickerRows(page.locator('[data-region="dm"]'));
    await expect(rows).toHaveCount(1);
    await expect(rows.locator('[data-kind="sticker"]')).toHaveAttribute('aria-label', '🐶');
  }
  const posted = (await shared.log()).filter((e) => e.method === 'POST' && e.path === `/api/dm/${m.bobId}/messages`);
  expect(posted.at(-1)?.body).toMatchObject({ content: '', attachmentName: 'dogs-1.webp', attachmentType: 'image/webp', attachmentMeta: { kind: 'sticker', stickerEmoji: '🐶', stickerPackTitle: 'Dogs' } });
});

test('the Telegram import asks for the two-step password without keeping or showing it, and counts every sticker', async ({ twoMembers }, info) => {
  const m = await twoMembers('stick-imp');
  const password = `Tg-two-step-${Date.now()}`;
  await shared.stickers.telegram({ password });
  const ann = await m.annContext.newPage();
  const consoleText: string[] = [];
  ann.on('console', (message) => consoleText.push(message.text()));
  await settle(ann);
  // Every text the page ever shows, toasts that come and go included.
  await ann.addInitScript(() => {
    const seen: string[] = [];
    (window as unknown as { __seen: string[] }).__seen = seen;
    new MutationObserver((records) => {
      for (const r of records) {
        if (r.type === 'characterData') seen.push(r.target.textContent ?? '');
        r.addedNodes.forEach((n) => seen.push(n.textContent ?? ''));
      }
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
  await openChannel(ann, m);

  // Nothing to pick yet: the picker offers the import.
  const chat = ann.locator('[data-region="chat"]');
  await chat.locator('button[data-action="stickers"]').click();
  await chat.locator('[data-region="sticker-picker"] button[data-action="sticker-import"]').click();
  await expect(chat.locator('[data-region="sticker-picker"]')).toHaveCount(0);
  const dialog = ann.locator('[data-region="settings-dialog"][data-tab="stickers"]');
  await expect(dialog.locator('[data-region="stickers-tab"]')).toBeVisible();

  await dialog.locator('[data-action="sticker-import-start"]').click();
  const session = dialog.locator('[data-region="sticker-import-session"]');
  await expect(session).toHaveAttribute('data-state', 'phone');
  await expect(session.locator('a[data-action="sticker-import-qr"]')).toHaveAttribute('href', /^tg:\/\/login\?token=/);
  const sessionId = ((await session.locator('a[data-action="sticker-import-qr"]').getAttribute('href')) ?? '').replace('tg://login?token=', '');
  const importPath = `/api/stickers/telegram/import-sessions/${sessionId}/import`;
  await session.locator('[data-field="phone"]').fill('8 999 000-00-00');
  await session.locator('[data-field="phone"]').press('Enter');
  await expect(session).toHaveAttribute('data-state', 'code');
  await session.locator('[data-field="code"]').fill('24680');
  await session.locator('[data-field="code"]').press('Enter');
  await expect(session).toHaveAttribute('data-state', 'password');
  const field = session.locator('[data-field="password"]');
  await expect(field).toHaveAttribute('type', 'password');
  await field.fill(password);
  await shot(ann, info, 'sticker-import-password');
  await field.press('Enter');
  await expect(dialog.locator('[data-region="sticker-importable"]')).toBeVisible();
  await expect(session).toHaveAttribute('data-state', 'ready');
  await expect(session.locator('input')).toHaveCount(0);

  // The import: one request per sticker, the progress counting 1, 2 … 5 over both packs.
  await shared.fault({ method: 'POST', path: importPath, delayMs: 150, times: 5 });
  await ann.evaluate(() => {
    const done: string[] = [];
    (window as unknown as { __done: string[] }).__done = done;
    new MutationObserver(() => {
      const bar = document.querySelector('[data-region="sticker-importable"] [role="progressbar"]');
      const value = bar?.getAttribute('data-done');
      if (value && done[done.length - 1] !== value) done.push(value);
    }).observe(document.body, { subtree: true, childList: true, attributes: true });
  });
  await dialog.locator('[data-action="sticker-import-run"]').click();
  await expect(dialog.locator('[data-region="stickers-message"]')).toHaveText(/^(2 packs imported|Импортировано наборов: 2)$/);
  expect(await ann.evaluate(() => (window as unknown as { __done: string[] }).__done)).toEqual(['0', '1', '2', '3', '4', '5']);
  await expect(dialog.locator('[data-region="sticker-library"] [data-pack]')).toHaveCount(2);
  await expect(dialog.locator('[data-figure="items"]')).toHaveText('5');
  const imports = (await shared.log()).filter((e) => e.method === 'POST' && e.path === importPath);
  expect(imports.map((e) => (e.body as { stickerFileIds?: string[] }).stickerFileIds)).toEqual([['tg-cats-0'], ['tg-cats-1'], ['tg-cats-2'], ['tg-dogs-0'], ['tg-dogs-1']]);

  // A second run up to the password step, typed and left unsent: closing the dialog drops it.
  await dialog.locator('[data-action="sticker-import-start"]').click();
  await session.locator('[data-field="phone"]').fill('+79990000000');
  await session.locator('[data-field="phone"]').press('Enter');
  await session.locator('[data-field="code"]').fill('24680');
  await session.locator('[data-field="code"]').press('Enter');
  await session.locator('[data-field="password"]').fill(password);
  await ann.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
  await chat.locator('button[data-action="stickers"]').click();
  // The imported packs are in the picker now; the import is reached again through the settings.
  await expect(chat.locator('[data-region="sticker-picker"] [data-sticker]').first()).toBeVisible();

  const shown = await ann.evaluate(() => [
    ...(window as unknown as { __seen: string[] }).__seen,
    document.documentElement.outerHTML,
    ...[...document.querySelectorAll('input')].map((i) => i.value),
    JSON.stringify({ ...localStorage }),
    JSON.stringify({ ...sessionStorage }),
  ].join('\n'));
  for (const secret of [password, '+79990000000', '24680']) {
    expect(shown).not.toContain(secret);
    expect(consoleText.join('\n')).not.toContain(secret);
  }
});

for (const lang of ['en', 'ru'] as const) {
  test(`screenshots of the picker and a sticker message, ${lang}`, async ({ twoMembers }, info) => {
    const m = await twoMembers(`stick-shot-${lang}`);
    const packs = await seedPacks(m.annId);
    const ann = await m.annContext.newPage();
    await settle(ann, lang);
    await ann.setViewportSize({ width: 1280, height: 800 });
    await openChannel(ann, m);
    const chat = ann.locator('[data-region="chat"]');
    await chat.locator('button[data-action="stickers"]').click();
    const picker = chat.locator('[data-region="sticker-picker"]');
    await expect(picker.locator(`[data-sticker="${packs[0]!.items[0]!.id}"] img`)).toBeVisible();
    await shot(ann, info, `sticker-picker-${lang}`);
    await picker.locator(`[data-sticker="${packs[0]!.items[3]!.id}"]`).click();
    await expect(stickerRows(chat).locator('[data-kind="sticker"] img')).toBeVisible();
    await ann.mouse.move(0, 0);
    await shot(ann, info, `sticker-message-${lang}`);
    // The recent tab now holds the sticker sent.
    await chat.locator('button[data-action="stickers"]').click();
    await picker.getByRole('tab').first().click();
    await expect(picker.locator(`[data-tab="__recent__"] [data-sticker="${packs[0]!.items[3]!.id}"] img`)).toBeVisible();
    await expect(picker.getByRole('tab').first()).toHaveAttribute('aria-label', lang === 'en' ? 'Recent' : 'Недавние');
    await shot(ann, info, `sticker-picker-recent-${lang}`);
  });
}
