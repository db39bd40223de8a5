import { afterEach, describe, expect, it, vi } from 'vitest';
import { copyTextToClipboard } from './clipboard';

afterEach(() => vi.restoreAllMocks());

describe('copying text', () => {
  it('uses the asynchronous clipboard when it takes the text', async () => {
    const written: string[] = [];
    const command = vi.fn(() => true);
    document.execCommand = command;
    await expect(copyTextToClipboard('hi', { writeText: async (t) => void written.push(t), document })).resolves.toBe(true);
    expect(written).toEqual(['hi']);
    expect(command).not.toHaveBeenCalled();
  });

  it.each([
    ['refused', async () => { throw new DOMException('Write permission denied.', 'NotAllowedError'); }],
    ['missing', undefined],
  ])('falls back to the copy command on a selected text area when the clipboard is %s', async (_name, writeText) => {
    let selected = '';
    document.execCommand = vi.fn(() => {
      const area = document.activeElement as HTMLTextAreaElement;
      selected = area.value.slice(area.selectionStart, area.selectionEnd);
      return true;
    });
    await expect(copyTextToClipboard('line one\nline two', { writeText, document })).resolves.toBe(true);
    expect(selected).toBe('line one\nline two');
    expect(document.querySelector('textarea')).toBeNull();
  });

  it('reports a failure when the copy command is refused too', async () => {
    document.execCommand = vi.fn(() => false);
    await expect(copyTextToClipboard('x', { writeText: () => Promise.reject(new Error('no')), document })).resolves.toBe(false);
  });
});
