// The composer's state and handlers. The text lives in the text area and is read on send; the
// files, the quality and the suggestion lists live here. A send the shell refuses, or one that
// throws, puts the text, the reply and the files back: nothing typed is ever lost.

import { useCallback, useEffect, useMemo, useRef, useState, type ClipboardEvent, type DragEvent, type KeyboardEvent } from 'react';
import type { Message } from '../../core/records/message';
import type { UploadQuality } from './compress';
import { filterMentions, filterSlash, formatSelection, type FormatKind, insertMention as insertMentionText, insertSlash as insertSlashText, mentionQuery, mentionText, outgoingActivity, pastedFileName, slashQuery, type MentionCandidate, type OutgoingActivity } from './rules';

const TYPING_EVERY_MS = 2000;
const MAX_HEIGHT_PX = 200;

export type SendHandler = (text: string, files: File | File[] | undefined, replyToId: string | null, quality: UploadQuality) => boolean;

export interface ComposerInputs {
  channelId: string;
  canSendMessages: boolean;
  currentUserId: string;
  taskAssigneeUsers: readonly MentionCandidate[];
  replyingTo: Message | null;
  setReplyingTo: (message: Message | null) => void;
  onSendMessage: SendHandler;
  onTyping?: (() => void) | undefined;
  /** The mobile layout sends only with the button; Enter is a new line there. */
  mobile?: boolean;
}


function hasFiles(event: DragEvent): boolean {
  return Array.from(event.dataTransfer?.types ?? []).includes('Files');
}

