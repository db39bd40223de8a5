// The Russian texts that the entry's own pages show (landing, sign-in hand-offs, launch screens,
// the HTTP layer's error texts): loaded before the first render, and all a visitor of the
// landing page ever fetches.
import * as account from './account';
import * as core from './core';
import * as publicAndErrors from './public_and_errors';

export const texts = { ...publicAndErrors, ...core, ...account };
