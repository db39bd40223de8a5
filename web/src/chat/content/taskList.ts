// A task list travels as the JSON text of an ordinary message. Reading is forgiving (unknown
// values fall back to defaults, blank items drop out) and writing keeps one key order, which
// the timeline worker and other clients read the same way.

export const TASKS_TAG = 'vostrel.tasks';
export const MAX_TASK_ITEMS = 24;

export type TaskPriority = 'low' | 'normal' | 'high' | 'urgent';
export type TaskVariant = 'checklist' | 'focus' | 'compact';
export type TaskAccent = 'violet' | 'cyan' | 'green' | 'rose';
export type TaskAccess = 'creator' | 'assignees' | 'everyone';

export const TASK_PRIORITIES: readonly TaskPriority[] = ['low', 'normal', 'high', 'urgent'];
export const TASK_VARIANTS: readonly TaskVariant[] = ['checklist', 'focus', 'compact'];
export const TASK_ACCENTS: readonly TaskAccent[] = ['violet', 'cyan', 'green', 'rose'];
export const TASK_ACCESS: readonly TaskAccess[] = ['creator', 'assignees', 'everyone'];

export const PRIORITY_WEIGHT: Record<TaskPriority, number> = { urgent: 4, high: 3, normal: 2, low: 1 };

export interface TaskItem {
  id: string;
  text: string;
  done: boolean;
  assigneeId?: string;
  priority: TaskPriority;
}

/** What a writer fills in; `type` and `version` are added by `serializeTaskList`. */
export interface TaskListFields {
  title: string;
  note?: string;
  items: TaskItem[];
  priority: TaskPriority;
  variant: TaskVariant;
  accent: TaskAccent;
  dueDate?: string;
  showProgress: boolean;
  creatorId?: string;
  access: TaskAccess;
}

export interface TaskList extends TaskListFields {
  type: typeof TASKS_TAG;
  version: 1;
}

const oneOf = <T extends string>(allowed: readonly T[], fallback: T) => (value: unknown): T =>
  allowed.includes(value as T) && value !== fallback ? (value as T) : fallback;

export const normalisePriority = oneOf(TASK_PRIORITIES, 'normal');
export const normaliseVariant = oneOf(TASK_VARIANTS, 'checklist');
export const normaliseAccent = oneOf(TASK_ACCENTS, 'violet');
export const normaliseAccess = oneOf(TASK_ACCESS, 'creator');

const nonEmpty = (value: unknown): value is string => typeof value === 'string' && value !== '';

export function parseTaskList(content: string): TaskList | null {
  if (!content.includes(TASKS_TAG)) return null;
  let raw: unknown;
  try {
    raw = JSON.parse(content);
  } catch {
    return null;
  }
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return null;
  const o = raw as Record<string, unknown>;
  if (o.type !== TASKS_TAG || o.version !== 1 || typeof o.title !== 'string' || !Array.isArray(o.items)) return null;
  const priority = normalisePriority(o.priority);
  const items: TaskItem[] = [];
  // The limit counts entries with an id and a text, blank ones included, as other readers do.
  const candidates = o.items
    .filter((e): e is Record<string, unknown> => !!e && typeof e === 'object' && typeof (e as Record<string, unknown>).id === 'string' && typeof (e as Record<string, unknown>).text === 'string')
    .slice(0, MAX_TASK_ITEMS);
  for (const entry of candidates) {
    const text = (entry.text as string).trim();
    if (text === '') continue;
    const item: TaskItem = { id: entry.id as string, text, done: !!entry.done, priority: normalisePriority(entry.priority ?? o.priority) };
    if (nonEmpty(entry.assigneeId)) item.assigneeId = entry.assigneeId;
    items.push(reorder(item));
  }
  if (items.length === 0) return null;
  const title = o.title.trim();
  const task: TaskList = {
    type: TASKS_TAG,
    version: 1,
    title: title || 'Tasks',
    items,
    priority,
    variant: normaliseVariant(o.variant),
    accent: normaliseAccent(o.accent),
    showProgress: o.showProgress !== false,
    access: normaliseAccess(o.access),
  };
  const note = typeof o.note === 'string' ? o.note.trim() : '';
  if (note) task.note = note;
  if (nonEmpty(o.dueDate)) task.dueDate = o.dueDate;
  if (nonEmpty(o.creatorId)) task.creatorId = o.creatorId;
  return task;
}

/** An item with its keys in the written order. */
function reorder(item: TaskItem): TaskItem {
  const out: TaskItem = { id: item.id, text: item.text, done: item.done } as TaskItem;
  if (item.assigneeId) out.assigneeId = item.assigneeId;
  out.priority = item.priority;
  return out;
}

export function serializeTaskList(fields: TaskListFields): string {
  const out: Record<string, unknown> = { type: TASKS_TAG, version: 1, title: fields.title };
  if (fields.note) out.note = fields.note;
  out.items = fields.items.map(reorder);
  out.priority = fields.priority;
  out.variant = fields.variant;
  out.accent = fields.accent;
  if (fields.dueDate) out.dueDate = fields.dueDate;
  out.showProgress = fields.showProgress;
  if (fields.creatorId) out.creatorId = fields.creatorId;
  out.access = fields.access;
  return JSON.stringify(out);
}

/** The same list with one item ticked or unticked; everything else, the creator included, kept. */
export function withItemDone(task: TaskList, itemId: string, done: boolean): string {
  const { type: _type, version: _version, ...fields } = task;
  return serializeTaskList({ ...fields, items: task.items.map((item) => (item.id === itemId ? { ...item, done } : item)) });
}

// Rights never rest on `creatorId`: it is part of the content, which its author (or anyone the
// list lets edit) writes freely. The creator for rights is the message's author.
function isCreator(userId: string, authorId: string | null | undefined): boolean {
  return !!authorId && userId === authorId;
}

export function canEditTaskList(task: TaskList, userId: string | null | undefined, authorId: string | null | undefined): boolean {
  if (!userId) return false;
  if (isCreator(userId, authorId) || task.access === 'everyone') return true;
  return task.access === 'assignees' && task.items.some((item) => item.assigneeId === userId);
}

export function canToggleTaskItem(task: TaskList, itemId: string, userId: string | null | undefined, authorId: string | null | undefined): boolean {
  if (!userId) return false;
  if (isCreator(userId, authorId) || task.access === 'everyone') return true;
  return task.access === 'assignees' && task.items.some((item) => item.id === itemId && item.assigneeId === userId);
}

/** The first open item of the highest priority; ties keep the list's order. */
export function nextTaskItem(task: Pick<TaskList, 'items'>): TaskItem | null {
  let best: TaskItem | null = null;
  for (const item of task.items) {
    if (item.done) continue;
    if (!best || PRIORITY_WEIGHT[item.priority] > PRIORITY_WEIGHT[best.priority]) best = item;
  }
  return best;
}

export function taskProgress(task: Pick<TaskList, 'items'>): { done: number; total: number; percent: number } {
  const total = task.items.length;
  const done = task.items.filter((item) => item.done).length;
  return { done, total, percent: total === 0 ? 0 : Math.round((done / total) * 100) };
}
