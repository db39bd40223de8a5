// The tour a new member opens from the welcome screen: four steps with their dots and buttons,
// the mascot greeting first and celebrating last, and the two middle steps' looping
// demonstrations, each frame's caption held for its own time on the page clock. Screenshots of
// each step in both languages.

import type { Page, TestInfo } from '@playwright/test';
import { serviceOrigin, shared, uniqueEmail } from './support/fake';
import { PASSWORD, signIn } from './support/space';
import { expect, test } from './support/twoMembers';

const tour = (page: Page) => page.locator('[data-region="tour"]');
const caption = (page: Page) => tour(page).locator('[data-caption]');

async function newMember(page: Page, tag: string, lang?: string): Promise<void> {
  const email = uniqueEmail(tag);
  await shared.seed({ users: [{ email, password: PASSWORD, nickname: `${tag.replace(/-/gu, '_')}_${Date.now().toString(36).slice(-5)}` }] });
  await signIn(page.context(), email);
  if (lang) {
    await page.addInitScript((l) => {
      localStorage.setItem('quorvale:lang', l);
      localStorage.setItem('quorvale:cookie-consent', '1');
    }, lang);
  }
  await page.clock.install();
  await page.goto(`${serviceOrigin}/`);
  await expect(page.locator('[data-region="welcome"]')).toBeVisible();
}

/** Stops the page clock, so each frame's timer starts from a known moment. */
async function pauseClock(page: Page): Promise<void> {
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 50));
}

// The frames as a member meets them: caption, how long it stays, and what the frame shows.
const MESSAGES: Array<[caption: string, ms: number, shows: string]> = [
  ['Open “Home”', 2400, 'Weekend Hikes'],
  ['Tap search', 2400, 'kate'],
  ['Find a friend by @handle and add them', 2800, '@alice'],
  ['Call with one tap', 2400, 'Chat with alice'],
  ['Or write in the chat', 2800, 'Write a message…'],
];
const SPACES: Array<[caption: string, ms: number, shows: string]> = [
  ['Tap “Create server”', 2400, 'Your spaces'],
  ['Name it and pick a colour', 3000, 'New space'],
  ['Copy the link and send it to friends', 3000, 'Invite friends'],
];

/** Walks one round of a demonstration on the paused clock and back to its first frame. */
async function playRound(page: Page, frames: typeof MESSAGES): Promise<void> {
  const demo = tour(page).locator('[data-region="tour-demo"]');
  for (const [index, [text, ms, shows]] of frames.entries()) {
    await expect(caption(page)).toHaveText(text);
    await expect(demo).toContainText(shows);
    // One control is pressed in every frame, and its segment of the bar fills over the frame's time.
    await expect(demo.locator('[data-tap]')).toHaveCount(1);
    await expect(demo.locator('[data-now]')).toHaveCSS('animation-duration', `${ms / 1000}s`);
    await page.clock.runFor(ms - 1);
    await expect(caption(page)).toHaveText(text);
    await page.clock.runFor(1);
    await expect(caption(page)).toHaveText(frames[(index + 1) % frames.length]![0]);
  }
}

