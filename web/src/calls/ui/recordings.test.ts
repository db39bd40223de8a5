// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import { downloadInPage, durationText, listedRecordings, recordingDate, rowActions, savableTitle, serviceMediaUrl, sizeMb, type Recording } from './recordings';

const row = (id: string, status: string, extra: Partial<Recording> = {}): Recording => ({ id, title: '', status, durationMs: 0, size: 0, requestedAt: '', createdAt: '', initiatedBy: '', ...extra });

describe('recordings list rules', () => {
  it('leaves out cancelled and deleted recordings', () => {
    const rows = ['ready', 'deleted', 'cancelled', 'failed', 'processing', 'recording'].map((s, i) => row(String(i), s));
    expect(listedRecordings(rows).map((r) => r.status)).toEqual(['ready', 'failed', 'processing', 'recording']);
  });
  it.each([[0, '0:00'], [499, '0:00'], [500, '0:01'], [59_600, '1:00'], [754_000, '12:34'], [3_600_000, '60:00']])('%i ms lasts %s', (ms, text) => {
    expect(durationText(ms)).toBe(text);
  });
  it.each([[0, null], [-3, null], [1_048_576, '1.0'], [1_572_864, '1.5'], [52_428, '0.0'], [104_858, '0.1']])('%i bytes are %s MB', (bytes, mb) => {
    expect(sizeMb(bytes)).toBe(mb);
  });
  it('dates by the request time, else the creation time, in the member\'s language', () => {
    const at = '2026-03-04T05:06:00Z';
    expect(recordingDate({ requestedAt: at, createdAt: '' }, 'en')).toBe(new Intl.DateTimeFormat('en', { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(at)));
    expect(recordingDate({ requestedAt: '', createdAt: at }, 'ru')).toBe(new Intl.DateTimeFormat('ru', { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(at)));
    expect(recordingDate({ requestedAt: 'nonsense', createdAt: at }, 'en')).toBe('');
  });
  it.each([
    ['  Weekly sync  ', 'Weekly sync'],
    ['   ', null],
    ['x'.repeat(120), 'x'.repeat(120)],
    ['x'.repeat(121), null],
  ])('title %j saves as %j', (input, saved) => {
    expect(savableTitle(input)).toBe(saved);
  });
  it.each([
    ['ready', 'me', true, { rename: true, play: true, download: true, remove: true }],
    ['ready', 'other', false, { rename: false, play: true, download: true, remove: false }],
    ['failed', 'other', true, { rename: false, play: false, download: false, remove: true }],
    ['processing', 'me', true, { rename: true, play: false, download: false, remove: false }],
  ])('%s started by %s, manager %s', (status, by, manage, actions) => {
    expect(rowActions({ status, initiatedBy: by }, 'me', manage)).toEqual(actions);
  });
});

describe('addresses the service hands out', () => {
  it.each([
    ['/media/rec-1.webm?sig=a', 'http://127.0.0.1:9/media/rec-1.webm?sig=a'],
    ['media/rec-1.webm', 'http://127.0.0.1:9/media/rec-1.webm'],
    ['https://cdn.example.test/r/1.webm', 'https://cdn.example.test/r/1.webm'],
    ['//cdn.example.test/r/1.webm', 'http://cdn.example.test/r/1.webm'],
    ['javascript:alert(1)', null],
    ['data:text/html,<script>1</script>', null],
    ['file:///etc/passwd', null],
    ['quorvale://localhost/index.html', null],
    ['', null],
  ])('%j resolves against the service, not the page', (address, expected) => {
    expect(serviceMediaUrl(address, 'http://127.0.0.1:9')).toBe(expected);
  });

  it('downloads through a detached anchor that never targets the page itself', () => {
    const clicked: HTMLAnchorElement[] = [];
    const spy = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) { clicked.push(this); });
    downloadInPage('http://127.0.0.1:9/media/rec-1.webm');
    spy.mockRestore();
    expect(clicked).toHaveLength(1);
    const a = clicked[0]!;
    expect([a.href, a.target, a.hasAttribute('download'), a.rel, a.isConnected]).toEqual(['http://127.0.0.1:9/media/rec-1.webm', '_blank', true, 'noopener noreferrer', false]);
  });
});
