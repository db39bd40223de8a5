// The friends dialog: find people and ask them to be friends, answer the requests that came in,
// and share (or reset) the member's own friend-invite link.

import { useEffect, useRef, useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { BrandEmptyState, BrandMascot } from '../brand';
import { copyTextToClipboard } from '../core/clipboard';
import { UserAvatar } from '../core/media';
import type { FriendRequest } from '../core/records/people';
import type { User } from '../core/records/user';
import { friendInviteLink, peopleQuery, PEOPLE_QUERY_MAX } from './peopleRules';
import styles from './People.module.css';
import { backdropHandlers } from '../core/dialog/backdropDismiss';

export type FriendModalTab = 'find' | 'requests';

export interface FriendSearchResult {
  id: string;
  username: string;
  nickname: string;
  avatarUrl?: string;
  online: boolean;
  relationStatus?: 'friends' | 'incoming_pending' | 'outgoing_pending';
}

/** The service as the dialog uses it. */
export interface FriendModalCalls {
  search(q: string): Promise<FriendSearchResult[]>;
  sendRequest(userId: string): Promise<void>;
  requests(): Promise<FriendRequest[]>;
  accept(id: string): Promise<void>;
  decline(id: string): Promise<void>;
  inviteToken(): Promise<string | null>;
  resetInviteToken(): Promise<string | null>;
}

export interface FriendModalProps {
  initialTab: FriendModalTab;
  /** A request that came in live while the dialog is open. */
  incoming: FriendRequest | null;
  calls: FriendModalCalls;
  origin: string;
  onClose: () => void;
  /** The shell takes the new friend on: counts, lists, and the conversation with them. */
  onAccepted: (friend: User) => void;
  showToast: (text: string, type?: 'info' | 'error' | 'success') => void;
}

const COPIED_MS = 2000;

const errorText = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);

function friendOf(request: FriendRequest): User {
  const user: User = { id: request.from.id, username: request.from.username, nickname: request.from.nickname, status: 'online', avatarColor: '', role: '' };
  if (request.from.avatarUrl) user.avatarUrl = request.from.avatarUrl;
  return user;
}

