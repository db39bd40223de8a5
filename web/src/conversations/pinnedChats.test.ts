import { afterEach, describe, expect, it } from 'vitest';
import { orderByPins, parsePinned, PINNED_CHATS_KEY, readPinned, toggleMobilePin } from './pinnedChats';

describe('pinned chats', () => {
  afterEach(() => localStorage.clear());

  it.each<[string, string | null, string[]]>([
    ['nothing stored', null, []],
    ['an array of texts', '["user-b","user-a"]', ['user-b', 'user-a']],
    ['an object', '{"user-a":true}', []],
    ['an array with a number', '["user-a",7]', []],
    ['a bare text', '"user-a"', []],
    ['not JSON at all', '[user-a', []],
    ['null', 'null', []],
  ])('%s reads as %j', (_case, raw, pins) => {
    expect(parsePinned(raw)).toEqual(pins);
  });

  it('a toggle puts a new key first and takes a present one out, kept in storage', () => {
    localStorage.setItem(PINNED_CHATS_KEY, '{broken');
    expect(toggleMobilePin('user-a')).toEqual(['user-a']);
    expect(toggleMobilePin('user-b')).toEqual(['user-b', 'user-a']);
    expect(toggleMobilePin('user-a')).toEqual(['user-b']);
    expect(readPinned()).toEqual(['user-b']);
  });

  it('pinned rows lead in pinned order without search; a search keeps the given order', () => {
    const rows = ['new', 'older', 'oldest', 'ancient'];
    expect(orderByPins(rows, (r) => r, ['ancient', 'older', 'gone'], false)).toEqual(['ancient', 'older', 'new', 'oldest']);
    expect(orderByPins(rows, (r) => r, ['ancient'], true)).toEqual(rows);
  });
});
