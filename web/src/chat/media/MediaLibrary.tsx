// Everything a channel has exchanged, by kind and month. Older history pages in while the end
// of the list is in view (or the chosen tab is still empty), and stops after three failures in a
// row until the library is opened again.

import { useEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import type { Message } from '../../core/records/message';
import { safeUrl } from '../../core/media/safeUrl';
import { downloadAttachment, ProgressRing } from '../attachments/FileTile';
import { extensionBadge, sizeLabel } from '../attachments/kinds';
import { LoadingPlayer } from '../attachments/LoadingPlayer';
import { usePreviewedSource } from '../attachments/mediaSource';
import type { OpenMediaRequest } from '../attachments/types';
import { useAttachmentVisibility } from '../attachments/visibility';
import { uiLocale } from '../content/dueDate';
import { TAB_ORDER, firstTab, libraryEntries, mergeMessages, monthGroups, shouldLoadOlder, tabCounts, tabSwipe, type LibraryEntry, type LibraryTab } from './libraryRules';
import styles from './Media.module.css';
import { backdropHandlers } from '../../core/dialog/backdropDismiss';

export interface MediaLibraryProps {
  messages: readonly Message[];
  onOpenMedia: (request: OpenMediaRequest) => void;
  onClose: () => void;
  initialTab?: LibraryTab;
  hasMore?: boolean;
  loadingMore?: boolean;
  onLoadMore?: (oldestMessageId: string) => Promise<{ messages: Message[]; hasMore: boolean }>;
}

const TAB_KEYS: Record<LibraryTab, string> = { media: 'mediaLibrary.tabMedia', voice: 'mediaLibrary.tabVoice', audio: 'mediaLibrary.tabAudio', file: 'mediaLibrary.tabFiles', link: 'mediaLibrary.tabLinks' };
const SENTINEL_MARGIN = '260px 0px';

function longDate(timestamp: string, locale: string): string {
  const date = new Date(timestamp);
  return Number.isNaN(date.getTime()) ? '' : date.toLocaleDateString(locale, { day: 'numeric', month: 'long', year: 'numeric' });
}

interface EntryProps {
  entry: LibraryEntry;
  locale: string;
  scrollRootRef: RefObject<HTMLElement | null>;
  onOpen: (entry: LibraryEntry) => void;
}

function MediaTile({ entry, scrollRootRef, onOpen }: EntryProps) {
  const ref = useRef<HTMLButtonElement>(null);
  const { near } = useAttachmentVisibility(ref, { scrollRootRef, attachmentRootMargin: '320px 0px', cdnWarmupRootMargin: '960px 0px' });
  const video = entry.kind === 'video' || entry.kind === 'circleVideo';
  const picture = usePreviewedSource({ url: video && !entry.previewUrl ? undefined : entry.url, previewUrl: entry.previewUrl, usePreview: entry.kind !== 'gif', enabled: near });
  return (
    <button ref={ref} type="button" className={styles.tile} data-kind={entry.kind} onClick={() => onOpen(entry)} aria-label={entry.name}>
      {picture.src ? <img src={picture.src} alt={entry.name} loading="lazy" decoding="async" onError={picture.onError} /> : <span className={styles.tileBlank} aria-hidden="true" />}
      {video && <span className={styles.tilePlay} aria-hidden="true">▶</span>}
      {video && entry.size > 0 && <span className={styles.tileSize}>{sizeLabel(entry.size)}</span>}
    </button>
  );
}

function PlayerRow({ entry, locale }: EntryProps) {
  const { t } = useTranslation();
  const voice = entry.kind === 'voice';
  return (
    <div className={styles.row} data-kind={entry.kind}>
      <span className={styles.rowIcon} aria-hidden="true">{voice ? '🎙' : '♪'}</span>
      <span className={styles.rowText}>
        <span className={styles.rowTitle}>{voice ? entry.authorUsername : entry.name || t('mediaLibrary.voiceFallback')}</span>
        <span className={styles.rowMeta}>{[sizeLabel(entry.size), longDate(entry.timestamp, locale)].filter(Boolean).join(' · ')}</span>
      </span>
      <LoadingPlayer attachment={{ url: entry.url, name: entry.name, type: entry.type, size: entry.size }} round={false} />
    </div>
  );
}

function FileRow({ entry, locale }: EntryProps) {
  const { t } = useTranslation();
  const [progress, setProgress] = useState<number | null>(null);
  const download = async () => {
    if (progress !== null) return;
    setProgress(0);
    try {
      await downloadAttachment({ url: entry.url, name: entry.name, type: entry.type, size: entry.size }, false, setProgress);
    } finally {
      setProgress(null);
    }
  };
  return (
    <div className={styles.row} data-kind={entry.kind}>
      <span className={styles.rowBadge} aria-hidden="true">{extensionBadge(entry.name) || '📄'}</span>
      <span className={styles.rowText}>
        <span className={styles.rowTitle}>{entry.name}</span>
        <span className={styles.rowMeta}>{progress !== null ? t('chat.downloadingPct', { progress }) : [sizeLabel(entry.size), longDate(entry.timestamp, locale)].filter(Boolean).join(' · ')}</span>
      </span>
      <button type="button" className={styles.rowAction} onClick={() => void download()} aria-label={progress !== null ? t('chat.downloadingFile') : entry.name}>
        {progress !== null ? <ProgressRing percent={progress} /> : '↓'}
      </button>
    </div>
  );
}

function LinkRow({ entry, locale }: EntryProps) {
  const link = entry.link!;
  const href = safeUrl(link.href);
  const meta = `${link.host} · ${longDate(entry.timestamp, locale)}`;
  const body = (
    <>
      <span className={styles.rowIcon} aria-hidden="true">🔗</span>
      <span className={styles.rowText}>
        <span className={styles.rowTitle}>{link.raw}</span>
        <span className={styles.rowMeta}>{meta}</span>
      </span>
    </>
  );
  return href ? <a className={styles.row} href={href} target="_blank" rel="noopener noreferrer" data-kind="link">{body}</a> : <div className={styles.row} data-kind="link">{body}</div>;
}

function Sentinel({ scrollRootRef, onVisible }: { scrollRootRef: RefObject<HTMLElement | null>; onVisible: (visible: boolean) => void }) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const element = ref.current;
    if (!element || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver((entries) => onVisible(entries.some((e) => e.isIntersecting)), { root: scrollRootRef.current, rootMargin: SENTINEL_MARGIN });
    observer.observe(element);
    return () => observer.disconnect();
  }, [scrollRootRef, onVisible]);
  return <div ref={ref} className={styles.sentinel} aria-hidden="true" />;
}

