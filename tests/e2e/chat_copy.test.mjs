// A message's Copy in the real application: `main` may write the clipboard, the words of the
// message (never the JSON of an attachment set) reach it, and a real paste brings them back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join, resolve } from 'node:path';
import { binaries, startDisplay, startApp, makeHome, pageOf, labels, invoke, waitFor } from './lib/desktop.mjs';
import { startFakeService, seedStudio, api } from '../../web/test/fake-service/desktop.mjs';

const withKeyring = [join(resolve(import.meta.dirname, '../unit/session'), 'with_keyring.sh')];

let display;
let fake;

before(async () => {
  fake = await startFakeService();
  display = await startDisplay();
});
after(async () => {
  await display?.stop();
  await fake?.stop();
});

/** A real click at the middle of the first element matching `selector` whose text is `text`. */
async function clickText(page, selector, text) {
  const box = await waitFor(`"${text}" in ${selector}`, () => page.evaluate((s, t) => {
    const found = Array.from(document.querySelectorAll(s)).find((e) => e.textContent.trim() === t);
    if (!found) return null;
    const r = found.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  }, selector, text));
  await page.mouse.click(box.x, box.y);
}

test('Copy in main puts the message\'s words on the clipboard, and a paste brings them back', async () => {
  const { ann, bob, call } = await seedStudio(fake);
  const words = `two files for you ${Date.now()}`;
  await api(bob.token, 'POST', `/channels/${call.general}/messages`, {
    content: JSON.stringify({
      quorvale: 'attachments:v1', text: words,
      attachments: [{ url: '/uploads/attachments/a.png', name: 'a.png', type: 'image/png', size: 10 }, { url: '/uploads/attachments/b.pdf', name: 'b.pdf', type: 'application/pdf', size: 20 }],
    }),
  });

  const home = makeHome();
  const app = await startApp(binaries.app, { display: display.display, home, wrapper: withKeyring });
  try {
    const main = await pageOf(app, 'main');
    await waitFor('the splash to close', async () => !(await labels(app)).includes('splashscreen'), { timeout: 20000 });
    assert.deepEqual(await invoke(main, 'store_auth_token', { token: ann.token }), { ok: true, value: null });
    await main.evaluate(() => localStorage.setItem('quorvale:lang', 'en'));
    await main.evaluate((path) => location.assign(path), `/s/${call.handle}/c/${call.general}`);
    await waitFor('the channel with Bob\'s message', () => main.evaluate((w) =>
      Array.from(document.querySelectorAll('[data-message-id]')).some((row) => row.textContent.includes(w)), words), { timeout: 30000 });

    // The engine lets the application's own page write the clipboard.
    assert.equal(await main.evaluate(() => navigator.clipboard.writeText('probe').then(() => 'written', (e) => e.name)), 'written');

    const row = await main.evaluate((w) => {
      const found = Array.from(document.querySelectorAll('[data-message-id]')).find((r) => r.textContent.includes(w));
      const r = found.getBoundingClientRect();
      return { id: found.getAttribute('data-message-id'), x: r.x + r.width / 2, y: r.y + r.height / 2 };
    }, words);
    await main.mouse.move(row.x, row.y);
    await clickText(main, `[data-message-id="${row.id}"] [role="toolbar"] button`, 'Copy');
    await waitFor('the button to say it copied', () => main.evaluate((id) =>
      Array.from(document.querySelectorAll(`[data-message-id="${id}"] button`)).some((b) => b.textContent.trim() === 'Copied!'), row.id));

    // A real Ctrl+V in the composer, through the window system, pastes what Copy wrote.
    const input = await main.evaluate(() => {
      const r = document.querySelector('[data-testid="composer-input"]').getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    });
    await main.mouse.click(input.x, input.y);
    execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+v'], { env: { ...process.env, DISPLAY: display.display } });
    await waitFor('the pasted words', async () => (await main.evaluate(() => document.querySelector('[data-testid="composer-input"]').value)) === words);
  } finally {
    await app.stop();
    home.remove();
  }
});
