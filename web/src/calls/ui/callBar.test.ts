import { describe, expect, it } from 'vitest';
import { callBarShown } from './callBar';

describe('the call bar marker', () => {
  it.each([
    ['outside a call', { joined: false, joining: false, channelId: null }, false, false],
    ['joined a server channel', { joined: true, joining: false, channelId: 'lounge' }, false, true],
    ['joined, with the voice room open', { joined: true, joining: false, channelId: 'lounge' }, true, false],
    ['joining a server channel', { joined: false, joining: true, channelId: 'lounge' }, false, false],
    ['joining a direct call', { joined: false, joining: true, channelId: 'dm:a:b' }, false, true],
    ['in a direct call', { joined: true, joining: false, channelId: 'dm:a:b' }, false, true],
  ])('%s: %s', (_, engine, roomOpen, shown) => expect(callBarShown(engine, roomOpen)).toBe(shown));
});
