// Signing in as a person meets it, in Debian's Chromium against a fake service of each test's own:
// sign-up with the mailed code, the e-mail-first login, one-time codes, password reset, the
// Telegram link with its silent retries, and the login failures that must never sign anyone in.

import type { Page } from '@playwright/test';
import { lastMailTo, outboxOf } from '../fake-service/outbox';
import type { FakeService } from '../fake-service';
import { TELEGRAM_ONLY_PREFIX } from '../fake-service/routes/signin';
import { expect, test, uniqueEmail } from './support/fake';

const PASSWORD = 'correct horse 1';

async function english(page: Page): Promise<void> {
  await page.addInitScript(() => localStorage.setItem('quorvale:lang', 'en'));
  // Telegram's own script is not needed here, and tests reach nothing beyond loopback.
  await page.route(/^https?:\/\/(?!127\.0\.0\.1|localhost)/u, (route) => route.abort());
}

async function openSignIn(page: Page, service: FakeService, path = '/login'): Promise<void> {
  await english(page);
  await page.goto(`${service.origin}${path}`);
  await expect(page.locator('[data-page="AuthPage"]').last()).toBeVisible();
}

const emailField = (page: Page) => page.getByLabel('Email', { exact: true });
const passwordField = (page: Page) => page.getByLabel('Password', { exact: true });
const submit = (page: Page) => page.locator('form button[type="submit"]');
const signedIn = (page: Page) => page.locator('[data-page="AppLayout"]').last();

function requestsTo(service: FakeService, path: string) {
  return service.log.filter((e) => e.path === path);
}

test('sign-up: the mailed code confirms the address and signs in', async ({ page, ownService }) => {
  const email = uniqueEmail('signup');
  await openSignIn(page, ownService, '/register');
  await emailField(page).fill(email);
  await page.getByLabel('Name', { exact: true }).fill('Anna K');
  await page.getByLabel('Nickname', { exact: true }).fill(`@anna_${Date.now().toString(36)}`.toLowerCase());
  await passwordField(page).fill(PASSWORD);
  await page.getByLabel('Repeat password', { exact: true }).fill(PASSWORD);
  await expect(page.locator('[data-score]')).toHaveAttribute('data-score', '3');

  // Without consent nothing is sent.
  await submit(page).click();
  await expect(page.getByText('Consent to personal-data processing is required')).toBeVisible();
  expect(requestsTo(ownService, '/api/auth/register')).toHaveLength(0);

  await page.getByRole('checkbox').check();
  await submit(page).click();
  await expect(page.getByRole('heading', { name: 'Confirm your email' })).toBeVisible();
  await expect(page.getByTestId('code-sent-to')).toContainText(email);

  const mail = lastMailTo(ownService.store, email, 'verify-email');
  expect(mail?.code).toMatch(/^\d{6}$/);
  const code = page.getByLabel('Confirmation code');
  await expect(code).toBeFocused();
  await code.fill(mail!.code!);
  await submit(page).click();
  await expect(signedIn(page)).toBeVisible();
  // The welcome the sign-in leaves is shown by the shell, which takes it out of storage as it mounts.
  await expect(page.getByRole('status').filter({ hasText: 'Welcome back!' })).toBeVisible();
  await expect.poll(() => page.evaluate(() => sessionStorage.getItem('quorvale:celebration'))).toBeNull();
});

test('login: the address goes to login/start in lower case, and editing it returns to the first step', async ({ page, ownService }) => {
  const email = uniqueEmail('case');
  ownService.seed({ users: [{ email, password: PASSWORD }] });
  await openSignIn(page, ownService);
  await expect(passwordField(page)).toHaveCount(0);

  // A blank around the address fails the pattern before anything is sent.
  await emailField(page).fill(` ${email}`);
  await submit(page).click();
  await expect(page.getByText('Invalid email')).toBeVisible();
  expect(requestsTo(ownService, '/api/auth/login/start')).toHaveLength(0);

  const typed = email.replace(/^[a-z]+/u, (w) => w.toUpperCase()).replace('example.test', 'Example.TEST');
  await emailField(page).fill(typed);
  const start = page.waitForRequest((r) => r.url().endsWith('/api/auth/login/start'));
  await submit(page).click();
  expect((await start).postDataJSON()).toEqual({ email: email.toLowerCase() });
  await expect(passwordField(page)).toBeVisible();
  await expect(emailField(page)).toHaveValue(email.toLowerCase());
  await expect(page.getByText('Glad to see you back on top')).toBeVisible();

  await emailField(page).press('End');
  await emailField(page).press('Backspace');
  await expect(passwordField(page)).toHaveCount(0);
  await expect(page.getByText('Start with your email — we will pick the available login method next')).toBeVisible();

  await emailField(page).fill(email);
  await submit(page).click();
  await passwordField(page).fill(PASSWORD);
  await submit(page).click();
  await expect(signedIn(page)).toBeVisible();
});

