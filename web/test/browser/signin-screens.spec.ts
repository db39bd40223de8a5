// Every sign-in screen in both languages, photographed for a person to look at (test-results).
// Each step also checks that the screen it photographs is the one it meant to reach.

import type { Page, TestInfo } from '@playwright/test';
import { TELEGRAM_ONLY_PREFIX } from '../fake-service/routes/signin';
import { expect, test, uniqueEmail } from './support/fake';

const LANGUAGES = ['en', 'ru'] as const;
const PASSWORD = 'correct horse 1';

async function prepare(page: Page, lang: string): Promise<void> {
  await page.addInitScript((l) => {
    localStorage.setItem('quorvale:lang', l);
    // The cookie notice is the landing's business; here it would only cover the forms.
    localStorage.setItem('quorvale:cookie-consent', '1');
  }, lang);
  await page.route(/^https?:\/\/(?!127\.0\.0\.1|localhost)/u, (route) => route.abort());
}

async function shot(page: Page, info: TestInfo, name: string): Promise<void> {
  // Let entry animations and web fonts finish so the picture shows the settled screen.
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(350);
  await page.screenshot({ path: info.outputPath(`${name}.png`) });
}

const submit = (page: Page) => page.locator('form button[type="submit"]');

for (const lang of LANGUAGES) {
  test(`sign-in screens, ${lang}: login and registration`, async ({ page, ownService }, info) => {
    const known = uniqueEmail('screens');
    ownService.seed({ users: [{ email: known, password: PASSWORD }], displayUserCount: 12480 });
    await page.setViewportSize({ width: 1280, height: 820 });
    await prepare(page, lang);

    await page.goto(`${ownService.origin}/login`);
    const auth = page.locator('[data-page="AuthPage"]').last();
    await expect(auth).toHaveAttribute('data-screen-name', 'main');
    await expect(page.locator('input').first()).toBeVisible();
    // The counter names no counted noun, so every number reads right in both languages.
    await expect(page.getByText(lang === 'ru' ? /^В сети: 12\s480$/u : 'Online: 12,480', { exact: true })).toBeVisible();
    await shot(page, info, `${lang}-01-login-email`);

    await page.locator('#auth-email, input[inputmode="email"]').first().fill(known);
    await submit(page).click();
    await expect(page.locator('input[type="password"]')).toBeVisible();
    await shot(page, info, `${lang}-02-login-password`);

    await page.locator('input[type="password"]').fill('nope');
    await submit(page).click();
    await expect(page.locator('form [role="alert"]').first()).toBeVisible();
    await shot(page, info, `${lang}-03-login-errors`);

    // Registration: first empty (every error), then filled with the strength meter.
    await page.getByRole('tab').nth(1).click();
    await submit(page).click();
    await shot(page, info, `${lang}-04-register-errors`);
    const inputs = page.locator('form input');
    await inputs.nth(0).fill(uniqueEmail('new'));
    await inputs.nth(1).fill('Anna K');
    await inputs.nth(2).fill('@anna_k');
    await inputs.nth(3).fill('Summit-2026!x');
    await inputs.nth(4).fill('Summit-2026!x');
    await page.getByRole('checkbox').check();
    await expect(page.locator('[data-score="4"]')).toBeVisible();
    await shot(page, info, `${lang}-05-register-filled`);

    await submit(page).click();
    await expect(auth).toHaveAttribute('data-screen-name', 'code');
    await page.locator('form input').fill('1234');
    await shot(page, info, `${lang}-06-code-verify`);
  });

  // Split from the screens above so each case stays well inside its time limit on a loaded machine.
  test(`sign-in screens, ${lang}: recovery and reset`, async ({ page, ownService }, info) => {
    const known = uniqueEmail('screens');
    ownService.seed({ users: [{ email: known, password: PASSWORD }], displayUserCount: 12480 });
    await page.setViewportSize({ width: 1280, height: 820 });
    await prepare(page, lang);
    const auth = page.locator('[data-page="AuthPage"]').last();

    // Recovery, from the password step of a fresh login.
    await page.goto(`${ownService.origin}/login`);
    await page.locator('input').first().fill(known);
    await submit(page).click();
    await expect(page.locator('input[type="password"]')).toBeVisible();
    // "Forgot password?" sits beside the password label, the first plain button of the form.
    await page.locator('form button[type="button"]').first().click();
    await expect(auth).toHaveAttribute('data-screen-name', 'recovery');
    await shot(page, info, `${lang}-07-recovery`);
    await page.locator('form input').fill(known);
    await submit(page).click();
    await expect(page.getByRole('status').filter({ hasText: known })).toBeVisible();
    await shot(page, info, `${lang}-08-recovery-sent`);

    // Narrow window: the hero stacks above the form.
    await page.setViewportSize({ width: 390, height: 844 });
    await page.goto(`${ownService.origin}/login`);
    await expect(auth).toHaveAttribute('data-screen-name', 'main');
    await shot(page, info, `${lang}-09-login-narrow`);
    await page.setViewportSize({ width: 1280, height: 820 });

    await page.goto(`${ownService.origin}/reset-password`);
    await page.locator('form input').nth(0).fill('long enough');
    await page.locator('form input').nth(1).fill('long enough');
    await submit(page).click();
    await expect(page.locator('[role="alert"]')).toBeVisible();
    await shot(page, info, `${lang}-10-reset-error`);
    await page.goto(`${ownService.origin}/reset-password?token=${ownService.store.resetTokens.keys().next().value}`);
    await page.locator('form input').nth(0).fill('brand new pass');
    await page.locator('form input').nth(1).fill('brand new pass');
    await submit(page).click();
    await expect(page.locator('[data-page="ResetPasswordPage"] [role="status"]')).toBeVisible();
    await shot(page, info, `${lang}-11-reset-done`);
  });

  test(`sign-in screens, ${lang}: Telegram`, async ({ page, ownService }, info) => {
    const known = uniqueEmail('screens');
    ownService.seed({ users: [{ email: known, password: PASSWORD }], displayUserCount: 12480 });
    await page.setViewportSize({ width: 1280, height: 820 });
    await prepare(page, lang);

    ownService.fault({ method: 'POST', path: '/api/auth/telegram/bot-link', delayMs: 3000, times: 1 });
    await page.goto(`${ownService.origin}/telegram/${encodeURIComponent(known)}`);
    await expect(page.locator('[data-page="TelegramAuthPage"] [role="status"]')).toBeVisible();
    await shot(page, info, `${lang}-12-telegram-loading`);
    await expect(page.locator('[data-page="AppLayout"]').last()).toBeVisible({ timeout: 10_000 });
    await page.request.post(`${ownService.origin}/api/auth/logout`);

    await page.goto(`${ownService.origin}/telegram/unknown-code`);
    await expect(page.locator('[data-page="TelegramAuthPage"] [role="alert"]')).toBeVisible();
    await shot(page, info, `${lang}-13-telegram-error`);

    // A Telegram-only account must give an e-mail; one already in use asks for the mailed code.
    await page.goto(`${ownService.origin}/telegram/${encodeURIComponent(`${TELEGRAM_ONLY_PREFIX}tg_${lang}`)}`);
    const prompt = page.locator('[data-page="TelegramEmailPrompt"]').last();
    await expect(prompt).toHaveAttribute('data-step', 'email');
    await shot(page, info, `${lang}-14-email-prompt`);
    await prompt.locator('input').fill(` ${known.toUpperCase()} `);
    await submit(page).click();
    await expect(prompt).toHaveAttribute('data-step', 'review');
    await shot(page, info, `${lang}-15-email-review`);
    await submit(page).click();
    await expect(prompt).toHaveAttribute('data-step', 'code');
    await prompt.locator('input').nth(0).fill('4');
    await prompt.locator('input').nth(1).fill('2');
    await shot(page, info, `${lang}-16-email-code`);
    await page.request.post(`${ownService.origin}/api/auth/logout`);
  });
}
