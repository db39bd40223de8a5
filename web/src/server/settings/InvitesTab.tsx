// Invites: a link anyone can join by, made on the first visit, and invitations to friends picked
// from the member's friends list.

import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { IconCheck, IconPlus } from '../../brand/icons/Icons';
import { copyTextToClipboard } from '../../core/clipboard';
import { UserAvatar } from '../../core/media';
import type { Server } from '../../core/records/server';
import type { User } from '../../core/records/user';
import { errorText, type SettingsCalls } from './settingsCalls';
import { inviteLinkOf, type SettingsRights } from './settingsRules';
import styles from './ServerSettings.module.css';

export interface InviteState {
  link: string;
  generating: boolean;
  selected: readonly string[];
  error: string;
  success: string;
}

export const NO_INVITE: InviteState = { link: '', generating: false, selected: [], error: '', success: '' };

const COPIED_MS = 1600;

export function InvitesTab({ server, rights, calls, friends, siteOrigin, state, onChange }: {
  server: Server;
  rights: SettingsRights;
  calls: SettingsCalls;
  friends: readonly User[];
  siteOrigin: string;
  state: InviteState;
  onChange: (change: (state: InviteState) => InviteState) => void;
}) {
  const { t } = useTranslation();
  const [sending, setSending] = useState(false);
  const [copy, setCopy] = useState<'idle' | 'copied' | 'failed'>('idle');
  const latest = useRef(state);
  latest.current = state;

  // The first visit makes the link; it is kept until the dialog closes or the server changes.
  useEffect(() => {
    if (!rights.invite || latest.current.link || latest.current.generating) return;
    let live = true;
    onChange((s) => ({ ...s, generating: true, error: '' }));
    const make = async () => {
      try {
        const token = await calls.inviteToken(server.id);
        if (!token) throw new Error(t('channelSidebar.createInviteFail'));
        if (live) onChange((s) => ({ ...s, generating: false, link: inviteLinkOf(siteOrigin, token) }));
      } catch (error) {
        if (live) onChange((s) => ({ ...s, generating: false, error: errorText(error, t('channelSidebar.createInviteFail')) }));
      }
    };
    void make();
    return () => {
      live = false;
      onChange((s) => (s.generating ? { ...s, generating: false } : s));
    };
  }, [rights.invite, server.id, calls, siteOrigin, onChange, t]);

  useEffect(() => {
    if (copy === 'idle') return;
    const timer = setTimeout(() => setCopy('idle'), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copy]);

  const toggle = (id: string) => onChange((s) => ({
    ...s,
    error: '',
    success: '',
    selected: s.selected.includes(id) ? s.selected.filter((x) => x !== id) : [...s.selected, id],
  }));
  const send = async () => {
    const userIds = [...state.selected];
    if (userIds.length === 0 || sending) return;
    setSending(true);
    onChange((s) => ({ ...s, error: '', success: '' }));
    try {
      const sent = await calls.inviteFriends(server.id, userIds);
      onChange((s) => ({ ...s, selected: [], success: sent > 0 ? t('channelSidebar.inviteSent', { count: sent }) : t('channelSidebar.noNewInvites') }));
    } catch (error) {
      onChange((s) => ({ ...s, error: errorText(error, t('apiErr.inviteSend')) }));
    } finally {
      setSending(false);
    }
  };
  const copyLink = async () => {
    if (!state.link) return;
    setCopy((await copyTextToClipboard(state.link)) ? 'copied' : 'failed');
  };

  return (
    <div className={styles.stack} data-region="settings-invites">
      <p className={styles.sub}>{t('serverSettings.invitesSub')}</p>
      <section className={styles.card}>
        <div className={styles.cardHead}>
          <h3>{t('channelSidebar.inviteToServer')}</h3>
          <span className={styles.count} data-selected-count>{state.selected.length}</span>
        </div>
        <p className={styles.sub}>{t('channelSidebar.inviteDesc', { name: server.name })}</p>
        {friends.length === 0 ? <p className={styles.notice}>{t('channelSidebar.noFriends')}</p> : (
          <ul className={styles.friends}>
            {friends.map((friend) => {
              const on = state.selected.includes(friend.id);
              return (
                <li key={friend.id}>
                  <button type="button" className={styles.friend} aria-pressed={on} data-friend={friend.id} onClick={() => toggle(friend.id)}>
                    <UserAvatar userId={friend.id} username={friend.username} avatarUrl={friend.avatarUrl ?? null} className={styles.friendAvatar} />
                    <span className={styles.friendName}>
                      <strong>{friend.username}</strong>
                      {friend.nickname ? <small>@{friend.nickname}</small> : null}
                    </span>
                    <span className={styles.friendMark} aria-hidden="true">{on ? <IconCheck size={14} /> : <IconPlus size={14} />}</span>
                  </button>
                </li>
              );
            })}
          </ul>
        )}
        <div className={styles.actions}>
          <button type="button" className={styles.primary} disabled={!rights.invite || sending || state.selected.length === 0} onClick={() => void send()} data-action="send-invites">
            {sending ? t('settings.saving') : t('channelSidebar.sendToSelected')}
          </button>
        </div>
        {state.error ? <p className={styles.error} role="alert" data-invite-error>{state.error}</p> : null}
        {state.success ? <p className={styles.success} role="status" data-invite-success>{state.success}</p> : null}
      </section>
      <section className={styles.card}>
        <div className={styles.linkRow}>
          <input readOnly className={styles.input} value={state.generating ? t('channelSidebar.generatingLink') : state.link} aria-label={t('serverSettings.invites')} data-invite-link onFocus={(e) => e.target.select()} />
          <button type="button" className={styles.secondary} disabled={!state.link} onClick={() => void copyLink()} data-action="copy-invite">
            {copy === 'copied' ? t('common.copied') : copy === 'failed' ? t('common.error') : t('common.copy')}
          </button>
        </div>
      </section>
    </div>
  );
}
