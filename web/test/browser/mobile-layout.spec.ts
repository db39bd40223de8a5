// The phone layout in a phone-sized page with a touch screen: the composer's Enter key breaks the
// line and only the send button sends; the chats list with its search and pinned chats; the stack
// of screens (home, a server, its channels, a conversation, the voice room, the profile) walked by
// back buttons, the browser's back, the tabs and a swipe from the screen's left edge.

import type { CDPSession, Page } from '@playwright/test';
import { serviceOrigin, shared, uniqueEmail } from './support/fake';
import { PASSWORD } from './support/space';
import { expect, test } from './support/twoMembers';

const PHONE = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true };

async function nicknameOf(page: Page): Promise<string> {
  return ((await (await page.context().request.get(`${serviceOrigin}/api/me`)).json()) as { nickname: string }).nickname;
}

test('on a phone Enter starts a new line and the send button sends', async ({ twoMembers }) => {
  const m = await twoMembers('phone-composer', { ann: PHONE });
  await shared.seedDm(m.annId, m.bobId, [{ authorId: m.bobId, content: 'hello from bob', timestamp: new Date(Date.now() - 60_000).toISOString() }]);
  const bob = await m.bobContext.newPage();
  const nickname = await nicknameOf(bob);
  await bob.close();
  await m.annContext.addInitScript(() => localStorage.setItem('quorvale:cookie-consent', '1'));
  const ann = await m.annContext.newPage();
  await ann.goto(`${serviceOrigin}/@${nickname.toLowerCase()}`);
  const dm = ann.locator('[data-region="dm"]');
  await expect(dm).toHaveAttribute('data-user', m.bobId);
  const input = dm.getByTestId('composer-input');
  await input.tap();
  await input.pressSequentially('first line');
  await input.press('Enter');
  await input.pressSequentially('second line');
  await expect(input).toHaveValue('first line\nsecond line');
  await expect(dm.locator('[data-message-id]', { hasText: 'second line' })).toHaveCount(0);
  await dm.getByTestId('composer-send').tap();
  await expect(dm.locator('[data-message-id]', { hasText: 'second line' })).toBeVisible();
  await expect(input).toHaveValue('');
});

type Point = { x: number; y: number };

async function touch(cdp: CDPSession, type: 'touchStart' | 'touchMove' | 'touchEnd' | 'touchCancel', at?: Point): Promise<void> {
  await cdp.send('Input.dispatchTouchEvent', { type, touchPoints: at ? [{ x: at.x, y: at.y }] : [] });
}

/** A finger put down `x` px from the left edge and drawn 70 px right and 5 px down, then lifted or cancelled. */
async function edgeSwipe(cdp: CDPSession, x: number, y: number, end: 'touchEnd' | 'touchCancel' = 'touchEnd'): Promise<void> {
  await touch(cdp, 'touchStart', { x, y });
  for (let i = 1; i <= 10; i++) await touch(cdp, 'touchMove', { x: x + 7 * i, y: y + i / 2 });
  await touch(cdp, end);
}

/**
 * A height where a touch at the given distance from the edge lands on no control (the rail's buttons
 * and the avatars take their own touches); the browser moves a touch onto a control close by, so
 * the point keeps clear of them by a finger's width.
 */
async function plainRowAt(page: Page, ...xs: number[]): Promise<number> {
  return page.evaluate((list) => {
    for (let y = 40; y < window.innerHeight - 40; y += 4) {
      const clear = list.every((at) => [-32, -16, 0, 16, 32].every((dy) => {
        const element = document.elementFromPoint(at, y + dy);
        return element !== null && !element.closest('button, a, input, textarea, [role="button"]');
      }));
      if (clear) return y;
    }
    throw new Error('no plain point at the edge');
  }, xs);
}

