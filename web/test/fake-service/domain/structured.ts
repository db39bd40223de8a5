// The structured contents the service reads for its own rules: polls (to count votes) and task
// lists (to let the members a list names tick or edit it). Anything else is plain text.

export interface PollContent {
  anonymous: boolean;
  optionIds: string[];
}

export interface TaskContent {
  access: string;
  items: Array<{ id: string; done: boolean; assigneeId?: string }>;
  /** The list without its items' done flags, to tell a tick from an edit. */
  shape: string;
}

function parse(content: string, tag: string): Record<string, unknown> | null {
  if (!content.includes(tag)) return null;
  try {
    const raw = JSON.parse(content) as unknown;
    if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return null;
    const o = raw as Record<string, unknown>;
    return o.type === tag && o.version === 1 ? o : null;
  } catch {
    return null;
  }
}

export function pollOf(content: string): PollContent | null {
  const o = parse(content, 'vostrel.poll');
  if (!o || !Array.isArray(o.options)) return null;
  const optionIds = o.options.flatMap((x) => (x && typeof x === 'object' && typeof (x as { id?: unknown }).id === 'string' ? [(x as { id: string }).id] : []));
  return optionIds.length > 0 ? { anonymous: !!o.anonymous, optionIds } : null;
}

export function taskListOf(content: string): TaskContent | null {
  const o = parse(content, 'vostrel.tasks');
  if (!o || !Array.isArray(o.items)) return null;
  const items = o.items.flatMap((x) => {
    if (!x || typeof x !== 'object') return [];
    const item = x as Record<string, unknown>;
    if (typeof item.id !== 'string') return [];
    return [{ id: item.id, done: !!item.done, ...(typeof item.assigneeId === 'string' && item.assigneeId ? { assigneeId: item.assigneeId } : {}) }];
  });
  const shape = JSON.stringify({ ...o, items: o.items.map((x) => (x && typeof x === 'object' ? { ...(x as object), done: undefined } : x)) });
  return { access: typeof o.access === 'string' ? o.access : 'creator', items, shape };
}

/**
 * Whether a member other than the author may replace a task list with `next`: ticking items the
 * list lets them tick, or editing it when the list lets them edit. The author is never changed.
 */
export function mayChangeTaskList(previous: string, next: string, userId: string): boolean {
  const before = taskListOf(previous);
  const after = taskListOf(next);
  if (!before || !after) return false;
  if (before.access === 'everyone') return true;
  if (before.access !== 'assignees') return false;
  if (before.shape === after.shape) {
    // Only done flags changed: each changed item must be the member's own.
    return after.items.every((item) => {
      const old = before.items.find((i) => i.id === item.id);
      return !old || old.done === item.done || old.assigneeId === userId;
    });
  }
  return before.items.some((item) => item.assigneeId === userId);
}
