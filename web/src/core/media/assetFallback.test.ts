import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { installAssetFallback } from './assetFallback';

const BASE = 'https://cdn.example.net/app/';
// The listeners stay for the page's life, as at boot: installed once for the whole file.
const navigate = vi.fn();

beforeAll(() => {
  installAssetFallback(BASE, (url) => navigate(url));
  installAssetFallback(BASE, (url) => navigate(url));
});

function freshNavigate() {
  navigate.mockReset();
  return navigate;
}

afterEach(() => {
  document.body.replaceChildren();
});

describe('asset fallback listeners', () => {
  it('switches a broken CDN image to the local copy once', async () => {
    freshNavigate();
    const image = document.createElement('img');
    image.src = `${BASE}img/logo.png?v=3`;
    document.body.append(image);
    image.dispatchEvent(new Event('error'));
    expect(image.dataset.assetFallbackApplied).toBe('true');
    expect(new URL(image.src).pathname + new URL(image.src).search).toBe('/img/logo.png?v=3');
    image.src = `${BASE}img/other.png`;
    image.dispatchEvent(new Event('error'));
    expect(image.src).toBe(`${BASE}img/other.png`);
  });

  it('leaves images from elsewhere alone', async () => {
    freshNavigate();
    const image = document.createElement('img');
    image.src = 'https://elsewhere.test/app/img/logo.png';
    document.body.append(image);
    image.dispatchEvent(new Event('error'));
    expect(image.dataset.assetFallbackApplied).toBeUndefined();
  });

  it.each([
    ['the CDN answers', 200, `${BASE}files/guide.pdf`],
    ['the CDN fails', 503, '/files/guide.pdf'],
  ])('a plain click on a CDN link probes it first: %s', async (_, status, target) => {
    const fetchMock = vi.fn(async () => new Response(null, { status }));
    vi.stubGlobal('fetch', fetchMock);
    const navigate = freshNavigate();
    const link = document.createElement('a');
    link.href = `${BASE}files/guide.pdf`;
    document.body.append(link);
    const click = new MouseEvent('click', { button: 0, bubbles: true, cancelable: true });
    link.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(navigate).toHaveBeenCalledWith(target));
    // Installed twice, it still acts once.
    expect(navigate).toHaveBeenCalledTimes(1);
    expect(fetchMock).toHaveBeenCalledWith(`${BASE}files/guide.pdf`, expect.objectContaining({ method: 'HEAD', cache: 'no-store' }));
  });

  it('does not take over a middle click or a click with a modifier', async () => {
    const navigate = freshNavigate();
    const link = document.createElement('a');
    link.href = `${BASE}files/guide.pdf`;
    document.body.append(link);
    for (const init of [{ button: 1 }, { button: 0, ctrlKey: true }]) {
      const click = new MouseEvent('click', { ...init, bubbles: true, cancelable: true });
      link.dispatchEvent(click);
      expect(click.defaultPrevented).toBe(false);
    }
    expect(navigate).not.toHaveBeenCalled();
  });
});