test('phone screens: pinned chats lead the list, a search ignores them, and the edge swipe goes back', async ({ twoMembers }, info) => {
  const m = await twoMembers('phone-screens', { ann: PHONE });
  const carolEmail = uniqueEmail('phone-screens-carol');
  const seeded = await shared.seed({ users: [{ email: carolEmail, password: PASSWORD, nickname: `carol_${Date.now().toString(36)}` }] });
  const carolId = seeded.users[carolEmail]!;
  const now = Date.now();
  await shared.seedDm(m.annId, m.bobId, [{ authorId: m.bobId, content: 'an old word from bob', timestamp: new Date(now - 600_000).toISOString() }]);
  await shared.seedDm(m.annId, carolId, [{ authorId: carolId, content: 'a new word from carol', timestamp: new Date(now - 60_000).toISOString() }]);
  await m.annContext.addInitScript(() => localStorage.setItem('quorvale:cookie-consent', '1'));
  const ann = await m.annContext.newPage();
  const root = ann.locator('[data-mobile-screen]');
  const rows = ann.locator('[data-region="conversation-list"] [data-conversation]');
  const order = () => rows.evaluateAll((list) => list.map((row) => `${row.getAttribute('data-conversation')}${row.hasAttribute('data-pinned') ? ' pinned' : ''}`));

  // Stored pins that are not an array of texts are ignored: the newer chat leads.
  for (const stored of ['{"user-x":true}', '[1,2]', 'not json']) {
    await ann.goto(serviceOrigin);
    await ann.evaluate((value) => localStorage.setItem('qv.mobilePinnedChats', value), stored);
    await ann.reload();
    await expect(root).toHaveAttribute('data-mobile-screen', 'home');
    await expect.poll(order).toEqual([carolId, m.bobId]);
  }

  // Bob pinned stands above Carol's newer chat.
  await ann.evaluate((bob) => localStorage.setItem('qv.mobilePinnedChats', JSON.stringify([`user-${bob}`])), m.bobId);
  await ann.reload();
  await expect.poll(order).toEqual([`${m.bobId} pinned`, carolId]);
  const search = ann.getByRole('searchbox', { name: 'Search chats, people and servers' });
  // The phone page keeps selections from forming, so the field is cleared key by key, as a thumb would.
  const retype = async (text: string) => {
    const length = (await search.inputValue()).length;
    for (let i = 0; i < length; i++) await search.press('Backspace');
    if (text) await search.pressSequentially(text);
  };
  // While text is typed, sections of chats, messages, channels and servers replace the list.
  const results = ann.locator('[data-region="mobile-search"]');
  const found = (section: string) => results.locator(`[data-section="${section}"] [data-id]`).evaluateAll((list) => list.map((row) => row.getAttribute('data-id')));
  await search.tap();
  await retype('carol');
  await expect.poll(() => found('chats')).toEqual([`dm:${carolId}`]);
  await expect(ann.locator('[data-region="server-strip"]')).toHaveCount(0);
  await retype('random');
  await expect.poll(() => found('channels')).toEqual([`channel:${m.channels.random}`]);
  await retype('zzz-nothing');
  await expect(results.locator('[data-region="mobile-search-empty"]')).toContainText('Nothing found');
  await retype('');
  await expect.poll(order).toEqual([`${m.bobId} pinned`, carolId]);
  await retype('carol');
  // A found chat opens its conversation and the search is gone.
  await results.locator(`[data-id="dm:${carolId}"]`).tap();
  await expect(root).toHaveAttribute('data-mobile-screen', 'dmChat');
  await ann.locator('[data-region="dm"]').getByRole('button', { name: 'Back' }).tap();
  await expect(search).toHaveValue('');

  // The conversation screen; its back button and the swipe from the left edge both lead home.
  const openCarol = async () => {
    await ann.locator(`[data-region="conversation-list"] [data-conversation="${carolId}"]`).tap();
    await expect(root).toHaveAttribute('data-mobile-screen', 'dmChat');
    await expect(ann.locator('[data-region="timeline"]')).toHaveAttribute('data-opened', /.+/);
  };
  await openCarol();
  await ann.locator('[data-region="dm"]').getByRole('button', { name: 'Back' }).tap();
  await expect(root).toHaveAttribute('data-mobile-screen', 'home');

  await openCarol();
  const cdp = await ann.context().newCDPSession(ann);
  // 43 px from the edge is outside the back gesture's strip; 20 px at the same height is inside.
  const y = await plainRowAt(ann, 20, 43);
  await edgeSwipe(cdp, 43, y);
  // A cancelled touch never goes back, however far it went.
  await edgeSwipe(cdp, 20, y, 'touchCancel');
  await expect(root).not.toHaveAttribute('data-edge-back-active', 'true');
  await expect(root).toHaveAttribute('data-mobile-screen', 'dmChat');
  await edgeSwipe(cdp, 20, y);
  await expect(root).toHaveAttribute('data-mobile-screen', 'home');

  // The browser's own back walks the screens too.
  await openCarol();
  await ann.goBack();
  await expect(root).toHaveAttribute('data-mobile-screen', 'home');

  // The servers strip opens a server's own screen; a channel opens over it and goes back to it by
  // the edge swipe, by the browser's back and by its own back button.
  const channelList = ann.locator('[data-region="mobile-channels"]');
  const openServer = async () => {
    await ann.locator(`[data-region="server-strip"] [data-server="${m.space.serverId}"]`).tap();
    await expect(root).toHaveAttribute('data-mobile-screen', 'serverChannels');
    await expect(channelList).toBeVisible();
  };
  const openGeneral = async () => {
    await channelList.locator(`button[data-channel="${m.channels.general}"]`).tap();
    await expect(root).toHaveAttribute('data-mobile-screen', 'channelChat');
    await expect(ann.locator('[data-region="chat"]')).toHaveAttribute('data-channel', m.channels.general!);
  };
  await openServer();
  await ann.screenshot({ path: info.outputPath('phone-server.png') });
  await openGeneral();
  await ann.screenshot({ path: info.outputPath('phone-channel.png') });
  // The timeline's rows take their own swipes (to reply) outside the strip, so the swipe starts in it.
  await edgeSwipe(cdp, 20, await plainRowAt(ann, 20, 43));
  await expect(root).toHaveAttribute('data-mobile-screen', 'serverChannels');
  await openGeneral();
  await ann.goBack();
  await expect(root).toHaveAttribute('data-mobile-screen', 'serverChannels');
  await openGeneral();
  await ann.locator('[data-region="channel-header"]').getByRole('button', { name: 'Back' }).tap();
  await expect(root).toHaveAttribute('data-mobile-screen', 'serverChannels');
  // From the server screen the edge swipe goes home, and home is where the stack ends.
  await edgeSwipe(cdp, 20, await plainRowAt(ann, 20, 43));
  await expect(root).toHaveAttribute('data-mobile-screen', 'home');
  await expect(ann).toHaveURL(`${serviceOrigin}/`);

  // A link to a channel opened afresh stands on a stack of home and the server: back walks it.
  await ann.goto(`${serviceOrigin}/s/${m.space.handle}/c/${m.channels.random}`);
  await expect(root).toHaveAttribute('data-mobile-screen', 'channelChat');
  await ann.goBack();
  await expect(root).toHaveAttribute('data-mobile-screen', 'serverChannels');
  await ann.goBack();
  await expect(root).toHaveAttribute('data-mobile-screen', 'home');

  // The tabs: servers opens the selected (else the first) server, profile the member's own screen.
  await ann.locator('[data-tab="servers"]').tap();
  await expect(root).toHaveAttribute('data-mobile-screen', 'serverChannels');
  await ann.locator('[data-tab="profile"]').tap();
  await expect(root).toHaveAttribute('data-mobile-screen', 'profile');
  await expect(ann.locator('[data-region="profile-card"]')).toContainText('@');
  await ann.locator('[data-action="logout"]').tap();
  await expect(ann.getByRole('alertdialog', { name: 'Log out?' })).toBeVisible();
  await ann.getByRole('alertdialog').getByRole('button', { name: 'Cancel' }).tap();
  await expect(ann.getByRole('alertdialog')).toHaveCount(0);
  await ann.locator('[data-tab="dms"]').tap();
  await expect(root).toHaveAttribute('data-mobile-screen', 'home');

  // The voice room: its faces, its controls (off until joined) and the join button.
  await openServer();
  await channelList.locator(`button[data-channel="${m.channels.Lounge}"]`).tap();
  await expect(root).toHaveAttribute('data-mobile-screen', 'voice');
  const room = ann.locator('[data-screen="voice"]');
  await expect(room.locator('[data-action="join-voice"]')).toBeVisible();
  await expect(room.getByRole('button', { name: 'Mute microphone' })).toBeDisabled();
  const recording = room.getByRole('group', { name: 'Record the call' });
  await expect(recording).toHaveAttribute('data-recording-status', 'idle');
  await expect(recording.getByRole('button', { name: 'Join the channel to record' })).toBeDisabled();
  await expect(recording.getByRole('button', { name: 'Stop recording' })).toBeDisabled();
  await room.getByRole('button', { name: 'Back' }).tap();
  await expect(root).toHaveAttribute('data-mobile-screen', 'serverChannels');
});

