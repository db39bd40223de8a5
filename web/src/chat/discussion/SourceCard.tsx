// The message a discussion is about, pinned above its comments: author, time, and the message's
// words through the same formatter as the timeline. Its file opens through the attachment
// helpers: a freshly signed link without the session, and only an http(s) address at all.

import { useEffect, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { UserAvatar } from '../../core/media';
import type { Message } from '../../core/records/message';
import type { User } from '../../core/records/user';
import { useOpenProfile } from '../../social/ProfileOpener';
import { outwardAttachmentUrl } from '../attachments/outward';
import { openInNewTab } from '../attachments/files';
import { MessageText } from '../format/MessageText';
import { sourceAuthorName, sourceContent } from './sourceCard';
import styles from './Discussion.module.css';

const DEFAULT_AVATAR_COLOR = '#f59e0b';
const timeFormatter = new Intl.DateTimeFormat('ru-RU', { hour: '2-digit', minute: '2-digit' });

function timeOf(timestamp: string): string {
  const date = new Date(timestamp);
  return Number.isNaN(date.getTime()) ? '' : timeFormatter.format(date);
}

/** The address the link shows: resolved by the helpers, null when there is no safe one. */
function useOutwardAddress(reference: string | null): string | null | undefined {
  const [resolved, setResolved] = useState<{ for: string; address: string | null } | null>(null);
  useEffect(() => {
    if (!reference) return;
    let live = true;
    void outwardAttachmentUrl(reference).then((address) => live && setResolved({ for: reference, address }), () => live && setResolved({ for: reference, address: null }));
    return () => {
      live = false;
    };
  }, [reference]);
  if (!reference) return null;
  return resolved?.for === reference ? resolved.address : undefined;
}

function AttachmentLink({ reference, name }: { reference: string; name: string }) {
  const address = useOutwardAddress(reference);
  if (address === null) return <span className={styles.sourceFile}>{name}</span>;
  // A signed link lives for minutes: the press asks for a fresh one rather than the one shown.
  const open = (event: MouseEvent<HTMLAnchorElement>) => {
    event.preventDefault();
    void outwardAttachmentUrl(reference).then((fresh) => {
      if (fresh) openInNewTab(fresh, name);
    });
  };
  return (
    <a className={styles.sourceFile} href={address} target="_blank" rel="noopener noreferrer" onClick={open} data-source-attachment="true">
      {name}
    </a>
  );
}

export function SourceCard({ message, author }: { message: Message; author: User | undefined }) {
  const { t } = useTranslation();
  const openProfile = useOpenProfile();
  const name = sourceAuthorName(message, author?.username);
  const title = t('chatArea.profileOf', { name });
  const content = sourceContent(message);
  const keys = (event: KeyboardEvent<HTMLElement>) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      openProfile(message.authorId, event.currentTarget);
    }
  };
  return (
    <section className={styles.source} data-discussion-source={message.id}>
      <div className={styles.sourceLabel}>{t('chatArea.discussionSource')}</div>
      <div className={styles.sourceRow}>
        <span className={styles.sourceAvatar} role="button" tabIndex={0} title={title} onClick={(e) => openProfile(message.authorId, e.currentTarget)} onKeyDown={keys}>
          <UserAvatar userId={message.authorId} username={author?.username ?? message.authorUsername} avatarUrl={author?.avatarUrl ?? null} color={author?.avatarColor ?? DEFAULT_AVATAR_COLOR} title={title} />
        </span>
        <div className={styles.sourceBody}>
          <div className={styles.sourceHead}>
            <span className={styles.sourceAuthor} role="button" tabIndex={0} title={title} onClick={(e) => openProfile(message.authorId, e.currentTarget)} onKeyDown={keys}>{name}</span>
            <span className={styles.sourceTime}>{timeOf(message.timestamp)}</span>
            {message.editedAt && content.kind !== 'deleted' ? <span className={styles.sourceTime}>{t('chatArea.edited')}</span> : null}
          </div>
          {content.kind === 'deleted' ? (
            <div className={styles.sourceDeleted}>{t('chatArea.deletedBracket')}</div>
          ) : (
            <div className={styles.sourceText} data-source-text="true">
              <MessageText content={content.text} highlightMentions />
              {content.attachment ? <div><AttachmentLink reference={content.attachment.reference} name={content.attachment.name || t('chat.attachment')} /></div> : null}
            </div>
          )}
        </div>
      </div>
    </section>
  );
}