test('login without a password: the code mailed with the answer of login/start signs in', async ({ page, ownService }) => {
  const email = uniqueEmail('nopass');
  ownService.seed({ users: [{ email, password: null }] });
  await openSignIn(page, ownService);
  await emailField(page).fill(email);
  await submit(page).click();
  await expect(page.getByRole('heading', { name: 'Login code' })).toBeVisible();

  const mail = lastMailTo(ownService.store, email, 'login-code');
  expect(mail?.code).toMatch(/^\d{6}$/);
  // No second request for a code: the service sent it when it answered login/start.
  expect(requestsTo(ownService, '/api/auth/email-code/request')).toHaveLength(0);
  await page.getByLabel('Confirmation code').fill(`${mail!.code!.slice(0, 3)} ${mail!.code!.slice(3)}`);
  await submit(page).click();
  await expect(signedIn(page)).toBeVisible();
});

test('forgot password answers the same for any address; the mailed link sets a new password', async ({ page, ownService }) => {
  const known = uniqueEmail('known');
  const unknown = uniqueEmail('unknown');
  ownService.seed({ users: [{ email: known, password: PASSWORD }] });

  const results: string[] = [];
  for (const email of [known, unknown]) {
    await openSignIn(page, ownService);
    await emailField(page).fill(known);
    await submit(page).click();
    await page.getByRole('button', { name: 'Forgot password?' }).click();
    await expect(page.getByRole('heading', { name: 'Password reset' })).toBeVisible();
    await emailField(page).fill(email);
    await submit(page).click();
    const result = page.getByRole('status').filter({ hasText: 'Check your email' });
    await expect(result).toBeVisible();
    results.push((await result.innerText()).replace(email, '<address>'));
  }
  expect(results[0]).toBe(results[1]);
  expect(outboxOf(ownService.store).filter((m) => m.kind === 'reset-password').map((m) => m.to)).toEqual([known]);

  const token = lastMailTo(ownService.store, known, 'reset-password')!.token!;
  await page.goto(`${ownService.origin}/reset-password?token=${token}`);
  await page.getByLabel('New password', { exact: true }).fill('brand new pass');
  await page.getByLabel('Repeat password', { exact: true }).fill('brand new pass');
  await submit(page).click();
  await expect(page.getByRole('heading', { name: 'Password changed!' })).toBeVisible();
  expect(ownService.store.userByEmail(known)?.password).toBe('brand new pass');
});

test('reset without a token: the form shows, checks locally, and shows the service refusal', async ({ page, ownService }) => {
  await english(page);
  await page.goto(`${ownService.origin}/reset-password`);
  await expect(page.getByRole('heading', { name: 'New password' })).toBeVisible();

  await page.getByLabel('New password', { exact: true }).fill('short');
  await submit(page).click();
  await expect(page.getByRole('alert')).toHaveText('At least 8 characters');
  await page.getByLabel('New password', { exact: true }).fill('long enough');
  await page.getByLabel('Repeat password', { exact: true }).fill('long enougH');
  await submit(page).click();
  await expect(page.getByRole('alert')).toHaveText('Passwords do not match');
  expect(requestsTo(ownService, '/api/auth/reset-password')).toHaveLength(0);

  await page.getByLabel('Repeat password', { exact: true }).fill('long enough');
  const sent = page.waitForRequest((r) => r.url().endsWith('/api/auth/reset-password'));
  await submit(page).click();
  expect((await sent).postDataJSON()).toEqual({ token: '', newPassword: 'long enough' });
  await expect(page.getByRole('alert')).toHaveText('Invalid token');
  await expect(page.getByRole('heading', { name: 'New password' })).toBeVisible();
});

