import { renderToStaticMarkup } from 'react-dom/server';
import { createElement } from 'react';
import { describe, expect, it } from 'vitest';
import { MessageText } from './MessageText';
import { MAX_DEPTH, parseInline, parseMessage, type Block, type Inline } from './parse';

/** A compact reading of the tree: markup as tags, links as [text](href), mentions as {@x}. */
function show(nodes: readonly Inline[]): string {
  return nodes
    .map((n) => {
      switch (n.kind) {
        case 'text': return n.text;
        case 'link': return `[${n.text}](${n.href})`;
        case 'mention': return `{${n.text}}`;
        case 'code': return `<code>${n.text}</code>`;
        default: return `<${n.kind}>${show(n.children)}</${n.kind}>`;
      }
    })
    .join('');
}
function showBlocks(blocks: readonly Block[]): string[] {
  return blocks.map((b) => (b.kind === 'codeBlock' ? `pre:${b.text}` : `${b.kind}:${show(b.children)}`));
}
const read = (text: string, mentions = true) => showBlocks(parseMessage(text, { mentions }));

describe('markup', () => {
  it.each([
    ['plain', 'just words', ['paragraph:just words']],
    ['bold', 'a **b** c', ['paragraph:a <bold>b</bold> c']],
    ['bold with italic inside', '**bold *it* here**', ['paragraph:<bold>bold <italic>it</italic> here</bold>']],
    ['underline', '__u__', ['paragraph:<underline>u</underline>']],
    ['strike', '~~gone~~', ['paragraph:<strike>gone</strike>']],
    ['spoiler', '||secret||', ['paragraph:<spoiler>secret</spoiler>']],
    ['italic star', '*it*', ['paragraph:<italic>it</italic>']],
    ['italic underscore word', 'say _this_ now', ['paragraph:say <italic>this</italic> now']],
    ['underscores inside a word', 'snake_case_name', ['paragraph:snake_case_name']],
    ['italic star across a newline is text', '*a\nb*', ['paragraph:*a\nb*']],
    ['inline code keeps asterisks', '`**not bold**`', ['paragraph:<code>**not bold**</code>']],
    ['earliest start wins', '*a **b** c*', ['paragraph:<italic>a </italic><italic>b</italic><italic> c</italic>']],
    ['bold wins over italic at the same start', '**x**', ['paragraph:<bold>x</bold>']],
    ['underline wins over underscore italic', '__x__', ['paragraph:<underline>x</underline>']],
    ['unclosed markers stay text', '**open and ~~open', ['paragraph:**open and ~~open']],
    ['empty pairs stay text', '****', ['paragraph:****']],
    ['fenced code with a language', 'before\n```ts\nconst a = 1;\n```\nafter', ['paragraph:before\n', 'pre:const a = 1;', 'paragraph:\nafter']],
    ['fenced code keeps markup literal', '```**x** _y_```', ['pre:**x** _y_']],
    ['a lone word in a fence is kept', '```word```', ['pre:word']],
    ['unclosed fence is text', '```abc', ['paragraph:```abc']],
    ['quote between text', 'one\n> two\nthree', ['paragraph:one', 'quote:two', 'paragraph:three']],
    ['consecutive quote lines make one block', '  >a\n>b', ['quote:a\nb']],
    ['quote content is formatted', '> **b**', ['quote:<bold>b</bold>']],
  ])('%s', (_name, text, expected) => {
    expect(read(text)).toEqual(expected);
  });

  it('nests every kind of markup inside the others', () => {
    const nested = '**a __b ~~c ||d *e _f example.com_ e* d|| c~~ b__ a**';
    expect(read(nested)).toEqual([
      'paragraph:<bold>a <underline>b <strike>c <spoiler>d <italic>e <italic>f [example.com](https://example.com)</italic> e</italic> d</spoiler> c</strike> b</underline> a</bold>',
    ]);
  });

  it('shows text past the depth limit plain, with its links and mentions', () => {
    expect(show(parseInline('**x** @someone example.com', { mentions: true }, MAX_DEPTH))).toBe('**x** {@someone} [example.com](https://example.com)');
    expect(show(parseInline('**x**', { mentions: true }, MAX_DEPTH - 1))).toBe('<bold>x</bold>');
  });
});

