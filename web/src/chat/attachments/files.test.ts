// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { openInNewTab, openOrDownload, safeFileName, saveFile, withoutSessionToken } from './files';

describe('file names', () => {
  it.each([
    ['  report.pdf ', '', 'report.pdf'],
    ['', 'https://h.test/a/b/My%20File.txt?x=1', 'My File.txt'],
    ['', 'https://h.test/', 'quorvale-media'],
    ['a\\b/c:d*?"<>|e', '', 'a_b_c_d_e'],
    [null, 'https://h.test/x/..%2F..%2Fetc%3Apasswd', '.._.._etc_passwd'],
  ])('%j from %s → %s', (name, url, expected) => expect(safeFileName(name, url)).toBe(expected));

  it('drops a session token from an address and keeps the rest', () => {
    expect(withoutSessionToken('https://h.test/uploads/a.png?token=secret&w=2')).toBe('https://h.test/uploads/a.png?w=2');
    expect(withoutSessionToken('https://h.test/a.png?md5=x&expires=1')).toBe('https://h.test/a.png?md5=x&expires=1');
  });
});

describe('openOrDownload', () => {
  let clicked: Array<{ href: string; target: string; download: string; rel: string }>;
  beforeEach(() => {
    clicked = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push({ href: this.href, target: this.target, download: this.download, rel: this.rel });
    });
  });
  afterEach(() => vi.restoreAllMocks());

  it('opens a download link in a new tab without the token or a referrer, and never moves the page', () => {
    const before = location.href;
    openOrDownload('https://h.test/uploads/attachments/r.pdf?token=secret', 'r.pdf');
    expect(clicked).toEqual([{ href: 'https://h.test/uploads/attachments/r.pdf?download=1', target: '_blank', download: 'r.pdf', rel: 'noreferrer noopener' }]);
    expect(location.href).toBe(before);
  });

  it('downloads a dangerous file even when asked to open it inline', () => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue('iPhone');
    openOrDownload('https://h.test/f/page.html', 'page.html', { iosOpenInline: true });
    expect(clicked[0]).toMatchObject({ download: 'page.html' });
    expect(clicked[0]!.href).toContain('download=1');
  });

  it.each([
    ['an image opens in a new tab as it is', 'https://h.test/a.png', 'a.png', { href: 'https://h.test/a.png', target: '_blank', download: '' }],
    ['a page is downloaded instead', 'https://h.test/a.htm', 'a.htm', { href: 'https://h.test/a.htm?download=1', target: '_blank', download: 'a.htm' }],
    ['a program named only by its address too', 'https://h.test/setup.exe', '', { href: 'https://h.test/setup.exe?download=1', target: '_blank', download: 'setup.exe' }],
  ])('opening the original: %s', (_name, url, name, expected) => {
    openInNewTab(url, name);
    expect(clicked).toEqual([{ ...expected, rel: 'noreferrer noopener' }]);
  });

  it('refuses an address that is not http(s)', () => {
    openOrDownload('javascript:alert(1)', 'x');
    expect(clicked).toEqual([]);
  });
});

describe('saveFile', () => {
  let saved: string[];
  beforeEach(() => {
    saved = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      saved.push(`${this.download}|${this.target}`);
    });
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });

  const body = (parts: string[], length?: number) =>
    new Response(new ReadableStream({ start(c) { for (const p of parts) c.enqueue(new TextEncoder().encode(p)); c.close(); } }), { status: 200, headers: length ? { 'Content-Length': String(length) } : {} });

  it.each([
    ['a signed link first without cookies', 'https://cdn.test/f?md5=a&expires=9', ['omit', 'include']],
    ['any other address first with cookies', 'https://h.test/f', ['include', 'omit']],
  ])('tries %s', async (_name, url, order) => {
    const modes: string[] = [];
    vi.stubGlobal('fetch', vi.fn(async (_u: string, init: RequestInit) => {
      modes.push(String(init.credentials));
      return modes.length === 1 ? new Response('', { status: 403 }) : body(['ok']);
    }));
    await saveFile(url, 'f.txt');
    expect(modes).toEqual(order);
    expect(saved).toEqual(['f.txt|']);
  });

  it('reports progress below 100 until the end, then 100', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => body(['aaaa', 'bbbb', 'cc'], 10)));
    const seen: number[] = [];
    await saveFile('https://h.test/f', 'f', (p) => seen.push(p));
    expect(seen).toEqual([40, 80, 99, 100]);
  });

  it.each([
    ['a status', async () => new Response('', { status: 404 }), 'download failed: 404'],
    ['the network', async () => { throw new TypeError('Failed to fetch'); }, 'download failed: network'],
  ])('fails on %s with its reason', async (_name, answer, message) => {
    vi.stubGlobal('fetch', vi.fn(answer));
    await expect(saveFile('https://h.test/f', 'f')).rejects.toThrow(message);
    expect(saved).toEqual([]);
  });
});
