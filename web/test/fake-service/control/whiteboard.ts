// The whiteboards' test controls (/whiteboard/*): the boards as the service holds them, cut
// sockets, and a member kept offline.

import { text } from '../gateway/protocol';
import type { WhiteboardHub } from '../whiteboard';
import { ok, type ControlRoute } from './table';

export function whiteboardControls(whiteboard: WhiteboardHub): ControlRoute[] {
  return [
    { method: 'GET', path: '/whiteboard/boards', run: () => ok(whiteboard.boardList()) },
    { method: 'POST', path: '/whiteboard/drop', run: ({ body }) => ok({ dropped: whiteboard.drop(body.userId ? String(body.userId) : undefined) }) },
    { method: 'POST', path: '/whiteboard/hold', run: ({ body }) => ok({ held: whiteboard.hold(text(body.userId), body.on !== false) }) },
  ];
}
