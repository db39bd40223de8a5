import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearAuthToken, loadAuthToken } from '../http/session';
import { renderInto, unmountRendered, type Rendered } from '../testing/renderInto';
import { safeUrl } from './safeUrl';
import { useMediaSource, type MediaSource } from './uploadedMedia';

const TOKEN = 'tok-123';
let view: Rendered;
let seen: MediaSource[] = [];

function Probe({ reference }: { reference: string }) {
  seen.push(useMediaSource(reference));
  return null;
}

async function mount(reference: string) {
  view = renderInto(undefined, { attach: false });
  await view.renderAsync(<Probe reference={reference} />);
}

beforeEach(async () => {
  seen = [];
  window.__QUORVALE_IPC__ = {
    label: 'main',
    invoke: async (cmd: string) => (cmd === 'read_auth_token' ? TOKEN : null),
    channel: () => ({ id: 1, close() {} }),
  };
  await loadAuthToken();
});

afterEach(() => {
  unmountRendered();
  clearAuthToken();
  delete window.__QUORVALE_IPC__;
});

describe('useMediaSource in the desktop app', () => {
  it('fetches a protected upload with the bearer header and shows it from its own object URL until unmounted', async () => {
    const fetchMock = vi.fn(async (_url: string, _init?: RequestInit) => new Response(new Blob(['png']), { status: 200 }));
    vi.stubGlobal('fetch', fetchMock);
    await mount('/uploads/attachments/a.png');
    await act(async () => vi.waitFor(() => expect(seen.at(-1)?.src).toMatch(/^blob:/u)));
    const [url, init] = fetchMock.mock.calls[0]!;
    expect(url).not.toContain(TOKEN);
    expect(new Headers(init?.headers).get('Authorization')).toBe(`Bearer ${TOKEN}`);
    const objectUrl = seen.at(-1)!.src!;
    expect(safeUrl(objectUrl)).toBe(objectUrl);
    view.unmount();
    expect(safeUrl(objectUrl)).toBeNull();
  });

  it('reports a refused upload as failed, with nothing to show', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response('no', { status: 401 })));
    await mount('/uploads/attachments/a.png');
    await act(async () => vi.waitFor(() => expect(seen.at(-1)).toEqual({ src: null, failed: true })));
  });

  it('shows a file that needs no session straight from its address', async () => {
    const fetchMock = vi.fn();
    vi.stubGlobal('fetch', fetchMock);
    await mount('https://cdn.other.test/uploads/attachments/a.png');
    expect(seen.at(-1)).toEqual({ src: 'https://cdn.other.test/uploads/attachments/a.png', failed: false });
    expect(fetchMock).not.toHaveBeenCalled();
  });
});
