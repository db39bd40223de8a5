// The search panel's filter tabs: one strip that scrolls sideways when the names do not fit. A
// vertical wheel turns it sideways, the arrows move it by about half its width, and a fade on
// either side says more is there.

import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { IconChevronRight } from '../brand/icons/Icons';
import { SEARCH_FILTERS, SECTION_TITLES, type SearchFilter } from './globalSearchModel';
import styles from './GlobalSearch.module.css';

const STEP_MIN_PX = 150;
const STEP_SHARE = 0.48;

/** How far one arrow press moves the strip. */
export function tabScrollStep(width: number): number {
  return Math.max(STEP_MIN_PX, width * STEP_SHARE);
}

const TITLE: Record<SearchFilter, string> = {
  all: 'search.all',
  chats: SECTION_TITLES.chats,
  messages: SECTION_TITLES.messages,
  channels: SECTION_TITLES.channels,
  servers: SECTION_TITLES.servers,
};

export interface SearchFilterTabsProps {
  filter: SearchFilter;
  counts: Record<SearchFilter, number>;
  onChange: (filter: SearchFilter) => void;
}

export function SearchFilterTabs({ filter, counts, onChange }: SearchFilterTabsProps) {
  const { t } = useTranslation();
  const strip = useRef<HTMLDivElement | null>(null);
  const [more, setMore] = useState({ left: false, right: false });

  const measure = useCallback(() => {
    const el = strip.current;
    if (!el) return;
    const left = el.scrollLeft > 1;
    const right = el.scrollLeft + el.clientWidth < el.scrollWidth - 1;
    setMore((m) => (m.left === left && m.right === right ? m : { left, right }));
  }, []);

  useEffect(() => {
    const el = strip.current;
    if (!el) return undefined;
    measure();
    // Registered by hand: React's wheel listener is passive and could not keep the page still.
    const onWheel = (event: WheelEvent) => {
      if (Math.abs(event.deltaY) <= Math.abs(event.deltaX) || el.scrollWidth <= el.clientWidth) return;
      event.preventDefault();
      el.scrollLeft += event.deltaY;
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    const resize = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    resize?.observe(el);
    return () => {
      el.removeEventListener('wheel', onWheel);
      resize?.disconnect();
    };
  }, [measure]);
  useEffect(measure, [counts, measure]);

  const scrollBy = (direction: 1 | -1) => {
    const el = strip.current;
    if (el) el.scrollBy({ left: direction * tabScrollStep(el.clientWidth), behavior: 'smooth' });
  };

  return (
    <div className={styles.tabsWrap} data-more-left={more.left || undefined} data-more-right={more.right || undefined}>
      {more.left ? <button type="button" tabIndex={-1} className={`${styles.tabArrow} ${styles.tabArrowLeft}`} aria-hidden="true" onClick={() => scrollBy(-1)}><IconChevronRight /></button> : null}
      <div ref={strip} className={styles.tabs} role="tablist" aria-label={t('search.typeFilter')} onScroll={measure} data-region="global-search-tabs">
        {SEARCH_FILTERS.map((key) => (
          <button
            key={key}
            type="button"
            role="tab"
            aria-selected={filter === key}
            className={styles.tab}
            data-filter={key}
            // The field keeps the focus, so arrows and Enter still drive the results.
            onMouseDown={(event) => event.preventDefault()}
            onClick={() => onChange(key)}
          >
            {t(TITLE[key])}
            <span className={styles.tabCount}>{counts[key]}</span>
          </button>
        ))}
      </div>
      {more.right ? <button type="button" tabIndex={-1} className={`${styles.tabArrow} ${styles.tabArrowRight}`} aria-hidden="true" onClick={() => scrollBy(1)}><IconChevronRight /></button> : null}
    </div>
  );
}
