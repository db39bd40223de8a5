// The phone's voice room in a real call: joined from the room, its call card shows the graded link
// once the first samples are in, the shell marks the call's bar on every other screen, and the
// island there keeps every call button (End call last) and its reactions bar inside the window.

import type { Locator } from '@playwright/test';
import { CALL_BROWSER_ARGS, loopbackOnly, openPage } from './support/calls';
import { expect, test } from './support/twoMembers';

test.skip(!loopbackOnly, 'calls run in a private network namespace: npm run test:browser runs the suite in one');
test.use({ launchOptions: { executablePath: '/usr/bin/chromium', args: CALL_BROWSER_ARGS } });
test.describe.configure({ timeout: 90_000 });

const QUALITY_LINES = {
  en: { good: 'Connection quality: Good', fair: 'Connection quality: Fair', poor: 'Connection quality: Poor' },
  ru: { good: 'Качество связи: Хорошее', fair: 'Качество связи: Среднее', poor: 'Качество связи: Плохое' },
} as const;

const PHONE = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true };

for (const language of ['en', 'ru'] as const) test(`the phone’s voice room shows the link quality once joined, the call bar marker elsewhere, and an island whose controls all fit: ${language}`, async ({ twoMembers }, info) => {
  const m = await twoMembers(`phone-call-${language}`, { ann: PHONE });
  await m.annContext.addInitScript(() => localStorage.setItem('quorvale:cookie-consent', '1'));
  const ann = await openPage(m.annContext, `/s/${m.space.handle}/c/${m.channels.Lounge}`, language);
  const root = ann.locator('[data-mobile-screen]');
  await expect(root).toHaveAttribute('data-mobile-screen', 'voice');
  const room = ann.locator('[data-screen="voice"]');
  await room.locator('[data-action="join-voice"]').tap();
  await expect(room).toHaveAttribute('data-joined', 'true', { timeout: 20_000 });
  const quality = room.locator('[data-region="link-quality"]');
  await expect(quality).toHaveAttribute('data-quality', /^(good|fair|poor)$/u, { timeout: 30_000 });
  const grade = (await quality.getAttribute('data-quality'))!;
  const line = QUALITY_LINES[language][grade as keyof (typeof QUALITY_LINES)['en']];
  await expect(quality).toHaveText(line);
  await ann.screenshot({ path: info.outputPath(`phone-voice-joined-${language}.png`) });
  // The room is the call's own view: no bar over it; any other screen has one.
  await expect(root).not.toHaveAttribute('data-mobile-voicebar', 'true');
  await room.getByRole('button', { name: language === 'en' ? 'Back' : 'Назад' }).tap();
  await expect(root).toHaveAttribute('data-mobile-screen', 'serverChannels');
  await expect(root).toHaveAttribute('data-mobile-voicebar', 'true');
  await ann.screenshot({ path: info.outputPath(`phone-server-in-call-${language}.png`) });

  // Every control of the island is on the screen, the reactions' bar whole, and End call ends the call.
  const island = ann.locator('[data-region="voice-island"]');
  await expect(island).toHaveAttribute('data-joined', 'true');
  await expectOnScreen(island.getByRole('button'), 6);
  await island.locator('button[aria-expanded]').tap();
  const reactions = island.getByRole('toolbar');
  await expectOnScreen(reactions.getByRole('button'), 8);
  await ann.screenshot({ path: info.outputPath(`phone-island-reactions-${language}.png`) });
  await reactions.getByRole('button').first().tap();
  await expect(reactions).toHaveCount(0);
  await island.locator('[data-action="leave"]').tap();
  await expect(root).not.toHaveAttribute('data-mobile-voicebar', 'true');
  await expect(ann.locator('[data-region="voice-island"][data-joined="true"]')).toHaveCount(0);
});

/** Each of the buttons (at least `least` of them) lies wholly inside the phone's window. */
async function expectOnScreen(buttons: Locator, least: number) {
  const boxes = await buttons.evaluateAll((els) => els.map((el) => {
    const r = el.getBoundingClientRect();
    return { name: el.getAttribute('aria-label') ?? el.textContent ?? '', left: r.left, right: r.right, top: r.top, bottom: r.bottom };
  }));
  expect(boxes.length).toBeGreaterThanOrEqual(least);
  const { width, height } = PHONE.viewport;
  const outside = boxes.filter((b) => b.left < 0 || b.top < 0 || b.right > width || b.bottom > height);
  expect(outside).toEqual([]);
}
