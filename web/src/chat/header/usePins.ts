// A channel's pins: the service's list, the set of pinned ids, the panel, optimistic toggles and
// the pins other members (or the member's other devices) make, told by the window event.

import { useCallback, useEffect, useRef, useState } from 'react';
import type { Message } from '../../core/records/message';
import type { HeaderApi } from './headerCalls';

export const PINS_CHANGED_EVENT = 'quorvale:pins-changed';

export interface PinsChange {
  channelId: string;
  messageId: string;
  pinned: boolean;
}

export interface PinsState {
  list: readonly Message[];
  ids: ReadonlySet<string>;
  loading: boolean;
  open: boolean;
}

const EMPTY: PinsState = { list: [], ids: new Set(), loading: false, open: false };

const withId = (ids: ReadonlySet<string>, id: string, on: boolean): ReadonlySet<string> => {
  if (ids.has(id) === on) return ids;
  const next = new Set(ids);
  if (on) next.add(id);
  else next.delete(id);
  return next;
};

/**
 * A new pin joins the end of a list the service already gave (its last entry is the newest pin),
 * so the bar shows it before the next reload; an empty list leaves the bar to the loaded messages.
 */
const appendPinned = (list: readonly Message[], message: Message | undefined): readonly Message[] =>
  message && list.length > 0 && !list.some((m) => m.id === message.id) ? [...list, message] : list;

export function usePins(channelId: string, api: HeaderApi, getMessage: (id: string) => Message | undefined) {
  const [state, setState] = useState<PinsState>(EMPTY);
  const open = useRef(false);
  open.current = state.open;
  const lookup = useRef(getMessage);
  lookup.current = getMessage;
  const loadNumber = useRef(0);

  const reload = useCallback(() => {
    const n = ++loadNumber.current;
    setState((s) => ({ ...s, loading: true }));
    api.pins(channelId).then(
      (list) => {
        if (n === loadNumber.current) setState((s) => ({ ...s, list, ids: new Set(list.map((m) => m.id)), loading: false }));
      },
      () => {
        if (n === loadNumber.current) setState((s) => ({ ...s, loading: false }));
      },
    );
  }, [api, channelId]);

  // The view lives for one channel (it is keyed by it), so loading once here is the channel change.
  useEffect(() => {
    reload();
    return () => {
      loadNumber.current += 1;
    };
  }, [reload]);

  const setOpen = useCallback((next: boolean) => {
    setState((s) => ({ ...s, open: next }));
    if (next) reload();
  }, [reload]);

  const toggle = useCallback((messageId: string, pinnedNow: boolean) => {
    const pin = !pinnedNow;
    let listBefore: readonly Message[] = [];
    setState((s) => {
      listBefore = s.list;
      return {
        ...s,
        ids: withId(s.ids, messageId, pin),
        list: pin ? appendPinned(s.list, lookup.current(messageId)) : s.list.filter((m) => m.id !== messageId),
      };
    });
    api.setPinned(channelId, messageId, pin).then(
      () => {
        if (pin && open.current) reload();
      },
      () => {
        setState((s) => ({ ...s, ids: withId(s.ids, messageId, pinnedNow), list: listBefore }));
        if (open.current) reload();
      },
    );
  }, [api, channelId, reload]);

  useEffect(() => {
    const onChange = (event: Event) => {
      const change = (event as CustomEvent<PinsChange>).detail;
      if (!change || change.channelId !== channelId) return;
      setState((s) => ({
        ...s,
        ids: withId(s.ids, change.messageId, change.pinned),
        list: change.pinned ? appendPinned(s.list, lookup.current(change.messageId)) : s.list.filter((m) => m.id !== change.messageId),
      }));
      if (change.pinned && open.current) reload();
    };
    window.addEventListener(PINS_CHANGED_EVENT, onChange);
    return () => window.removeEventListener(PINS_CHANGED_EVENT, onChange);
  }, [channelId, reload]);

  return { ...state, setOpen, toggle, reload };
}

/**
 * What the bar and the panel show: the service's list without deleted messages when it has any,
 * else the loaded messages whose ids are pinned.
 */
export function shownPins(list: readonly Message[], loadedPinned: readonly Message[]): readonly Message[] {
  const live = list.filter((m) => !m.deleted);
  return live.length > 0 ? live : loadedPinned;
}
