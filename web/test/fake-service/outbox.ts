// The mail the fake service "sends": confirmation and login codes, reset links. Tests read it
// instead of guessing, so a mail that was never sent (or went to another address) shows.

import type { Store } from './store';

export type MailKind = 'verify-email' | 'login-code' | 'reset-password' | 'telegram-email';

export interface Mail {
  seq: number;
  at: string;
  to: string;
  kind: MailKind;
  /** The six digits of a code mail. */
  code?: string;
  /** The token of a reset link. */
  token?: string;
}

// One box per store: a reset of the service starts a new store and with it an empty box.
const boxes = new WeakMap<Store, Mail[]>();
let seq = 0;

export function outboxOf(store: Store): Mail[] {
  let box = boxes.get(store);
  if (!box) {
    box = [];
    boxes.set(store, box);
  }
  return box;
}

export function sendMail(store: Store, mail: Omit<Mail, 'seq' | 'at'>): Mail {
  const sent: Mail = { seq: ++seq, at: new Date().toISOString(), ...mail };
  outboxOf(store).push(sent);
  return sent;
}

/** The newest mail to an address (compared without case), optionally of one kind. */
export function lastMailTo(store: Store, to: string, kind?: MailKind): Mail | undefined {
  const wanted = to.trim().toLowerCase();
  return outboxOf(store)
    .filter((m) => m.to.toLowerCase() === wanted && (!kind || m.kind === kind))
    .at(-1);
}