describe('links and mentions', () => {
  it.each([
    ['https link', 'see https://example.com/a?b=1 ok', 'see [https://example.com/a?b=1](https://example.com/a?b=1) ok'],
    ['scheme is case-insensitive', 'HTTP://Example.com', '[HTTP://Example.com](HTTP://Example.com)'],
    ['www gets https', 'www.example.org/x', '[www.example.org/x](https://www.example.org/x)'],
    ['bare domain at the end of a sentence', 'Go to example.com.', 'Go to [example.com](https://example.com).'],
    ['trailing punctuation moves out', 'https://a.io/x?!;:', '[https://a.io/x](https://a.io/x)?!;:'],
    ['stops at quotes and angle brackets', '"https://a.io/x"<b>', '"[https://a.io/x](https://a.io/x)"<b>'],
    ['domain after @ is not a link', 'mail ann@example.com', 'mail ann{@example.com}'],
    ['version numbers are not domains', 'v1.2.3 and 3.14', 'v1.2.3 and 3.14'],
    ['sub-domains', 'api.dev.example.co.uk/p', '[api.dev.example.co.uk/p](https://api.dev.example.co.uk/p)'],
    ['javascript: stays text', 'javascript:alert(1)', 'javascript:alert(1)'],
    ['data: stays text', 'data:text/html;base64,PHNjcmlwdD4=', 'data:text/html;base64,PHNjcmlwdD4='],
    ['mention', 'hi @ann_b.c, and @bo', 'hi {@ann_b.c}, and @bo'],
    ['mention ends before a dot', 'ping @bob.', 'ping {@bob}.'],
    ['mention in Cyrillic', 'привет @аня_1', 'привет {@аня_1}'],
  ])('%s', (_name, text, expected) => {
    const blocks = parseMessage(text, { mentions: true });
    expect(show((blocks[0] as { children: Inline[] }).children)).toBe(expected);
  });

  it('without highlighting a mention is text and the domain after @ still no link', () => {
    expect(read('ann@example.com @someone', false)).toEqual(['paragraph:ann@example.com @someone']);
  });

  it('gives each link its host label and destination', () => {
    const html = renderToStaticMarkup(createElement(MessageText, { content: 'www.example.com/p' }));
    expect(html).toContain('href="https://www.example.com/p"');
    expect(html).toContain('target="_blank"');
    expect(html).toContain('rel="noopener noreferrer"');
    expect(html).toContain('title="Open example.com: https://www.example.com/p"');
    expect(html).toContain('data-destination="example.com -&gt; https://www.example.com/p"');
  });

  it('renders markup as elements and the text as text, never as HTML', () => {
    const html = renderToStaticMarkup(createElement(MessageText, { content: '<img src=x onerror=alert(1)> **<b>x</b>** javascript:alert(1)' }));
    expect(html).not.toContain('<img');
    expect(html).not.toContain('<b>');
    expect(html).toContain('&lt;img src=x onerror=alert(1)&gt;');
    expect(html).toContain('<strong>&lt;b&gt;x&lt;/b&gt;</strong>');
    expect(html).not.toContain('href="javascript');
  });
});

describe('hostile inputs', () => {
  it.each([
    ['10 000 "a."', 'a.'.repeat(10_000)],
    ['5 000 "**"', '**'.repeat(5_000)],
    ['10 000 "_" between letters', 'a_'.repeat(10_000)],
    ['unclosed markers of every kind', '*_`~~||__'.repeat(3_000)],
    ['one long label run', `${'a-'.repeat(8_000)}.com`],
  ])('%s keeps every character', (_name, text) => {
    const flat = (nodes: readonly Inline[]): string => nodes.map((n) => ('children' in n ? flat(n.children) : n.text)).join('');
    const blocks = parseMessage(text, { mentions: true });
    const kept = blocks.map((b) => (b.kind === 'codeBlock' ? b.text : flat(b.children))).join('');
    // Markers consumed by matches are the only characters that may go missing.
    expect(kept.length).toBeLessThanOrEqual(text.length);
    expect(kept.replace(/[*_~|`]/g, '')).toBe(text.replace(/[*_~|`]/g, ''));
  });

  it('a 5 000-pair run of "**" becomes bold pairs, not one huge match', () => {
    const blocks = parseMessage('**'.repeat(5_000), { mentions: false });
    const children = (blocks[0] as { children: Inline[] }).children;
    expect(children.filter((n) => n.kind === 'bold').length).toBeGreaterThan(1_000);
  });
});
