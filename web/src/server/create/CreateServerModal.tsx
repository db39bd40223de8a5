// Creating a server in two steps: "Space" (name, address, visibility, colour) and "Team" (friends
// invited with a role each, or the invite link for anyone). The shell creates the server; this
// dialog gathers the values and then runs the invitation.

import { useEffect, useMemo, useRef, useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { copyTextToClipboard } from '../../core/clipboard';
import { UserAvatar } from '../../core/media';
import type { Role, Server } from '../../core/records/server';
import type { User } from '../../core/records/user';
import { useToast } from '../../core/toasts';
import { inviteStepCalls, type InviteStepCalls } from './createServerCalls';
import {
  addressFromName,
  DEFAULT_SERVER_COLOR,
  friendsMatching,
  invitableRoles,
  invitationBody,
  isValidAddress,
  NAME_LIMIT,
  normaliseAddress,
  peopleQuery,
  previewInitials,
  SERVER_COLORS,
  typedAddress,
} from './createServerRules';
import styles from './CreateServerModal.module.css';
import { backdropHandlers } from '../../core/dialog/backdropDismiss';

export interface CreateServerModalProps {
  onClose: () => void;
  /** Creates the server; a refusal rejects with the service's words. */
  onCreate: (name: string, color: string, username: string, isPublic: boolean) => Promise<Server>;
  /** Where invite links lead: the site, also from the desktop app, whose own pages nobody else can open. */
  siteOrigin: string;
  calls?: InviteStepCalls;
}

const SEARCH_PAUSE_MS = 300;
const errorText = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);

export function CreateServerModal({ onClose, onCreate, siteOrigin, calls = inviteStepCalls }: CreateServerModalProps) {
  const { t } = useTranslation();
  const [server, setServer] = useState<Server | null>(null);
  const nameField = useRef<HTMLInputElement | null>(null);

  // Focus goes to the name field and comes back to where it was when the dialog closes.
  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    nameField.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('keydown', onKey);
      before?.focus();
    };
  }, [onClose]);

  const title = server ? t('createServer.inviteTitle') : t('createServer.createTitle');
  return (
    <div className={styles.backdrop} {...backdropHandlers(onClose)} data-region="create-server">
      <div className={styles.dialog} role="dialog" aria-modal="true" aria-label={title} data-step={server ? 'team' : 'space'}>
        <header className={styles.head}>
          <ol className={styles.steps}>
            <li data-state={server ? 'done' : 'current'}>{server ? '✓ ' : '1 · '}{t('createServer.stepSpace')}</li>
            <li data-state={server ? 'current' : 'next'}>2 · {t('createServer.stepTeam')}</li>
          </ol>
          <h2 className={styles.title}>{title}</h2>
          <button type="button" className={styles.close} aria-label={t('common.close')} onClick={onClose}>×</button>
        </header>
        {server ? <TeamStep server={server} calls={calls} siteOrigin={siteOrigin} onClose={onClose} /> : <SpaceStep nameField={nameField} onCreate={onCreate} onCreated={setServer} onCancel={onClose} />}
      </div>
    </div>
  );
}

