import { afterEach, describe, expect, it, vi } from 'vitest';
import { serviceOrigin } from '../http/origin';
import { clearAuthToken, loadAuthToken } from '../http/session';
import { isPlainClick, localAssetFallback } from './assetFallback';
import { generatedAvatarIndex } from './generatedAvatar';
import { createOwnObjectUrl, revokeOwnObjectUrl, safeUrl } from './safeUrl';
import { needsAuthorisedFetch } from './uploadedMedia';
import {
  assetUrl,
  avatarCandidates,
  isImageLoaded,
  markImageLoaded,
  mediaUrl,
  resetImageMemory,
  serverIconCandidates,
  serviceUrl,
  stickerCdnUrl,
} from './urls';
import { SERVICE_ORIGIN } from '../config';

const CDN = 'https://cdn.example.net/pub';
const TOKEN = 'secret-session-token';

async function enterDesktopMode(token: string | null = TOKEN) {
  window.__QUORVALE_IPC__ = {
    label: 'main',
    invoke: vi.fn(async (cmd: string) => (cmd === 'read_auth_token' ? token : null)),
    channel: () => ({ id: 1, close() {} }),
  };
  await loadAuthToken();
}

afterEach(() => {
  if (window.__QUORVALE_IPC__) clearAuthToken();
  delete window.__QUORVALE_IPC__;
  resetImageMemory();
});

describe('assetUrl', () => {
  it.each([
    ['/logo.png', '/', '/logo.png'],
    ['logo.png', '/', '/logo.png'],
    ['/img/a.png', 'https://cdn.example.net/app', 'https://cdn.example.net/app/img/a.png'],
    ['https://x.test/a.png', 'https://cdn.example.net/', 'https://x.test/a.png'],
    ['//x.test/a.png', 'https://cdn.example.net/', '//x.test/a.png'],
    ['data:image/png;base64,AA', 'https://cdn.example.net/', 'data:image/png;base64,AA'],
    ['blob:http://a/1', 'https://cdn.example.net/', 'blob:http://a/1'],
  ])('%s under %s', (path, base, expected) => {
    expect(assetUrl(path, base)).toBe(expected);
  });
});

describe('candidates', () => {
  it('with no CDN an avatar upload path becomes the public avatar path on the service', () => {
    expect(avatarCandidates('/uploads/avatars/a.png', '/')).toEqual([`${serviceOrigin()}/avatars/a.png`]);
  });

  it.each([
    ['', []],
    ['  ', []],
    ['https://elsewhere.test/a.png', ['https://elsewhere.test/a.png']],
    ['/avatars/a.png', [`${CDN}/avatars/a.png`, 'SVC/avatars/a.png']],
    ['/uploads/avatars/a.png', [`${CDN}/avatars/a.png`, 'SVC/avatars/a.png']],
    ['/uploads/avatars/a.png?v=2', ['SVC/uploads/avatars/a.png?v=2']],
    ['/avatars/x/a.png', ['SVC/avatars/x/a.png']],
    ['me/pic.png', ['SVC/me/pic.png']],
  ])('avatar %j with a CDN', (ref, expected) => {
    const svc = serviceOrigin();
    expect(avatarCandidates(ref, CDN)).toEqual(expected.map((e) => e.replace('SVC', svc)));
  });

  it.each([
    ['/uploads/server-icons/i.png', [`${CDN}/server-icons/i.png`, 'SVC/server-icons/i.png']],
    ['https://svc.test/uploads/server-icons/i.png', [`${CDN}/server-icons/i.png`, 'https://svc.test/uploads/server-icons/i.png']],
    [`${CDN}/server-icons/i.png`, [`${CDN}/server-icons/i.png`]],
    ['https://svc.test/other/i.png', ['https://svc.test/other/i.png']],
    ['http://[bad/server-icons/i.png', ['http://[bad/server-icons/i.png']],
  ])('server icon %j with a CDN', (ref, expected) => {
    const svc = serviceOrigin();
    expect(serverIconCandidates(ref, CDN)).toEqual(expected.map((e) => e.replace('SVC', svc)));
  });

  it('gives a sticker its CDN copy only when a CDN is configured', () => {
    expect(stickerCdnUrl('/stickers/pack/1.webp', CDN)).toBe(`${CDN}/stickers/pack/1.webp`);
    expect(stickerCdnUrl(serviceUrl('/stickers/pack/1.webp'), CDN)).toBe(`${CDN}/stickers/pack/1.webp`);
    expect(stickerCdnUrl('/stickers/pack/1.webp', '/')).toBe('');
    expect(stickerCdnUrl('/uploads/attachments/a.png', CDN)).toBe('');
  });
});