export function useComposer(inputs: ComposerInputs) {
  const textarea = useRef<HTMLTextAreaElement | null>(null);
  const fileInput = useRef<HTMLInputElement | null>(null);
  const [selectedFiles, setSelectedFiles] = useState<File[]>([]);
  const [uploadQuality, setUploadQuality] = useState<UploadQuality>('compressed');
  const [hasText, setHasText] = useState(false);
  const [uploading, setUploading] = useState(false);
  const [outgoing, setOutgoing] = useState<OutgoingActivity | null>(null);
  const [mention, setMention] = useState<string | null>(null);
  const [slash, setSlash] = useState<string | null>(null);
  const [draggingFile, setDraggingFile] = useState(false);
  const [textSelectionActive, setTextSelectionActive] = useState(false);
  const dragDepth = useRef(0);
  const lastTyping = useRef(0);
  const submitting = useRef(false);
  const latest = useRef(inputs);
  latest.current = inputs;

  const resize = useCallback(() => {
    const area = textarea.current;
    if (!area) return;
    requestAnimationFrame(() => {
      area.style.height = 'auto';
      area.style.height = `${Math.min(MAX_HEIGHT_PX, area.scrollHeight)}px`;
    });
  }, []);

  const clearSuggestions = () => {
    setMention(null);
    setSlash(null);
  };

  // A draft belongs to its channel: switching channels starts clean.
  useEffect(() => {
    setSelectedFiles([]);
    clearSuggestions();
  }, [inputs.channelId]);

  const handleInput = useCallback(() => {
    const area = textarea.current;
    if (!area) return;
    const value = area.value;
    setHasText(value.trim() !== '');
    const now = Date.now();
    if (value !== '' && now - lastTyping.current >= TYPING_EVERY_MS) {
      lastTyping.current = now;
      latest.current.onTyping?.();
    }
    setMention(mentionQuery(value.slice(0, area.selectionStart ?? value.length)));
    setSlash(slashQuery(value));
    resize();
  }, [resize]);

  const submit = useCallback((filesOverride?: File[]) => {
    const { canSendMessages, replyingTo, setReplyingTo, onSendMessage } = latest.current;
    if (submitting.current || uploading || !canSendMessages) return;
    const area = textarea.current;
    const typed = area?.value ?? '';
    const text = typed.trim();
    const files = filesOverride ?? selectedFiles;
    if (!text && files.length === 0) return;
    submitting.current = true;
    const focused = area !== null && document.activeElement === area;
    setUploading(true);
    setOutgoing(outgoingActivity(files));
    setReplyingTo(null);
    clearSuggestions();
    if (area) {
      area.value = '';
      area.style.height = '';
    }
    setHasText(false);
    let started = false;
    try {
      started = onSendMessage(text, files.length === 0 ? undefined : files.length === 1 ? files[0] : [...files], replyingTo?.id ?? null, uploadQuality);
    } catch {
      started = false;
    }
    if (started) {
      setSelectedFiles([]);
      if (fileInput.current) fileInput.current.value = '';
    } else {
      // Refused: the member gets back exactly what they had.
      if (area && area.value === '') area.value = typed;
      setHasText(typed.trim() !== '');
      setReplyingTo(replyingTo);
      resize();
    }
    setUploading(false);
    setOutgoing(null);
    submitting.current = false;
    if (focused && area) {
      requestAnimationFrame(() => area.focus({ preventScroll: true }));
      setTimeout(() => area.focus({ preventScroll: true }), 80);
    }
  }, [uploading, selectedFiles, uploadQuality, resize]);

  const filteredMentions = useMemo(
    () => (mention === null ? [] : filterMentions(inputs.taskAssigneeUsers, mention, inputs.currentUserId)),
    [mention, inputs.taskAssigneeUsers, inputs.currentUserId],
  );
  const filteredSlash = useMemo(() => (slash === null ? [] : filterSlash(slash)), [slash]);

  const insertMention = useCallback((user: MentionCandidate) => {
    const area = textarea.current;
    if (!area) return;
    const next = insertMentionText(area.value, area.selectionStart ?? area.value.length, mentionText(user));
    area.value = next.text;
    area.setSelectionRange(next.caret, next.caret);
    area.focus();
    setMention(null);
    setHasText(next.text.trim() !== '');
    resize();
  }, [resize]);

  const insertSlash = useCallback((name: string) => {
    const area = textarea.current;
    if (!area) return;
    area.value = insertSlashText(area.value, name);
    area.setSelectionRange(area.value.length, area.value.length);
    area.focus();
    setSlash(null);
    setHasText(true);
  }, []);

  const updateTextSelection = useCallback(() => {
    const area = textarea.current;
    setTextSelectionActive(!!area && document.activeElement === area && (area.selectionStart ?? 0) !== (area.selectionEnd ?? 0));
  }, []);

  // React's own select event misses selections made by script (select(), a drag from outside),
  // so the native events are followed as well.
  useEffect(() => {
    const area = textarea.current;
    if (!area) return;
    const update = () => updateTextSelection();
    area.addEventListener('select', update);
    document.addEventListener('selectionchange', update);
    return () => {
      area.removeEventListener('select', update);
      document.removeEventListener('selectionchange', update);
    };
  }, [updateTextSelection]);

  const formatSelectedText = useCallback((kind: FormatKind) => {
    const area = textarea.current;
    if (!area) return;
    const next = formatSelection(area.value, area.selectionStart ?? 0, area.selectionEnd ?? 0, kind);
    area.value = next.text;
    area.focus();
    area.setSelectionRange(next.start, next.end);
    setHasText(next.text.trim() !== '');
    resize();
  }, [resize]);

  const handleKeyDown = useCallback((event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Escape') {
      latest.current.setReplyingTo(null);
      clearSuggestions();
      return;
    }
    if (event.nativeEvent.isComposing) return;
    // An open list of mentions takes Tab and Enter: the half-typed name is completed, never sent.
    const suggestion = filteredMentions[0];
    if (suggestion && !event.shiftKey && (event.key === 'Tab' || (event.key === 'Enter' && !latest.current.mobile))) {
      event.preventDefault();
      insertMention(suggestion);
      return;
    }
    if (event.key !== 'Enter' || event.shiftKey) return;
    if (latest.current.mobile) return;
    event.preventDefault();
    submit();
  }, [submit, filteredMentions, insertMention]);

  // A choice (picker or drop) is the new selection; several files chosen at once travel as one set.
  const chooseFiles = useCallback((files: readonly File[]) => {
    if (files.length > 0) setSelectedFiles([...files]);
  }, []);

  const handlePaste = useCallback((event: ClipboardEvent<HTMLTextAreaElement>) => {
    if (!latest.current.canSendMessages) return;
    const data = event.clipboardData;
    const fromFiles = Array.from(data.files).find((f) => f.size > 0);
    const fromItems = fromFiles ?? Array.from(data.items).filter((i) => i.kind === 'file').map((i) => i.getAsFile()).find((f): f is File => !!f && f.size > 0);
    if (fromItems) {
      event.preventDefault();
      const named = pastedFileName(fromItems.name, fromItems.type);
      setSelectedFiles([named === fromItems.name ? fromItems : new File([fromItems], named, { type: fromItems.type, lastModified: fromItems.lastModified })]);
    }
  }, []);

  const handleDragEnter = useCallback((event: DragEvent) => {
    if (!hasFiles(event) || !latest.current.canSendMessages) return;
    event.preventDefault();
    dragDepth.current += 1;
    setDraggingFile(true);
  }, []);
  const handleDragOver = useCallback((event: DragEvent) => {
    if (hasFiles(event) && latest.current.canSendMessages) event.preventDefault();
  }, []);
  const handleDragLeave = useCallback((event: DragEvent) => {
    if (!hasFiles(event)) return;
    dragDepth.current = Math.max(0, dragDepth.current - 1);
    if (dragDepth.current === 0) setDraggingFile(false);
  }, []);
  const handleDrop = useCallback((event: DragEvent) => {
    if (!hasFiles(event)) return;
    event.preventDefault();
    dragDepth.current = 0;
    setDraggingFile(false);
    if (latest.current.canSendMessages) chooseFiles(Array.from(event.dataTransfer.files));
  }, [chooseFiles]);

  return {
    textarea, fileInput, selectedFiles, setSelectedFiles: chooseFiles, clearFiles: () => setSelectedFiles([]),
    uploadQuality, setUploadQuality, hasText, uploading, outgoingActivity: outgoing, draggingFile,
    submit, handleKeyDown, handleInput, handlePaste, handleDragEnter, handleDragOver, handleDragLeave, handleDrop,
    filteredMentions, insertMention, filteredSlash, insertSlash,
    textSelectionActive, updateTextSelection, formatSelectedText,
  };
}