for (const language of ['en', 'ru'] as const) test(`every phone screen, photographed: ${language}`, async ({ twoMembers }, info) => {
  const m = await twoMembers(`phone-shots-${language}`, { ann: PHONE });
  await shared.seedDm(m.annId, m.bobId, [{ authorId: m.bobId, content: 'a word from bob', timestamp: new Date(Date.now() - 60_000).toISOString() }]);
  const ann = await m.annContext.newPage();
  const root = ann.locator('[data-mobile-screen]');
  const search = ann.locator('[data-region="mobile-view"] [data-region="chat-search"]');
  const channelList = ann.locator('[data-region="mobile-channels"]');
  {
    const back = language === 'en' ? 'Back' : 'Назад';
    await ann.addInitScript((lang) => {
      localStorage.setItem('quorvale:lang', lang);
      localStorage.setItem('quorvale:cookie-consent', '1');
    }, language);
    await ann.goto(`${serviceOrigin}/?mobile-screen=servers`);
    await expect(root).toHaveAttribute('data-mobile-screen', 'servers');
    await ann.screenshot({ path: info.outputPath(`phone-servers-${language}.png`) });
    await ann.locator('[data-tab="dms"]').tap();
    await expect(ann.locator(`[data-conversation="${m.bobId}"]`)).toBeVisible();
    await ann.screenshot({ path: info.outputPath(`phone-home-${language}.png`) });
    await search.tap();
    await search.pressSequentially('random');
    await expect(ann.locator(`[data-region="mobile-search"] [data-id="channel:${m.channels.random}"]`)).toBeVisible();
    await ann.screenshot({ path: info.outputPath(`phone-search-${language}.png`) });
    for (let i = 0; i < 'random'.length; i++) await search.press('Backspace');
    await ann.locator(`[data-conversation="${m.bobId}"]`).tap();
    await expect(ann.locator('[data-region="timeline"]')).toHaveAttribute('data-opened', /.+/);
    await ann.screenshot({ path: info.outputPath(`phone-conversation-${language}.png`) });
    await ann.locator('[data-region="dm"]').getByRole('button', { name: back }).tap();
    await ann.locator(`[data-region="server-strip"] [data-server="${m.space.serverId}"]`).tap();
    await expect(channelList).toBeVisible();
    await ann.screenshot({ path: info.outputPath(`phone-server-${language}.png`) });
    await channelList.locator(`button[data-channel="${m.channels.general}"]`).tap();
    await expect(ann.locator('[data-region="chat"]')).toHaveAttribute('data-channel', m.channels.general!);
    await ann.screenshot({ path: info.outputPath(`phone-channel-${language}.png`) });
    await ann.locator('[data-region="channel-header"]').getByRole('button', { name: back }).tap();
    await channelList.locator(`button[data-channel="${m.channels.Lounge}"]`).tap();
    await expect(root).toHaveAttribute('data-mobile-screen', 'voice');
    await ann.screenshot({ path: info.outputPath(`phone-voice-${language}.png`) });
    await ann.locator('[data-screen="voice"]').getByRole('button', { name: back }).tap();
    await ann.locator('[data-tab="profile"]').tap();
    await expect(root).toHaveAttribute('data-mobile-screen', 'profile');
    await ann.screenshot({ path: info.outputPath(`phone-profile-${language}.png`) });
    await ann.locator('[data-action="add-menu"], [data-action="profile-servers"]').first().tap();
    await expect(ann.locator('[data-region="server-sheet"]')).toBeVisible();
    await ann.screenshot({ path: info.outputPath(`phone-sheet-${language}.png`) });
    await ann.keyboard.press('Escape');
    await expect(ann.locator('[data-region="server-sheet"]')).toHaveCount(0);
  }
});

