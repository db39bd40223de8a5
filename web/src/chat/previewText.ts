// The display text of a message's content wherever it is shown without the message itself
// (conversation rows, notifications): an attachment set's words or its files' names, a task
// list's title, a poll's question; never the envelope's JSON.

import { envelopePreviewText } from './content/envelope';
import { structuredContent } from './content/structured';

export function contentPreviewText(content: string): string {
  const structured = structuredContent(content);
  // This literal is the service's own and stays untranslated, as in every list of the client.
  if (structured?.kind === 'tasks') return `Список задач: ${structured.task.title}`;
  if (structured?.kind === 'poll') return structured.poll.question;
  return envelopePreviewText(content) ?? content;
}