export function FriendModal(p: FriendModalProps) {
  const { t } = useTranslation();
  const [tab, setTab] = useState<FriendModalTab>(p.initialTab);
  useEffect(() => setTab(p.initialTab), [p.initialTab]);
  const closeButton = useRef<HTMLButtonElement | null>(null);
  const field = useRef<HTMLInputElement | null>(null);
  const [requests, setRequests] = useState<FriendRequest[]>([]);
  const [token, setToken] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);

  // Requests and the invite token are read on every open.
  useEffect(() => {
    let live = true;
    void p.calls.requests().then((list) => { if (live) setRequests((shown) => [...shown.filter((r) => !list.some((l) => l.id === r.id)), ...list]); }, () => undefined);
    void p.calls.inviteToken().then((value) => { if (live) setToken(value); }, () => undefined);
    closeButton.current?.focus();
    return () => { live = false; };
  }, [p.calls]);

  useEffect(() => {
    const incoming = p.incoming;
    if (incoming) setRequests((list) => (list.some((r) => r.id === incoming.id) ? list : [incoming, ...list]));
  }, [p.incoming]);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  useEffect(() => {
    if (tab === 'find') field.current?.focus();
  }, [tab]);

  const link = friendInviteLink(p.origin, token);
  const close = p.onClose;
  // Escape closes it wherever the focus went (a result's button that went away leaves it on the page).
  const closeRef = useRef(close);
  closeRef.current = close;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') closeRef.current();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);

  return (
    <div className={styles.backdrop} {...backdropHandlers(close)} data-region="friend-modal">
      <div className={styles.dialog} role="dialog" aria-modal="true" aria-label={t('friendModal.title')}>
        <header className={styles.dialogHead}>
          <h2>{t('friendModal.title')}</h2>
          <button ref={closeButton} type="button" className={styles.iconButton} onClick={close} aria-label={t('common.close')}>×</button>
        </header>
        <div className={styles.tabs} role="tablist">
          <button type="button" role="tab" aria-selected={tab === 'find'} className={styles.tab} onClick={() => setTab('find')} data-tab="find">{t('friendModal.find')}</button>
          <button type="button" role="tab" aria-selected={tab === 'requests'} className={styles.tab} onClick={() => setTab('requests')} data-tab="requests">
            {t('friendModal.requests')}{requests.length > 0 ? <span className={styles.count} data-count>{requests.length}</span> : null}
          </button>
        </div>
        {tab === 'find' ? <FindTab calls={p.calls} field={field} showToast={p.showToast} onIncoming={() => setTab('requests')} /> : (
          <RequestsTab
            requests={requests}
            onAnswer={async (request, accept) => {
              try {
                if (accept) await p.calls.accept(request.id);
                else await p.calls.decline(request.id);
              } catch (error) {
                p.showToast(errorText(error, t('apiErr.friendRequest')), 'error');
                return;
              }
              setRequests((list) => list.filter((r) => r.id !== request.id));
              if (accept) {
                p.showToast(t('friendModal.nowFriends'), 'success');
                p.onAccepted(friendOf(request));
              }
            }}
          />
        )}
        <section className={styles.invite} data-region="friend-invite-link">
          <h3 className={styles.cardLabel}>{t('friendModal.yourLink')}</h3>
          <div className={styles.inviteRow}>
            {link ? <code className={styles.inviteLink} data-link>{link}</code> : <span className={styles.inviteLink} aria-hidden="true">—</span>}
            <button
              type="button"
              className={styles.secondary}
              disabled={!link}
              onClick={() => { if (link) void copyTextToClipboard(link).then((ok) => ok && setCopied(true)); }}
              data-action="copy-friend-link"
            >
              {copied ? t('friendModal.copied') : t('common.copy')}
            </button>
            <button
              type="button"
              className={styles.iconButton}
              onClick={() => void p.calls.resetInviteToken().then((value) => { if (value) setToken(value); }, () => undefined)}
              aria-label={t('friendModal.resetLink')}
              title={t('friendModal.resetLink')}
              data-action="reset-friend-link"
            >↻</button>
          </div>
        </section>
      </div>
    </div>
  );
}

