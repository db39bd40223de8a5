// The media viewer: one image or video, or a set to page through, with zoom, pan, touch
// gestures and a menu. Its texts are fixed Russian strings. Every address it passes on (copy,
// share, open, download) is a fresh signed link without the session token.

import { useCallback, useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent, type TouchEvent as ReactTouchEvent } from 'react';
import { createPortal } from 'react-dom';
import { copyTextToClipboard } from '../../core/clipboard';
import { UserAvatar } from '../../core/media/UserAvatar';
import { openInNewTab, openOrDownload } from '../attachments/files';
import { useElementSource } from '../attachments/mediaSource';
import { outwardAttachmentUrl } from '../attachments/outward';
import { prefetchAttachmentUrls, useAttachmentUrl } from '../uploads/attachmentLinks';
import { floatingLayerRoot } from './layer';
import { DOUBLE_TAP_MS, KEY_ZOOM_STEP, WHEEL_ZOOM_STEP, ZOOM_HINT_MS, blocksScroll, clampIndex, clampZoom, counterText, finishedGesture, keyAction, showsDots, wrapIndex, zoomText } from './lightboxRules';
import styles from './Media.module.css';

export interface LightboxItem {
  src: string;
  alt?: string;
  kind: 'image' | 'video';
  name?: string;
  sizeLabel?: string;
  authorId?: string;
  authorName?: string;
  authorAvatarUrl?: string;
  authorColor?: string;
  timestamp?: string;
  caption?: string;
}

export interface LightboxProps {
  src?: string;
  alt?: string;
  kind?: 'image' | 'video';
  name?: string;
  sizeLabel?: string;
  items?: LightboxItem[];
  initialIndex?: number;
  onClose: () => void;
}

const HISTORY_MARK = '__quorvaleMediaLightbox';
const MOBILE_QUERY = '(max-width: 900px), (orientation: portrait) and (max-width: 1180px)';
const timeFormatter = new Intl.DateTimeFormat('ru-RU', { hour: '2-digit', minute: '2-digit' });

function timeOf(timestamp: string | undefined): string {
  if (!timestamp) return '';
  const date = new Date(timestamp);
  return Number.isNaN(date.getTime()) ? '' : timeFormatter.format(date);
}

function installedMobileApp(): boolean {
  return document.documentElement.classList.contains('is-app') && typeof matchMedia === 'function' && matchMedia(MOBILE_QUERY).matches;
}

