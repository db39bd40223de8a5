// The sticker library and the Telegram import over HTTP, and the sticker pictures themselves
// (public, under /stickers/ on the service's origin, outside /api).

import { endImport, importablePacks, importPacks, importStep, packsOf, packView, removePack, sessionView, startImport } from '../domain/stickers';
import { answerRefusal, bodyOf, isRefusal, json, type ApiAnswer, type Router } from '../router';
import type { Store } from '../store';

export function stickerRoutes(router: Router): void {
  router.signedIn('GET', '/stickers/packs', (r, user) => json(200, { packs: packsOf(r.store, user.id).map(packView) }));

  router.signedIn('DELETE', '/stickers/packs/:id', (r, user) => {
    const done = removePack(r.store, user.id, r.params.id!);
    return isRefusal(done) ? answerRefusal(done) : { status: 204 };
  });

  router.signedIn('POST', '/stickers/telegram/import-sessions', (r, user) => json(200, { session: sessionView(startImport(r.store, user.id)) }));

  for (const step of ['phone', 'code', 'password'] as const) {
    router.signedIn('POST', `/stickers/telegram/import-sessions/:id/${step}`, (r, user) => {
      const session = importStep(r.store, user.id, r.params.id!, step, bodyOf(r)[step]);
      return isRefusal(session) ? answerRefusal(session) : json(200, { session: sessionView(session) });
    });
  }

  router.signedIn('GET', '/stickers/telegram/import-sessions/:id/packs', (r, user) => {
    const packs = importablePacks(r.store, user.id, r.params.id!);
    return isRefusal(packs) ? answerRefusal(packs) : json(200, { packs });
  });

  router.signedIn('POST', '/stickers/telegram/import-sessions/:id/import', (r, user) => {
    const body = bodyOf(r);
    const packs = importPacks(r.store, user.id, r.params.id!, body.packIds, body.stickerFileIds);
    return isRefusal(packs) ? answerRefusal(packs) : json(200, { packs: packs.map(packView) });
  });

  router.signedIn('DELETE', '/stickers/telegram/import-sessions/:id', (r, user) => {
    const done = endImport(r.store, user.id, r.params.id!);
    return isRefusal(done) ? answerRefusal(done) : { status: 204 };
  });
}

/** A sticker picture for GET /stickers/…, or undefined for a path the service holds nothing at. */
export function stickerFile(store: Store, pathname: string): ApiAnswer | undefined {
  if (!pathname.startsWith('/stickers/')) return undefined;
  const file = store.stickers.files.get(pathname);
  if (!file) return { status: 404, body: { error: 'not found' } };
  return { status: 200, body: file.bytes, headers: { 'Content-Type': file.type } };
}