test('the phone’s conversation and channel rows mute and unmute their notifications', async ({ twoMembers }) => {
  const m = await twoMembers('phone-mutes', { ann: PHONE });
  await shared.seedDm(m.annId, m.bobId, [{ authorId: m.bobId, content: 'mute me', timestamp: new Date(Date.now() - 60_000).toISOString() }]);
  await m.annContext.addInitScript(() => localStorage.setItem('quorvale:cookie-consent', '1'));
  const ann = await m.annContext.newPage();
  await ann.goto(serviceOrigin);
  const dmMute = ann.locator(`[data-region="conversation-list"] li:has([data-conversation="${m.bobId}"]) [data-action="toggle-dm-mute"]`);
  await expect(dmMute).toHaveAttribute('aria-pressed', 'false');
  await expect(dmMute).toHaveAccessibleName(/^Mute notifications: bob_/u);
  await dmMute.tap();
  await expect(dmMute).toHaveAttribute('aria-pressed', 'true');
  await expect(dmMute).toHaveAccessibleName(/^Enable notifications: bob_/u);
  // The mute is the service's: it is still there after a reload, and the row itself was not opened.
  await expect(ann.locator('[data-mobile-screen]')).toHaveAttribute('data-mobile-screen', 'home');
  await ann.reload();
  await expect(dmMute).toHaveAttribute('aria-pressed', 'true');

  await ann.locator(`[data-region="server-strip"] [data-server="${m.space.serverId}"]`).tap();
  const channelMute = ann.locator(`[data-region="mobile-channels"] li:has([data-channel="${m.channels.random}"]) [data-action="toggle-channel-mute"]`);
  await channelMute.tap();
  await expect(channelMute).toHaveAttribute('aria-pressed', 'true');
  await expect(channelMute).toHaveAccessibleName('Enable notifications: random');
  await ann.reload();
  await expect(channelMute).toHaveAttribute('aria-pressed', 'true');
});

