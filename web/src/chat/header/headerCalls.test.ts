import '../../i18n';
import i18next from 'i18next';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { RequestAbortedError } from '../../core/http/errors';
import { headerApi } from './headerCalls';

beforeAll(async () => {
  await i18next.changeLanguage('en');
});

interface Sent { url: string; init: RequestInit }
let sent: Sent[] = [];
let answer: (init: RequestInit) => Promise<Response> = async () => Response.json([]);

beforeEach(() => {
  sent = [];
  answer = async () => Response.json([]);
  vi.stubGlobal('fetch', vi.fn((url: string, init: RequestInit) => {
    sent.push({ url, init });
    return answer(init);
  }));
});
afterEach(() => vi.unstubAllGlobals());

const ID = 'a/b';
const E = encodeURIComponent(ID);
const api = `${location.origin}/api`;

describe('the header calls', () => {
  it.each([
    { name: 'pinned list', run: () => headerApi.pins(ID), method: 'GET', url: `/channels/${E}/pins` },
    { name: 'pin', run: () => headerApi.setPinned(ID, ID, true), method: 'POST', url: `/channels/${E}/messages/${E}/pin` },
    { name: 'unpin', run: () => headerApi.setPinned(ID, ID, false), method: 'DELETE', url: `/channels/${E}/messages/${E}/pin` },
    { name: 'search', run: () => headerApi.search(ID, 'a b&c'), method: 'GET', url: `/channels/${E}/messages/search?q=a+b%26c` },
    { name: 'readers', run: () => headerApi.readers(ID, ID), method: 'GET', url: `/channels/${E}/messages/${E}/readers` },
    { name: 'readers batch', run: () => headerApi.readersBatch(ID, ['m1', 'm2']), method: 'POST', url: `/channels/${E}/messages/readers/batch`, body: { messageIds: ['m1', 'm2'], limit: 6 } },
  ])('$name: $method $url', async ({ run, method, url, body }) => {
    await run().catch(() => undefined);
    expect(sent).toHaveLength(1);
    expect(sent[0]!.url).toBe(`${api}${url}`);
    expect(sent[0]!.init.method).toBe(method);
    expect(sent[0]!.init.credentials).toBe('include');
    if (body) expect(JSON.parse(String(sent[0]!.init.body))).toEqual(body);
  });

  it('sends no batch for no ids, and never more than 50 ids in one', async () => {
    expect(await headerApi.readersBatch('c', [])).toEqual({});
    expect(sent).toHaveLength(0);
    answer = async () => Response.json({});
    await headerApi.readersBatch('c', Array.from({ length: 70 }, (_, i) => `m${i}`));
    expect((JSON.parse(String(sent[0]!.init.body)) as { messageIds: string[] }).messageIds).toHaveLength(50);
  });

  it('an aborted search fails as aborted, never as a network failure', async () => {
    answer = (init) => new Promise((_, reject) => init.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))));
    const controller = new AbortController();
    const search = headerApi.search('c', 'needle', controller.signal);
    controller.abort();
    await expect(search).rejects.toBeInstanceOf(RequestAbortedError);
  });

  it.each([
    { name: 'pin', run: () => headerApi.setPinned('c', 'm', true), text: 'Could not pin the message' },
    { name: 'pinned list', run: () => headerApi.pins('c'), text: 'Could not load pinned messages' },
    { name: 'search', run: () => headerApi.search('c', 'q'), text: 'Could not search messages' },
    { name: 'readers', run: () => headerApi.readers('c', 'm'), text: 'failed to fetch message readers: 500' },
  ])('a failed $name says "$text"', async ({ run, text }) => {
    answer = async () => Response.json({}, { status: 500 });
    await expect(run()).rejects.toThrow(text);
  });
});