export function MediaLibrary({ messages, onOpenMedia, onClose, initialTab, hasMore = false, loadingMore = false, onLoadMore }: MediaLibraryProps) {
  const { t, i18n } = useTranslation();
  const locale = uiLocale(i18n.language);
  const [held, setHeld] = useState<Message[]>(() => mergeMessages([], messages));
  const [more, setMore] = useState(hasMore);
  const [loading, setLoading] = useState(false);
  const [failures, setFailures] = useState(0);
  const [sentinelVisible, setSentinelVisible] = useState(false);
  const [chosen, setChosen] = useState<LibraryTab | null>(initialTab ?? null);
  const scrollRef = useRef<HTMLDivElement>(null);

  useEffect(() => setHeld((list) => mergeMessages(list, messages)), [messages]);
  useEffect(() => setMore(hasMore), [hasMore]);

  const entries = useMemo(() => libraryEntries(held), [held]);
  const counts = useMemo(() => tabCounts(entries), [entries]);
  // Until the member picks a tab, the view follows the first tab that has anything.
  const tab = chosen ?? firstTab(counts);
  const shown = useMemo(() => entries.filter((e) => e.tab === tab), [entries, tab]);
  const groups = useMemo(() => monthGroups(shown, locale), [shown, locale]);

  useEffect(() => {
    if (!onLoadMore || held.length === 0) return;
    if (!shouldLoadOlder({ sentinelVisible, tabEmpty: shown.length === 0, hasMore: more, loading, callerLoading: loadingMore, failures })) return;
    setLoading(true);
    onLoadMore(held[0]!.id).then(
      (page) => {
        setHeld((list) => mergeMessages(list, page.messages));
        setMore(page.hasMore);
        setFailures(0);
      },
      () => setFailures((n) => n + 1),
    ).finally(() => setLoading(false));
  }, [sentinelVisible, shown.length, more, loading, loadingMore, failures, held, onLoadMore]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  const swipe = useRef<{ x: number; y: number } | null>(null);
  const open = (entry: LibraryEntry) => {
    const kind = entry.kind === 'video' || entry.kind === 'circleVideo' ? 'video' : 'image';
    onClose();
    onOpenMedia({ src: entry.url, kind, name: entry.name, sizeLabel: sizeLabel(entry.size), messageId: entry.messageId });
  };
  const searching = loading || loadingMore || more;

  return (
    <div className={styles.libraryBackdrop} {...backdropHandlers(onClose)}>
      <div
        className={styles.library}
        role="dialog"
        aria-modal="true"
        aria-label={t('mediaLibrary.title')}
        onTouchStart={(e) => { swipe.current = { x: e.touches[0]!.clientX, y: e.touches[0]!.clientY }; }}
        onTouchEnd={(e) => {
          const start = swipe.current;
          swipe.current = null;
          const end = e.changedTouches[0];
          if (!start || !end) return;
          const step = tabSwipe(end.clientX - start.x, end.clientY - start.y);
          const next = TAB_ORDER[TAB_ORDER.indexOf(tab) + step];
          if (step && next) setChosen(next);
        }}
      >
        <div className={styles.libraryHead}>
          <h2>{t('mediaLibrary.title')}</h2>
          <button type="button" onClick={onClose} aria-label={t('common.close')} title={t('common.close')}>×</button>
        </div>
        <div className={styles.tabs} role="tablist">
          {TAB_ORDER.map((name) => (
            <button key={name} type="button" role="tab" aria-selected={tab === name} onClick={() => setChosen(name)}>
              {t(TAB_KEYS[name])} <span className={styles.tabCount}>{counts[name]}</span>
            </button>
          ))}
        </div>
        <div ref={scrollRef} className={styles.libraryScroll}>
          {groups.map((group) => (
            <section key={group.key} className={styles.month}>
              <h3>{group.title}</h3>
              <div className={tab === 'media' ? styles.grid : styles.rows}>
                {group.entries.map((entry) => {
                  const props = { entry, locale, scrollRootRef: scrollRef, onOpen: open };
                  if (tab === 'media') return <MediaTile key={entry.id} {...props} />;
                  if (tab === 'voice' || tab === 'audio') return <PlayerRow key={entry.id} {...props} />;
                  if (tab === 'link') return <LinkRow key={entry.id} {...props} />;
                  return <FileRow key={entry.id} {...props} />;
                })}
              </div>
            </section>
          ))}
          {shown.length === 0 ? (
            <p className={styles.empty}>{searching ? t('mediaLibrary.searchingHistory') : t('mediaLibrary.emptyTab')}</p>
          ) : (
            (loading || loadingMore) && <p className={styles.empty}>{t('mediaLibrary.loadingHistory')}</p>
          )}
          <Sentinel scrollRootRef={scrollRef} onVisible={setSentinelVisible} />
        </div>
      </div>
    </div>
  );
}