export function Lightbox(props: LightboxProps) {
  const { onClose } = props;
  const items = useMemo<LightboxItem[]>(
    () => (props.items && props.items.length > 0 ? props.items : props.src ? [{ src: props.src, alt: props.alt, kind: props.kind ?? 'image', name: props.name, sizeLabel: props.sizeLabel }] : []),
    [props.items, props.src, props.alt, props.kind, props.name, props.sizeLabel],
  );
  const count = items.length;
  const several = count >= 2;
  const [index, setIndex] = useState(() => clampIndex(props.initialIndex, count));
  const [zoom, setZoom] = useState(1);
  const [pan, setPan] = useState({ x: 0, y: 0 });
  const [menuOpen, setMenuOpen] = useState(false);
  const [hint, setHint] = useState(false);
  const hintTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const suppressClick = useRef(false);
  const zoomRef = useRef(zoom);
  zoomRef.current = zoom;

  useEffect(() => setIndex(clampIndex(props.initialIndex, count)), [props.initialIndex, items]);
  const item = items[clampIndex(index, count)];
  const link = useAttachmentUrl(item?.src ?? null);
  const shown = useElementSource(link.url, link.fallbackUrl);

  useEffect(() => {
    setZoom(1);
    setPan({ x: 0, y: 0 });
    setMenuOpen(false);
  }, [item?.src]);

  // The neighbours' links are signed ahead so paging shows them at once.
  useEffect(() => {
    if (!several) return;
    prefetchAttachmentUrls([items[wrapIndex(index - 1, count)]!.src, items[wrapIndex(index + 1, count)]!.src]);
  }, [several, items, index, count]);

  const applyZoom = useCallback((next: number) => {
    const z = clampZoom(next);
    setZoom(z);
    if (z <= 1) setPan({ x: 0, y: 0 });
    setHint(true);
    clearTimeout(hintTimer.current);
    hintTimer.current = setTimeout(() => setHint(false), ZOOM_HINT_MS);
  }, []);
  useEffect(() => () => clearTimeout(hintTimer.current), []);

  const go = useCallback((by: number) => {
    if (!several) return;
    setIndex((i) => wrapIndex(i + by, count));
    navigator.vibrate?.(8);
  }, [several, count]);

  // Closing by other means than the back action takes our own history entry away again.
  const pushedHistory = useRef(false);
  const closed = useRef(false);
  const close = useCallback(() => {
    if (closed.current) return;
    closed.current = true;
    if (pushedHistory.current && (history.state as Record<string, unknown> | null)?.[HISTORY_MARK]) {
      pushedHistory.current = false;
      history.back();
    }
    onClose();
  }, [onClose]);

  useEffect(() => {
    if (installedMobileApp()) {
      history.pushState({ ...(history.state as object | null), [HISTORY_MARK]: true }, '');
      pushedHistory.current = true;
      const onPop = () => {
        pushedHistory.current = false;
        if (closed.current) return;
        closed.current = true;
        onClose();
      };
      window.addEventListener('popstate', onPop);
      return () => window.removeEventListener('popstate', onPop);
    }
    const previous = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
    return () => {
      document.body.style.overflow = previous;
    };
  }, [onClose]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const action = keyAction(event.key, count);
      if (!action) return;
      event.preventDefault();
      if (action === 'close') close();
      else if (action === 'zoomIn') applyZoom(zoomRef.current + KEY_ZOOM_STEP);
      else if (action === 'zoomOut') applyZoom(zoomRef.current - KEY_ZOOM_STEP);
      else if (action === 'reset') {
        setZoom(1);
        setPan({ x: 0, y: 0 });
      } else go(action === 'next' ? 1 : -1);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [count, close, applyZoom, go]);

  // Mouse: drag to pan while zoomed.
  const drag = useRef<{ x: number; y: number; px: number; py: number; moved: boolean } | null>(null);
  const onPointerDown = (event: ReactPointerEvent) => {
    if (event.pointerType !== 'mouse' || zoom <= 1) return;
    drag.current = { x: event.clientX, y: event.clientY, px: pan.x, py: pan.y, moved: false };
  };
  const onPointerMove = (event: ReactPointerEvent) => {
    const d = drag.current;
    if (!d) return;
    const dx = event.clientX - d.x;
    const dy = event.clientY - d.y;
    if (Math.abs(dx) + Math.abs(dy) > 3) d.moved = true;
    setPan({ x: d.px + dx, y: d.py + dy });
  };
  const onPointerUp = () => {
    if (drag.current?.moved) suppressClick.current = true;
    drag.current = null;
  };

  // Touch: pinch, pan while zoomed, and at zoom 1 a swipe, a pull down or a (double) tap.
  const touch = useRef<{ x: number; y: number; t: number; dist: number; zoom: number; px: number; py: number; moved: boolean } | null>(null);
  const lastTap = useRef(0);
  const distance = (e: ReactTouchEvent) => Math.hypot(e.touches[0]!.clientX - e.touches[1]!.clientX, e.touches[0]!.clientY - e.touches[1]!.clientY);
  const onTouchStart = (event: ReactTouchEvent) => {
    const first = event.touches[0]!;
    touch.current = { x: first.clientX, y: first.clientY, t: Date.now(), dist: event.touches.length >= 2 ? distance(event) : 0, zoom, px: pan.x, py: pan.y, moved: false };
  };
  const onTouchMove = (event: ReactTouchEvent) => {
    const t = touch.current;
    if (!t) return;
    if (event.touches.length >= 2) {
      if (!t.dist) t.dist = distance(event);
      t.moved = true;
      applyZoom((t.zoom * distance(event)) / t.dist);
      return;
    }
    const first = event.touches[0]!;
    const dx = first.clientX - t.x;
    const dy = first.clientY - t.y;
    if (Math.hypot(dx, dy) > 12) t.moved = true;
    if (zoom > 1) {
      setPan({ x: t.px + dx, y: t.py + dy });
      return;
    }
    if (blocksScroll({ dx, dy }, several) && event.cancelable) event.preventDefault();
  };
  const onTouchEnd = (event: ReactTouchEvent) => {
    const t = touch.current;
    touch.current = null;
    if (!t || event.touches.length > 0) return;
    if (t.moved) suppressClick.current = true;
    if (item?.kind !== 'image' || zoom > 1 || t.dist) return;
    const end = event.changedTouches[0]!;
    const outcome = finishedGesture({ dx: end.clientX - t.x, dy: end.clientY - t.y, ms: Date.now() - t.t }, several);
    if (outcome === 'next') go(1);
    else if (outcome === 'prev') go(-1);
    else if (outcome === 'close') close();
    else if (outcome === 'tap') {
      const now = Date.now();
      if (now - lastTap.current <= DOUBLE_TAP_MS) {
        lastTap.current = 0;
        applyZoom(zoom > 1 ? 1 : 2);
      } else lastTap.current = now;
    }
  };

  const onBackdropClick = () => {
    if (suppressClick.current) {
      suppressClick.current = false;
      return;
    }
    if (menuOpen) setMenuOpen(false);
    else close();
  };

  const outwardAddress = () => outwardAttachmentUrl(item?.src ?? '');
  const fileName = item?.name || item?.alt || '';
  const menu = {
    download: async () => {
      const address = await outwardAddress();
      if (address) openOrDownload(address, fileName, { iosOpenInline: true });
    },
    share: async () => {
      const address = await outwardAddress();
      if (address) await navigator.share({ url: address, title: fileName }).catch(() => undefined);
    },
    copy: async () => {
      const address = await outwardAddress();
      if (address) await copyTextToClipboard(address);
    },
    open: async () => {
      const address = await outwardAddress();
      if (address) openInNewTab(address, fileName);
    },
  };
  const run = (action: () => Promise<void>) => () => {
    setMenuOpen(false);
    void action().catch(() => undefined);
  };

  if (!item) return null;
  const chrome = zoom <= 1;
  const transform = `translate(${pan.x}px, ${pan.y}px) scale(${zoom})`;
  const media = item.kind === 'video' ? (
    shown.src && <video key={shown.src} className={styles.lightboxMedia} src={shown.src} controls autoPlay playsInline onClick={(e) => e.stopPropagation()} onError={link.useOriginFallback} />
  ) : (
    shown.src && (
      <>
        <img className={styles.lightboxBlur} src={shown.src} alt="" aria-hidden="true" />
        <img
          className={styles.lightboxMedia}
          src={shown.src}
          alt={item.alt ?? item.name ?? ''}
          style={{ transform }}
          draggable={false}
          onClick={(e) => e.stopPropagation()}
          onDoubleClick={() => applyZoom(zoom > 1 ? 1 : 2)}
          onWheel={(e) => applyZoom(zoom + (e.deltaY > 0 ? -WHEEL_ZOOM_STEP : WHEEL_ZOOM_STEP))}
          onError={() => link.url !== link.fallbackUrl && link.useOriginFallback()}
        />
      </>
    )
  );

  return createPortal(
    <div
      className={styles.lightbox}
      role="dialog"
      aria-modal="true"
      aria-label={item.name || item.alt || ''}
      onClick={onBackdropClick}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onTouchStart={onTouchStart}
      onTouchMove={onTouchMove}
      onTouchEnd={onTouchEnd}
      data-zoomed={chrome ? undefined : 'true'}
    >
      {media}
      {hint && <div className={styles.zoomHint} role="status">{zoomText(zoom)}</div>}
      {chrome && (
        <div className={styles.topBar} onClick={(e) => e.stopPropagation()}>
          <button type="button" onClick={close} aria-label="Закрыть" title="Закрыть">×</button>
          {several && <span className={styles.counter}>{counterText(index, count)}</span>}
          <button type="button" aria-label="Ещё" title="Ещё" aria-expanded={menuOpen} onClick={() => setMenuOpen(!menuOpen)}>⋯</button>
          {menuOpen && (
            <div className={styles.menu} role="menu">
              <button type="button" role="menuitem" onClick={run(menu.download)}>Скачать</button>
              {typeof navigator.share === 'function' && <button type="button" role="menuitem" onClick={run(menu.share)}>Поделиться</button>}
              <button type="button" role="menuitem" onClick={run(menu.copy)}>Копировать ссылку</button>
              <button type="button" role="menuitem" onClick={run(menu.open)}>Открыть оригинал</button>
            </div>
          )}
        </div>
      )}
      {chrome && several && (
        <>
          <button type="button" className={styles.prev} aria-label="Предыдущее" title="Предыдущее" onClick={(e) => { e.stopPropagation(); go(-1); }}>‹</button>
          <button type="button" className={styles.next} aria-label="Следующее" title="Следующее" onClick={(e) => { e.stopPropagation(); go(1); }}>›</button>
        </>
      )}
      {chrome && showsDots(count) && (
        <div className={styles.dots} aria-hidden="true">
          {items.map((_, i) => <span key={i} data-current={i === index || undefined} />)}
        </div>
      )}
      {chrome && (item.authorName ? (
        <div className={styles.senderBar} onClick={(e) => e.stopPropagation()}>
          <UserAvatar userId={item.authorId} username={item.authorName} avatarUrl={item.authorAvatarUrl} color={item.authorColor} className={styles.senderAvatar} />
          <span className={styles.senderName}>{item.authorName}</span>
          <span className={styles.senderTime}>{timeOf(item.timestamp)}</span>
          {item.caption && <span className={styles.caption}>{item.caption}</span>}
        </div>
      ) : (item.name || item.sizeLabel) && (
        <div className={styles.senderBar} onClick={(e) => e.stopPropagation()}>
          <span className={styles.senderName}>{item.name}</span>
          <span className={styles.senderTime}>{item.sizeLabel}</span>
        </div>
      ))}
    </div>,
    floatingLayerRoot(),
  );
}
