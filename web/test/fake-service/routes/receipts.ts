// Who read a message, one at a time or in batches. Read marks themselves are routes/space.ts.

import { readersBatch, readersOf } from '../domain/receipts';
import { answerRefusal, bodyOf, isRefusal, json, type Router } from '../router';

export function receiptRoutes(router: Router): void {
  // Added before the single message's path, which would otherwise take "readers" as an id.
  router.signedIn('POST', '/channels/:id/messages/readers/batch', (r, user) => {
    const body = bodyOf(r);
    const answer = readersBatch(r.store, user.id, r.params.id!, body.messageIds, body.limit);
    return isRefusal(answer) ? answerRefusal(answer) : json(200, answer);
  });

  router.signedIn('GET', '/channels/:id/messages/:messageId/readers', (r, user) => {
    const answer = readersOf(r.store, user.id, r.params.id!, r.params.messageId!);
    return isRefusal(answer) ? answerRefusal(answer) : json(200, answer);
  });
}
