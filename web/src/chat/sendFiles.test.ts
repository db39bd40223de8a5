import { describe, expect, it } from 'vitest';
import type { Attachment, Message } from '../core/records/message';
import type { User } from '../core/records/user';
import type { ChannelCalls, PostArgs } from './channelCalls';
import { createChannelMessages, uploadProgress, type MessageMapState } from './channelMessages';
import type { FileSender } from './sendFiles';
import { parseAttachmentEnvelope } from './content/envelope';

const me = { id: 'me', username: 'ann' } as User;
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const file = (name: string, size: number, type = 'text/plain') => new File([new Uint8Array(size)], name, { type });

function setup(failUploads = 0) {
  let state: MessageMapState = { channelMessages: {}, channelUnreads: {} };
  // What the sending entry showed after each change: its stage and bytes, as a row would draw them.
  const shown: string[] = [];
  const store = {
    get: () => state,
    update: (change: (s: MessageMapState) => MessageMapState) => {
      state = change(state);
      const entry = state.channelMessages.c1?.[0];
      const line = entry?.status === 'sending' ? `${entry.localUploadStage} ${entry.localUploadLoaded}/${entry.localUploadTotal}` : `${entry?.status}`;
      if (shown[shown.length - 1] !== line) shown.push(line);
    },
  };
  const posts: PostArgs[] = [];
  let failPost = false;
  const calls: ChannelCalls = {
    page: () => new Promise(() => undefined),
    post: async (args) => {
      posts.push(args);
      if (failPost) throw new Error('refused');
      return { id: `s-${posts.length}`, channelId: args.channelId, authorId: 'me', authorUsername: 'ann', content: args.content, timestamp: new Date().toISOString(), reactions: [], clientMessageId: args.clientMessageId } as Message;
    },
    markRead: async () => undefined,
  };
  const uploads: Array<{ name: string; release: () => void }> = [];
  let running = 0;
  let peak = 0;
  let failures = failUploads;
  const files: FileSender = {
    prepare: async (f) => f,
    upload: (_channel, f, options) => new Promise<Attachment>((resolve, reject) => {
      running += 1;
      peak = Math.max(peak, running);
      options.onProgress?.(50, f.size / 2, f.size);
      uploads.push({
        name: f.name,
        release: () => {
          running -= 1;
          if (failures > 0) {
            failures -= 1;
            reject(new Error('upload failed'));
          } else resolve({ url: `/uploads/attachments/${f.name}`, name: f.name, type: f.type, size: f.size, meta: {} });
        },
      });
    }),
  };
  const toasts: string[] = [];
  let n = 0;
  const controller = createChannelMessages({
    store, calls, files, socket: () => null, currentUser: () => me, selectedChannelId: () => 'c1',
    showToast: (text) => toasts.push(text), t: (key) => key, newId: () => `tmp-${++n}`,
  });
  const releaseAll = async () => {
    for (let i = 0; i < 10; i++) {
      const waiting = uploads.splice(0);
      if (waiting.length === 0) await flush();
      for (const u of waiting) u.release();
      await flush();
    }
  };
  return { controller, posts, uploads, toasts, shown, list: () => state.channelMessages.c1 ?? [], peak: () => peak, releaseAll, setFailPost: (v: boolean) => (failPost = v) };
}

describe('sending files', () => {
  it('three files go up two at a time and post one message whose content is the envelope', async () => {
    const s = setup();
    const percents: number[] = [];
    s.controller.handleSendMessage('look', null, 'c1', { files: [file('a.txt', 10), file('b.txt', 20), file('c.txt', 30)], onProgress: (p) => percents.push(p) });
    await flush();
    expect(s.uploads.map((u) => u.name)).toEqual(['a.txt', 'b.txt']);
    await s.releaseAll();
    expect(s.peak()).toBe(2);
    expect(s.posts).toHaveLength(1);
    const post = s.posts[0]!;
    expect(post.clientMessageId).toBe('tmp-1');
    expect(post.attachment).toMatchObject({ url: '/uploads/attachments/a.txt', name: 'a.txt', size: 10 });
    const envelope = parseAttachmentEnvelope(post.content);
    expect(envelope?.text).toBe('look');
    expect(envelope?.attachments.map((a) => a.name)).toEqual(['a.txt', 'b.txt', 'c.txt']);
    expect(Math.max(...percents)).toBe(99);
    expect(s.list()).toMatchObject([{ id: 's-1', status: 'sent' }]);
  });

  it('the entry carries the first file from the start and shows preparing, the bytes on their way, then processing', async () => {
    const s = setup();
    s.controller.handleSendMessage('two', null, 'c1', { files: [file('a.png', 10, 'image/png'), file('b.txt', 30)] });
    expect(s.list()[0]).toMatchObject({ attachmentName: 'a.png', attachmentType: 'image/png', attachmentSize: 10, localUploadStage: 'preparing', localUploadTotal: 40 });
    await s.releaseAll();
    // Both halfway (5 + 15 of 40 bytes), the first in (10 + 15), then all in: 99 % is processing until the post answers.
    expect(s.shown).toEqual(['preparing 0/40', 'uploading 5/40', 'uploading 20/40', 'uploading 25/40', 'processing 40/40', 'sent']);
  });

  it.each([
    [0, 0, 100, { localUploadStage: 'preparing', localUploadProgress: 0, localUploadLoaded: 0 }],
    [-5, 0, 100, { localUploadStage: 'preparing', localUploadProgress: 0 }],
    [1, 1, 100, { localUploadStage: 'uploading', localUploadProgress: 1 }],
    [98, 98, 100, { localUploadStage: 'uploading' }],
    [99, 99, 100, { localUploadStage: 'processing' }],
    [140, 150, 100, { localUploadStage: 'processing', localUploadProgress: 100, localUploadLoaded: 100 }],
  ])('%s %% with %s of %s bytes', (percent, loaded, total, expected) => {
    expect(uploadProgress(percent, loaded, total)).toMatchObject({ ...expected, localUploadTotal: total });
  });

  it('one file posts the text as typed with the attachment fields', async () => {
    const s = setup();
    s.controller.handleSendMessage('one', null, 'c1', { files: file('a.txt', 5) });
    await s.releaseAll();
    expect(s.posts[0]).toMatchObject({ content: 'one', attachment: { url: '/uploads/attachments/a.txt' } });
  });

  it('a failed upload marks the message failed and keeps its files; the retry uploads them one at a time under the same id', async () => {
    const s = setup(1);
    s.controller.handleSendMessage('', null, 'c1', { files: [file('a.txt', 1), file('b.txt', 2)] });
    await s.releaseAll();
    expect(s.posts).toHaveLength(0);
    expect(s.toasts).toEqual(['appLayout.sendFail']);
    expect(s.list()).toMatchObject([{ id: 'tmp-1', status: 'failed' }]);
    expect(s.list()[0]!.localAttachmentFiles?.map((f) => f.name)).toEqual(['a.txt', 'b.txt']);

    s.controller.handleRetryMessage('tmp-1', 'c1');
    await flush();
    expect(s.uploads.map((u) => u.name)).toEqual(['a.txt']);
    await s.releaseAll();
    expect(s.posts.map((p) => p.clientMessageId)).toEqual(['tmp-1']);
    expect(s.list()).toMatchObject([{ status: 'sent' }]);
  });
});
