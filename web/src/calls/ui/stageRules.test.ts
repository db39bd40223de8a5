import { describe, expect, it } from 'vitest';
import { buildTiles, dropTile, focusTarget, newScreens, orderTiles, physicalWidth, spotlightKey, stageLayout, subscriptionFor, widthBucket, type SubscriptionInput } from './stageRules';

const stream = {} as MediaStream;
const t = (key: string, v?: Record<string, unknown>) => `${key}:${String(v?.name ?? '')}`;

describe('tiles and order', () => {
  const tiles = buildTiles({
    currentUserId: 'me', currentUserName: 'Mia', t,
    localScreenStream: stream, localCameraStream: stream,
    remoteScreenStreams: new Map([['u2', stream], ['me', stream]]),
    remoteCameraStreams: new Map([['u3', stream], ['u2', stream], ['ghost', stream]]),
    nameOf: (id) => ({ u2: 'Zed', u3: 'Ann' } as Record<string, string>)[id] ?? null,
  });

  it('makes one tile per shared screen and camera, never a remote tile for oneself', () => {
    expect(tiles.map((x) => [x.key, x.name, x.label])).toEqual([
      ['screen-local', 'voiceArea.youSelf:Mia', 'voiceArea.youScreen:Mia'],
      ['screen-u2', 'Zed', 'voiceArea.userScreen:Zed'],
      ['camera-local', 'voiceArea.youSelf:Mia', 'voiceArea.youCamera:Mia'],
      ['camera-u3', 'Ann', 'voiceArea.userCamera:Ann'],
      ['camera-u2', 'Zed', 'voiceArea.userCamera:Zed'],
      ['camera-ghost', '???', 'voiceArea.userCamera:???'],
    ]);
  });

  it.each([
    [[], ['screen-local', 'screen-u2', 'camera-local', 'camera-ghost', 'camera-u3', 'camera-u2']],
    [['camera-u2', 'gone', 'screen-u2'], ['camera-u2', 'screen-u2', 'screen-local', 'camera-local', 'camera-ghost', 'camera-u3']],
  ])('dragged order %j comes first, the rest by rank then name', (userOrder, expected) => {
    expect(orderTiles(tiles, userOrder, 'en').map((x) => x.key)).toEqual(expected);
  });

  it.each([
    [['a', 'b', 'c', 'd'], 'a', 'c', ['b', 'c', 'a', 'd']],
    [['a', 'b', 'c', 'd'], 'd', 'b', ['a', 'd', 'b', 'c']],
    [['a', 'b'], 'a', 'zz', ['a', 'b']],
  ])('dropping in %j: %s on %s', (order, source, target, expected) => {
    expect(dropTile(order, source, target)).toEqual(expected);
  });
});

describe('spotlight and layout', () => {
  const visible = [{ key: 'camera-a', kind: 'camera' as const }, { key: 'screen-b', kind: 'screen' as const }];
  it.each([
    ['theater, nothing chosen: first screen', { chosen: null, theater: true, gallery: false }, 'screen-b'],
    ['theater, chosen visible', { chosen: 'camera-a', theater: true, gallery: false }, 'camera-a'],
    ['theater, chosen hidden falls back', { chosen: 'camera-x', theater: true, gallery: false }, 'screen-b'],
    ['theater gallery', { chosen: 'camera-a', theater: true, gallery: true }, null],
    ['outside theater: only a chosen tile', { chosen: null, theater: false, gallery: false }, null],
    ['outside theater, chosen', { chosen: 'camera-a', theater: false, gallery: false }, 'camera-a'],
  ])('%s', (_, input, expected) => {
    expect(spotlightKey({ visible, ...input })).toBe(expected);
  });

  it('theater without screens spotlights the first tile', () => {
    expect(spotlightKey({ visible: [{ key: 'camera-z', kind: 'camera' }], chosen: null, theater: true, gallery: false })).toBe('camera-z');
  });

  it('a focus request prefers the user\'s screen over their camera', () => {
    const all = [{ key: 'camera-u', kind: 'camera' as const, userId: 'u' }, { key: 'screen-u', kind: 'screen' as const, userId: 'u' }];
    expect(focusTarget(all, 'u')).toBe('screen-u');
    expect(focusTarget(all.slice(0, 1), 'u')).toBe('camera-u');
    expect(focusTarget(all, 'v')).toBeNull();
  });

  it('only screens not seen before become new', () => {
    expect(newScreens([...visible, { key: 'screen-c', kind: 'screen' }], new Set(['screen-b']))).toEqual(['screen-c']);
  });

  it.each([
    [['a', 'b', 'c'], 'b', { kind: 'spotlight', spotlight: 'b', filmstrip: ['a', 'c'] }],
    [['a', 'b', 'c', 'd', 'e', 'f', 'g'], null, { kind: 'grid', tiles: ['a', 'b', 'c', 'd', 'e', 'f', 'g'], size: 6, allHidden: false }],
    [[], null, { kind: 'grid', tiles: [], size: 0, allHidden: true }],
    [['a'], 'hidden', { kind: 'grid', tiles: ['a'], size: 1, allHidden: false }],
  ])('layout of %j with spotlight %s', (keys, spot, expected) => {
    expect(stageLayout(keys, spot)).toEqual(expected);
  });
});

