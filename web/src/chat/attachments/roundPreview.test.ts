import { describe, expect, it } from 'vitest';
import type { Message } from '../../core/records/message';
import { RoundPreviewChooser, roundPreviewAllowed } from './roundPreview';
import { uploadStatus } from './uploadStatus';

describe('round preview winner', () => {
  it('picks the most visible circle above 55 %, keeps it on a tie and moves on when it is released', () => {
    const chooser = new RoundPreviewChooser();
    const a = chooser.register();
    const b = chooser.register();
    const seen: Array<symbol | null> = [];
    chooser.subscribe((w) => seen.push(w));
    a.update(0.5);
    expect(chooser.current()).toBeNull();
    a.update(0.8);
    b.update(0.8);
    expect(chooser.current()).toBe(a.id);
    b.update(1);
    expect(chooser.current()).toBe(b.id);
    b.release();
    expect(chooser.current()).toBe(a.id);
    a.update(0.2);
    expect(chooser.current()).toBeNull();
    expect(seen).toEqual([a.id, b.id, a.id, null]);
  });

  it.each([
    [{ saveData: false, connectionType: '4g', reducedMotion: false }, true],
    [{ saveData: true, connectionType: '4g', reducedMotion: false }, false],
    [{ saveData: false, connectionType: 'slow-2g', reducedMotion: false }, false],
    [{ saveData: false, connectionType: '3g', reducedMotion: true }, false],
  ])('%j allows previews: %s', (facts, allowed) => expect(roundPreviewAllowed(facts)).toBe(allowed));
});

describe('upload status', () => {
  const sending = (over: Partial<Message>): Message => ({ id: 'c', authorId: 'me', authorUsername: 'me', content: '', timestamp: '', reactions: [], status: 'sending', ...over });
  it.each([
    [{ status: 'sent' as const }, null],
    [{ localUploadStage: 'preparing' as const }, { stageKey: 'chat.preparingFile', bytes: null, percent: null }],
    [{ localUploadStage: 'uploading' as const, localUploadLoaded: 512 * 1024, localUploadTotal: 2 * 1024 * 1024, localUploadProgress: 25 }, { stageKey: 'chat.uploadingFile', bytes: '512.0 KB / 2.0 MB', percent: 25 }],
    [{ localUploadStage: 'processing' as const, localUploadLoaded: 0, localUploadTotal: 100 }, { stageKey: 'chat.processingFile', bytes: '0 B / 100 B', percent: 0 }],
  ])('%j → %j', (over, status) => expect(uploadStatus(sending(over))).toEqual(status));
});
