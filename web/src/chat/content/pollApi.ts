// The poll's two REST calls, kept beside the poll: its results and a vote (or its withdrawal).

import { defineCall, path, runCall } from '../../core/api/request';
import { readPollResults, type PollResults } from './poll';

export interface PollRef {
  channelId: string;
  messageId: string;
}

export const pollCalls = {
  pollResults: defineCall<PollRef, PollResults>({
    method: 'GET',
    path: (a) => path`/channels/${a.channelId}/polls/${a.messageId}/votes`,
    timeoutMs: 10_000,
    failure: { kind: 'error', fallback: 'apiErr.pollResults' },
    answer: readPollResults,
  }),
  pollVote: defineCall<PollRef & { optionId: string }, PollResults>({
    method: 'POST',
    path: (a) => path`/channels/${a.channelId}/polls/${a.messageId}/vote`,
    body: (a) => ({ optionId: a.optionId }),
    timeoutMs: 10_000,
    failure: { kind: 'error', fallback: 'apiErr.pollVote' },
    answer: readPollResults,
  }),
};

export const fetchPollResults = (ref: PollRef): Promise<PollResults> => runCall(pollCalls.pollResults, ref);

/** Votes for `optionId`; the empty text withdraws the member's vote. */
export const votePoll = (ref: PollRef, optionId: string): Promise<PollResults> => runCall(pollCalls.pollVote, { ...ref, optionId });
