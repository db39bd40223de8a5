// An image in a message, in the real application: `main` draws the file's own bytes from the service's signed link,
// and the pixels the engine paints for it, in the row and in the viewer, are the file's colours; a press opens it
// in the viewer with the message's words, Escape closes the viewer, and `main` is still on the channel it showed.
// Pressing a file tile saves the file into the download folder, main unmoved.
// The test command runs this in a private network namespace, so the service's fixed port is its own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { join, resolve } from 'node:path';
import { binaries, startDisplay, startApp, makeHome, pageOf, labels, invoke, waitFor } from './lib/desktop.mjs';
import { startFakeService, seedStudio, api, service } from '../../web/test/fake-service/desktop.mjs';

const withKeyring = [join(resolve(import.meta.dirname, '../unit/session'), 'with_keyring.sh')];
const shots = process.env.QUORVALE_SHOTS ?? '/tmp/quorvale-shots';
const RED = [230, 20, 20];
const BLUE = [20, 40, 230];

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

function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

/** A 48 × 48 PNG, red on the left and blue on the right. */
function halvesPng() {
  const size = 48;
  const raw = Buffer.alloc((size * 3 + 1) * size);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) raw.set(x < size / 2 ? RED : BLUE, y * (size * 3 + 1) + 1 + x * 3);
  }
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type), data]);
    const out = Buffer.alloc(8 + data.length + 4);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

const boxOf = (page, selector) => waitFor(selector, () => page.evaluate((s) => {
  const found = document.querySelector(s);
  if (!found) return null;
  const r = found.getBoundingClientRect();
  return r.width > 0 ? { x: r.x + r.width / 2, y: r.y + r.height / 2 } : null;
}, selector));

// The colours the engine painted for the element at `selector`, at points given as fractions of its box:
// a capture of the page clipped to the element, decoded by ffmpeg. The page itself cannot draw the shown
// picture to a canvas and read it back, since it comes from the service's origin without CORS.
async function paintedAt(page, selector, points) {
  const element = await page.$(selector);
  assert.ok(element, `${selector} is on the page`);
  const box = await element.boundingBox();
  assert.ok(box && box.width > 0 && box.height > 0, `${selector} has a size`);
  // The view as it is painted, read at the element's place: an element's own screenshot sets the
  // view's size for the capture, which the page takes as a resize (a narrow one even as the phone
  // layout, which closes the viewer).
  const png = await page.screenshot({ type: 'png', captureBeyondViewport: false });
  const viewWidth = await page.evaluate(() => window.innerWidth);
  const ppm = execFileSync('ffmpeg', ['-loglevel', 'error', '-i', 'pipe:0', '-f', 'image2pipe', '-vcodec', 'ppm', 'pipe:1'], { input: png, maxBuffer: 64 * 1024 * 1024 });
  const [header, width] = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.subarray(0, 32).toString('latin1'));
  const data = ppm.subarray(header.length);
  const scale = Number(width) / viewWidth;
  return points.map(([fx, fy]) => {
    const x = Math.floor((box.x + fx * box.width) * scale);
    const y = Math.floor((box.y + fy * box.height) * scale);
    const at = (y * Number(width) + x) * 3;
    return Array.from(data.subarray(at, at + 3));
  });
}

// Left and right of the middle line must show the file's red and blue, each channel within a few steps.
function assertHalves(painted, where) {
  const near = (got, want) => got.every((v, i) => Math.abs(v - want[i]) <= 12);
  const want = [RED, RED, BLUE, BLUE];
  assert.ok(painted.every((got, i) => near(got, want[i])), `${where} shows the file's colours: ${JSON.stringify(painted)}`);
}
const HALVES = [[0.2, 0.3], [0.3, 0.7], [0.7, 0.3], [0.8, 0.7]];

