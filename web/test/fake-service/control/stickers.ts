// The sticker controls (/stickers/*): packs put straight into a member's library, and the Telegram
// account the import signs in to (its two-step password and its packs).

import { addPack, packView, type SeedItem, type TelegramPack } from '../domain/stickers';
import { text, type Json } from '../gateway/protocol';
import type { Store } from '../store';
import { missing, ok, type ControlRoute } from './table';

export interface SeedPack {
  title: string;
  shortName?: string;
  items: SeedItem[];
}

export function stickerControls(store: () => Store): ControlRoute[] {
  return [
    {
      method: 'POST', path: '/stickers/seed', run: ({ body }) => {
        const userId = text(body.userId);
        if (!store().users.has(userId)) return missing('user not found');
        const packs = Array.isArray(body.packs) ? (body.packs as unknown as SeedPack[]) : [];
        return ok({ packs: packs.map((p) => packView(addPack(store(), userId, p))) });
      },
    },
    {
      method: 'POST', path: '/stickers/telegram', run: ({ body }) => {
        const account = store().stickers.telegram;
        if ('password' in body) account.password = typeof body.password === 'string' && body.password ? body.password : null;
        if (Array.isArray(body.packs)) account.packs = body.packs as unknown as TelegramPack[];
        return ok({ code: account.code, packs: account.packs.length } as Json);
      },
    },
  ];
}
