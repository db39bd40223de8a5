// What a row shows of a message beside its words: a poll or a task list in place of the text, and
// the files it carries under it. The timeline hands every row the same media settings, so rows
// stay memoised; only a row's own visibility and live votes differ.

import { ReadOnlyPoll } from './ReadOnlyPoll';
import { memo, useMemo, type RefObject } from 'react';
import type { Message } from '../core/records/message';
import type { User } from '../core/records/user';
import { AttachmentView } from './attachments/AttachmentView';
import type { AttachmentMargins } from './attachments/networkClass';
import type { OpenMediaRequest } from './attachments/types';
import type { VirtualVisibility } from './attachments/visibility';
import { PollCard, type LiveVotes } from './content/PollCard';
import type { PollResults } from './content/poll';
import { fetchPollResults, votePoll, type PollRef } from './content/pollApi';
import type { StructuredContent } from './content/structured';
import { TaskCard } from './content/TaskCard';

/** The timeline's media settings, one object for all its rows. */
export interface RowMedia {
  channelId: string;
  scrollRootRef: RefObject<HTMLElement | null>;
  margins: AttachmentMargins;
  onOpenMedia?: (request: OpenMediaRequest) => void;
  onMediaReady?: () => void;
}

interface CardProps {
  structured: NonNullable<StructuredContent>;
  message: Message;
  channelId: string;
  currentUserId: string;
  usersById: ReadonlyMap<string, User>;
  liveVotes?: LiveVotes | null;
  /** Polls are shown without votes (a direct conversation, where the service keeps none). */
  readOnlyPolls?: boolean;
  /** Sends a changed task list as an edit of the message. */
  onEdit?: (content: string, expectedEditedAt: string | null) => void;
}

export const StructuredCard = memo(function StructuredCard({ structured, message, channelId, currentUserId, usersById, liveVotes, readOnlyPolls, onEdit }: CardProps) {
  const users = useMemo(() => [...usersById.values()], [usersById]);
  // A message still on its way has no id the service knows: nothing to vote on or edit yet.
  const settled = message.status !== 'sending' && message.status !== 'failed';
  if (structured.kind === 'poll') {
    if (readOnlyPolls) return <ReadOnlyPoll poll={structured.poll} />;
    if (!settled) return <PollCard poll={structured.poll} channelId={channelId} messageId={message.id} currentUserId={currentUserId} users={users} loadResults={noResults} vote={noResults} />;
    return <PollCard poll={structured.poll} channelId={channelId} messageId={message.id} currentUserId={currentUserId} users={users} liveVotes={liveVotes ?? null} loadResults={loadPollResults} vote={voteAndKeep} />;
  }
  return (
    <TaskCard
      task={structured.task}
      authorId={message.authorId}
      currentUserId={currentUserId}
      users={users}
      editedAt={message.editedAt}
      onEdit={settled && onEdit ? (content, expected) => onEdit(content, expected ?? null) : undefined}
    />
  );
});

const noResults = () => Promise.resolve({ counts: {} });

// A poll's results are read once per channel and message: a row the list draws again as it
// scrolls back starts from what was read (and voted) before, and live updates apply over it.
const POLL_RESULTS_KEPT = 500;
const pollResultsKept = new Map<string, Promise<PollResults>>();
const pollKey = (ref: PollRef) => `${ref.channelId}:${ref.messageId}`;

function keepPollResults(ref: PollRef, results: Promise<PollResults>): Promise<PollResults> {
  const key = pollKey(ref);
  pollResultsKept.delete(key);
  pollResultsKept.set(key, results);
  if (pollResultsKept.size > POLL_RESULTS_KEPT) pollResultsKept.delete(pollResultsKept.keys().next().value!);
  // A failed read is not kept: the next drawing asks again.
  results.catch(() => {
    if (pollResultsKept.get(key) === results) pollResultsKept.delete(key);
  });
  return results;
}

export function loadPollResults(ref: PollRef, read: (ref: PollRef) => Promise<PollResults> = fetchPollResults): Promise<PollResults> {
  return pollResultsKept.get(pollKey(ref)) ?? keepPollResults(ref, read(ref));
}

export function voteAndKeep(ref: PollRef, optionId: string, send: (ref: PollRef, optionId: string) => Promise<PollResults> = votePoll): Promise<PollResults> {
  const answer = send(ref, optionId);
  answer.then((results) => keepPollResults(ref, Promise.resolve(results)), () => undefined);
  return answer;
}

interface AttachmentsProps {
  message: Message;
  media: RowMedia | undefined;
  visibility: VirtualVisibility | undefined;
  own: boolean;
}

export function RowAttachments({ message, media, visibility, own }: AttachmentsProps) {
  if (!media) return <AttachmentView msg={message} own={own} />;
  return (
    <AttachmentView
      msg={message}
      own={own}
      channelId={media.channelId}
      onOpenMedia={media.onOpenMedia}
      onMediaReady={media.onMediaReady}
      scrollRootRef={media.scrollRootRef}
      attachmentRootMargin={media.margins.attachmentRootMargin}
      cdnWarmupRootMargin={media.margins.cdnWarmupRootMargin}
      videoAutoplayRootMargin={media.margins.videoAutoplayRootMargin}
      lightweightVideoPreview={media.margins.lightweightVideoPreview}
      virtualVisibility={visibility}
    />
  );
}
