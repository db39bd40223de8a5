// The English texts of the entry's other pages (sign-in, invites, Telegram hand-offs, reset password,
// title bar and update dialog) and the HTTP layer's error texts: loaded with any page that comes in
// a chunk of its own (see ../texts.ts).
import * as account from './account';
import * as core from './core';
import * as publicAndErrors from './public_and_errors';

export const texts = { ...publicAndErrors, ...core, ...account };