/**
 * Drops the next `count` requests to `path` in the browser, the way a lost connection fails a
 * fetch, and notes when each request of the page left. (A socket closed by the service would not
 * do: Chromium silently resends a request whose reused connection closed without an answer.)
 */
async function dropInBrowser(page: Page, path: string, count: number): Promise<number[]> {
  const sentAt: number[] = [];
  await page.route((url) => url.pathname === path, async (route) => {
    sentAt.push(Date.now());
    if (sentAt.length <= count) await route.abort('connectionreset');
    else await route.continue();
  });
  return sentAt;
}

test('Telegram link: two dropped attempts are retried after 450 ms and 900 ms without an error view', async ({ page, ownService }) => {
  const email = uniqueEmail('tg');
  ownService.seed({ users: [{ email }] });
  await english(page);
  const attempts = await dropInBrowser(page, '/api/auth/telegram/bot-link', 2);
  await page.addInitScript(() => {
    const w = window as unknown as { __errorViewSeen: boolean };
    w.__errorViewSeen = false;
    new MutationObserver(() => {
      if (document.querySelector('[data-page="TelegramAuthPage"] [role="alert"]')) w.__errorViewSeen = true;
    }).observe(document, { subtree: true, childList: true });
  });
  await page.goto(`${ownService.origin}/telegram/${encodeURIComponent(email)}`);
  await expect(signedIn(page)).toBeVisible();

  expect(attempts).toHaveLength(3);
  expect(requestsTo(ownService, '/api/auth/telegram/bot-link')).toHaveLength(1);
  const pauses = [attempts[1]! - attempts[0]!, attempts[2]! - attempts[1]!];
  expect(pauses[0]).toBeGreaterThanOrEqual(445);
  expect(pauses[1]).toBeGreaterThanOrEqual(895);
  expect(await page.evaluate(() => (window as unknown as { __errorViewSeen: boolean }).__errorViewSeen)).toBe(false);
});

test('Telegram link: a rate limit is shown at once and never retried; Try again signs in', async ({ page, ownService }) => {
  const email = uniqueEmail('tg429');
  ownService.seed({ users: [{ email }] });
  ownService.fault({ method: 'POST', path: '/api/auth/telegram/bot-link', status: 429, error: 'rate limit exceeded', times: 1 });
  await english(page);
  await page.goto(`${ownService.origin}/telegram/${encodeURIComponent(email)}`);
  const view = page.locator('[data-page="TelegramAuthPage"] [role="alert"]');
  await expect(view).toContainText('Telegram login unavailable');
  await expect(view).toContainText('Too many requests, try again later');
  // Longer than both silent pauses together: a retry would have been made by now.
  await page.waitForTimeout(1500);
  expect(requestsTo(ownService, '/api/auth/telegram/bot-link')).toHaveLength(1);

  await view.getByRole('button', { name: 'Try again' }).click();
  await expect(signedIn(page)).toBeVisible();
  expect(requestsTo(ownService, '/api/auth/telegram/bot-link')).toHaveLength(2);
});

test('a wrong password with another account\'s cookie in the browser stays signed out', async ({ page, ownService }) => {
  const anna = uniqueEmail('anna');
  const boris = uniqueEmail('boris');
  ownService.seed({ users: [{ email: anna, password: PASSWORD }, { email: boris, password: PASSWORD }] });
  await openSignIn(page, ownService);
  // Boris signs in elsewhere in this browser (another tab): his cookie now travels with every call.
  const other = await page.request.post(`${ownService.origin}/api/auth/login`, { data: { email: boris, password: PASSWORD } });
  expect(other.ok()).toBe(true);

  await emailField(page).fill(anna);
  await submit(page).click();
  await passwordField(page).fill('not the password');
  const since = ownService.log.at(-1)!.seq;
  await submit(page).click();
  await expect(page.getByRole('alert')).toHaveText('Invalid credentials');
  await page.waitForTimeout(300);
  await expect(signedIn(page)).toHaveCount(0);
  await expect(page.locator('[data-page="AuthPage"]').last()).toBeVisible();
  expect(ownService.log.filter((e) => e.seq > since && e.path.startsWith('/api/')).map((e) => e.path)).toEqual(['/api/auth/login']);
});

