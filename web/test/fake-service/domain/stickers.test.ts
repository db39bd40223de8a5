import { describe, expect, it } from 'vitest';
import { Store } from '../store';
import { endImport, importablePacks, importPacks, importStep, packsOf, sessionView, startImport, TELEGRAM_CODE } from './stickers';
import { isRefusal } from './refusal';

describe('fake Telegram import', () => {
  it('walks phone, code and password in order, and never answers a step\'s value back', () => {
    const store = new Store();
    const user = store.addUser({ email: 'a@example.test' });
    store.stickers.telegram.password = 'two-step secret';
    const session = startImport(store, user.id);
    expect(importStep(store, user.id, session.id, 'code', TELEGRAM_CODE)).toMatchObject({ status: 409 });
    expect(importStep(store, user.id, session.id, 'phone', '+79990000000')).toMatchObject({ state: 'code' });
    expect(importStep(store, user.id, session.id, 'code', '00000')).toMatchObject({ status: 400, error: 'invalid code' });
    expect(importStep(store, user.id, session.id, 'code', TELEGRAM_CODE)).toMatchObject({ state: 'password' });
    expect(isRefusal(importablePacks(store, user.id, session.id))).toBe(true);
    expect(importStep(store, user.id, session.id, 'password', 'wrong')).toMatchObject({ status: 400 });
    const ready = importStep(store, user.id, session.id, 'password', 'two-step secret');
    expect(isRefusal(ready) ? ready : sessionView(ready)).toEqual({ id: session.id, state: 'ready', qrUrl: `tg://login?token=${session.id}` });
    // Another member cannot use the session.
    const other = store.addUser({ email: 'b@example.test' });
    expect(importablePacks(store, other.id, session.id)).toMatchObject({ status: 404 });
  });

  it('imports one sticker per request into one library pack, and a closed session is gone', () => {
    const store = new Store();
    const user = store.addUser({ email: 'a@example.test' });
    const session = startImport(store, user.id);
    importStep(store, user.id, session.id, 'phone', '+79990000000');
    importStep(store, user.id, session.id, 'code', TELEGRAM_CODE);
    for (const id of ['tg-cats-2', 'tg-cats-0', 'tg-cats-1', 'tg-cats-1']) importPacks(store, user.id, session.id, ['tg-cats'], [id]);
    const [pack] = packsOf(store, user.id);
    expect(packsOf(store, user.id)).toHaveLength(1);
    expect(pack!.items.map((i) => [i.position, i.emoji])).toEqual([[0, '😺'], [1, '😸'], [2, '😹']]);
    expect(store.stickers.files.get(pack!.items[0]!.fileUrl)?.type).toBe('image/svg+xml');
    expect(endImport(store, user.id, session.id)).toBe(true);
    expect(importPacks(store, user.id, session.id, ['tg-dogs'], [])).toMatchObject({ status: 404 });
  });
});
