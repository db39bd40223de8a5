// The outbox's old address; the mail rules live in domain/mail.ts.
export { lastMailTo, outboxOf, sendMail } from './domain/mail';
export type { Mail, MailKind } from './domain/mail';
