// Message markup read into a tree of plain values; `MessageText` turns the tree into React
// elements, so nothing a member types ever becomes HTML. Every step scans forward only: the
// searches keep per-rule cursors that never move back, so hostile texts (thousands of dots or
// asterisks, deep nesting) cost time in proportion to their length.

export type Inline =
  | { kind: 'text'; text: string }
  | { kind: 'link'; text: string; href: string; host: string }
  | { kind: 'mention'; text: string }
  | { kind: 'code'; text: string }
  | { kind: 'bold' | 'underline' | 'strike' | 'spoiler' | 'italic'; children: Inline[] };

export type Block =
  | { kind: 'codeBlock'; text: string }
  | { kind: 'quote'; children: Inline[] }
  | { kind: 'paragraph'; children: Inline[] };

export interface ParseOptions {
  mentions: boolean;
}

/** Formatting inside formatting stops here; deeper text is shown plain (links and mentions kept). */
export const MAX_DEPTH = 8;

const FENCE = '```';

export function parseMessage(content: string, options: ParseOptions): Block[] {
  const blocks: Block[] = [];
  let from = 0;
  while (from <= content.length) {
    const open = content.indexOf(FENCE, from);
    const fence = open < 0 ? null : readFence(content, open);
    if (!fence) {
      pushText(blocks, content.slice(from), options);
      break;
    }
    pushText(blocks, content.slice(from, open), options);
    blocks.push({ kind: 'codeBlock', text: fence.text });
    from = fence.end;
  }
  return blocks;
}

/**
 * A fence at `open`: an optional language word on the opening line, then the text up to the
 * next fence. The word counts as a label only when a newline follows it, so "```word```" still
 * shows its word. No closing fence: no block here, nor at any later opening.
 */
function readFence(content: string, open: number): { text: string; end: number } | null {
  let start = open + 3;
  let word = start;
  while (word < content.length && isAsciiWord(content.charCodeAt(word))) word++;
  if (content[word] === '\n') start = word + 1;
  else if (word === start && content[start] === '\n') start += 1;
  const close = content.indexOf(FENCE, start);
  if (close < 0) return null;
  let text = content.slice(start, close);
  if (text.endsWith('\n')) text = text.slice(0, -1);
  return { text, end: close + 3 };
}

function isAsciiWord(code: number): boolean {
  return (code >= 48 && code <= 57) || (code >= 65 && code <= 90) || (code >= 97 && code <= 122) || code === 95;
}

const QUOTE_LINE = /^ *> ?/;

/** Text outside code blocks: runs of quote lines become quotes, other runs paragraphs. */
function pushText(blocks: Block[], text: string, options: ParseOptions): void {
  if (text === '') return;
  const lines = text.split('\n');
  let run: string[] = [];
  let quoting = false;
  const flush = () => {
    if (run.length === 0) return;
    const joined = run.join('\n');
    blocks.push(quoting ? { kind: 'quote', children: parseInline(joined, options, 0) } : { kind: 'paragraph', children: parseInline(joined, options, 0) });
    run = [];
  };
  for (const line of lines) {
    const marker = QUOTE_LINE.exec(line);
    const isQuote = marker !== null;
    if (isQuote !== quoting) {
      flush();
      quoting = isQuote;
    }
    run.push(isQuote ? line.slice(marker[0].length) : line);
  }
  flush();
}

// --- inline rules --------------------------------------------------------------------------------

type Wrap = 'bold' | 'underline' | 'strike' | 'spoiler';
interface Match {
  start: number;
  end: number;
  inner: [number, number];
  kind: 'code' | Wrap | 'italic';
}

/** Every position of a one- or two-character marker, in order. */
function positions(text: string, marker: string): number[] {
  const out: number[] = [];
  let at = text.indexOf(marker);
  while (at >= 0) {
    out.push(at);
    at = text.indexOf(marker, at + 1);
  }
  return out;
}

/** A forward-only cursor over sorted positions. */
class Cursor {
  private i = 0;
  constructor(private readonly list: number[]) {}
  /** The first position at or after `from`; never looks behind where it stood. */
  atLeast(from: number): number {
    while (this.i < this.list.length && this.list[this.i]! < from) this.i++;
    return this.i < this.list.length ? this.list[this.i]! : -1;
  }
  /** The position after `at` (which the cursor must stand on), without moving. */
  following(at: number): number {
    let j = this.i;
    while (j < this.list.length && this.list[j]! <= at) j++;
    return j < this.list.length ? this.list[j]! : -1;
  }
}

/** "**text**" and its kin: the shortest pair with at least one character between. */
function pairRule(text: string, marker: string, kind: Wrap) {
  const opens = new Cursor(positions(text, marker));
  const closes = new Cursor(positions(text, marker));
  let dead = false;
  return (from: number): Match | null => {
    if (dead) return null;
    const start = opens.atLeast(from);
    if (start < 0) return (dead = true), null;
    const close = closes.atLeast(start + 3);
    // No closing after the first opening means none after any later opening either.
    if (close < 0) return (dead = true), null;
    return { start, end: close + 2, inner: [start + 2, close], kind };
  };
}


