// Two members for the realtime specs: a space of their own on the shared service, each member
// signed in in a browser context of their own, the first server's channels and both user ids;
// the contexts close when the test ends, whether it passed or not.

import type { BrowserContext, BrowserContextOptions } from '@playwright/test';
import { serviceOrigin, test as base } from './fake';
import { channelIds, seedSpace, signIn, type Space } from './space';

export interface TwoMembers {
  space: Space;
  annContext: BrowserContext;
  bobContext: BrowserContext;
  /** The first server's channels by name: general, random and the voice channel Lounge. */
  channels: Record<string, string>;
  annId: string;
  bobId: string;
}

/** What each member's browser context is opened with (a viewport, downloads). */
export interface MemberContextOptions {
  ann?: BrowserContextOptions;
  bob?: BrowserContextOptions;
}

/** The id of the member signed in in `context`, as the service knows them. */
export async function userIdOf(context: BrowserContext): Promise<string> {
  const answer = await context.request.get(`${serviceOrigin}/api/me`);
  return ((await answer.json()) as { id: string }).id;
}

export const test = base.extend<{ twoMembers: (tag: string, options?: MemberContextOptions) => Promise<TwoMembers> }>({
  twoMembers: async ({ browser }, use) => {
    const opened: BrowserContext[] = [];
    const open = async (options?: BrowserContextOptions) => {
      const context = await browser.newContext(options);
      opened.push(context);
      return context;
    };
    await use(async (tag, options = {}) => {
      const space = await seedSpace(tag);
      const annContext = await open(options.ann);
      const bobContext = await open(options.bob);
      await signIn(annContext, space.ann);
      await signIn(bobContext, space.bob);
      const channels = await channelIds(annContext.request, space.serverId);
      const [annId, bobId] = [await userIdOf(annContext), await userIdOf(bobContext)];
      return { space, annContext, bobContext, channels, annId, bobId };
    });
    await Promise.all(opened.map((context) => context.close()));
  },
});

export { expect } from './fake';