test('a pending friend request shows on the phone’s home as a notice that opens the requests', async ({ twoMembers }) => {
  const m = await twoMembers('phone-requests', { ann: PHONE });
  expect((await m.bobContext.request.post(`${serviceOrigin}/api/friends/request`, { data: { userId: m.annId } })).ok()).toBe(true);
  await m.annContext.addInitScript(() => localStorage.setItem('quorvale:cookie-consent', '1'));
  const ann = await m.annContext.newPage();
  await ann.goto(serviceOrigin);
  const notice = ann.locator('[data-region="friend-requests-notice"]');
  await expect(notice).toContainText('Tap to accept or decline');
  await expect(notice.locator('[data-badge]')).toHaveText('1');
  const root = ann.locator('[data-mobile-screen]');
  await expect(root).toHaveAttribute('data-mobile-overlay', 'none');
  await notice.tap();
  await expect(ann.locator('[data-region="friend-modal"] [data-tab="requests"]')).toHaveAttribute('aria-selected', 'true');
  await expect(notice).toHaveCount(0);
  // The shell names what lies over the screen while it is open, and nothing once it is closed.
  await expect(root).toHaveAttribute('data-mobile-overlay', 'friendModal');
  await ann.keyboard.press('Escape');
  await expect(ann.locator('[data-region="friend-modal"]')).toHaveCount(0);
  await expect(root).toHaveAttribute('data-mobile-overlay', 'none');
});

test('a message the phone’s search found beyond the loaded page opens in its conversation, in place and marked', async ({ twoMembers }) => {
  const m = await twoMembers('phone-found', { ann: PHONE });
  const start = Date.now() - 3_600_000;
  // One page of newer words lies between the found message and the conversation's end.
  const words = [{ authorId: m.bobId, content: 'the zebra crossing at noon', timestamp: new Date(start).toISOString() },
    ...Array.from({ length: 110 }, (_, i) => ({ authorId: m.bobId, content: `later word ${i}`, timestamp: new Date(start + (i + 1) * 10_000).toISOString() }))];
  const { ids } = await shared.seedDm(m.annId, m.bobId, words);
  await m.annContext.addInitScript(() => localStorage.setItem('quorvale:cookie-consent', '1'));
  const ann = await m.annContext.newPage();
  await ann.goto(serviceOrigin);
  const search = ann.locator('[data-region="mobile-view"] [data-region="chat-search"]');
  await search.tap();
  await search.pressSequentially('zebra');
  const found = ann.locator(`[data-region="mobile-search"] [data-section="messages"] [data-id="message:dm:${m.bobId}:${ids[0]}"]`);
  await expect(found).toBeVisible();
  await found.tap();
  await expect(ann.locator('[data-mobile-screen]')).toHaveAttribute('data-mobile-screen', 'dmChat');
  const row = ann.locator(`#msg-${ids[0]}`);
  await expect(row).toHaveAttribute('data-highlighted', 'true');
  await expect(row).toBeInViewport();
  await expect(search).toHaveCount(0);
});

