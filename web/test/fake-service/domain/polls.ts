// Votes on polls: one vote per member and poll, withdrawn with the empty option; the results
// name the voters only for open polls.

import { refuse, type Refusal } from './refusal';
import { findMessage } from './conversations';
import { pollOf } from './structured';
import type { Store } from '../store';

export interface PollResults {
  counts: Record<string, number>;
  voters?: Record<string, string[]>;
  myOptionId?: string;
}

function pollMessage(store: Store, channelId: string, messageId: string) {
  const row = findMessage(store, channelId, messageId);
  const poll = row && !row.deleted ? pollOf(row.content) : null;
  return row && poll ? { row, poll } : refuse(404, 'poll not found');
}

/** The results as everyone sees them (no own choice): what the live update carries. */
export function pollResults(store: Store, channelId: string, messageId: string, userId?: string): PollResults | Refusal {
  const found = pollMessage(store, channelId, messageId);
  if ('refused' in found) return found;
  const votes = store.pollVotes.get(messageId) ?? new Map<string, string>();
  const counts: Record<string, number> = {};
  const voters: Record<string, string[]> = {};
  for (const [voter, optionId] of votes) {
    counts[optionId] = (counts[optionId] ?? 0) + 1;
    (voters[optionId] ??= []).push(voter);
  }
  const results: PollResults = { counts };
  if (!found.poll.anonymous) results.voters = voters;
  const mine = userId ? votes.get(userId) : undefined;
  if (mine) results.myOptionId = mine;
  return results;
}

export function votePoll(store: Store, userId: string, channelId: string, messageId: string, optionId: string): PollResults | Refusal {
  const found = pollMessage(store, channelId, messageId);
  if ('refused' in found) return found;
  if (optionId && !found.poll.optionIds.includes(optionId)) return refuse(400, 'option not found');
  let votes = store.pollVotes.get(messageId);
  if (!votes) store.pollVotes.set(messageId, (votes = new Map()));
  if (optionId) votes.set(userId, optionId);
  else votes.delete(userId);
  return pollResults(store, channelId, messageId, userId);
}