describe('subscription level', () => {
  const base: SubscriptionInput = { kind: 'screen', pageHidden: false, tileHidden: false, inViewport: true, place: 'grid', quality: 'auto', width: null, constrainedViewport: false };
  it.each<[string, Partial<SubscriptionInput>, string, string]>([
    ['hidden page', { pageHidden: true, quality: '720' }, 'off', 'adaptive'],
    ['hidden tile', { tileHidden: true, quality: '720' }, 'off', 'adaptive'],
    ['screen out of view', { inViewport: false }, 'low', 'adaptive'],
    ['camera out of view', { kind: 'camera', inViewport: false }, 'off', 'adaptive'],
    ['screen out of view in the spotlight stays wanted', { inViewport: false, place: 'spotlight' }, 'high', 'adaptive'],
    ['unknown width, filmstrip', { place: 'filmstrip' }, 'low', 'adaptive'],
    ['unknown width, grid', {}, 'medium', 'adaptive'],
    ['unknown width, spotlight', { place: 'spotlight' }, 'high', 'adaptive'],
    ['unknown width, spotlight, constrained', { place: 'spotlight', constrainedViewport: true }, 'medium', 'adaptive'],
    ['camera in the spotlight on a constrained viewport', { kind: 'camera', place: 'spotlight', constrainedViewport: true }, 'high', 'adaptive'],
    ['known width decides over place', { place: 'filmstrip', width: 1400 }, 'high', 'adaptive'],
    ['600 css px at ratio 2', { width: physicalWidth(600, 2) }, 'medium', 'adaptive'],
    ['700 css px at ratio 2', { width: physicalWidth(700, 2) }, 'high', 'adaptive'],
    ['chosen quality is fixed even in the filmstrip', { place: 'filmstrip', quality: '720' }, '720', 'fixed'],
    ['cameras ignore a chosen quality', { kind: 'camera', quality: '720', place: 'filmstrip' }, 'low', 'adaptive'],
  ])('%s', (_, change, level, mode) => {
    expect(subscriptionFor({ ...base, ...change })).toEqual({ level, mode });
  });

  it.each([[854, 'low'], [855, 'medium'], [1280, 'medium'], [1281, 'high']])('%i physical px is %s', (width, bucket) => {
    expect(widthBucket(width)).toBe(bucket);
  });
});

import { zoomByPinch, zoomByWheel } from './zoom';

describe('screen zoom', () => {
  it.each([[1, -100, 1.2], [1, 100, 1], [3.9, -1, 4], [4, -1, 4], [1.2, 3, 1], [2, 0, 2]])('wheel from %d by %d gives %d', (zoom, delta, out) => {
    expect(zoomByWheel(zoom, delta)).toBe(out);
  });
  it.each([[1, 100, 250, 2.5], [2, 100, 50, 1], [2, 100, 300, 4], [1.5, 0, 10, 1.5]])('pinch from %d (%d px → %d px) gives %d', (zoom, from, to, out) => {
    expect(zoomByPinch(zoom, from, to)).toBe(out);
  });
});