function SpaceStep({ nameField, onCreate, onCreated, onCancel }: {
  nameField: React.RefObject<HTMLInputElement | null>;
  onCreate: CreateServerModalProps['onCreate'];
  onCreated: (server: Server) => void;
  onCancel: () => void;
}) {
  const { t } = useTranslation();
  const [name, setName] = useState('');
  const [typed, setTyped] = useState<string | null>(null);
  const [isPublic, setPublic] = useState(false);
  const [color, setColor] = useState<string>(DEFAULT_SERVER_COLOR);
  const [error, setError] = useState('');
  const [creating, setCreating] = useState(false);
  const address = typed ?? addressFromName(name);
  const addressValid = isValidAddress(address);
  const shownName = name.trim() || t('createServer.newServer');

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (creating) return;
    if (!name.trim()) return setError(t('createServer.enterName'));
    if (!addressValid) return setError(t('createServer.handleInvalid'));
    setCreating(true);
    setError('');
    try {
      onCreated(await onCreate(name.trim(), color, normaliseAddress(address), isPublic));
    } catch (failure) {
      setError(errorText(failure, t('createServer.createFail')));
      setCreating(false);
    }
  };

  return (
    <form className={styles.body} onSubmit={(e) => void submit(e)} noValidate>
      <div className={styles.preview} data-region="create-server-preview">
        <span className={styles.previewIcon} style={{ background: color }} aria-hidden="true">{previewInitials(name)}</span>
        <span className={styles.previewText}>
          <strong>{shownName}</strong>
          <small>{t('createServer.nameLater')}</small>
        </span>
      </div>
      <label className={styles.field}>
        <span>{t('createServer.nameLabel')}</span>
        <input ref={nameField} value={name} maxLength={NAME_LIMIT} placeholder={t('createServer.namePlaceholder')} onChange={(e) => {
          setName(e.target.value);
          setError('');
        }} />
      </label>
      <label className={styles.field}>
        <span>{t('createServer.handleLabel')}</span>
        <span className={styles.handle} data-invalid={address !== '' && !addressValid ? 'true' : undefined}>
          <span aria-hidden="true">@</span>
          <input value={address} placeholder={t('createServer.handlePlaceholder')} aria-invalid={address !== '' && !addressValid} onChange={(e) => {
            setTyped(typedAddress(e.target.value));
            setError('');
          }} />
        </span>
        <small className={styles.hint}>{t('createServer.handleHint')}</small>
      </label>
      <fieldset className={styles.choices}>
        <legend>{t('createServer.visibilityLabel')}</legend>
        {([false, true] as const).map((open) => (
          <label key={String(open)} className={styles.choice} data-selected={isPublic === open ? 'true' : undefined}>
            <input type="radio" name="visibility" checked={isPublic === open} onChange={() => setPublic(open)} />
            <span>
              <strong>{t(open ? 'createServer.visibilityPublic' : 'createServer.visibilityPrivate')}</strong>
              <small>{t(open ? 'createServer.visibilityPublicHint' : 'createServer.visibilityPrivateHint')}</small>
            </span>
          </label>
        ))}
      </fieldset>
      <fieldset className={styles.swatches} aria-label={t('createServer.colorAria')}>
        <legend>{t('createServer.colorLabel')}</legend>
        {SERVER_COLORS.map((c) => (
          <button key={c} type="button" className={styles.swatch} style={{ background: c }} aria-label={c} aria-pressed={color === c} onClick={() => setColor(c)} />
        ))}
      </fieldset>
      {error ? <p className={styles.error} role="alert">{error}</p> : null}
      <div className={styles.actions}>
        <button type="button" onClick={onCancel}>{t('common.cancel')}</button>
        <button type="submit" className={styles.primary} disabled={creating || !name.trim() || !addressValid}>
          {creating ? t('createServer.creating') : t('createServer.createTitle')}
        </button>
      </div>
    </form>
  );
}

type Loaded<T> = T | 'loading';

