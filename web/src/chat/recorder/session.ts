// One recording from open to file: the stream, the media recorder with its slices, and the
// clock. Stopping or cancelling always stops every track, so a device is never left open by a
// recording that ended, failed or was abandoned.

import { extensionOfType, recordingName, type RecordingFormat, type RecordingKind } from './names';

export const SLICE_MS = 250;

export function stopStream(stream: MediaStream | null | undefined): void {
  for (const track of stream?.getTracks() ?? []) track.stop();
}

export interface SessionOptions {
  kind: RecordingKind;
  /** What is recorded (for round videos, the canvas track and the microphone). */
  stream: MediaStream;
  /** Streams this session owns and stops at its end (the devices). */
  owned: MediaStream[];
  format: RecordingFormat | null;
  /** The longest recording, in ms: a recording stopped on reaching it is named with it. */
  limitMs: number;
  bits: MediaRecorderOptions;
  onError: () => void;
  /** Called when the session ends, however it ends. */
  onEnd?: () => void;
}

export class RecordingSession {
  private readonly recorder: MediaRecorder;
  private readonly chunks: Blob[] = [];
  private readonly startedAt = Date.now();
  private ended = false;

  constructor(private readonly options: SessionOptions) {
    const init: MediaRecorderOptions = { ...options.bits };
    if (options.format) init.mimeType = options.format.mimeType;
    this.recorder = new MediaRecorder(options.stream, init);
    this.recorder.ondataavailable = (event) => {
      if (event.data && event.data.size > 0) this.chunks.push(event.data);
    };
    this.recorder.onerror = () => {
      this.finish();
      this.chunks.length = 0;
      options.onError();
    };
    this.recorder.start(SLICE_MS);
  }

  /** Whole seconds since the start. */
  get seconds(): number {
    return Math.floor((Date.now() - this.startedAt) / 1000);
  }

  get elapsedMs(): number {
    return Date.now() - this.startedAt;
  }

  private finish(): void {
    if (this.ended) return;
    this.ended = true;
    for (const stream of this.options.owned) stopStream(stream);
    stopStream(this.options.stream);
    this.options.onEnd?.();
  }

  /** Ends the recording; the file of what was kept, or null when nothing was. */
  stop(): Promise<File | null> {
    if (this.ended) return Promise.resolve(null);
    const elapsed = Math.min(this.elapsedMs, this.options.limitMs);
    const recorder = this.recorder;
    return new Promise((resolve) => {
      const done = () => {
        this.finish();
        const type = (recorder.mimeType || (this.options.kind === 'voice' ? 'audio/webm' : 'video/webm')).split(';')[0]!.trim();
        if (this.chunks.length === 0) {
          resolve(null);
          return;
        }
        const extension = this.options.format?.extension ?? extensionOfType(type);
        resolve(new File(this.chunks, recordingName(this.options.kind, elapsed, extension), { type }));
      };
      if (recorder.state === 'inactive') {
        done();
        return;
      }
      recorder.onstop = done;
      try {
        recorder.stop();
      } catch {
        done();
      }
    });
  }

  /** Ends the recording and throws its data away. */
  cancel(): void {
    if (this.ended) return;
    this.recorder.ondataavailable = null;
    this.recorder.onerror = null;
    this.recorder.onstop = null;
    try {
      if (this.recorder.state !== 'inactive') this.recorder.stop();
    } catch {
      // Already stopped.
    }
    this.chunks.length = 0;
    this.finish();
  }
}