test('a login whose answer is lost signs in only the account that was typed', async ({ page, ownService }) => {
  const anna = uniqueEmail('anna');
  const boris = uniqueEmail('boris');
  ownService.seed({ users: [{ email: anna, password: PASSWORD }, { email: boris, password: PASSWORD }] });
  await openSignIn(page, ownService);
  await page.request.post(`${ownService.origin}/api/auth/login`, { data: { email: boris, password: PASSWORD } });

  // Anna's login is lost; the session in the browser is Boris's: reported as the failure it is.
  const logins = await dropInBrowser(page, '/api/auth/login', 2);
  await emailField(page).fill(anna);
  await submit(page).click();
  await passwordField(page).fill(PASSWORD);
  await submit(page).click();
  await expect(page.getByRole('alert')).toHaveText('The network did not respond. Check your connection and try again.');
  await expect(signedIn(page)).toHaveCount(0);

  // Boris's own login is lost, but his session is there: the page goes on signed in.
  await emailField(page).fill(boris.toUpperCase());
  await submit(page).click();
  await passwordField(page).fill(PASSWORD);
  await submit(page).click();
  await expect(signedIn(page)).toBeVisible();
  expect(logins).toHaveLength(2);
  expect(requestsTo(ownService, '/api/auth/login')).toHaveLength(1);
});

test('an address full of markup is shown as text on the code screen', async ({ page, ownService }) => {
  const email = '<svg/onload=alert(1)>@x.io';
  let dialogs = 0;
  page.on('dialog', (dialog) => {
    dialogs++;
    void dialog.dismiss();
  });
  await openSignIn(page, ownService);
  await emailField(page).fill(email);
  await submit(page).click();
  const line = page.getByTestId('code-sent-to');
  await expect(line).toHaveText(`We sent a 6-digit code to ${email}. Enter it below to activate your account.`);
  await expect(line.locator('svg')).toHaveCount(0);
  expect(dialogs).toBe(0);
});

test('a Telegram account gives its e-mail; an address in use is confirmed with the mailed code', async ({ page, ownService }) => {
  const known = uniqueEmail('inuse');
  ownService.seed({ users: [{ email: known, password: PASSWORD }] });
  await english(page);
  await page.clock.install();
  await page.goto(`${ownService.origin}/telegram/${encodeURIComponent(`${TELEGRAM_ONLY_PREFIX}tg_${Date.now().toString(36)}`)}`);
  const prompt = page.locator('[data-page="TelegramEmailPrompt"]').last();
  await expect(prompt).toHaveAttribute('data-step', 'email');

  await page.getByLabel('Email address').fill(` ${known.toUpperCase()} `);
  await page.getByRole('button', { name: 'Continue' }).click();
  await expect(prompt.getByText(known, { exact: true })).toBeVisible();
  await page.getByRole('button', { name: 'Yes, it is correct' }).click();
  await expect(prompt).toHaveAttribute('data-step', 'code');
  expect(outboxOf(ownService.store).filter((m) => m.kind === 'telegram-email').map((m) => m.to)).toEqual([known]);

  // The resend waits out its minute, then asks the service again and starts over.
  await expect(prompt.getByText('Resend in 01:00')).toBeVisible();
  await page.clock.runFor(1000);
  await expect(prompt.getByText('Resend in 00:59')).toBeVisible();
  // One tick at a time: each second is scheduled once the previous one has been drawn.
  for (let left = 58; left >= 0; left--) {
    await page.clock.runFor(1000);
    if (left > 0) await expect(prompt.getByText(`Resend in 00:${String(left).padStart(2, '0')}`)).toBeVisible();
  }
  await prompt.getByRole('button', { name: 'Didn’t get the email? Resend' }).click();
  await expect(prompt.getByText('Resend in 01:00')).toBeVisible();
  expect(outboxOf(ownService.store).filter((m) => m.kind === 'telegram-email')).toHaveLength(2);

  // The mailed code, typed into the first cell, fills them all and is sent by itself.
  const code = lastMailTo(ownService.store, known, 'telegram-email')!.code!;
  await prompt.getByLabel('Code from the email 1').fill(code);
  await expect(signedIn(page)).toBeVisible();
  const attach = ownService.log.filter((e) => e.path === '/api/me/telegram/email');
  expect(attach).toHaveLength(3);
});
