import i18next from 'i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  applyUserLocale,
  chooseLanguage,
  hasStoredLanguage,
  initialLanguage,
  LANGUAGE_STORAGE_KEY,
} from './index';

function browserPrefers(languages: string[], language = languages[0] ?? '') {
  vi.stubGlobal('navigator', { languages, language });
}

beforeEach(async () => {
  window.localStorage.clear();
  await i18next.changeLanguage('ru');
  document.documentElement.lang = 'ru';
});

afterEach(() => {
  vi.restoreAllMocks();
  window.localStorage.clear();
});

describe('initialLanguage', () => {
  it.each([
    ['a stored choice wins over the browser', 'en', ['ru-RU'], 'en'],
    ['a stored Russian choice', 'ru', ['en-US'], 'ru'],
    ['German then British English, nothing stored', null, ['de-DE', 'en-GB'], 'en'],
    ['only German', null, ['de-DE', 'de'], 'ru'],
    ['a stored value other than ru or en is ignored', 'de', ['en-US'], 'en'],
    ['the primary subtag is compared lower-cased', null, ['EN-us'], 'en'],
    ['Russian preferred before English', null, ['uk', 'ru-UA', 'en'], 'ru'],
    ['no preferences at all', null, [], 'ru'],
  ])('%s', (_, stored, preferred, expected) => {
    if (stored !== null) window.localStorage.setItem(LANGUAGE_STORAGE_KEY, stored);
    browserPrefers(preferred);
    expect(initialLanguage()).toBe(expected);
  });

  it('falls back to the single browser language when the list is empty', () => {
    vi.stubGlobal('navigator', { languages: [], language: 'en-US' });
    expect(initialLanguage()).toBe('en');
  });

  it('lets the browser decide when storage cannot be read', () => {
    window.localStorage.setItem(LANGUAGE_STORAGE_KEY, 'ru');
    vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => {
      throw new DOMException('storage disabled', 'SecurityError');
    });
    browserPrefers(['en-US']);
    expect(initialLanguage()).toBe('en');
    expect(hasStoredLanguage()).toBe(false);
  });
});

describe('hasStoredLanguage', () => {
  it.each([
    ['ru', true],
    ['en', true],
    ['de', false],
    ['', false],
  ])('stored %j → %s', (stored, expected) => {
    window.localStorage.setItem(LANGUAGE_STORAGE_KEY, stored);
    expect(hasStoredLanguage()).toBe(expected);
  });

  it('is false when nothing was stored', () => {
    expect(hasStoredLanguage()).toBe(false);
  });
});

describe('chooseLanguage', () => {
  it('stores the choice, switches the texts and marks the document', () => {
    chooseLanguage('en');
    expect(window.localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe('en');
    expect(i18next.t('common.cancel')).toBe('Cancel');
    expect(document.documentElement.lang).toBe('en');
  });

  it('still switches when storage refuses to write', () => {
    const full = { getItem: () => null, setItem: vi.fn(() => {
      throw new DOMException('quota exceeded', 'QuotaExceededError');
    }) };
    vi.spyOn(window, 'localStorage', 'get').mockReturnValue(full as unknown as Storage);
    expect(() => chooseLanguage('en')).not.toThrow();
    expect(full.setItem).toHaveBeenCalledWith(LANGUAGE_STORAGE_KEY, 'en');
    expect(i18next.t('common.cancel')).toBe('Cancel');
    expect(document.documentElement.lang).toBe('en');
  });
});

describe('applyUserLocale', () => {
  it.each([['de'], [''], [null], [undefined], ['EN']])('keeps the current language for %j', (locale) => {
    applyUserLocale(locale);
    expect(i18next.t('common.cancel')).toBe('Отмена');
    expect(window.localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBeNull();
  });

  it('switches to a supported profile language and remembers it', () => {
    applyUserLocale('en');
    expect(i18next.t('common.cancel')).toBe('Cancel');
    expect(window.localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe('en');
  });
});

describe('translation fallbacks', () => {
  it('shows a text that is no key as it stands, in either language', () => {
    chooseLanguage('en');
    expect(i18next.t('Не удалось загрузить данные')).toBe('Не удалось загрузить данные');
  });

  it('fills the mail sender address from the settings', () => {
    expect(i18next.t('telegramAuth.emailSenderFrom')).toMatch(/^Письмо придёт от \S+@\S+$/);
  });

  it('does not escape values, leaving that to React', () => {
    chooseLanguage('en');
    expect(i18next.t('friendInvite.invitesYou', { name: 'Tom & <Jerry>' })).toBe('Tom & <Jerry> invites you to be friends');
  });
});
