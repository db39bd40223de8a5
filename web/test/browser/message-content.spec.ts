// What messages carry, as the other member sees it: files of every kind sent through the composer,
// a gallery of five, the viewer and the channel's library, a poll voted live and a task list ticked
// by the other member; and the channel photographed in both languages.

import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import type { Page, TestInfo } from '@playwright/test';
import { serviceOrigin } from './support/fake';
import { expect, test } from './support/twoMembers';

type Rgb = [number, number, number];
const QUADRANTS: Rgb[] = [[220, 30, 30], [30, 200, 60], [30, 60, 220], [240, 220, 40]];

function crc32(bytes: Buffer): number {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

/** A 64 × 64 PNG in four coloured quadrants (top left, top right, bottom left, bottom right). */
function quadrantPng(colours: Rgb[] = QUADRANTS): Buffer {
  const size = 64;
  const raw = Buffer.alloc((size * 3 + 1) * size);
  for (let y = 0; y < size; y++) {
    raw[y * (size * 3 + 1)] = 0;
    for (let x = 0; x < size; x++) {
      const c = colours[(y < size / 2 ? 0 : 2) + (x < size / 2 ? 0 : 1)]!;
      raw.set(c, y * (size * 3 + 1) + 1 + x * 3);
    }
  }
  const chunk = (type: string, data: Buffer) => {
    const body = Buffer.concat([Buffer.from(type), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

const PDF = Buffer.from('%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n');

let video: Buffer | null = null;
function smallVideo(): Buffer {
  if (!video) {
    const out = join(mkdtempSync(join(tmpdir(), 'qv-video-')), 'clip.webm');
    execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=10', '-t', '1', '-c:v', 'libvpx', '-b:v', '200k', out]);
    video = readFileSync(out);
  }
  return video;
}

const png = (name: string, colours?: Rgb[]) => ({ name, mimeType: 'image/png', buffer: quadrantPng(colours) });

async function openChannel(page: Page, handle: string, channelId: string, lang: 'en' | 'ru' = 'en'): Promise<void> {
  await page.addInitScript((l) => {
    localStorage.setItem('quorvale:lang', l);
    localStorage.setItem('quorvale:cookie-consent', '1');
  }, lang);
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto(`${serviceOrigin}/s/${handle}/c/${channelId}`);
  await expect(page.locator('[data-region="timeline"]')).toHaveAttribute('data-opened', /.+/);
}

/** Sends the files through the composer, in the original quality so the pixels arrive as drawn. */
async function sendFiles(page: Page, files: Array<{ name: string; mimeType: string; buffer: Buffer }>, text = ''): Promise<void> {
  await page.getByTestId('composer-file-input').setInputFiles(files);
  const original = page.locator('[data-region="composer"] [role="group"] button').nth(1);
  if (await original.count()) await original.click();
  if (text) await page.getByTestId('composer-input').fill(text);
  await page.getByTestId('composer-send').click();
  await expect(page.locator('[data-region="composer-files"]')).toHaveCount(0);
}

const rowWith = (page: Page, text: string) => page.locator('[data-message-id]').filter({ hasText: text });

async function shot(page: Page, info: TestInfo, name: string): Promise<void> {
  await page.evaluate(() => document.fonts.ready);
  await page.mouse.move(0, 0);
  await page.waitForTimeout(300);
  await page.screenshot({ path: info.outputPath(`${name}.png`) });
}

test('files of every kind reach the other member as drawn, and the viewer pages, wraps, zooms and closes', async ({ twoMembers }) => {
  test.setTimeout(90_000);
  const { space, annContext, bobContext, channels } = await twoMembers('msgfiles');
  const ann = await annContext.newPage();
  const bob = await bobContext.newPage();
  await openChannel(ann, space.handle, channels.general!);
  await openChannel(bob, space.handle, channels.general!);

  await sendFiles(ann, [png('quadrants.png')], 'one picture');
  await sendFiles(ann, [{ name: 'clip.webm', mimeType: 'video/webm', buffer: smallVideo() }], 'one clip');
  await sendFiles(ann, [{ name: 'report.pdf', mimeType: 'application/pdf', buffer: PDF }], 'one report');
  await sendFiles(ann, [1, 2, 3, 4, 5].map((n) => png(`shot-${n}.png`, [[n * 40, 10, 10], [10, n * 40, 10], [10, 10, n * 40], [n * 40, n * 40, 10]])), 'five pictures');

  // The image, drawn from what the other member's page loaded, has the file's colours.
  const picture = rowWith(bob, 'one picture').locator('[data-kind="image"] img');
  await expect(picture).toBeVisible();
  await expect.poll(() => picture.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth > 0)).toBe(true);
  const sampled = await picture.evaluate((img: HTMLImageElement) => {
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const g = canvas.getContext('2d')!;
    g.drawImage(img, 0, 0);
    return [[0.25, 0.25], [0.75, 0.25], [0.25, 0.75], [0.75, 0.75]].map(([x, y]) => Array.from(g.getImageData(Math.floor(x! * canvas.width), Math.floor(y! * canvas.height), 1, 1).data.slice(0, 3)));
  });
  sampled.forEach((pixel, i) => pixel.forEach((value, c) => expect(Math.abs(value - QUADRANTS[i]![c]!)).toBeLessThanOrEqual(16)));

  // The clip shows a frame to press, the PDF a tile with its name and size.
  await expect(rowWith(bob, 'one clip').locator('[data-kind="video"]')).toHaveAttribute('title', 'Watch clip.webm');
  await expect(rowWith(bob, 'one clip').locator('[data-kind="video"] video, [data-kind="video"] img')).toHaveCount(1);
  const tile = rowWith(bob, 'one report').locator('[data-kind="file"]');
  await expect(tile).toContainText('report.pdf');
  await expect(tile).toContainText('PDF');

  // Five pictures: four cells, the last marked "+1".
  const gallery = rowWith(bob, 'five pictures').locator('[data-cells]');
  await expect(gallery).toHaveAttribute('data-cells', '4');
  await expect(gallery.locator('button[data-kind="image"]')).toHaveCount(4);
  await expect(gallery.locator('button[data-kind="image"]').nth(3)).toContainText('+1');
  await expect(gallery.locator('img')).toHaveCount(4);

  // The viewer over all five: paging, wrapping at both ends, zoom by key, Escape; the timeline stays put.
  const scroller = bob.locator('[data-region="timeline"]');
  // On a loaded machine the rows are still being measured as their media arrive, and the
  // author's typing line (which takes its height from the timeline) can still be showing;
  // judge the viewer against a timeline that has come to rest.
  await expect(bob.locator('[data-region="typing"]')).toHaveCount(0, { timeout: 15_000 });
  const before = await restingScrollTop(scroller);
  await gallery.locator('button[data-kind="image"]').first().click();
  const viewer = bob.locator('[role="dialog"][aria-modal="true"]');
  await expect(viewer).toContainText('1 из 5');
  await expect(viewer).toContainText('five pictures');
  await bob.keyboard.press('ArrowLeft');
  await expect(viewer).toContainText('5 из 5');
  await bob.keyboard.press('ArrowRight');
  await expect(viewer).toContainText('1 из 5');
  await bob.keyboard.press('ArrowRight');
  await expect(viewer).toContainText('2 из 5');
  await bob.keyboard.press('+');
  await expect(viewer.locator('[role="status"]')).toHaveText('140%');
  await bob.keyboard.press('0');
  await bob.keyboard.press('Escape');
  await expect(viewer).toHaveCount(0);
  await expect.poll(() => scroller.evaluate((el) => el.scrollTop)).toBeCloseTo(before, 0);

  // A download leaves the page where it was.
  const url = bob.url();
  const download = bob.waitForEvent('download');
  await tile.click();
  expect((await download).suggestedFilename()).toBe('report.pdf');
  expect(bob.url()).toBe(url);
  await expect(rowWith(bob, 'one report')).toBeVisible();
});

test('a poll is voted live and a task list ticked by the other member', async ({ twoMembers }) => {
  test.setTimeout(60_000);
  const { space, annContext, bobContext, channels } = await twoMembers('msgpoll');
  const ann = await annContext.newPage();
  const bob = await bobContext.newPage();
  await openChannel(ann, space.handle, channels.general!);
  await openChannel(bob, space.handle, channels.general!);

  // A poll from the attach menu.
  await ann.getByRole('button', { name: 'Attach file' }).click();
  await ann.locator('[data-attach="poll"]').click();
  const pollDialog = ann.getByRole('dialog', { name: 'Create a poll' });
  await pollDialog.getByPlaceholder('For example: who’s here?').fill('Where do we meet?');
  await pollDialog.getByPlaceholder('Option 1').fill('Harbour');
  await pollDialog.getByPlaceholder('Option 2').fill('Station');
  await pollDialog.getByRole('button', { name: 'Create poll' }).click();
  await expect(pollDialog).toHaveCount(0);

  const bobPoll = rowWith(bob, 'Where do we meet?');
  await expect(bobPoll).toContainText('Public poll · 0 votes');
  await bobPoll.getByRole('button', { name: /Station/ }).click();
  await expect(bobPoll).toContainText('Public poll · 1 vote');
  // Ann's card follows the vote without a reload.
  await expect(rowWith(ann, 'Where do we meet?')).toContainText('Public poll · 1 vote');
  await expect(rowWith(ann, 'Where do we meet?').getByRole('button', { name: /Station/ })).toContainText('100%');

  // A task list everyone may tick.
  await ann.getByRole('button', { name: 'Attach file' }).click();
  await ann.locator('[data-attach="tasks"]').click();
  const taskDialog = ann.getByRole('dialog', { name: 'Create task list' });
  await taskDialog.getByPlaceholder('For example: Event launch').fill('Friday launch');
  await taskDialog.getByPlaceholder('Task 1').fill('Book the room');
  await taskDialog.getByPlaceholder('Task 2').fill('Bring the projector');
  await taskDialog.getByRole('radio', { name: /Everyone/ }).click();
  await taskDialog.getByRole('button', { name: 'Create tasks' }).click();
  await expect(taskDialog).toHaveCount(0);

  const bobTasks = rowWith(bob, 'Friday launch');
  await expect(bobTasks).toContainText('0 / 2');
  await bobTasks.getByRole('button', { name: /Bring the projector/ }).click();
  await expect(rowWith(ann, 'Friday launch')).toContainText('1 / 2');
  await expect(rowWith(ann, 'Friday launch').getByRole('button', { name: /Bring the projector/ })).toHaveAttribute('aria-pressed', 'true');
  // The list is still Ann's: Bob's tick kept its author.
  await expect(rowWith(bob, 'Friday launch')).toContainText(`Created by`);
});

test('the library of a channel of PDFs opens on its files, grouped by month, older ones paged in', async ({ twoMembers }) => {
  test.setTimeout(60_000);
  const { space, annContext, bobContext, channels } = await twoMembers('msglib');
  const channelId = channels.random!;
  const post = (data: object) => annContext.request.post(`${serviceOrigin}/api/channels/${channelId}/messages`, { data });
  // The oldest PDF lies behind more than a page of words: the library has to page to find it.
  const upload = async (name: string) => {
    const answer = await annContext.request.post(`${serviceOrigin}/api/channels/${channelId}/attachments`, { multipart: { file: { name, mimeType: 'application/pdf', buffer: PDF } } });
    expect(answer.ok()).toBe(true);
    return (await answer.json()) as { url: string };
  };
  for (const name of ['first.pdf', 'second.pdf']) {
    const file = await upload(name);
    expect((await post({ content: '', attachmentUrl: file.url, attachmentName: name, attachmentType: 'application/pdf', attachmentSize: PDF.length })).ok()).toBe(true);
  }
  for (let i = 0; i < 105; i++) expect((await post({ content: `note ${i}` })).ok()).toBe(true);
  const third = await upload('third.pdf');
  expect((await post({ content: 'the last one', attachmentUrl: third.url, attachmentName: 'third.pdf', attachmentType: 'application/pdf', attachmentSize: PDF.length })).ok()).toBe(true);

  const bob = await bobContext.newPage();
  await openChannel(bob, space.handle, channelId);
  await bob.getByTestId('open-media-library').click();
  const library = bob.getByRole('dialog', { name: 'Attachments' });
  await expect(library.getByRole('tab', { name: /Files/, selected: true })).toBeVisible();
  await expect(library).toContainText('third.pdf');
  await expect(library).toContainText('first.pdf');
  await expect(library).toContainText('second.pdf');
  const month = new Date().toLocaleDateString('en-US', { month: 'long' });
  await expect(library.getByRole('heading', { name: new RegExp(month, 'i') })).toHaveCount(1);
  await bob.keyboard.press('Escape');
  await expect(library).toHaveCount(0);
});

for (const lang of ['en', 'ru'] as const) {
  test(`a channel with each kind of attachment, a poll and a task list, ${lang}`, async ({ twoMembers }, info) => {
    test.setTimeout(90_000);
    const { space, annContext, bobContext, channels } = await twoMembers(`msgshot${lang}`);
    const ann = await annContext.newPage();
    await openChannel(ann, space.handle, channels.general!, lang);
    await sendFiles(ann, [png('quadrants.png')], lang === 'en' ? 'The floor plan' : 'План этажа');
    await sendFiles(ann, [{ name: 'clip.webm', mimeType: 'video/webm', buffer: smallVideo() }]);
    await sendFiles(ann, [{ name: 'report.pdf', mimeType: 'application/pdf', buffer: PDF }]);
    await sendFiles(ann, [1, 2, 3, 4, 5].map((n) => png(`shot-${n}.png`, [[n * 40, 10, 10], [10, n * 40, 10], [10, 10, n * 40], [n * 40, n * 40, 10]])));
    const post = (content: string) => annContext.request.post(`${serviceOrigin}/api/channels/${channels.general}/messages`, { data: { content } });
    await post(JSON.stringify({ type: 'vostrel.poll', version: 1, question: lang === 'en' ? 'Where do we meet?' : 'Где встречаемся?', anonymous: false, options: [{ id: 'a', label: lang === 'en' ? 'Harbour' : 'Гавань' }, { id: 'b', label: lang === 'en' ? 'Station' : 'Вокзал' }] }));
    await post(JSON.stringify({
      type: 'vostrel.tasks', version: 1, title: lang === 'en' ? 'Friday launch' : 'Запуск в пятницу',
      items: [{ id: '1', text: lang === 'en' ? 'Book the room' : 'Забронировать зал', done: true, priority: 'high' }, { id: '2', text: lang === 'en' ? 'Bring the projector' : 'Принести проектор', done: false, priority: 'urgent' }, { id: '3', text: lang === 'en' ? 'Send invitations' : 'Разослать приглашения', done: false, priority: 'normal' }],
      priority: 'normal', variant: 'checklist', accent: 'cyan', showProgress: true, access: 'everyone',
    }));

    const bob = await bobContext.newPage();
    await openChannel(bob, space.handle, channels.general!, lang);
    await expect(bob.locator('[data-testid="task-card"]')).toBeVisible();
    await expect(bob.locator('[data-cells="4"] img')).toHaveCount(4);
    await shot(bob, info, `${lang}-01-channel-end`);
    await bob.locator('[data-region="timeline"]').evaluate((el) => { el.scrollTop = 0; });
    await bob.waitForTimeout(400);
    await shot(bob, info, `${lang}-02-channel-files`);
    await bob.getByTestId('open-media-library').click();
    await shot(bob, info, `${lang}-03-library`);
    await bob.keyboard.press('Escape');
    await bob.locator('[data-cells="4"] button').nth(1).click();
    await expect(bob.locator('[role="dialog"][aria-modal="true"] img').first()).toBeVisible();
    await shot(bob, info, `${lang}-04-viewer`);
    await bob.keyboard.press('Escape');
    await bob.getByRole('button', { name: lang === 'en' ? 'Attach file' : 'Прикрепить файл' }).click();
    await expect(bob.locator('[role="menu"]')).toBeVisible();
    await shot(bob, info, `${lang}-05-attach-menu`);
    await bob.locator('[data-attach="tasks"]').click();
    await shot(bob, info, `${lang}-06-task-composer`);
  });
}

/** The timeline's scroll offset once its images are decoded and it has not moved for 15 frames. */
async function restingScrollTop(scroller: ReturnType<Page['locator']>): Promise<number> {
  return scroller.evaluate(
    (el) =>
      new Promise<number>((resolve) => {
        let last = -1;
        let still = 0;
        const tick = () => {
          const images = Array.from(el.querySelectorAll('img'));
          const settled = images.every((img) => img.complete);
          const key = el.scrollTop * 100_000 + el.scrollHeight;
          still = settled && key === last ? still + 1 : 0;
          last = key;
          if (still >= 15) resolve(el.scrollTop);
          else requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      }),
  );
}
