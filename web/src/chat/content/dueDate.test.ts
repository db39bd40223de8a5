import { describe, expect, it } from 'vitest';
import { calendarDays, formatDueDate, parseDueDate } from './dueDate';

describe('due dates', () => {
  it.each([
    [2026, 1, '2026-01-26'], // February 2026 begins on a Sunday
    [2026, 5, '2026-06-01'], // June 2026 begins on a Monday
  ])('the month view of %i-%i starts on the Monday %s and has six weeks', (year, month, first) => {
    const days = calendarDays(year, month);
    expect(days).toHaveLength(42);
    expect(formatDueDate(days[0]!)).toBe(first);
    expect(days[0]!.getDay()).toBe(1);
  });

  it.each([['2026-02-30', null], ['2026-2-3', null], ['', null], ['2026-03-04', '2026-03-04']])('%j reads as %j', (text, back) => {
    const date = parseDueDate(text);
    expect(date ? formatDueDate(date) : null).toBe(back);
  });
});