/** Scrolls the element that scrolls inside `within` and answers how far it can go. */
async function scrollInside(page: Page, within: string, top: number): Promise<number> {
  return page.evaluate(({ selector, to }) => {
    const box = document.querySelector(selector)!;
    const scroller = [box, ...box.querySelectorAll('*')].find((e) => e.scrollHeight > e.clientHeight + 1 && /auto|scroll/u.test(getComputedStyle(e).overflowY))!;
    scroller.scrollTop = to;
    return scroller.scrollHeight - scroller.clientHeight;
  }, { selector: within, to: top });
}

test('the phone’s home folds its servers and requests notice once the chats are scrolled past 40 px, and unfolds them at 10 px', async ({ twoMembers }) => {
  const m = await twoMembers('phone-fold', { ann: { ...PHONE, viewport: { width: 390, height: 640 } } });
  const emails = Array.from({ length: 12 }, (_, i) => uniqueEmail(`phone-fold-${i}`));
  const seeded = await shared.seed({ users: emails.map((email, i) => ({ email, password: PASSWORD, nickname: `fold_${i}_${Date.now().toString(36)}` })) });
  const now = Date.now();
  for (const [i, email] of emails.entries()) {
    await shared.seedDm(m.annId, seeded.users[email]!, [{ authorId: seeded.users[email]!, content: `word ${i}`, timestamp: new Date(now - (i + 1) * 60_000).toISOString() }]);
  }
  expect((await m.bobContext.request.post(`${serviceOrigin}/api/friends/request`, { data: { userId: m.annId } })).ok()).toBe(true);
  await m.annContext.addInitScript(() => localStorage.setItem('quorvale:cookie-consent', '1'));
  const ann = await m.annContext.newPage();
  await ann.goto(serviceOrigin);
  const home = ann.locator('[data-screen="home"]');
  const strip = ann.locator('[data-region="server-strip"]');
  const notice = ann.locator('[data-region="friend-requests-notice"]');
  await expect(ann.locator('[data-region="conversation-list"] [data-conversation]')).toHaveCount(12);
  await expect(strip).toBeVisible();
  await expect(notice).toBeVisible();
  const list = '[data-region="conversation-list"]';

  // Each step: where the list is scrolled to, and whether the header is folded after it.
  for (const [top, folded] of [[40, false], [41, true], [11, true], [10, false], [41, true], [0, false]] as const) {
    expect(await scrollInside(ann, list, top)).toBeGreaterThan(41);
    if (folded) {
      await expect(home).toHaveAttribute('data-collapsed', 'true');
      await expect(strip).toHaveCount(0);
      await expect(notice).toHaveCount(0);
    } else {
      await expect(strip).toBeVisible();
      await expect(notice).toBeVisible();
      await expect(home).not.toHaveAttribute('data-collapsed', 'true');
    }
  }
});

