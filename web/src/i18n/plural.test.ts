import i18next from 'i18next';
import { beforeEach, describe, expect, it } from 'vitest';
import { chooseLanguage, pluralForm, pluralKey } from './index';

beforeEach(async () => {
  await i18next.changeLanguage('ru');
});

describe('pluralForm', () => {
  it.each([
    [1, 'one'],
    [21, 'one'],
    [101, 'one'],
    [2, 'few'],
    [4, 'few'],
    [22, 'few'],
    [104, 'few'],
    [0, 'many'],
    [5, 'many'],
    [11, 'many'],
    [12, 'many'],
    [14, 'many'],
    [19, 'many'],
    [111, 'many'],
    [112, 'many'],
    [1000, 'many'],
  ])('Russian %i → %s', (n, form) => {
    expect(pluralForm('ru', n)).toBe(form);
  });

  it.each([
    [1, 'one'],
    [0, 'many'],
    [2, 'many'],
    [21, 'many'],
  ])('English %i → %s', (n, form) => {
    expect(pluralForm('en', n)).toBe(form);
  });
});

describe('caller-picked plural keys', () => {
  it.each([
    ['ru', 1, '1 канал'],
    ['ru', 3, '3 канала'],
    ['ru', 11, '11 каналов'],
    ['en', 1, '1 channel'],
    ['en', 3, '3 channels'],
  ] as const)('%s, %i channels', (language, n, text) => {
    chooseLanguage(language);
    expect(i18next.t(pluralKey('channelSidebar.channels', n), { count: n })).toBe(text);
  });
});

describe('count-based plural keys', () => {
  it.each([
    ['ru', 'serverInvite.members', 1, '1 участник'],
    ['ru', 'serverInvite.members', 3, '3 участника'],
    ['ru', 'serverInvite.members', 25, '25 участников'],
    ['en', 'serverInvite.members', 1, '1 member'],
    ['en', 'serverInvite.members', 7, '7 members'],
    ['ru', 'mediaLibrary.count', 2, '2 вложения'],
    ['en', 'mediaLibrary.count', 0, '0 attachments'],
    ['ru', 'serverSettings.channelOverridesCount', 5, '5 правил'],
    ['en', 'serverSettings.channelOverridesCount', 1, '1 rule'],
    // This key has no "_other" form; English must not fall back to the Russian text.
    ['en', 'serverSettings.channelOverridesCount', 5, '5 rules'],
  ] as const)('%s %s with count %i', (language, key, count, text) => {
    chooseLanguage(language);
    expect(i18next.t(key, { count })).toBe(text);
  });
});