function FindTab({ calls, field, showToast, onIncoming }: { calls: FriendModalCalls; field: React.RefObject<HTMLInputElement | null>; showToast: FriendModalProps['showToast']; onIncoming: () => void }) {
  const { t } = useTranslation();
  const [query, setQuery] = useState('');
  const [state, setState] = useState<{ kind: 'idle' } | { kind: 'short' } | { kind: 'searching' } | { kind: 'failed'; text: string } | { kind: 'results'; results: FriendSearchResult[] }>({ kind: 'idle' });
  const [sending, setSending] = useState<string | null>(null);
  const asked = useRef(0);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const q = peopleQuery(query);
    const ask = ++asked.current;
    if (q.kind === 'short') {
      setState({ kind: 'short' });
      return;
    }
    setState({ kind: 'searching' });
    try {
      const results = await calls.search(q.q);
      if (ask === asked.current) setState({ kind: 'results', results });
    } catch (error) {
      if (ask === asked.current) setState({ kind: 'failed', text: errorText(error, t('friendModal.searchFail')) });
    }
  };

  const add = async (id: string) => {
    setSending(id);
    try {
      await calls.sendRequest(id);
      setState((s) => (s.kind === 'results' ? { kind: 'results', results: s.results.map((r) => (r.id === id ? { ...r, relationStatus: 'outgoing_pending' } : r)) } : s));
    } catch (error) {
      showToast(errorText(error, t('friendModal.sendFail')), 'error');
    } finally {
      setSending(null);
    }
  };

  return (
    <div className={styles.tabBody} data-region="friend-find">
      <form className={styles.searchRow} onSubmit={(e) => void submit(e)}>
        <input ref={field} className={styles.field} value={query} maxLength={PEOPLE_QUERY_MAX} onChange={(e) => setQuery(e.target.value)} placeholder={t('friendModal.searchPlaceholder')} aria-label={t('friendModal.searchPlaceholder')} />
        <button type="submit" className={styles.primary} aria-label={t('friendModal.find')} aria-busy={state.kind === 'searching'}>
          {state.kind === 'searching' ? <BrandMascot mood="listen" size={22} /> : t('friendModal.find')}
        </button>
      </form>
      {state.kind === 'idle' ? <BrandEmptyState compact mood="hello" title={t('friendModal.whoToFind')} description={t('friendModal.whoToFindDesc')} /> : null}
      {state.kind === 'short' ? <p className={styles.note} role="status">{t('friendModal.min2')}</p> : null}
      {state.kind === 'failed' ? <p className={styles.note} role="alert">{state.text}</p> : null}
      {state.kind === 'results' && state.results.length === 0 ? <p className={styles.note} role="status">{t('friendModal.notFound')}</p> : null}
      {state.kind === 'results' && state.results.length > 0 ? (
        <ul className={styles.people} data-region="friend-results">
          {state.results.map((r) => (
            <li key={r.id} className={styles.person} data-user={r.id}>
              <span className={styles.avatarWrap}>
                <UserAvatar userId={r.id} username={r.username} avatarUrl={r.avatarUrl ?? null} className={styles.avatar} />
                <span className={styles.dot} data-status={r.online ? 'online' : 'offline'} />
              </span>
              <span className={styles.names}>
                <strong>{r.username}</strong>
                {r.nickname ? <span className={styles.handle}>@{r.nickname}</span> : null}
              </span>
              {r.relationStatus === 'friends' ? <span className={styles.pill}>{t('friendModal.alreadyFriends')}</span>
                : r.relationStatus === 'incoming_pending' ? <button type="button" className={styles.secondary} onClick={onIncoming}>{t('friendModal.incomingRequest')}</button>
                : r.relationStatus === 'outgoing_pending' ? <span className={styles.pill} data-relation="outgoing_pending">{t('friendModal.requestSent')}</span>
                : (
                  <button type="button" className={styles.primary} disabled={sending === r.id} onClick={() => void add(r.id)} data-action="send-friend-request">
                    {sending === r.id ? t('friendModal.sending') : t('friendModal.add')}
                  </button>
                )}
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}

function RequestsTab({ requests, onAnswer }: { requests: readonly FriendRequest[]; onAnswer: (request: FriendRequest, accept: boolean) => Promise<void> }) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState<string | null>(null);
  if (requests.length === 0) {
    return <div className={styles.tabBody}><BrandEmptyState compact mood="sleep" title={t('friendModal.noRequestsTitle')} description={t('friendModal.noRequestsDesc')} /></div>;
  }
  const answer = async (request: FriendRequest, accept: boolean) => {
    setBusy(request.id);
    try {
      await onAnswer(request, accept);
    } finally {
      setBusy(null);
    }
  };
  return (
    <div className={styles.tabBody}>
      <ul className={styles.people} data-region="friend-requests">
        {requests.map((r) => (
          <li key={r.id} className={styles.person} data-request={r.id} data-user={r.from.id}>
            <UserAvatar userId={r.from.id} username={r.from.username} avatarUrl={r.from.avatarUrl ?? null} className={styles.avatar} />
            <span className={styles.names}>
              <strong>{r.from.username}</strong>
              {r.from.nickname ? <span className={styles.handle}>@{r.from.nickname}</span> : null}
            </span>
            <button type="button" className={styles.primary} disabled={busy === r.id} onClick={() => void answer(r, true)} data-action="accept-friend">{t('friendModal.accept')}</button>
            <button type="button" className={styles.secondary} disabled={busy === r.id} onClick={() => void answer(r, false)} data-action="decline-friend">{t('friendModal.decline')}</button>
          </li>
        ))}
      </ul>
    </div>
  );
}
