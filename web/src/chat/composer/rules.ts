// The composer's text rules as pure functions: what the member is asking to complete, which
// suggestions fit, what choosing one does to the text, and how pasted files are named.

export interface MentionCandidate {
  id: string;
  username: string;
  nickname?: string | null;
  avatarUrl?: string | null;
  avatarColor?: string | null;
}

export const MENTION_LIMIT = 6;
export const SLASH_LIMIT = 8;

/** The query after "@" when the text before the caret ends in a mention being typed, else null. */
export function mentionQuery(beforeCaret: string): string | null {
  const match = /@([\p{L}\p{N}_.]*)$/u.exec(beforeCaret);
  return match ? match[1]! : null;
}

/** The word after "/" when the whole text is one slash command being typed, else null. */
export function slashQuery(text: string): string | null {
  const match = /^\/(\w*)$/.exec(text);
  return match ? match[1]! : null;
}

const shownName = (user: MentionCandidate) => user.nickname || user.username;

export function filterMentions(users: readonly MentionCandidate[], query: string, currentUserId: string): MentionCandidate[] {
  const needle = query.trim().toLocaleLowerCase('ru');
  const out: MentionCandidate[] = [];
  for (const user of users) {
    if (user.id === currentUserId) continue;
    const hay = [shownName(user), user.username].map((s) => s.toLocaleLowerCase('ru'));
    if (needle === '' || hay.some((s) => s.includes(needle))) out.push(user);
    if (out.length === MENTION_LIMIT) break;
  }
  return out;
}

export function mentionText(user: MentionCandidate): string {
  return shownName(user);
}

/** Replaces "@query" before the caret with "@name " and puts the caret after it. */
export function insertMention(text: string, caret: number, name: string): { text: string; caret: number } {
  const before = text.slice(0, caret);
  const query = mentionQuery(before);
  if (query === null) return { text, caret };
  const start = caret - query.length - 1;
  const inserted = `@${name} `;
  return { text: text.slice(0, start) + inserted + text.slice(caret), caret: start + inserted.length };
}

export interface SlashCommand {
  name: string;
  argKey?: string;
  descKey: string;
}

export const SLASH_COMMANDS: readonly SlashCommand[] = [
  { name: '/help', descKey: 'slash.help' },
  { name: '/rules', descKey: 'slash.rules' },
  { name: '/server', descKey: 'slash.server' },
  { name: '/roll', descKey: 'slash.roll' },
  { name: '/coin', descKey: 'slash.coin' },
  { name: '/choose', argKey: 'slash.argChoose', descKey: 'slash.choose' },
  { name: '/8ball', argKey: 'slash.argQuestion', descKey: 'slash.ball8' },
  { name: '/slots', descKey: 'slash.slots' },
  { name: '/duel', argKey: 'slash.argNick', descKey: 'slash.duel' },
  { name: '/ship', argKey: 'slash.argNickNick', descKey: 'slash.ship' },
  { name: '/iq', descKey: 'slash.iq' },
  { name: '/rate', argKey: 'slash.argSomething', descKey: 'slash.rate' },
  { name: '/joke', descKey: 'slash.joke' },
  { name: '/fact', descKey: 'slash.fact' },
  { name: '/who', descKey: 'slash.who' },
  { name: '/f', descKey: 'slash.f' },
];

export function filterSlash(query: string): SlashCommand[] {
  const prefix = `/${query.toLowerCase()}`;
  return SLASH_COMMANDS.filter((c) => c.name.startsWith(prefix)).slice(0, SLASH_LIMIT);
}

/** The leading "/word" replaced by the command and a space. */
export function insertSlash(text: string, name: string): string {
  return text.replace(/^\/\w*/, `${name} `);
}

const EXTENSIONS: Record<string, string> = {
  'image/gif': '.gif', 'image/jpeg': '.jpg', 'image/png': '.png', 'image/webp': '.webp', 'text/plain': '.txt',
  'text/html': '.html', 'text/csv': '.csv', 'application/x-msdownload': '.exe',
  'application/vnd.microsoft.portable-executable': '.exe', 'application/pdf': '.pdf', 'application/zip': '.zip',
  'video/mp4': '.mp4', 'video/quicktime': '.mov', 'video/webm': '.webm',
};

export function extensionOf(type: string): string | undefined {
  return EXTENSIONS[type];
}

/** A pasted file's name, with the extension of its type added when it has none. */
export function pastedFileName(name: string, type: string): string {
  if (/\.[A-Za-z0-9]{1,8}$/.test(name)) return name;
  return `${name || 'clipboard-file'}${EXTENSIONS[type] ?? ''}`;
}

export type OutgoingActivity = 'photo' | 'video' | 'document';

export function outgoingActivity(files: readonly { type: string }[]): OutgoingActivity | null {
  if (files.length === 0) return null;
  if (files.every((f) => f.type.startsWith('image/'))) return 'photo';
  if (files.every((f) => f.type.startsWith('video/'))) return 'video';
  return 'document';
}

/** The size label of the preview strip. */
export function sizeLabel(bytes: number): string {
  if (!bytes) return '';
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

export const FILE_ACCEPT = 'image/*,video/*,audio/*,.mp3,.ogg,.m4a,.wav,.pdf,.doc,.docx,.xls,.xlsx,.ppt,.pptx,.txt,.md,.html,.htm,.exe,.zip,.rar,.7z';

export type FormatKind = 'bold' | 'italic' | 'code' | 'quote' | 'list';

const WRAP: Partial<Record<FormatKind, string>> = { bold: '**', italic: '*', code: '`' };
const PREFIX: Partial<Record<FormatKind, string>> = { quote: '> ', list: '- ' };

/**
 * The selection formatted: wrapped in markers, or every selected line prefixed (once). The new
 * selection covers the inner text of a wrap, or the formatted lines.
 */
export function formatSelection(text: string, start: number, end: number, kind: FormatKind): { text: string; start: number; end: number } {
  const wrap = WRAP[kind];
  if (wrap) {
    const inner = text.slice(start, end);
    return { text: text.slice(0, start) + wrap + inner + wrap + text.slice(end), start: start + wrap.length, end: end + wrap.length };
  }
  const prefix = PREFIX[kind]!;
  const lineStart = text.lastIndexOf('\n', start - 1) + 1;
  // The line the selection ends in counts whole; a selection ending just after a line break does not reach the next line.
  const found = text.indexOf('\n', Math.max(start, end - 1));
  const lineEnd = found < 0 ? text.length : found;
  const block = text.slice(lineStart, lineEnd);
  const formatted = block.split('\n').map((line) => (line.startsWith(prefix) ? line : prefix + line)).join('\n');
  return { text: text.slice(0, lineStart) + formatted + text.slice(lineEnd), start: lineStart, end: lineStart + formatted.length };
}