test('an image message shows in main, opens in the viewer and closes with main still on the channel', async () => {
  const { ann, bob, call } = await seedStudio(fake);
  const form = new FormData();
  form.append('file', new Blob([halvesPng()], { type: 'image/png' }), 'halves.png');
  const stored = await fetch(`${service}/api/channels/${call.general}/attachments`, {
    method: 'POST', headers: { Authorization: `Bearer ${bob.token}` }, body: form,
  }).then((r) => r.json());
  const words = `the halves ${Date.now()}`;
  await api(bob.token, 'POST', `/channels/${call.general}/messages`, {
    content: words, attachmentUrl: stored.url, attachmentName: 'halves.png', attachmentType: 'image/png', attachmentSize: stored.size ?? 0,
  });

  const home = makeHome();
  const app = await startApp(binaries.app, { display: display.display, home, wrapper: withKeyring });
  try {
    const main = await pageOf(app, 'main');
    await waitFor('the splash to close', async () => !(await labels(app)).includes('splashscreen'), { timeout: 20000 });
    assert.deepEqual(await invoke(main, 'store_auth_token', { token: ann.token }), { ok: true, value: null });
    await main.evaluate(() => localStorage.setItem('quorvale:lang', 'en'));
    const channelPath = `/s/${call.handle}/c/${call.general}`;
    await main.evaluate((path) => location.assign(path), channelPath);

    // The row draws the picture from the service's link; the page (another origin) may not read
    // its pixels, so the bytes behind the address it drew are compared with the file instead.
    const image = '[data-message-id] [data-kind="image"] img';
    const drawn = await waitFor('the image drawn in the row', () => main.evaluate((s) => {
      const img = document.querySelector(s);
      return img && img.complete && img.naturalWidth > 0 ? { src: img.currentSrc, width: img.naturalWidth, height: img.naturalHeight } : null;
    }, image), { timeout: 30000 });
    assert.deepEqual([drawn.width, drawn.height], [48, 48]);
    assert.doesNotMatch(drawn.src, /token=/, 'the address drawn carries no session token');
    const bytes = Buffer.from(await (await fetch(drawn.src)).arrayBuffer());
    assert.ok(bytes.equals(halvesPng()), 'the bytes drawn are the file sent');
    // What the member sees: the pixels painted for the row's picture.
    await waitFor('the picture painted in the row', async () => {
      assertHalves(await paintedAt(main, image, HALVES), 'the row');
      return true;
    });
    mkdirSync(shots, { recursive: true });
    await main.screenshot({ path: join(shots, 'message-media-image.png') });

    // A real press opens the viewer over the page, with the sender and the message's words.
    const button = await boxOf(main, '[data-message-id] [data-kind="image"]');
    await main.mouse.click(button.x, button.y);
    await waitFor('the viewer with the image', () => main.evaluate(() => {
      const dialog = document.querySelector('[role="dialog"][aria-modal="true"]');
      const img = dialog?.querySelector('img:not([aria-hidden="true"])') ?? dialog?.querySelector('img');
      return !!img && img.complete && img.naturalWidth > 0 && dialog.textContent.includes('the halves');
    }), { timeout: 20000 });
    const viewerImage = '[role="dialog"][aria-modal="true"] img:not([aria-hidden="true"])';
    await waitFor('the picture painted in the viewer', async () => {
      assertHalves(await paintedAt(main, viewerImage, HALVES), 'the viewer');
      return true;
    });
    await main.screenshot({ path: join(shots, 'message-media-viewer.png') });

    await main.keyboard.press('Escape');
    await waitFor('the viewer to close', () => main.evaluate(() => !document.querySelector('[role="dialog"][aria-modal="true"]')));
    assert.equal(await main.evaluate(() => location.pathname), channelPath);
    assert.ok(await main.evaluate((w) => Array.from(document.querySelectorAll('[data-message-id]')).some((r) => r.textContent.includes(w)), words));
  } finally {
    await app.stop();
    home.remove();
  }
});

test('pressing a file tile in main saves the file in the download folder, with main still on the channel', async () => {
  const { ann, bob, call } = await seedStudio(fake);
  const pdf = Buffer.from(`%PDF-1.4\n% report ${Date.now()}\n%%EOF\n`);
  const form = new FormData();
  form.append('file', new Blob([pdf], { type: 'application/pdf' }), 'report.pdf');
  const stored = await fetch(`${service}/api/channels/${call.general}/attachments`, {
    method: 'POST', headers: { Authorization: `Bearer ${bob.token}` }, body: form,
  }).then((r) => r.json());
  await api(bob.token, 'POST', `/channels/${call.general}/messages`, {
    content: 'the report', attachmentUrl: stored.url, attachmentName: 'report.pdf', attachmentType: 'application/pdf', attachmentSize: pdf.length,
  });

  const home = makeHome();
  const folder = join(home.root, 'Downloads');
  writeFileSync(join(home.dirs.config, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
  const app = await startApp(binaries.app, { display: display.display, home, wrapper: withKeyring, env: { HOME: home.root } });
  try {
    const main = await pageOf(app, 'main');
    await waitFor('the splash to close', async () => !(await labels(app)).includes('splashscreen'), { timeout: 20000 });
    assert.deepEqual(await invoke(main, 'store_auth_token', { token: ann.token }), { ok: true, value: null });
    await main.evaluate(() => localStorage.setItem('quorvale:lang', 'en'));
    const channelPath = `/s/${call.handle}/c/${call.general}`;
    await main.evaluate((path) => location.assign(path), channelPath);
    await waitFor('the tile with its name', () => main.evaluate(() =>
      Array.from(document.querySelectorAll('[data-message-id] [data-kind="file"]')).some((b) => b.textContent.includes('report.pdf'))), { timeout: 30000 });
    const tile = await boxOf(main, '[data-message-id] [data-kind="file"]');
    await main.mouse.click(tile.x, tile.y);
    const saved = await waitFor('the file in the download folder', () => {
      const names = existsSync(folder) ? readdirSync(folder).filter((n) => !n.endsWith('.download')) : [];
      return names.length === 1 && readFileSync(join(folder, names[0])).equals(pdf) && names;
    }, { timeout: 20000 });
    assert.deepEqual(saved, ['report.pdf']);
    assert.equal(await main.evaluate(() => location.pathname), channelPath);
    assert.equal(await labels(app).then((l) => l.filter((x) => x === 'main').length), 1);
  } finally {
    await app.stop();
    home.remove();
  }
});