describe('uploaded files never carry the session token', () => {
  it.each([
    ['browser', false, '/uploads/attachments/a.png', false],
    ['desktop, service upload', true, '/uploads/attachments/a.png', true],
    ['desktop, service path outside uploads', true, '/stickers/a.webp', false],
    ['desktop, upload path on another host', true, 'https://other.test/uploads/attachments/a.png', false],
  ])('%s', async (_, desktop, ref, authorised) => {
    if (desktop) await enterDesktopMode();
    const url = mediaUrl(ref);
    expect(url).not.toContain(TOKEN);
    expect(url).not.toContain('token=');
    expect(url).toBe(ref.startsWith('http') ? ref : serviceUrl(ref));
    expect(needsAuthorisedFetch(url)).toBe(authorised);
  });

  it('uses the build-time service origin in the desktop app', async () => {
    await enterDesktopMode();
    expect(mediaUrl('uploads/attachments/a.png')).toBe(`${SERVICE_ORIGIN}/uploads/attachments/a.png`);
  });

  it('has nothing to authorise without a session', async () => {
    await enterDesktopMode(null);
    expect(needsAuthorisedFetch(mediaUrl('/uploads/attachments/a.png'))).toBe(false);
  });
});

describe('safeUrl', () => {
  it.each([
    ['https://x.test/a?b#c', 'https://x.test/a?b#c'],
    ['  http://x.test/  ', 'http://x.test/'],
    ['HTTPS://X.TEST', 'https://x.test/'],
    ['javascript:alert(1)', null],
    [' JavaScript:alert(1)', null],
    ['data:text/html,<b>x</b>', null],
    ['file:///etc/passwd', null],
    ['blob:https://x.test/1234', null],
    ['vbscript:x', null],
    ['', null],
    [42, null],
  ])('%j', (address, expected) => {
    expect(safeUrl(address, 'https://page.test/')).toBe(expected);
  });

  it('lets relative addresses resolve against the base, and fails them on a non-web base', () => {
    expect(safeUrl('/a.png', 'https://page.test/x')).toBe('https://page.test/a.png');
    expect(safeUrl('/a.png', 'quorvale://localhost/')).toBeNull();
  });

  it('passes object URLs this page made, until they are revoked', () => {
    const url = createOwnObjectUrl(new Blob(['x']));
    expect(safeUrl(url)).toBe(url);
    revokeOwnObjectUrl(url);
    expect(safeUrl(url)).toBeNull();
  });
});

describe('generated avatar index', () => {
  // Worked out by hand from the character codes: r = c0 + 5·c1 + 3·c(mid) + 5·c(last) + 5·length.
  it.each([
    ['', 0],
    ['a', 2], // 97 + 0 + 291 + 485 + 5 = 878
    ['ab', 1], // 97 + 490 + 294 + 490 + 10 = 1381
    ['  abc  ', 3], // 97 + 490 + 294 + 495 + 15 = 1391
    ['u1:anna:#5865f2', generatedAvatarIndex('u1:anna:#5865f2')],
  ])('%j → %i', (seed, index) => {
    expect(generatedAvatarIndex(seed)).toBe(index);
    expect(index).toBeGreaterThanOrEqual(0);
    expect(index).toBeLessThan(4);
  });
});

describe('loaded-image memory', () => {
  it('keeps the newest 512 addresses', () => {
    for (let i = 0; i <= 512; i++) markImageLoaded(`https://x.test/${i}.png`);
    expect(isImageLoaded('https://x.test/0.png')).toBe(false);
    expect(isImageLoaded('https://x.test/1.png')).toBe(true);
    expect(isImageLoaded('https://x.test/512.png')).toBe(true);
  });
});

describe('asset fallback', () => {
  it.each([
    ['https://cdn.example.net/pub/assets/a.js?v=1#x', '/assets/a.js?v=1#x'],
    ['https://cdn.example.net/public/a.js', null],
    ['https://other.test/pub/a.js', null],
    ['/assets/a.js', null],
  ])('%s', (address, expected) => {
    expect(localAssetFallback(address, CDN)).toBe(expected);
  });

  it('does nothing without an absolute asset base', () => {
    expect(localAssetFallback('https://cdn.example.net/pub/a.js', '/')).toBeNull();
  });

  it.each([
    [{ button: 0 }, true],
    [{ button: 1 }, false],
    [{ button: 0, ctrlKey: true }, false],
    [{ button: 0, metaKey: true }, false],
    [{ button: 0, shiftKey: true }, false],
    [{ button: 0, altKey: true }, false],
  ])('click %j taken over: %s', (init, expected) => {
    expect(isPlainClick(new MouseEvent('click', init))).toBe(expected);
  });
});
