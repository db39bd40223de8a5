// The formatted text of a message, as React elements only: the member's text is never read as
// HTML, and a link is only ever an http or https address the parser accepted.

import { createContext, memo, useContext, useState, type KeyboardEvent, type ReactNode } from 'react';
import i18next from 'i18next';
import { parseMessage, type Block, type Inline } from './parse';
import styles from './MessageText.module.css';

export interface MessageTextProps {
  content: string;
  highlightMentions?: boolean;
  /** Shown at the end of the text's last line. */
  trailing?: ReactNode;
}

export interface SpoilerLabels {
  show: string;
  hidden: string;
}

/**
 * The spoiler's two labels, given once per language by the list that shows many texts: a
 * translation hook in every spoiler of every row made while scrolling cost more than the row.
 * Without a provider they are read from the dictionary as it is.
 */
export const SpoilerLabelsContext = createContext<SpoilerLabels | null>(null);

function Spoiler({ children }: { children: ReactNode }) {
  const given = useContext(SpoilerLabelsContext);
  const labels = given ?? { show: i18next.t('messageText.spoilerShow'), hidden: i18next.t('messageText.spoilerHidden') };
  const [shown, setShown] = useState(false);
  const reveal = () => setShown(true);
  const onKey = (event: KeyboardEvent) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      reveal();
    }
  };
  return (
    <span
      className={shown ? styles.spoilerShown : styles.spoiler}
      role={shown ? undefined : 'button'}
      tabIndex={shown ? undefined : 0}
      aria-label={shown ? labels.hidden : labels.show}
      title={shown ? labels.hidden : labels.show}
      onClick={reveal}
      onKeyDown={onKey}
      data-revealed={shown ? 'true' : 'false'}
    >
      {children}
    </span>
  );
}

function renderInline(nodes: readonly Inline[]): ReactNode[] {
  return nodes.map((node, i) => {
    switch (node.kind) {
      case 'text':
        return node.text;
      case 'link': {
        const label = `Open ${node.host}: ${node.href}`;
        return (
          <a key={i} className={styles.link} href={node.href} target="_blank" rel="noopener noreferrer" title={label} aria-label={label} data-destination={`${node.host} -> ${node.href}`}>
            {node.text}
          </a>
        );
      }
      case 'mention':
        return <span key={i} className={styles.mention} data-mention="true">{node.text}</span>;
      case 'code':
        return <code key={i} className={styles.code}>{node.text}</code>;
      case 'bold':
        return <strong key={i}>{renderInline(node.children)}</strong>;
      case 'italic':
        return <em key={i}>{renderInline(node.children)}</em>;
      case 'underline':
        return <u key={i}>{renderInline(node.children)}</u>;
      case 'strike':
        return <s key={i}>{renderInline(node.children)}</s>;
      case 'spoiler':
        return <Spoiler key={i}>{renderInline(node.children)}</Spoiler>;
    }
  });
}

function renderBlock(block: Block, i: number, trailing?: ReactNode): ReactNode {
  if (block.kind === 'codeBlock') return <pre key={i} className={styles.codeBlock}><code>{block.text}</code></pre>;
  if (block.kind === 'quote') return <blockquote key={i} className={styles.quote}>{renderInline(block.children)}</blockquote>;
  return <span key={i} className={styles.paragraph}>{renderInline(block.children)}{trailing}</span>;
}

export const MessageText = memo(function MessageText({ content, highlightMentions = false, trailing }: MessageTextProps) {
  const blocks = parseMessage(content, { mentions: highlightMentions });
  // What follows the text (a row's time and status) flows on its last line, never on one of its own.
  const last = blocks[blocks.length - 1];
  const inLast = trailing !== undefined && last?.kind === 'paragraph';
  return (
    <span className={styles.text}>
      {blocks.map((block, i) => renderBlock(block, i, inLast && i === blocks.length - 1 ? trailing : undefined))}
      {trailing !== undefined && !inLast ? <span className={styles.paragraph}>{trailing}</span> : null}
    </span>
  );
});