/**
 * One-character markers whose text holds no newline and no marker: "`code`", "*italic*", and
 * "_italic_" which must not touch a letter, digit or "_" on its outer sides.
 */
function singleRule(text: string, marker: string, kind: 'code' | 'italic', wordBound: boolean) {
  const marks = new Cursor(positions(text, marker));
  const newlines = new Cursor(positions(text, '\n'));
  let cached: Match | null = null;
  let searchedFrom = -1;
  return (from: number): Match | null => {
    if (cached && cached.start >= from) return cached;
    if (searchedFrom === Infinity) return null;
    let at = Math.max(from, searchedFrom);
    for (;;) {
      const start = marks.atLeast(at);
      if (start < 0) {
        searchedFrom = Infinity;
        return (cached = null);
      }
      const close = marks.following(start);
      if (close < 0) {
        searchedFrom = Infinity;
        return (cached = null);
      }
      const newline = newlines.atLeast(start);
      const ok = close > start + 1 && (newline < 0 || newline > close) && (!wordBound || (!isWordChar(text, start - 1) && !isWordChar(text, close + 1)));
      if (ok) {
        searchedFrom = start;
        return (cached = { start, end: close + 1, inner: [start + 1, close], kind });
      }
      at = start + 1;
      searchedFrom = at;
    }
  };
}

