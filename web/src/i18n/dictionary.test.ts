import { describe, expect, it } from 'vitest';
import { en } from './en';
import { ru } from './ru';

// Every group of the dictionaries with its number of texts, in dictionary order.
const GROUPS: ReadonlyArray<readonly [string, number]> = [
  ['nativeAirPlay', 23],
  ['alpine', 17],
  ['landing', 101],
  ['app', 6],
  ['apiErr', 171],
  ['adminUsers', 25],
  ['cdnEdgeDashboard', 174],
  ['apiCat', 2],
  ['wsErr', 4],
  ['voiceErr', 18],
  ['mediaPerm', 19],
  ['voiceDiag', 4],
  ['common', 23],
  ['friendInvite', 10],
  ['titleBar', 4],
  ['serverInvite', 16],
  ['update', 9],
  ['search', 14],
  ['createServer', 46],
  ['status', 5],
  ['resetPassword', 11],
  ['roleBadge', 1],
  ['profileCard', 18],
  ['screenShare', 68],
  ['voiceMsg', 21],
  ['mediaIsland', 3],
  ['circlePip', 3],
  ['recorder', 9],
  ['mediaLibrary', 16],
  ['appLayout', 83],
  ['chat', 21],
  ['stickersPicker', 8],
  ['voiceModeration', 16],
  ['voiceRecording', 41],
  ['voiceArea', 127],
  ['chatArea', 83],
  ['chatActivity', 11],
  ['dm', 54],
  ['serverRoles', 52],
  ['auditLog', 35],
  ['serverBot', 52],
  ['pollComposer', 26],
  ['taskComposer', 55],
  ['slash', 21],
  ['pollMessage', 10],
  ['taskMessage', 20],
  ['brandMotion', 4],
  ['serverSidebar', 33],
  ['channelSidebar', 42],
  ['serverSettings', 107],
  ['homeMessenger', 89],
  ['homeView', 18],
  ['onboarding', 53],
  ['messageText', 2],
  ['friendModal', 23],
  ['friendsView', 9],
  ['memberSidebar', 31],
  ['avatarCrop', 7],
  ['lang', 4],
  ['auth', 104],
  ['telegramAuth', 34],
  ['verifyPage', 9],
  ['cookie', 3],
  ['pushPrompt', 12],
  ['permissionDoctor', 60],
  ['install', 63],
  ['settings', 159],
];

type Leaf = string | readonly string[];

function leaves(tree: object, prefix = ''): Map<string, Leaf> {
  const out = new Map<string, Leaf>();
  for (const [key, value] of Object.entries(tree)) {
    const path = prefix ? `${prefix}.${key}` : key;
    if (typeof value === 'string' || Array.isArray(value)) out.set(path, value as Leaf);
    else for (const [k, v] of leaves(value as object, path)) out.set(k, v);
  }
  return out;
}

const languages = { ru: leaves(ru), en: leaves(en) };
const placeholders = (text: string) => [...text.matchAll(/\{\{\s*([^{}]+?)\s*\}\}/g)].map((m) => m[1]).sort();
const tags = (text: string) => [...text.matchAll(/<\/?([a-z]+)>/g)].map((m) => m[0]);
const texts = (leaf: Leaf) => (typeof leaf === 'string' ? [leaf] : leaf);

describe('dictionary shape', () => {
  it.each([
    ['ru', ru],
    ['en', en],
  ] as const)('%s has 2422 texts in the fixed group order', (lang, tree) => {
    const dict = languages[lang];
    expect(dict.size).toBe(2422);
    expect(Object.keys(tree)).toEqual(GROUPS.map(([group]) => group));
    for (const [group, count] of GROUPS) {
      expect([...dict.keys()].filter((key) => key.startsWith(`${group}.`)), group).toHaveLength(count);
    }
  });

  it('keys are two to four segments deep: 2279, 95 and 48 of them', () => {
    const depths = [...languages.ru.keys()].map((key) => key.split('.').length);
    expect([2, 3, 4].map((d) => depths.filter((x) => x === d).length)).toEqual([2279, 95, 48]);
  });

  it('key segments are lowerCamelCase with an optional "_" suffix', () => {
    const bad = [...languages.ru.keys()].filter(
      (key) => !key.split('.').every((segment) => /^[a-z][a-zA-Z0-9]*(_[a-z][a-zA-Z0-9_]*)?$/.test(segment)),
    );
    expect(bad).toEqual([]);
  });

  it('Russian and English have the same keys', () => {
    expect([...languages.en.keys()]).toEqual([...languages.ru.keys()]);
  });

  it('every text is non-empty and its placeholders are well formed', () => {
    const bad: string[] = [];
    for (const [lang, dict] of Object.entries(languages)) {
      for (const [key, leaf] of dict) {
        for (const text of texts(leaf)) {
          const opens = text.split('{{').length;
          if (!text.trim() || opens !== text.split('}}').length) bad.push(`${lang}:${key}`);
        }
      }
    }
    expect(bad).toEqual([]);
  });

  it('each key has the same placeholders and markup tags in both languages', () => {
    const differing = [...languages.ru].filter(([key, ruLeaf]) => {
      const enLeaf = languages.en.get(key)!;
      const ruText = texts(ruLeaf).join('\n');
      const enText = texts(enLeaf).join('\n');
      return (
        placeholders(ruText).join() !== placeholders(enText).join() || tags(ruText).join() !== tags(enText).join()
      );
    });
    expect(differing.map(([key]) => key)).toEqual([]);
  });

  it('weekdays are seven short names starting with Sunday', () => {
    expect(ru.memberSidebar.weekdays).toHaveLength(7);
    expect(en.memberSidebar.weekdays).toHaveLength(7);
    expect([ru.memberSidebar.weekdays[0], en.memberSidebar.weekdays[0]]).toEqual(['Вс', 'Sun']);
  });

  it('English uses one text for "few" and "many"', () => {
    const differing = [...languages.en.keys()]
      .filter((key) => key.endsWith('_few'))
      .filter((key) => languages.en.get(key) !== languages.en.get(key.replace(/_few$/, '_many')));
    expect(differing).toEqual([]);
  });

  it.each([
    ['app.launching', 'Launching Quorvale'],
    ['common.loading', 'Loading...'],
    ['lang.hint', 'Applies instantly and is saved to your profile.'],
    ['apiErr.timeout', 'The server did not respond for {{seconds}} sec.'],
    ['telegramAuth.emailVerifySub', 'We sent a code to <mail>{{email}}</mail> because this email is already used in Quorvale.'],
  ])('English %s reads as quoted', (key, text) => {
    expect(languages.en.get(key)).toBe(text);
  });
});
