import { describe, expect, it } from 'vitest';
import { normaliseServer } from '../../core/records/server';
import { EMPTY_NAV, type NavState } from '../shell/state';
import { columnOf, placeOf } from './place';

const club = normaliseServer({ id: 's1', name: 'Club', channels: [{ id: 'c1', name: 'general', type: 'text' }] });
const preview = normaliseServer({ id: 'p1', name: 'Open', channels: [{ id: 'c9', name: 'hello', type: 'text' }] }, { preview: true });
const at = (change: Partial<NavState>) => ({ ...EMPTY_NAV, ...change });

describe('the place every region shows', () => {
  it.each([
    ['nothing selected is home', at({}), 'home', 'home'],
    ['the friends view is home even with a server still selected', at({ showFriends: true, selectedServerId: 's1', showChannelSidebar: true }), 'home', 'home'],
    ['an open conversation wins over a selected server', at({ activeDmUserId: 'u2', selectedServerId: 's1', showChannelSidebar: true }), 'dm', 'home'],
    ['a server with its channel list open', at({ selectedServerId: 's1', selectedChannelId: 'c1', showChannelSidebar: true }), 'server', 'channels'],
    // Pressing the selected server again closes the list: the column empties, it never shows home.
    ['a server with its channel list closed', at({ selectedServerId: 's1', selectedChannelId: 'c1', showChannelSidebar: false }), 'server', 'closed'],
    ['a server that is no longer loaded is home, in every region', at({ selectedServerId: 'gone', showChannelSidebar: true }), 'home', 'home'],
    ['a previewed server', at({ selectedServerId: 'p1', previewServer: preview, selectedChannelId: 'c9', showChannelSidebar: true }), 'server', 'channels'],
  ] as const)('%s', (_name, nav, kind, column) => {
    const place = placeOf(nav, [club]);
    expect(place.kind).toBe(kind);
    expect(columnOf(place)).toBe(column);
  });

  it('names the selected channel only when the server has it', () => {
    const place = placeOf(at({ selectedServerId: 's1', selectedChannelId: 'c1', showChannelSidebar: true }), [club]);
    expect(place.kind === 'server' ? place.channel?.name : null).toBe('general');
    const stale = placeOf(at({ selectedServerId: 's1', selectedChannelId: 'c404', showChannelSidebar: true }), [club]);
    expect(stale.kind === 'server' ? stale.channel : 'not a server').toBeNull();
  });
});
