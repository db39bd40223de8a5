// The mail the fake service "sends": confirmation and login codes, reset links. Tests read it
// instead of guessing, so a mail that was never sent (or went to another address) shows.

import type { Mail, MailKind, Store } from '../store';

export type { Mail, MailKind } from '../store';

let seq = 0;

export function outboxOf(store: Store): Mail[] {
  return store.outbox;
}

export function sendMail(store: Store, mail: Omit<Mail, 'seq' | 'at'>): Mail {
  const sent: Mail = { seq: ++seq, at: new Date().toISOString(), ...mail };
  store.outbox.push(sent);
  return sent;
}

/** The newest mail to an address (compared without case), optionally of one kind. */
export function lastMailTo(store: Store, to: string, kind?: MailKind): Mail | undefined {
  const wanted = to.trim().toLowerCase();
  return store.outbox.filter((m) => m.to.toLowerCase() === wanted && (!kind || m.kind === kind)).at(-1);
}