function TeamStep({ server, calls, siteOrigin, onClose }: { server: Server; calls: InviteStepCalls; siteOrigin: string; onClose: () => void }) {
  const { t } = useTranslation();
  const { showToast } = useToast();
  const [friends, setFriends] = useState<Loaded<User[]>>('loading');
  const [roles, setRoles] = useState<Loaded<Role[]>>('loading');
  const [link, setLink] = useState<Loaded<string>>('loading');
  const [query, setQuery] = useState('');
  const [found, setFound] = useState<User[]>([]);
  const [searching, setSearching] = useState(false);
  const [selection, setSelection] = useState<ReadonlyMap<string, string>>(new Map());
  const [sending, setSending] = useState(false);
  const [error, setError] = useState('');

  useEffect(() => {
    let live = true;
    calls.friends().then((list) => live && setFriends(list), () => live && setFriends([]));
    calls.roles(server.id).then((list) => live && setRoles(invitableRoles(list)), () => live && setRoles([]));
    calls.inviteToken(server.id).then((token) => live && setLink(token ? `${siteOrigin}/invite/${encodeURIComponent(token)}` : ''), () => live && setLink(''));
    return () => {
      live = false;
    };
  }, [calls, server.id, siteOrigin]);

  // The service is asked once typing pauses; a newer query cancels the search before it.
  const remote = peopleQuery(query);
  useEffect(() => {
    setFound([]);
    if (remote === null) return setSearching(false);
    const abort = new AbortController();
    setSearching(true);
    const timer = setTimeout(() => {
      calls.searchPeople(remote, abort.signal).then(
        (people) => !abort.signal.aborted && (setFound(people), setSearching(false)),
        () => !abort.signal.aborted && setSearching(false),
      );
    }, SEARCH_PAUSE_MS);
    return () => {
      clearTimeout(timer);
      abort.abort();
    };
  }, [calls, remote]);

  const friendList = friends === 'loading' ? [] : friends;
  const shown = useMemo(() => friendsMatching(friendList, query), [friendList, query]);
  const strangers = useMemo(() => {
    const known = new Set(friendList.map((f) => f.id));
    return found.filter((p) => !known.has(p.id) && p.id !== server.ownerId);
  }, [found, friendList, server.ownerId]);
  const loading = friends === 'loading' || roles === 'loading' || link === 'loading';
  const roleList = roles === 'loading' ? [] : roles;

  const copyLink = async () => {
    const ok = typeof link === 'string' && link !== 'loading' && link !== '' && (await copyTextToClipboard(link));
    showToast(t(ok ? 'createServer.linkCopied' : 'createServer.linkCopyFail'), ok ? 'success' : 'error');
  };
  const toggle = (id: string) => setSelection((now) => {
    const next = new Map(now);
    if (!next.delete(id)) next.set(id, '');
    return next;
  });
  const send = async () => {
    if (selection.size === 0 || sending) return;
    setSending(true);
    setError('');
    try {
      const sent = await calls.invite(server.id, invitationBody(selection));
      if (sent > 0) showToast(t('createServer.invitesSent', { count: sent }), 'success');
      else showToast(t('createServer.invitesNone'), 'info');
      onClose();
    } catch (failure) {
      setError(errorText(failure, t('createServer.inviteFail')));
      setSending(false);
    }
  };

  return (
    <div className={styles.body}>
      <p className={styles.sub}>{t('createServer.inviteSub', { name: server.name })}</p>
      <input className={styles.search} type="search" value={query} placeholder={t('createServer.searchPlaceholder')} aria-label={t('createServer.searchAria')} onChange={(e) => setQuery(e.target.value)} />
      <div className={styles.people} data-region="create-server-friends">
        {loading ? (
          <p className={styles.muted}>{t('createServer.loadingFriends')}</p>
        ) : friendList.length === 0 && query.trim() === '' ? (
          <div className={styles.empty}>
            <strong>{t('createServer.noFriendsTitle')}</strong>
            <span>{t('createServer.noFriendsDesc')}</span>
          </div>
        ) : (
          <>
            {shown.map((friend) => {
              const picked = selection.has(friend.id);
              const label = friend.nickname || friend.username;
              return (
                <div key={friend.id} className={styles.person} data-friend={friend.id} data-selected={picked ? 'true' : undefined}>
                  <label className={styles.personToggle}>
                    <input type="checkbox" checked={picked} onChange={() => toggle(friend.id)} />
                    <UserAvatar userId={friend.id} username={friend.username} avatarUrl={friend.avatarUrl ?? null} className={styles.avatar} />
                    <span>{label}</span>
                  </label>
                  {picked ? (
                    <select aria-label={t('createServer.roleFor', { name: label })} value={selection.get(friend.id)} onChange={(e) => setSelection((now) => new Map(now).set(friend.id, e.target.value))}>
                      <option value="">{t('createServer.noRole')}</option>
                      {roleList.map((role) => <option key={role.id} value={role.id}>{role.name}</option>)}
                    </select>
                  ) : null}
                </div>
              );
            })}
            {strangers.length > 0 ? (
              <section className={styles.strangers}>
                <h3>{t('createServer.viaLinkSection')}</h3>
                {strangers.map((person) => (
                  <button key={person.id} type="button" className={styles.person} title={t('createServer.viaLinkHint')} onClick={() => void copyLink()} data-stranger={person.id}>
                    <UserAvatar userId={person.id} username={person.username} avatarUrl={person.avatarUrl ?? null} className={styles.avatar} />
                    <span>{person.nickname || person.username}</span>
                    <span className={styles.pill}>{t('createServer.viaLink')}</span>
                  </button>
                ))}
              </section>
            ) : null}
            {searching ? <p className={styles.muted}>{t('createServer.searching')}</p> : null}
            {!searching && query.trim() !== '' && shown.length === 0 && strangers.length === 0 ? (
              <p className={styles.muted}>{t('createServer.noneFound', { query: query.trim() })}</p>
            ) : null}
          </>
        )}
      </div>
      <section className={styles.link} data-region="create-server-link">
        <span>{t('createServer.inviteLinkLabel')}</span>
        <div className={styles.linkRow}>
          <input readOnly value={link === 'loading' ? '' : link} aria-label={t('createServer.inviteLinkLabel')} onFocus={(e) => e.target.select()} />
          <button type="button" onClick={() => void copyLink()} disabled={link === 'loading' || link === ''}>{t('createServer.copyLink')}</button>
        </div>
        <small className={styles.hint}>{t('createServer.inviteLinkHint')}</small>
      </section>
      {error ? <p className={styles.error} role="alert">{error}</p> : null}
      <div className={styles.actions}>
        <button type="button" onClick={onClose}>{t('createServer.skip')}</button>
        <button type="button" className={styles.primary} disabled={selection.size === 0 || sending} onClick={() => void send()}>
          {selection.size > 0 ? t('createServer.inviteCount', { count: selection.size }) : t('createServer.invite')}
        </button>
      </div>
    </div>
  );
}