for (const language of ['en', 'ru'] as const) test(`the server screen’s top bar looks scrolled once the list passes 60 % of the hero: ${language}`, async ({ twoMembers }, info) => {
  const m = await twoMembers(`phone-topbar-${language}`, { ann: { ...PHONE, viewport: { width: 390, height: 420 } } });
  await m.annContext.addInitScript((lang) => {
    localStorage.setItem('quorvale:lang', lang);
    localStorage.setItem('quorvale:cookie-consent', '1');
  }, language);
  const ann = await m.annContext.newPage();
  await ann.goto(`${serviceOrigin}/s/${m.space.handle}`);
  await expect(ann.locator('[data-mobile-screen]')).toHaveAttribute('data-mobile-screen', 'serverChannels');
  const bar = ann.locator('[data-screen="server"] header');
  const hero = await ann.locator('[data-region="server-hero"]').evaluate((e) => (e as HTMLElement).offsetHeight);
  const edge = 0.6 * hero;
  const screen = '[data-screen="server"]';
  await expect(bar).not.toHaveAttribute('data-scrolled', 'true');
  expect(await scrollInside(ann, screen, Math.floor(edge) + 1)).toBeGreaterThan(edge + 1);
  await expect(bar).toHaveAttribute('data-scrolled', 'true');
  await ann.screenshot({ path: info.outputPath(`phone-server-scrolled-${language}.png`) });
  await scrollInside(ann, screen, Math.floor(edge));
  await expect(bar).not.toHaveAttribute('data-scrolled', 'true');
});

test('the phone’s profile: a new nickname saved, "@" never kept, a wrong or too large avatar refused before any upload', async ({ twoMembers }) => {
  const m = await twoMembers('phone-profile', { ann: PHONE });
  await m.annContext.addInitScript(() => localStorage.setItem('quorvale:cookie-consent', '1'));
  const ann = await m.annContext.newPage();
  await ann.goto(`${serviceOrigin}/?mobile-screen=profile`);
  await expect(ann.locator('[data-mobile-screen]')).toHaveAttribute('data-mobile-screen', 'profile');
  await ann.locator('[data-action="edit-profile"]').tap();
  const editor = ann.locator('[data-region="profile-editor"]');
  const nick = editor.locator('[data-field="nickname"]');
  // The phone page keeps selections from forming, so the field is cleared key by key.
  const retype = async (text: string) => {
    await nick.tap();
    const length = (await nick.inputValue()).length;
    for (let i = 0; i < length; i++) await nick.press('Backspace');
    await nick.pressSequentially(text);
  };
  await retype('@@ab');
  await expect(nick).toHaveValue('ab');
  await editor.locator('[data-action="save-profile"]').tap();
  await expect(editor.locator('[data-region="profile-message"]')).toHaveText('Nickname must be 3 to 32 characters');

  // The request log is the whole run's: only this member's own uploads count.
  const session = (await m.annContext.cookies()).find((c) => c.name === 'quorvale_session')?.value ?? '';
  expect(session).not.toBe('');
  const uploads = async () => (await shared.log({ path: '/api/me/avatar' })).filter((e) => e.headers.cookie?.includes(session)).length;
  const before = await uploads();
  const file = editor.locator('input[type="file"]');
  await file.setInputFiles({ name: 'big.png', mimeType: 'image/png', buffer: Buffer.alloc(5 * 1024 * 1024) });
  await expect(editor.locator('[data-region="profile-message"]')).toHaveText('File is too large. Maximum 4 MB');
  await file.setInputFiles({ name: 'face.svg', mimeType: 'image/svg+xml', buffer: Buffer.from('<svg/>') });
  await expect(editor.locator('[data-region="profile-message"]')).toHaveText('Only PNG, JPG, WebP or GIF are supported');
  expect(await uploads()).toBe(before);

  const fresh = `ann_${Date.now().toString(36)}`;
  await retype(fresh);
  await editor.locator('[data-action="save-profile"]').tap();
  await expect(editor).toHaveCount(0);
  await expect(ann.locator('[data-region="profile-card"]')).toContainText(`@${fresh}`);
  await expect(ann.locator('[data-region="profile-card"]')).toContainText('Profile saved');
  const me = (await (await m.annContext.request.get(`${serviceOrigin}/api/me`)).json()) as { nickname: string };
  expect(me.nickname).toBe(fresh);
});

