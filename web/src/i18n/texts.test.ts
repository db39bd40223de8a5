import i18next from 'i18next';
import { beforeAll, describe, expect, it } from 'vitest';
import { en } from './en';
import { texts as enAdmin } from './en/adminTexts';
import { texts as enApp } from './en/appTexts';
import { texts as enEntry } from './en/entryTexts';
import { texts as enPages } from './en/pageTexts';
import { chooseLanguage } from './language';
import { ru } from './ru';
import { texts as ruAdmin } from './ru/adminTexts';
import { texts as ruApp } from './ru/appTexts';
import { texts as ruEntry } from './ru/entryTexts';
import { texts as ruPages } from './ru/pageTexts';
import { needTexts } from './texts';

describe.each([
  ['ru', ru, [ruEntry, ruPages, ruApp, ruAdmin]],
  ['en', en, [enEntry, enPages, enApp, enAdmin]],
] as const)('the %s dictionary in parts', (_, whole, parts) => {
  it('has every group in exactly one part, as it is in the whole', () => {
    const groups = parts.flatMap((part) => Object.keys(part));
    expect([...groups].sort()).toEqual(Object.keys(whole).sort());
    const merged = Object.assign({}, ...parts) as Record<string, unknown>;
    for (const [group, value] of Object.entries(whole)) expect(merged[group]).toBe(value);
  });

  it('keeps the landing page and the launch screens in the entry part, the other signed-out pages and the HTTP layer in the next', () => {
    // What the entry's own screens show before any other chunk arrives, the page-load failure's texts among them.
    expect(Object.keys(parts[0]).sort()).toEqual(['app', 'brandMotion', 'common', 'cookie', 'landing', 'lang', 'resetPassword']);
    for (const group of ['apiErr', 'auth', 'telegramAuth', 'serverInvite', 'friendInvite', 'titleBar', 'update']) {
      expect(Object.keys(parts[1])).toContain(group);
    }
    expect(Object.keys(parts[3])).toEqual(['adminUsers', 'cdnEdgeDashboard']);
  });
});

describe('loading a language on a switch', () => {
  // A page of its own: this file never imports ../index, so nothing is loaded up front.
  beforeAll(async () => {
    await i18next.init({ resources: {}, partialBundledLanguages: true, lng: 'ru', fallbackLng: 'ru', initAsync: false });
    await needTexts(['app']);
  });

  it('switches once the other language has arrived, with the parts in use', async () => {
    expect(i18next.t('chat.toLatest')).toBe(ru.chat.toLatest);
    expect(i18next.hasResourceBundle('en', 'translation')).toBe(false);
    const switching = chooseLanguage('en');
    // Until then the interface stays in the language it shows, rather than showing keys.
    expect(i18next.language).toBe('ru');
    await switching;
    expect(i18next.language).toBe('en');
    expect(i18next.t('chat.toLatest')).toBe(en.chat.toLatest);
    expect(i18next.t('landing.heroTitle1')).toBe(en.landing.heroTitle1);
    // The admin texts are not in use, so they did not come along.
    expect(i18next.exists('adminUsers.title', { lng: 'en', fallbackLng: [] })).toBe(false);
  });

  it('lets a later choice win over one still loading', async () => {
    await chooseLanguage('ru');
    await needTexts(['admin']);
    const first = chooseLanguage('en');
    const second = chooseLanguage('ru');
    await Promise.all([first, second]);
    expect(i18next.language).toBe('ru');
  });
});
