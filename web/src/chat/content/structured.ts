// Which structured form a message's text takes. Polls win over task lists, and the words of an
// attachment set are read like any other text.

import { messageText } from './envelope';
import { parsePoll, type Poll } from './poll';
import { parseTaskList, type TaskList } from './taskList';

export type StructuredContent = { kind: 'poll'; poll: Poll } | { kind: 'tasks'; task: TaskList } | null;

export function structuredContent(content: string): StructuredContent {
  const text = messageText(content);
  const poll = parsePoll(text);
  if (poll) return { kind: 'poll', poll };
  const task = parseTaskList(text);
  return task ? { kind: 'tasks', task } : null;
}
