// Editing a task list that is already in the timeline: the list's composer filled from it, and the
// changed list sent as an edit of its message with the edit time the editor started from. The
// message's author stays the list's creator whoever edits it.

import { useCallback, useState, type ReactNode } from 'react';
import type { Message } from '../../core/records/message';
import type { User } from '../../core/records/user';
import type { TaskList } from './taskList';
import { TaskComposer } from './TaskComposer';

export interface TaskEditorInputs {
  users: readonly User[];
  currentUserId: string;
  onEditMessage: (id: string, content: string, expectedEditedAt: string | null) => Promise<boolean> | boolean;
}

interface Editing {
  messageId: string;
  authorId: string;
  task: TaskList;
  editedAt: string | null;
}

export function useTaskEditor({ users, currentUserId, onEditMessage }: TaskEditorInputs): { open: (message: Message, task: TaskList) => void; layer: ReactNode } {
  const [editing, setEditing] = useState<Editing | null>(null);
  const [busy, setBusy] = useState(false);
  const open = useCallback((message: Message, task: TaskList) => {
    setEditing({ messageId: message.id, authorId: message.authorId, task, editedAt: message.editedAt ?? null });
  }, []);
  const close = useCallback(() => setEditing(null), []);
  const save = async (content: string) => {
    if (!editing) return;
    setBusy(true);
    try {
      const ok = await onEditMessage(editing.messageId, content, editing.editedAt);
      if (ok !== false) setEditing(null);
    } finally {
      setBusy(false);
    }
  };
  const layer = editing ? (
    <TaskComposer busy={busy} users={users} currentUserId={currentUserId} initialTask={editing.task} authorId={editing.authorId} onClose={close} onCreate={(content) => void save(content)} />
  ) : null;
  return { open, layer };
}
