// The update dialog's flow: when to ask the shell's updater for a newer release, which release to
// offer, and the download and install of an accepted one. One object per mounted dialog; the
// component renders its snapshot.

import type { FoundUpdate, UpdateProgress } from '../core/updater';
import { applyProgress, type DownloadFigures } from './updateProgress';

export type UpdatePhase = 'hidden' | 'available' | 'downloading' | 'installing' | 'error';

export interface UpdateView extends DownloadFigures {
  phase: UpdatePhase;
  update: FoundUpdate | null;
  /** The failure's own message; null when it had none (the dialog then uses its own text). */
  error: string | null;
}

/** What the flow needs of the shell. */
export interface UpdaterPort {
  check(): Promise<FoundUpdate | null>;
  downloadAndInstall(update: FoundUpdate, onProgress: (progress: UpdateProgress) => void): Promise<void>;
  close(update: FoundUpdate): Promise<void>;
  restart(): Promise<void>;
}

export const FIRST_CHECK_DELAY_MS = 3500;
export const CHECK_INTERVAL_MS = 900_000;

const HIDDEN: UpdateView = { phase: 'hidden', update: null, percent: 0, downloaded: 0, total: 0, error: null };

/** The shell's bindings, loaded on first use. */
export async function loadShellUpdater(): Promise<UpdaterPort> {
  const [updater, process] = await Promise.all([import('../core/updater'), import('../core/process')]);
  return {
    check: updater.checkForUpdate,
    downloadAndInstall: updater.downloadAndInstall,
    close: updater.closeUpdate,
    restart: process.restartApp,
  };
}

export class UpdateFlow {
  private view: UpdateView = HIDDEN;
  private readonly listeners = new Set<() => void>();
  private checking = false;
  /** The version the member put off; never offered again by this flow. */
  private declined: string | null = null;
  /** While set, no check runs. */
  private offered: string | null = null;
  private disposed = false;
  private port: Promise<UpdaterPort> | null = null;

  constructor(private readonly loadPort: () => Promise<UpdaterPort> = loadShellUpdater) {}

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly snapshot = (): UpdateView => this.view;

  /** Sets up the check schedule; the returned function tears it down. */
  start(): () => void {
    this.disposed = false;
    const whenVisible = () => {
      if (document.visibilityState === 'visible') void this.check();
    };
    const first = window.setTimeout(() => void this.check(), FIRST_CHECK_DELAY_MS);
    const periodic = window.setInterval(() => void this.check(), CHECK_INTERVAL_MS);
    window.addEventListener('focus', whenVisible);
    window.addEventListener('online', whenVisible);
    document.addEventListener('visibilitychange', whenVisible);
    return () => {
      window.clearTimeout(first);
      window.clearInterval(periodic);
      window.removeEventListener('focus', whenVisible);
      window.removeEventListener('online', whenVisible);
      document.removeEventListener('visibilitychange', whenVisible);
    };
  }

  /** Asks for a newer release unless one is being asked for or offered. Failures stay silent. */
  async check(): Promise<void> {
    if (this.checking || this.offered !== null || this.disposed) return;
    this.checking = true;
    try {
      const port = await this.updater();
      const update = await port.check();
      if (!update) return;
      if (this.disposed || update.version === this.declined) {
        port.close(update).catch(() => undefined);
        return;
      }
      this.offered = update.version;
      this.set({ ...this.view, phase: 'available', update });
    } catch {
      // No network, no endpoint, a refused manifest: the next trigger tries again.
    } finally {
      this.checking = false;
    }
  }

  /** "Download and install", and "Retry" after a failure. */
  async accept(): Promise<void> {
    const { update, phase } = this.view;
    if (!update || (phase !== 'available' && phase !== 'error')) return;
    this.set({ ...this.view, phase: 'downloading', percent: 0, downloaded: 0, error: null });
    try {
      const port = await this.updater();
      await port.downloadAndInstall(update, (progress) => {
        const { finished, ...figures } = applyProgress(this.view, progress);
        this.set({ ...this.view, ...figures, phase: finished ? 'installing' : this.view.phase });
      });
      await port.restart();
    } catch (error) {
      const message = error instanceof Error && error.message ? error.message : null;
      this.set({ ...this.view, phase: 'error', error: message });
    }
  }

  /** "Later", and "Close" after a failure: this version is not offered again. */
  decline(): void {
    const { update, phase } = this.view;
    if (!update || phase === 'downloading' || phase === 'installing') return;
    this.declined = update.version;
    this.release(update);
    this.offered = null;
    this.set({ ...HIDDEN, total: this.view.total });
  }

  /** The dialog is gone: a found update's native resource goes with it. */
  dispose(): void {
    this.disposed = true;
    if (this.view.update) this.release(this.view.update);
  }

  private updater(): Promise<UpdaterPort> {
    this.port ??= this.loadPort().catch((error: unknown) => {
      this.port = null;
      throw error;
    });
    return this.port;
  }

  private release(update: FoundUpdate): void {
    this.updater()
      .then((port) => port.close(update))
      .catch(() => undefined);
  }

  private set(view: UpdateView): void {
    this.view = view;
    for (const listener of this.listeners) listener();
  }
}
