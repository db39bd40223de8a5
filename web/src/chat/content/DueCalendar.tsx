import { useState } from 'react';
import { calendarDays, formatDueDate, parseDueDate } from './dueDate';
import styles from './Content.module.css';

export interface DueCalendarProps {
  value: string;
  locale: string;
  onChange: (value: string) => void;
}

export function DueCalendar({ value, locale, onChange }: DueCalendarProps) {
  const chosen = parseDueDate(value);
  const start = chosen ?? new Date();
  const [shown, setShown] = useState({ year: start.getFullYear(), month: start.getMonth() });
  const days = calendarDays(shown.year, shown.month);
  const weekdays = days.slice(0, 7).map((d) => d.toLocaleDateString(locale, { weekday: 'narrow' }));
  const title = new Date(shown.year, shown.month, 1).toLocaleDateString(locale, { month: 'long', year: 'numeric' });
  const step = (by: number) => setShown(({ year, month }) => ({ year: month + by < 0 ? year - 1 : month + by > 11 ? year + 1 : year, month: (month + by + 12) % 12 }));
  return (
    <div className={styles.calendar}>
      <div className={styles.calendarHead}>
        <button type="button" aria-label="Previous month" onClick={() => step(-1)}>‹</button>
        <span>{title}</span>
        <button type="button" aria-label="Next month" onClick={() => step(1)}>›</button>
      </div>
      <div className={styles.calendarGrid} role="grid">
        {weekdays.map((w, i) => <span key={`w${i}`} className={styles.weekday}>{w}</span>)}
        {days.map((day) => {
          const text = formatDueDate(day);
          return (
            <button key={text} type="button" data-outside={day.getMonth() !== shown.month || undefined} aria-pressed={text === value} onClick={() => onChange(text)}>
              {day.getDate()}
            </button>
          );
        })}
      </div>
      <button type="button" className={styles.linkButton} onClick={() => onChange('')}>{locale === 'en-US' ? 'Clear date' : 'Без даты'}</button>
    </div>
  );
}