const WORD = /[\p{L}\p{N}_]/u;
const MARKUP = /[`*_~|]/;
function isWordChar(text: string, at: number): boolean {
  if (at < 0 || at >= text.length) return false;
  const code = text.charCodeAt(at);
  if (code < 128) return isAsciiWord(code);
  return WORD.test(text[at]!);
}

/**
 * The inline rules of one run. At each step the match that starts first wins, and at the same
 * start the rule listed first.
 */
export function parseInline(text: string, options: ParseOptions, depth: number): Inline[] {
  const out: Inline[] = [];
  if (depth >= MAX_DEPTH || !MARKUP.test(text)) {
    scanPlain(text, options, out);
    return out;
  }
  // Only the rules whose marker occurs at all, in the order that breaks ties.
  const rules: Array<(from: number) => Match | null> = [];
  const has = (marker: string) => text.includes(marker);
  if (has('`')) rules.push(singleRule(text, '`', 'code', false));
  if (has('**')) rules.push(pairRule(text, '**', 'bold'));
  if (has('__')) rules.push(pairRule(text, '__', 'underline'));
  if (has('~~')) rules.push(pairRule(text, '~~', 'strike'));
  if (has('||')) rules.push(pairRule(text, '||', 'spoiler'));
  if (has('*')) rules.push(singleRule(text, '*', 'italic', false));
  if (has('_')) rules.push(singleRule(text, '_', 'italic', true));
  const found: Array<Match | null> = rules.map(() => null);
  let from = 0;
  for (;;) {
    let best: Match | null = null;
    for (let i = 0; i < rules.length; i++) {
      let match: Match | null = found[i] ?? null;
      if (match === null || match.start < from) match = found[i] = rules[i]!(from);
      if (match && (!best || match.start < best.start)) best = match;
    }
    if (!best) break;
    if (best.start > from) scanPlain(text.slice(from, best.start), options, out);
    const inner = text.slice(best.inner[0], best.inner[1]);
    if (best.kind === 'code') out.push({ kind: 'code', text: inner });
    else out.push({ kind: best.kind, children: parseInline(inner, options, depth + 1) });
    from = best.end;
    // A rule whose match was passed over is asked again from here on.
    for (let i = 0; i < found.length; i++) if (found[i] && found[i]!.start < from) found[i] = null;
  }
  if (from < text.length) scanPlain(text.slice(from), options, out);
  return out;
}

// --- links and mentions --------------------------------------------------------------------------

const TRAILING = new Set(['.', ',', '!', '?', ';', ':']);
const URL_STOP = new Set([' ', '\t', '\n', '\r', '\f', '\v', '<', '>', '"', "'"]);

function isUrlStop(ch: string): boolean {
  return URL_STOP.has(ch) || /\s/.test(ch);
}

function isAlnum(code: number): boolean {
  return (code >= 48 && code <= 57) || (code >= 65 && code <= 90) || (code >= 97 && code <= 122);
}

function isDomainChar(code: number): boolean {
  return isAlnum(code) || code === 45 || code === 46;
}

function startsWithCi(text: string, at: number, prefix: string): boolean {
  return text.length - at >= prefix.length && text.slice(at, at + prefix.length).toLowerCase() === prefix;
}

const MENTION_CHAR = /[\p{L}\p{N}_.]/u;

/** Links and mentions in text that has no other markup. */
export function scanPlain(text: string, options: ParseOptions, out: Inline[]): void {
  let plainFrom = 0;
  let i = 0;
  const emitText = (end: number) => {
    if (end > plainFrom) pushPlain(out, text.slice(plainFrom, end));
  };
  while (i < text.length) {
    const code = text.charCodeAt(i);
    if (code === 64 /* @ */) {
      const mention = options.mentions ? readMention(text, i) : 0;
      if (mention > 0) {
        emitText(i);
        out.push({ kind: 'mention', text: text.slice(i, mention) });
        plainFrom = i = mention;
        continue;
      }
      // Whatever follows "@" directly (an e-mail's domain) is never a link.
      i = skipAfterAt(text, i + 1);
      continue;
    }
    const lower = code | 32;
    if ((lower === 104 /* h */ && (startsWithCi(text, i, 'http://') || startsWithCi(text, i, 'https://'))) || (lower === 119 /* w */ && startsWithCi(text, i, 'www.') && !isDomainChar(text.charCodeAt(i - 1)))) {
      let end = i;
      while (end < text.length && !isUrlStop(text[end]!)) end++;
      const link = finishLink(text, i, end);
      if (link) {
        emitText(i);
        out.push(link.node);
        plainFrom = i = link.end;
      } else i = end;
      continue;
    }
    if (isAlnum(code) && !isDomainChar(text.charCodeAt(i - 1))) {
      const domain = readDomain(text, i);
      if (domain.linkEnd > 0) {
        let end = domain.linkEnd;
        if (text[end] === '/') while (end < text.length && !isUrlStop(text[end]!)) end++;
        const link = finishLink(text, i, end);
        if (link) {
          emitText(i);
          out.push(link.node);
          plainFrom = i = link.end;
          continue;
        }
      }
      i = domain.runEnd;
      continue;
    }
    i++;
  }
  emitText(text.length);
}

function pushPlain(out: Inline[], text: string): void {
  const last = out[out.length - 1];
  if (last && last.kind === 'text') out[out.length - 1] = { kind: 'text', text: last.text + text };
  else out.push({ kind: 'text', text });
}

function skipAfterAt(text: string, from: number): number {
  let i = from;
  while (i < text.length && (isDomainChar(text.charCodeAt(i)) || text[i] === '/')) i++;
  return Math.max(i, from);
}

/** "@" and 3 to 32 name characters, the first and last not a dot; 0 when there is none. */
function readMention(text: string, at: number): number {
  let end = at + 1;
  while (end < text.length && end - at - 1 < 32 && MENTION_CHAR.test(text[end]!)) end++;
  while (end > at + 1 && text[end - 1] === '.') end--;
  const length = end - at - 1;
  if (length < 3 || text[at + 1] === '.') return 0;
  return end;
}

/**
 * A bare domain starting at `from`: labels of letters, digits and inner hyphens (1 to 63), then
 * "." and a top-level part of two or more letters. The longest such name wins. One pass over the
 * run of name characters, so "a.a.a.…" costs its length once.
 */
function readDomain(text: string, from: number): { linkEnd: number; runEnd: number } {
  let runEnd = from;
  while (runEnd < text.length && isDomainChar(text.charCodeAt(runEnd))) runEnd++;
  let linkEnd = 0;
  let labelStart = from;
  let labels = 0;
  for (let i = from; i <= runEnd; i++) {
    if (i < runEnd && text.charCodeAt(i) !== 46) continue;
    const label = text.slice(labelStart, i);
    if (!validLabel(label)) break;
    labels++;
    if (labels >= 2 && /^[A-Za-z]{2,}$/.test(label)) linkEnd = i;
    labelStart = i + 1;
  }
  return { linkEnd, runEnd: Math.max(runEnd, from + 1) };
}

function validLabel(label: string): boolean {
  if (label.length < 1 || label.length > 63) return false;
  if (label.charCodeAt(0) === 45 || label.charCodeAt(label.length - 1) === 45) return false;
  return true;
}

/** The link of text[start, end) with trailing punctuation left outside; only http and https. */
function finishLink(text: string, start: number, end: number): { node: Inline; end: number } | null {
  let stop = end;
  while (stop > start && TRAILING.has(text[stop - 1]!)) stop--;
  if (stop <= start) return null;
  const written = text.slice(start, stop);
  const href = /^https?:\/\//i.test(written) ? written : `https://${written}`;
  let url: URL;
  try {
    url = new URL(href);
  } catch {
    return null;
  }
  if ((url.protocol !== 'http:' && url.protocol !== 'https:') || url.hostname === '') return null;
  return { node: { kind: 'link', text: written, href, host: url.hostname.replace(/^www\./i, '') }, end: stop };
}