test('a voice room of seven shows five faces and “+2”; the phone layout follows the width and the orientation', async ({ twoMembers }) => {
  const m = await twoMembers('phone-room', { ann: PHONE });
  await m.annContext.addInitScript(() => localStorage.setItem('quorvale:cookie-consent', '1'));
  const ann = await m.annContext.newPage();
  await ann.goto(`${serviceOrigin}/s/${m.space.handle}/c/${m.channels.Lounge}`);
  const root = ann.locator('[data-mobile-screen]');
  await expect(root).toHaveAttribute('data-mobile-screen', 'voice');
  await expect(ann.locator('[data-region="shell"]')).toHaveAttribute('data-socket', 'connected');
  const seven = Array.from({ length: 7 }, (_, i) => ({ userId: `guest-${i}`, username: `guest ${i}` }));
  await shared.voiceOccupancy(m.channels.Lounge!, seven);
  await shared.gateway.publish(`user:${m.annId}`, 'voice_channel_update', { channelId: m.channels.Lounge!, participants: seven }, { toUserIds: [m.annId] });
  const faces = ann.locator('[data-region="voice-faces"]');
  await expect(faces.locator('[data-user]')).toHaveCount(5);
  await expect(faces.locator('[data-more]')).toHaveText('+2');

  // Landscape phone (844 wide) and portrait tablet (1024 wide) are phones; a landscape tablet is not.
  for (const [width, height, layout] of [[844, 390, 'narrow'], [1024, 1366, 'narrow'], [1024, 768, 'wide']] as const) {
    await ann.setViewportSize({ width, height });
    await expect(ann.locator('[data-region="shell"]')).toHaveAttribute('data-layout', layout);
    if (layout === 'narrow') await expect(root).toHaveAttribute('data-mobile-screen', 'voice');
    else await expect(ann.locator('[data-region="mobile-view"]')).toHaveCount(0);
  }
});

test('the add sheet keeps the focus inside, gives it back on Escape, and “Join a server” goes to the servers with the search field focused', async ({ twoMembers }) => {
  const m = await twoMembers('phone-sheet', { ann: PHONE });
  await m.annContext.addInitScript(() => localStorage.setItem('quorvale:cookie-consent', '1'));
  const ann = await m.annContext.newPage();
  await ann.goto(serviceOrigin);
  const add = ann.locator('[data-action="add-menu"]');
  await add.focus();
  await ann.keyboard.press('Enter');
  const sheet = ann.locator('[data-region="home-sheet"]');
  await expect(sheet.locator('[data-action="create-server"]')).toBeFocused();
  await ann.keyboard.press('Tab');
  await expect(sheet.locator('[data-action="join-server"]')).toBeFocused();
  await ann.keyboard.press('Tab');
  await expect(sheet.locator('[data-action="create-server"]')).toBeFocused();
  await ann.keyboard.press('Escape');
  await expect(sheet).toHaveCount(0);
  await expect(add).toBeFocused();

  await add.tap();
  await sheet.locator('[data-action="join-server"]').tap();
  await expect(ann.locator('[data-mobile-screen]')).toHaveAttribute('data-mobile-screen', 'serverChannels');
  const field = ann.locator('[data-region="mobile-view"] [data-region="chat-search"]');
  await expect(field).toBeFocused();
  // The server screen searches like home: the sections replace its channels while text is typed.
  await field.pressSequentially('random');
  await expect(ann.locator(`[data-region="mobile-search"] [data-id="channel:${m.channels.random}"]`)).toBeVisible();
  await expect(ann.locator('[data-region="mobile-channels"]')).toHaveCount(0);
});

test('the phone’s home says when the chat connection is being brought back', async ({ twoMembers }) => {
  const m = await twoMembers('phone-connection', { ann: PHONE });
  await m.annContext.addInitScript(() => localStorage.setItem('quorvale:cookie-consent', '1'));
  const ann = await m.annContext.newPage();
  await ann.goto(serviceOrigin);
  const shell = ann.locator('[data-region="shell"]');
  await expect(shell).toHaveAttribute('data-socket', 'connected');
  const line = ann.locator('[data-region="connection-line"]');
  await expect(line).toHaveCount(0);
  // Every new connection is refused until the test lets it through.
  let open = false;
  await ann.routeWebSocket(/\/gateway/u, (ws) => {
    if (open) ws.connectToServer();
    else ws.close();
  });
  expect((await shared.gateway.drop({ userId: m.annId })).dropped).toBe(1);
  await expect(line).toHaveText('Updating…');
  open = true;
  await expect(shell).toHaveAttribute('data-socket', 'connected', { timeout: 20_000 });
  await expect(line).toHaveCount(0);
});
