// Files that the web client saves in the real application land in the member's download folder:
// under names made safe, never over a file already there, with the bytes the page saved, and the
// main window stays on the channel it showed. What the shell does not take is refused and logged,
// and writes nothing.
// The test command runs this in a private network namespace, so the service's fixed port is its own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { binaries, startDisplay, startApp, makeHome, pageOf, labels, invoke, waitFor } from './lib/desktop.mjs';
import { startCompositor } from './lib/desktop_tools.mjs';
import { startFakeService, service, api, PASSWORD } from '../../web/test/fake-service/desktop.mjs';

const withKeyring = [join(resolve(import.meta.dirname, '../unit/session'), 'with_keyring.sh')];
const HOSTILE = '../../evil:name?.txt';
const shared = {};

before(async () => {
  shared.fake = await startFakeService();
  const tag = Date.now().toString(36);
  const email = `saver-${tag}@example.test`;
  const seeded = await shared.fake.seed({
    users: [{ email, password: PASSWORD, nickname: `saver_${tag}` }],
    servers: [{ name: 'Files', ownerEmail: email, username: `files_${tag}`, channels: [{ name: 'general' }] }],
  });
  const login = await fetch(`${service}/api/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email, password: PASSWORD }),
  }).then((r) => r.json());
  const server = await api(login.token, 'GET', `/servers/${seeded.servers.Files}`);
  const general = server.channels.find((c) => c.name === 'general').id;
  // A file on the service, and the short-lived signed link the client would save it through.
  shared.uploaded = `uploaded on the service ${tag}\n`;
  const form = new FormData();
  form.append('file', new Blob([shared.uploaded], { type: 'text/plain' }), 'notes.txt');
  const stored = await fetch(`${service}/api/channels/${general}/attachments`, {
    method: 'POST', headers: { Authorization: `Bearer ${login.token}` }, body: form,
  }).then((r) => r.json());
  const name = stored.url.split('/').pop();
  shared.signed = (await api(login.token, 'GET', `/attachments/${encodeURIComponent(name)}/url`)).url;
  shared.session = { token: login.token, path: `/s/files_${tag}/c/${general}` };

  shared.display = await startDisplay();
  // The overlay, whose page must not save, opens only over a compositing desktop.
  shared.compositor = await startCompositor(shared.display.display);
  shared.home = makeHome();
  // The member's own home, whose download folder is named in the XDG user directories and does not
  // exist yet.
  shared.folder = join(shared.home.root, 'Saved files');
  writeFileSync(join(shared.home.dirs.config, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Saved files"\n');
  shared.app = await startApp(binaries.app, {
    display: shared.display.display, home: shared.home, wrapper: withKeyring, env: { HOME: shared.home.root },
  });
});
after(async () => {
  await shared.app?.stop();
  shared.home?.remove();
  await shared.compositor?.stop();
  await shared.display?.stop();
  await shared.fake?.stop();
});

// Saves `bytes` (or the file at `address`, fetched first) the way the client saves a file: an
// object URL of the page behind a link with a download name. With `href`, the link goes there.
function save(page, { bytes, address, href, name }) {
  return page.evaluate(async ({ bytes, address, href, name }) => {
    const blob = href ? null : address
      ? await fetch(address, { credentials: 'omit' }).then((r) => (r.ok ? r.blob() : Promise.reject(new Error(`status ${r.status}`))))
      : new Blob([bytes], { type: 'text/plain' });
    const link = document.createElement('a');
    link.href = href ?? URL.createObjectURL(blob);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
  }, { bytes, address, href, name });
}

const listing = (folder) => (existsSync(folder) ? readdirSync(folder).sort() : []);

test('main saves files into the download folder under safe names of their own and stays where it was', async () => {
  const { app, fake, session, folder } = shared;
  const main = await pageOf(app, 'main');
  await waitFor('the splash to close', async () => !(await labels(app)).includes('splashscreen'), { timeout: 20000 });
  assert.deepEqual(await invoke(main, 'store_auth_token', { token: session.token }), { ok: true, value: null });
  await main.evaluate((path) => location.assign(path), session.path);
  await waitFor('the channel in the signed-in shell', () => main.evaluate(() =>
    document.querySelector('[data-region="shell"]')?.getAttribute('data-socket') === 'connected'), { timeout: 30000 });
  const shownBefore = await main.evaluate(() => location.href);
  assert.equal(existsSync(folder), false);

  // One file the page made and one from the service, both under the same hostile name.
  const made = `made in the page ${Date.now()}\n`;
  await save(main, { bytes: made, name: HOSTILE });
  const first = await waitFor('the first file', async () => {
    const names = listing(folder);
    return names.length === 1 && !names[0].endsWith('.download') && readFileSync(join(folder, names[0]), 'utf8') === made && names;
  });
  await save(main, { address: shared.signed, name: HOSTILE });
  const both = await waitFor('the second file beside the first', async () => {
    const names = listing(folder);
    return names.length === 2 && names.every((n) => !n.endsWith('.download')) &&
      readFileSync(join(folder, names.find((n) => n !== first[0])), 'utf8') === shared.uploaded && names;
  });
  assert.deepEqual(first, ['_._evil_name_.txt']);
  assert.deepEqual(both, ['_._evil_name_ (1).txt', '_._evil_name_.txt']);
  assert.equal(readFileSync(join(folder, first[0]), 'utf8'), made, 'the second download left the first file alone');
  assert.equal(existsSync(join(shared.home.root, '..', 'evil:name?.txt')), false);
  assert.ok((await fake.log({ path: new URL(shared.signed).pathname })).some((e) => e.status === 200));

  // What the shell does not take is refused, logged with its address, and writes nothing: an
  // address of no origin of ours, and anything another window's page saves.
  const refusal = (what) => new RegExp(`quorvale\\.downloads: refused a download of ${what}\n`);
  // The page chose the address, so the log carries only its first 200 characters.
  await save(main, { href: `data:text/plain,not%20saved${'x'.repeat(20000)}`, name: 'refused.txt' });
  await waitFor('the refusal of a data address', async () =>
    refusal(`data:text/plain,not%20savedx{172}… from window main`).test(app.stderr));
  assert.deepEqual(await invoke(main, 'open_annotation', { monitorIndex: 0, owner: 'downloads' }), { ok: true, value: null });
  const overlay = await pageOf(app, 'annotation');
  await save(overlay, { bytes: 'from the overlay', name: 'overlay.txt' });
  await waitFor('the refusal of the overlay\'s download', async () =>
    refusal('blob:quorvale://localhost/[-0-9a-f]+ from window annotation').test(app.stderr));
  assert.deepEqual(await invoke(main, 'close_annotation', { owner: 'downloads' }), { ok: true, value: null });
  assert.deepEqual(listing(folder), both);

  assert.equal(await main.evaluate(() => location.href), shownBefore);
  assert.equal(await main.evaluate(() => document.querySelector('[data-region="shell"]')?.getAttribute('data-socket')), 'connected');
});
