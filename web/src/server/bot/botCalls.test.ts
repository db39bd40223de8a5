import '../../i18n';
import i18next from 'i18next';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { botCalls } from './botCalls';

beforeAll(async () => {
  await i18next.changeLanguage('en');
});

let answer: () => Promise<Response> = async () => Response.json({});
beforeEach(() => {
  vi.stubGlobal('fetch', vi.fn(() => answer()));
});
afterEach(() => vi.unstubAllGlobals());

const status = (code: number, error?: string) => async () => Response.json(error ? { error } : {}, { status: code });

// Only a 404 says "no bot" (or no gateway); anything else is a failure, so the dialog never takes
// a server whose bot could not be read for one without a bot.
describe('reading the bot and its gateway', () => {
  it.each([
    ['no bot', status(404, 'bot not found'), null],
    ['refused', status(403, 'not allowed to manage the bot'), 'You do not have permission to manage the bot'],
    ['service failure', status(500), 'Could not fetch the bot'],
    ['gateway error', status(502), 'Could not fetch the bot'],
    ['network down', async () => { throw new TypeError('Failed to fetch'); }, /./],
  ] as const)('%s', async (_case, reply, outcome) => {
    answer = reply;
    for (const read of [botCalls.bot, botCalls.developer]) {
      if (outcome === null) await expect(read('s1')).resolves.toBeNull();
      else await expect(read('s1')).rejects.toThrow(outcome);
    }
  });
});
