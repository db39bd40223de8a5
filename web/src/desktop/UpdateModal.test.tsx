import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderInto, unmountRendered, type Rendered } from '../core/testing/renderInto';
import { chooseLanguage } from '../i18n';
import type { FoundUpdate, UpdateProgress } from '../core/updater';
import { FIRST_CHECK_DELAY_MS, type UpdaterPort } from './updateFlow';
import { UpdateModal } from './UpdateModal';

const MiB = 1_048_576;
const RELEASE: FoundUpdate = { rid: 4, version: '0.1.5', currentVersion: '0.1.4', body: 'Faster calls\nFewer surprises' };

let container: HTMLElement;
let view: Rendered;
let port: UpdaterPort & { [K in keyof UpdaterPort]: ReturnType<typeof vi.fn> };
let send: (progress: UpdateProgress) => void;
let finishInstall: (failure?: Error) => void;

const text = () => container.textContent ?? '';
const button = (label: string) => {
  const found = [...container.querySelectorAll('button')].find((b) => b.textContent === label);
  if (!found) throw new Error(`no button "${label}" in: ${text()}`);
  return found;
};
const click = (label: string) => act(async () => button(label).click());

async function mountWithOffer(update: FoundUpdate = RELEASE) {
  port.check.mockResolvedValueOnce(update);
  view.render(<UpdateModal loadUpdater={async () => port} />);
  await act(() => vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS));
}

beforeEach(() => {
  vi.useFakeTimers();
  chooseLanguage('en');
  send = () => {
    throw new Error('no download was asked for');
  };
  port = {
    check: vi.fn(async () => null),
    downloadAndInstall: vi.fn(
      (_: FoundUpdate, onProgress: (p: UpdateProgress) => void) =>
        new Promise<void>((resolve, reject) => {
          send = onProgress;
          finishInstall = (failure) => (failure ? reject(failure) : resolve());
        }),
    ),
    close: vi.fn(async () => undefined),
    restart: vi.fn(async () => undefined),
  };
  view = renderInto();
  container = view.container;
});

afterEach(() => {
  unmountRendered();
  vi.useRealTimers();
});

describe('update dialog', () => {
  it('shows nothing until a release is found', async () => {
    view.render(<UpdateModal loadUpdater={async () => port} />);
    await act(() => vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS));
    expect(port.check).toHaveBeenCalledTimes(1);
    expect(container.innerHTML).toBe('');
  });

  it('offers the release with its notes as written, and puts it off on "Later"', async () => {
    await mountWithOffer();
    expect(container.querySelector('[role="dialog"]')).not.toBeNull();
    expect(container.querySelector('h2')?.textContent).toBe('Update available');
    expect(text()).toContain('Quorvale 0.1.5');
    expect([...container.querySelectorAll('div')].some((d) => d.textContent === 'Faster calls\nFewer surprises')).toBe(true);
    expect(container.querySelector('[data-mood]')?.getAttribute('data-mood')).toBe('hello');

    await click('Later');
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(container.innerHTML).toBe('');
    expect(port.close).toHaveBeenCalledWith(RELEASE);
  });

  it('shows no notes box for a release without notes', async () => {
    await mountWithOffer({ rid: 5, version: '0.1.6', currentVersion: '0.1.4' });
    expect(text()).toContain('Quorvale 0.1.6');
    expect(container.querySelectorAll('[role="dialog"] > div').length).toBe(1); // the buttons only
  });

  it('shows the download with its figures and no way out, then installs and restarts', async () => {
    await mountWithOffer();
    await click('Download and install');
    expect(container.querySelector('h2')?.textContent).toBe('Downloading update');
    expect(text()).toContain('Do not close the app during download.');

    act(() => {
      send({ event: 'Started', contentLength: 12 * MiB });
      send({ event: 'Progress', chunkLength: 3 * MiB });
    });
    expect(container.querySelector('[data-update-percent]')?.textContent).toBe('25%');
    expect(container.querySelector('[data-update-sizes]')?.textContent).toContain('3.0 / 12.0 MB');
    expect(container.querySelector('[data-progress]')?.getAttribute('data-progress')).toBe('25');
    expect(container.querySelectorAll('button')).toHaveLength(0);

    act(() => send({ event: 'Finished' }));
    expect(container.querySelector('h2')?.textContent).toBe('Installing update');
    expect(text()).toContain('The app will restart automatically…');
    expect(container.querySelector('[data-update-percent]')?.textContent).toBe('100%');
    expect(container.querySelector('[data-update-sizes]')).toBeNull();
    expect(container.querySelector('[data-mood]')?.getAttribute('data-mood')).toBe('party');

    await act(async () => finishInstall());
    expect(port.restart).toHaveBeenCalledTimes(1);
  });

  it('without an announced size shows 0% and no sizes until the download is complete', async () => {
    await mountWithOffer();
    await click('Download and install');
    act(() => {
      send({ event: 'Started' });
      send({ event: 'Progress', chunkLength: 5 * MiB });
    });
    expect(container.querySelector('[data-update-percent]')?.textContent).toBe('0%');
    expect(text()).not.toContain('MB');
  });

  it('ends a failure in the error view, whose Retry downloads again and whose Close puts it off', async () => {
    await mountWithOffer();
    await click('Download and install');
    await act(async () => finishInstall(new Error('The update was refused: the file does not match its signature')));
    expect(container.querySelector('h2')?.textContent).toBe('Update failed');
    expect(text()).toContain('The update was refused: the file does not match its signature');

    await click('Retry');
    expect(port.downloadAndInstall).toHaveBeenCalledTimes(2);
    expect(container.querySelector('h2')?.textContent).toBe('Downloading update');
    await act(async () => finishInstall(Object.assign(new Error(''), { message: '' })));
    expect(text()).toContain('Could not install the update');

    await click('Close');
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(container.innerHTML).toBe('');
    expect(port.close).toHaveBeenCalledWith(RELEASE);
  });

  it('releases the offered release when it goes away', async () => {
    await mountWithOffer();
    view.unmount();
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(port.close).toHaveBeenCalledWith(RELEASE);
  });
});
