import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { attributionHeaders, attributionSource } from './attribution';
import { deviceHeaders, deviceId } from './device';

describe('deviceId', () => {
  beforeEach(() => localStorage.clear());

  it('is made once and then read from storage', () => {
    const first = deviceId();
    expect(first).toMatch(/^[0-9a-f-]{36}$/);
    expect(localStorage.getItem('quorvale_device_id')).toBe(first);
    expect(deviceId()).toBe(first);
    expect(deviceHeaders()).toEqual({ 'X-Quorvale-Device-Id': first });
  });

  it('uses 32 hex digits where UUIDs are unavailable', () => {
    const real = globalThis.crypto;
    vi.stubGlobal('crypto', { getRandomValues: (bytes: Uint8Array<ArrayBuffer>) => real.getRandomValues(bytes) });
    expect(deviceId()).toMatch(/^[0-9a-f]{32}$/);
  });

  it('makes a fresh id on every call when storage fails', () => {
    const denied = () => {
      throw new DOMException('denied', 'SecurityError');
    };
    vi.stubGlobal('localStorage', { getItem: denied, setItem: denied });
    const a = deviceId();
    const b = deviceId();
    expect(a).not.toBe(b);
  });
});

describe('attribution', () => {
  afterEach(() => {
    delete window.Telegram;
  });

  it.each([
    ['/telegram-app', 'mini_app'],
    ['/quorvale-mini-games/play', 'mini_app'],
    ['/invite/0123456789abcdef0123456789abcdef', 'community'],
    ['/telegram/abc', 'telegram_link'],
    ['/', 'landing'],
    ['/login', 'landing'],
    ['/register', 'landing'],
    ['/v2', 'landing'],
    ['/v2/', 'product'],
    ['/s/moon', 'product'],
    ['/invite', 'product'],
  ])('the source of %s is %s', (path, source) => {
    expect(attributionSource(path)).toBe(source);
  });

  it.each([
    ['a plain landing visit', 'https://q.test/login', false, {
      'X-Quorvale-Source': 'landing', 'X-Quorvale-Entry-URL': 'https://q.test/login',
    }],
    ['a next that points to an invite', 'https://q.test/telegram/c1?next=%2Finvite%2Fab', false, {
      'X-Quorvale-Source': 'community', 'X-Quorvale-Next-URL': 'https://q.test/invite/ab',
      'X-Quorvale-Entry-URL': 'https://q.test/telegram/c1?next=%2Finvite%2Fab',
    }],
    ['a next that points elsewhere', 'https://q.test/login?next=https://other.test/s/x', false, {
      'X-Quorvale-Source': 'landing', 'X-Quorvale-Next-URL': 'https://other.test/s/x',
      'X-Quorvale-Entry-URL': 'https://q.test/login?next=https://other.test/s/x',
    }],
    ['Telegram launch data on a landing page', 'https://q.test/', true, {
      'X-Quorvale-Source': 'mini_app', 'X-Quorvale-Entry-URL': 'https://q.test/',
    }],
    ['Telegram launch data on an invite', 'https://q.test/invite/ab', true, {
      'X-Quorvale-Source': 'community', 'X-Quorvale-Entry-URL': 'https://q.test/invite/ab',
    }],
  ])('%s', (_case, href, telegram, headers) => {
    if (telegram) window.Telegram = { WebApp: { initData: ' query_id=1 ' } };
    expect(attributionHeaders(new URL(href))).toEqual(headers);
  });

  it('ignores Telegram launch data that is blank', () => {
    window.Telegram = { WebApp: { initData: '   ' } };
    expect(attributionHeaders(new URL('https://q.test/login'))['X-Quorvale-Source']).toBe('landing');
  });
});
