import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { BrandMascot, type MascotMood } from '../../brand/BrandMascot';
import { APP_NOTIFICATION_CLOSE_EVENT, APP_NOTIFICATION_EVENT, recordNotificationOpen } from '../activity/notifications';
import { isToastBridge, setToastBridge, type ShowToast } from './toastBridge';
import {
  BANNER_LIFETIME_MS,
  TOAST_LIFETIME_MS,
  bannerFromDetail,
  placeToast,
  placeBanner,
  removeCard,
  removeTag,
  type BannerDetail,
  type Placement,
  type ToastCard,
} from './toastRules';
import styles from './Toasts.module.css';

interface ToastContextValue {
  showToast: ShowToast;
}

const noop: ShowToast = () => undefined;
const ToastContext = createContext<ToastContextValue>({ showToast: noop });

/** `showToast` of the nearest provider; a no-op outside one. */
export function useToast(): ToastContextValue {
  return useContext(ToastContext);
}

const MOOD: Record<ToastCard['type'], MascotMood> = { success: 'pop', info: 'listen', error: 'idle' };

export function ToastProvider({ children }: { children?: ReactNode }) {
  // The stack lives in a ref so timers and event handlers always see the latest cards; the state
  // copy only renders it.
  const stack = useRef<ToastCard[]>([]);
  const timers = useRef(new Map<number, number>());
  const nextId = useRef(1);
  const [cards, setCards] = useState<ToastCard[]>([]);

  const apply = useCallback((placement: Placement) => {
    for (const card of placement.removed) {
      window.clearTimeout(timers.current.get(card.id));
      timers.current.delete(card.id);
    }
    stack.current = placement.cards;
    setCards(placement.cards);
  }, []);

  const expireAfter = useCallback(
    (id: number, ms: number) => {
      timers.current.set(
        id,
        window.setTimeout(() => {
          timers.current.delete(id);
          apply(removeCard(stack.current, id));
        }, ms),
      );
    },
    [apply],
  );

  const showToast = useCallback<ShowToast>(
    (message, type = 'info') => {
      const id = nextId.current++;
      apply(placeToast(stack.current, { id, kind: 'toast', type, message }));
      expireAfter(id, TOAST_LIFETIME_MS);
    },
    [apply, expireAfter],
  );

  useEffect(() => {
    const onBanner = (event: Event) => {
      const banner = bannerFromDetail(nextId.current, (event as CustomEvent<BannerDetail>).detail);
      if (!banner) return;
      nextId.current++;
      apply(placeBanner(stack.current, banner));
      if (!banner.requireInteraction) expireAfter(banner.id, BANNER_LIFETIME_MS);
    };
    const onClose = (event: Event) => {
      const tag = (event as CustomEvent<{ tag?: unknown }>).detail?.tag;
      if (typeof tag === 'string' && tag !== '') apply(removeTag(stack.current, tag));
    };
    window.addEventListener(APP_NOTIFICATION_EVENT, onBanner);
    window.addEventListener(APP_NOTIFICATION_CLOSE_EVENT, onClose);
    return () => {
      window.removeEventListener(APP_NOTIFICATION_EVENT, onBanner);
      window.removeEventListener(APP_NOTIFICATION_CLOSE_EVENT, onClose);
    };
  }, [apply, expireAfter]);

  useEffect(() => {
    setToastBridge(showToast);
    return () => {
      if (isToastBridge(showToast)) setToastBridge(null);
    };
  }, [showToast]);

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending.values()) window.clearTimeout(timer);
      pending.clear();
    };
  }, []);

  const onCardClick = (card: ToastCard) => {
    if (card.kind === 'toast') {
      apply(removeCard(stack.current, card.id));
      return;
    }
    const afterCard = removeCard(stack.current, card.id);
    const afterTag = card.tag ? removeTag(afterCard.cards, card.tag) : { cards: afterCard.cards, removed: [] };
    apply({ cards: afterTag.cards, removed: [...afterCard.removed, ...afterTag.removed] });
    recordNotificationOpen({
      url: card.url || '/',
      notificationType: card.notificationType || '',
      ...(card.tag ? { tag: card.tag } : {}),
      ...(card.data ? { data: card.data } : {}),
    });
  };

  const value = useMemo(() => ({ showToast }), [showToast]);

  return (
    <ToastContext.Provider value={value}>
      {children}
      <div className={styles.stack}>
        {cards.map((card) => (
          <button
            key={card.id}
            type="button"
            className={`${styles.card} ${card.kind === 'toast' ? styles.toast : styles.banner} ${styles[card.type]}`}
            data-kind={card.kind}
            data-type={card.type}
            onClick={() => onCardClick(card)}
          >
            <BrandMascot mood={MOOD[card.type]} size={24} />
            {card.kind === 'toast' ? (
              <span className={styles.message}>{card.message}</span>
            ) : (
              <span className={styles.copy}>
                <strong className={styles.title}>{card.title}</strong>
                {card.body && <span className={styles.body}>{card.body}</span>}
              </span>
            )}
          </button>
        ))}
      </div>
    </ToastContext.Provider>
  );
}
