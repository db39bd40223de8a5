import '../../i18n';
import i18next from 'i18next';
import { describe, expect, it } from 'vitest';
import { newRole, type Role, type Server } from '../../core/records/server';
import { BOT_NAME_LIMIT, botConfigFrom, clipText, defaultBotConfig, logChannelChoices, roleChoices, RULES_LIMIT, WELCOME_LIMIT } from './botConfig';

describe('field limits cut by characters', () => {
  it.each([
    ['name', BOT_NAME_LIMIT, 32],
    ['welcome text', WELCOME_LIMIT, 500],
    ['rules', RULES_LIMIT, 2000],
  ])('%s: %i characters', (_field, limit, expected) => {
    expect(limit).toBe(expected);
    expect(clipText('a'.repeat(limit), limit)).toHaveLength(limit);
    expect(clipText('a'.repeat(limit + 7), limit)).toBe('a'.repeat(limit));
    // An emoji (two UTF-16 units) past the limit is dropped whole, not split into half a pair.
    const withEmoji = clipText('b'.repeat(limit - 1) + '👋👋', limit);
    expect([...withEmoji]).toHaveLength(limit);
    expect(withEmoji.endsWith('👋')).toBe(true);
  });
});

describe('role on join', () => {
  const role = (name: string): Role => ({ ...newRole(), id: `r-${name}`, name });
  it.each([
    [['@everyone', 'Member', 'Mods'], ['Mods']],
    [['Бот', 'Owner'], []],
    // The built-in roles compared trimmed and without case, as everywhere.
    [[' owner ', 'MEMBER', 'Owners'], ['Owners']],
    [['@everyone'], []],
    // Only the exact names are everyone's and the bot's own roles.
    [['everyone', 'бот', 'Bot'], ['everyone', 'бот', 'Bot']],
  ])('%j offers %j', (names, offered) => {
    expect(roleChoices(names.map(role)).map((r) => r.name)).toEqual(offered);
  });
});

it('the log channel lists the text channels of every category as #name', () => {
  const server = {
    categories: [
      { id: 'a', name: 'A', channels: [{ id: 'c1', name: 'general', type: 'text' }, { id: 'c2', name: 'Voice', type: 'voice' }] },
      { id: 'b', name: 'B', channels: [{ id: 'c3', name: 'mod-log', type: 'text' }] },
    ],
  } as unknown as Server;
  expect(logChannelChoices(server)).toEqual([{ id: 'c1', label: '#general' }, { id: 'c3', label: '#mod-log' }]);
});

describe('a new bot in the current language', () => {
  it.each([
    ['en', 'Bot', 'Welcome to the server, @{user}! 👋'],
    ['ru', 'Бот', 'Добро пожаловать на сервер, @{user}! 👋'],
  ])('%s', async (language, name, welcome) => {
    await i18next.changeLanguage(language);
    const t = (key: string) => i18next.t(key);
    expect(defaultBotConfig(t)).toEqual({
      name, moderationEnabled: false, bannedWords: '', moderateLinks: false, moderateInvites: false, moderateCaps: false,
      welcomeEnabled: true, welcomeText: welcome, autoRoleEnabled: false, autoRoleId: '', commandsEnabled: true, rulesText: '',
      musicEnabled: false, logChannelId: '',
    });
  });
});

it('a stored bot fills the form with its own fourteen fields and nothing else', () => {
  const stored = { ...defaultBotConfig((k) => k), name: 'Warden', welcomeEnabled: false, rulesText: 'Be kind', musicEnabled: true, extra: 'x', id: 'b1' };
  const form = botConfigFrom(stored, (k) => k);
  expect(Object.keys(form)).toHaveLength(14);
  expect(form).toMatchObject({ name: 'Warden', welcomeEnabled: false, rulesText: 'Be kind', musicEnabled: true });
  expect(form).not.toHaveProperty('extra');
});
