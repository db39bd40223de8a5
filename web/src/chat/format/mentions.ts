// Whether a message names a member: a mention in its text (by the same rule that marks mentions,
// so "@ann" inside code is no mention) that is the member's user name or nickname.

import { parseMessage, type Inline } from './parse';

export interface MentionedMember {
  username: string;
  nickname?: string | null;
}

const lower = (text: string) => text.toLocaleLowerCase('ru-RU');

function hasName(nodes: readonly Inline[], names: ReadonlySet<string>): boolean {
  for (const node of nodes) {
    if (node.kind === 'mention' && names.has(lower(node.text.slice(1)))) return true;
    if ('children' in node && hasName(node.children, names)) return true;
  }
  return false;
}

export function mentionsMember(text: string, member: MentionedMember): boolean {
  if (!text.includes('@')) return false;
  const names = new Set([member.username, member.nickname ?? ''].map((n) => lower(n.trim())).filter((n) => n !== ''));
  if (names.size === 0) return false;
  return parseMessage(text, { mentions: true }).some((block) => block.kind !== 'codeBlock' && hasName(block.children, names));
}
