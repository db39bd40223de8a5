// What the update dialog shows while a release downloads: pure rules over the updater's
// progress messages.

import type { UpdateProgress } from '../core/updater';

export interface DownloadFigures {
  /** 0..100 */
  percent: number;
  /** Sum of the received chunk lengths. */
  downloaded: number;
  /** The announced size; 0 when the updater did not know it. */
  total: number;
}

const MEGABYTE = 1_048_576;

/** The figures after one progress message; `finished` tells that the download is complete. */
export function applyProgress(figures: DownloadFigures, progress: UpdateProgress): DownloadFigures & { finished: boolean } {
  switch (progress.event) {
    case 'Started':
      return { ...figures, total: progress.contentLength ?? 0, finished: false };
    case 'Progress': {
      const downloaded = figures.downloaded + progress.chunkLength;
      const percent = figures.total > 0 ? Math.min(100, Math.round((downloaded / figures.total) * 100)) : 0;
      return { ...figures, downloaded, percent, finished: false };
    }
    case 'Finished':
      return { ...figures, percent: 100, finished: true };
  }
}

export function megabytes(bytes: number): string {
  return (bytes / MEGABYTE).toFixed(1);
}

/**
 * The meta line under the progress bar: the percent, and while downloading with a known total the
 * sizes in megabytes ("3.0 / 12.0 MB").
 */
export function progressMeta(figures: DownloadFigures, downloading: boolean): { percent: string; sizes: string | null } {
  return {
    percent: `${figures.percent}%`,
    sizes: downloading && figures.total > 0 ? `${megabytes(figures.downloaded)} / ${megabytes(figures.total)} MB` : null,
  };
}
