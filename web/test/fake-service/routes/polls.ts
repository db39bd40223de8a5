// Poll results and votes over HTTP; every vote is told to the channel as `poll_vote_update`.

import { pollResults, votePoll } from '../domain/polls';
import { memberChannel } from '../domain/servers';
import { answerRefusal, bodyOf, isRefusal, json, type Router } from '../router';

export function pollRoutes(router: Router): void {
  router.signedIn('GET', '/channels/:id/polls/:messageId/votes', (r, user) => {
    const access = memberChannel(r.store, user.id, r.params.id!);
    if (isRefusal(access)) return answerRefusal(access);
    const results = pollResults(r.store, r.params.id!, r.params.messageId!, user.id);
    return isRefusal(results) ? answerRefusal(results) : json(200, results);
  });

  router.signedIn('POST', '/channels/:id/polls/:messageId/vote', (r, user) => {
    const channelId = r.params.id!;
    const messageId = r.params.messageId!;
    const access = memberChannel(r.store, user.id, channelId);
    if (isRefusal(access)) return answerRefusal(access);
    const body = bodyOf(r);
    const results = votePoll(r.store, user.id, channelId, messageId, typeof body.optionId === 'string' ? body.optionId : '');
    if (isRefusal(results)) return answerRefusal(results);
    const shared = pollResults(r.store, channelId, messageId);
    if (!isRefusal(shared)) {
      r.gateway.publish(`channel:${channelId}`, 'poll_vote_update', { messageId, counts: shared.counts, ...(shared.voters ? { voters: shared.voters } : {}) } as never);
    }
    return json(200, results);
  });
}