test('the tour walks its four steps; the demonstrations hold each caption for its time and loop', async ({ page }) => {
  await newMember(page, 'tour-walk');
  await page.getByRole('button', { name: 'See how it works' }).click();
  const dialog = tour(page).getByRole('dialog');
  await expect(dialog).toHaveAccessibleName("Hi! I'm your guide to Quorvale");
  await expect(dialog).toContainText("In a minute you'll see how to chat, call and gather your people.");
  await expect(dialog.locator('[data-mood="hello"]')).toBeVisible();
  await expect(dialog.locator('[data-dot]')).toHaveCount(4);
  const currentDot = async (step: number) => {
    await expect(dialog.locator('[data-dot][data-current]')).toHaveCount(1);
    await expect(dialog.locator('[data-dot]').nth(step - 1)).toHaveAttribute('data-current', 'true');
  };
  await currentDot(1);
  await expect(dialog.getByRole('button', { name: 'Back' })).toHaveCount(0);

  await pauseClock(page);
  await dialog.getByRole('button', { name: 'Next' }).click();
  await expect(dialog).toHaveAccessibleName('Messages and calls');
  await currentDot(2);
  await expect(dialog.getByRole('button', { name: 'Skip' })).toHaveCount(0);
  await expect(dialog.locator('[data-mood]')).toHaveCount(0);
  await playRound(page, MESSAGES);

  await dialog.getByRole('button', { name: 'Next' }).click();
  await expect(dialog).toHaveAccessibleName('Your own spaces');
  await playRound(page, SPACES);
  await toFrame(page, SPACES, 1);
  // The create dialog's four colours, and the sample invite link beside its copy button.
  const demo = tour(page).locator('[data-region="tour-demo"]');
  await expect(demo.locator('[data-swatch]')).toHaveCount(4);
  expect(await demo.locator('[data-swatch]').evaluateAll((list) => list.map((s) => getComputedStyle(s).backgroundColor)))
    .toEqual(['rgb(167, 139, 250)', 'rgb(163, 214, 95)', 'rgb(125, 160, 214)', 'rgb(251, 113, 133)']);
  await toFrame(page, SPACES, 2);
  await expect(demo.locator('[data-demo-link]')).toHaveText(/\/invite\/[\w-]+$/u);
  await expect(demo.locator('[data-demo-dialog="invite"]')).toContainText('Copy');

  // Back returns to the messages, which start again from their first frame.
  await dialog.getByRole('button', { name: 'Back' }).click();
  await expect(dialog).toHaveAccessibleName('Messages and calls');
  await expect(caption(page)).toHaveText(MESSAGES[0]![0]);
  await dialog.getByRole('button', { name: 'Next' }).click();
  await dialog.getByRole('button', { name: 'Next' }).click();
  await expect(dialog).toHaveAccessibleName("You're all set!");
  await currentDot(4);
  await expect(dialog.locator('[data-mood="party"]')).toBeVisible();
  await dialog.getByRole('button', { name: 'Get started' }).click();
  await expect(tour(page)).toHaveCount(0);
  // The tour leaves the welcome screen where it was.
  await expect(page.locator('[data-region="welcome"]')).toBeVisible();

  await page.getByRole('button', { name: 'See how it works' }).click();
  await tour(page).getByRole('button', { name: 'Skip' }).click();
  await expect(tour(page)).toHaveCount(0);
  await expect(page.locator('[data-region="welcome"]')).toBeVisible();
});

/** Plays the paused demonstration on, one frame at a time, up to the frame with that index. */
async function toFrame(page: Page, frames: typeof MESSAGES, index: number): Promise<void> {
  const demo = tour(page).locator('[data-region="tour-demo"]');
  for (let at = Number(await demo.getAttribute('data-frame')); at < index; at += 1) {
    await page.clock.runFor(frames[at]![1]);
    await expect(demo).toHaveAttribute('data-frame', String(at + 1));
  }
}

async function shot(page: Page, info: TestInfo, name: string): Promise<void> {
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: info.outputPath(`${name}.png`) });
}

for (const lang of ['en', 'ru'] as const) {
  test(`tour screens, ${lang}`, async ({ page }, info) => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await newMember(page, `tour-shot-${lang}`, lang);
    await page.locator('[data-action="welcome-tour"]').click();
    await expect(tour(page).locator('[data-mood="hello"]')).toBeVisible();
    await pauseClock(page);
    await shot(page, info, `${lang}-01-tour-hello`);
    const next = tour(page).locator('[data-action="tour-next"]');
    await next.click();
    await toFrame(page, MESSAGES, 2);
    await shot(page, info, `${lang}-02-tour-messages`);
    await toFrame(page, MESSAGES, 4);
    await shot(page, info, `${lang}-03-tour-chat`);
    await next.click();
    await toFrame(page, SPACES, 1);
    await shot(page, info, `${lang}-04-tour-spaces`);
    await toFrame(page, SPACES, 2);
    await shot(page, info, `${lang}-05-tour-invite`);
    await next.click();
    await expect(tour(page).locator('[data-mood="party"]')).toBeVisible();
    await shot(page, info, `${lang}-06-tour-party`);
  });
}
