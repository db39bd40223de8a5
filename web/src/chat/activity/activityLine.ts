// Who the line above the composer names, and doing what: recording first, then the latest other
// activity, then typing. Several names are joined the same way for recording and typing.

export type ActivityKind = 'typing' | 'recording' | 'photo' | 'video' | 'document' | 'sticker';

const SENDING_KINDS = new Set<ActivityKind>(['photo', 'video', 'document', 'sticker']);

export function isSendingKind(kind: ActivityKind): boolean {
  return SENDING_KINDS.has(kind);
}

type Translate = (key: string, values?: Record<string, unknown>) => string;

/** One name, two joined, or "Several people". */
export function namesText(names: readonly string[], t: Translate): string {
  if (names.length === 1) return names[0]!;
  if (names.length === 2) return t('chatArea.typingTwo', { a: names[0], b: names[1] });
  return t('chatArea.typingMany');
}

export interface ActivityLine { name: string; kind: ActivityKind }

/** The line to show, or null when nobody does anything. My own name is left out by the caller. */
export function activityLine(
  input: { recording: readonly string[]; activity: Readonly<Record<string, string>>; typing: readonly string[] },
  t: Translate,
): ActivityLine | null {
  if (input.recording.length > 0) return { name: namesText(input.recording, t), kind: 'recording' };
  const entries = Object.entries(input.activity).filter(([, kind]) => SENDING_KINDS.has(kind as ActivityKind));
  const last = entries[entries.length - 1];
  if (last) return { name: last[0], kind: last[1] as ActivityKind };
  if (input.typing.length > 0) return { name: namesText(input.typing, t), kind: 'typing' };
  return null;
}

/** The words the line says: always the name with its verb, never a bare name. */
export function activityText(name: string, kind: ActivityKind, t: Translate): string {
  if (!name) return isSendingKind(kind) ? t(`chatActivity.${kind}Short`) : t(`chatActivity.${kind}`, { name: t('chatActivity.someone') });
  return t(`chatActivity.${kind}`, { name });
}
