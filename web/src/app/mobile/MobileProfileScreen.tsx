// The phone's profile screen: who the member is, quick ways to friends and servers, the way back to
// a call, the settings behind it, and logging out after a confirmation.

import { useState, type ChangeEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { api } from '../../core/api';
import { UserAvatar } from '../../core/media';
import type { User } from '../../core/records/user';
import { normalizeHandle } from '../../social/publicHandle';
import { AvatarTooBigError, uploadAvatarFile } from '../../settings/avatarUpload';
import { AVATAR_MAX_BYTES, AVATAR_TYPES, NAME_LIMIT, NICKNAME_LIMIT, profileProblem } from '../../settings/rules';
import { IconArrowLeft, IconChevronRight } from '../../brand/icons/Icons';
import type { MobileModel } from './mobileModel';
import styles from './Mobile.module.css';

const STATUSES = ['online', 'idle', 'dnd', 'invisible', 'offline'] as const;

const errorText = (error: unknown): string => (error instanceof Error ? error.message : String(error));

/** What the nickname field keeps of a typed value: no "@" anywhere, at most 32 characters. */
export function typedNickname(value: string): string {
  return value.replace(/@/gu, '').slice(0, NICKNAME_LIMIT);
}

/** A chosen avatar file is refused here, before any upload, unless it is a small enough picture. */
export function avatarRefusal(file: { type: string; size: number }): string | null {
  if (!(AVATAR_TYPES as readonly string[]).includes(file.type)) return 'settings.errAvatarType';
  return file.size > AVATAR_MAX_BYTES ? 'settings.errAvatarBig' : null;
}

function ProfileEditor({ me, onUserUpdate, onDone }: { me: User; onUserUpdate: (user: User) => void; onDone: (saved?: string) => void }) {
  const { t } = useTranslation();
  const [name, setName] = useState(me.username);
  const [nickname, setNickname] = useState(normalizeHandle(me.nickname));
  const [message, setMessage] = useState<{ text: string; ok: boolean } | null>(null);
  const [busy, setBusy] = useState(false);

  const onFile = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (!file) return;
    const refusal = avatarRefusal(file);
    if (refusal) {
      setMessage({ text: t(refusal), ok: false });
      return;
    }
    setBusy(true);
    try {
      const url = await uploadAvatarFile(file, () => undefined);
      onUserUpdate({ ...me, avatarUrl: url });
      setMessage({ text: t('settings.avatarUpdated'), ok: true });
    } catch (error) {
      setMessage({ text: error instanceof AvatarTooBigError ? t('settings.errAvatarBig') : errorText(error), ok: false });
    } finally {
      setBusy(false);
    }
  };

  const save = async () => {
    const problem = profileProblem({ name, nickname, about: me.bio ?? '', discoverable: me.discoverable ?? true });
    if (problem) {
      setMessage({ text: t(problem.key), ok: false });
      return;
    }
    setBusy(true);
    try {
      const saved = await api.updateProfile({ username: name.trim(), nickname: normalizeHandle(nickname), bio: me.bio ?? '', discoverable: me.discoverable ?? true });
      onUserUpdate(me.avatarUrl && !saved.avatarUrl ? { ...saved, avatarUrl: me.avatarUrl } : saved);
      onDone(t('settings.profileSaved'));
    } catch (error) {
      setMessage({ text: errorText(error), ok: false });
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className={styles.profileCard} data-region="profile-editor">
      <label className={styles.secondary} data-action="upload-avatar">
        {t('settings.uploadAvatar')}
        <input type="file" accept={AVATAR_TYPES.join(',')} onChange={(e) => void onFile(e)} hidden disabled={busy} />
      </label>
      <label className={styles.fieldLabel}>
        <span>{t('settings.name')}</span>
        <input className={styles.search} value={name} maxLength={NAME_LIMIT} onChange={(e) => setName(e.target.value)} data-field="name" />
      </label>
      <label className={styles.fieldLabel}>
        <span>{t('settings.nickname')}</span>
        <span className={styles.nickRow}>
          <span aria-hidden="true">@</span>
          <input className={styles.search} value={nickname} onChange={(e) => setNickname(typedNickname(e.target.value))} autoCapitalize="off" autoCorrect="off" spellCheck={false} data-field="nickname" />
        </span>
      </label>
      {message ? <p className={message.ok ? styles.formOk : styles.formError} role={message.ok ? 'status' : 'alert'} data-region="profile-message">{message.text}</p> : null}
      <div className={styles.alertButtons}>
        <button type="button" className={styles.secondary} onClick={() => onDone()} disabled={busy}>{t('common.cancel')}</button>
        <button type="button" className={styles.danger} onClick={() => void save()} disabled={busy} data-action="save-profile">{t('common.save')}</button>
      </div>
    </section>
  );
}

export function MobileProfileScreen({ model }: { model: MobileModel }) {
  const { t } = useTranslation();
  const me = model.currentUser;
  const status = (STATUSES as readonly string[]).includes(me.status) ? me.status : 'online';
  const requests = model.friendRequestCount;
  // Cancel drops the draft: the editor starts again from the stored values next time.
  const [editing, setEditing] = useState(false);
  const [saved, setSaved] = useState<string | null>(null);
  return (
    <div className={styles.screen} data-screen="profile">
      <header className={styles.topBar}>
        <button type="button" className={styles.iconButton} onClick={() => model.openMobileTab('dms')} aria-label={t('common.back')} title={t('common.back')}>
          <IconArrowLeft size={20} />
        </button>
        <h1 className={styles.topTitle}>{t('homeMessenger.profileScreenTitle')}</h1>
        <button type="button" className={styles.textButton} onClick={() => model.setLogoutConfirm(true)} data-action="logout">{t('homeMessenger.logout')}</button>
      </header>
      <div className={styles.scroll}>
        {editing ? <ProfileEditor me={me} onUserUpdate={model.onUserUpdate} onDone={(text) => { setEditing(false); setSaved(text ?? null); }} /> : (
        <section className={styles.profileCard} data-region="profile-card">
          <UserAvatar userId={me.id} username={me.username} avatarUrl={me.avatarUrl ?? null} color={me.avatarColor ?? null} className={styles.profileAvatar} />
          <strong className={styles.profileName}>{me.username}</strong>
          {me.nickname ? <span className={styles.profileNick}>@{me.nickname}</span> : null}
          <span className={styles.profileStatus} data-status={status}>
            {t(`homeMessenger.status.${status}`)}
            {me.customStatus ? ` · ${me.customStatus}` : ''}
          </span>
          {saved ? <p className={styles.formOk} role="status">{saved}</p> : null}
          <button type="button" className={styles.secondary} onClick={() => { setSaved(null); setEditing(true); }} data-action="edit-profile">{t('homeMessenger.quickEditProfile')}</button>
        </section>
        )}
        {editing ? null : (
        <div className={styles.quick}>
          <button type="button" onClick={requests > 0 ? model.onOpenRequests : model.onOpenFriends} data-action="profile-friends">
            {t('homeMessenger.quickFriends')}
            {requests > 0 ? <span className={styles.badge} data-badge>{requests > 99 ? '99+' : requests}</span> : null}
          </button>
          <button type="button" onClick={() => model.setSheet('server')} data-action="profile-servers">{t('homeMessenger.quickServers')}</button>
        </div>
        )}
        {model.call ? (
          <button type="button" className={styles.callBack} onClick={model.call.onOpen} data-action="back-to-voice">
            <strong>{t('homeMessenger.backToVoice')}</strong>
            <span>{model.call.channelName}</span>
          </button>
        ) : null}
        <section className={styles.group}>
          <h3 className={styles.groupTitle}>{t('homeMessenger.profileSectionAccount')}</h3>
          <button type="button" className={styles.listButton} onClick={() => model.onOpenSettings('profile')} data-settings="profile">
            <span>{t('homeMessenger.rowAdvancedSettings')}</span><IconChevronRight size={16} />
          </button>
          <button type="button" className={styles.listButton} onClick={() => model.onOpenSettings('voice')} data-settings="voice">
            <span>{t('homeMessenger.rowVoiceSettings')}</span><IconChevronRight size={16} />
          </button>
        </section>
        <section className={styles.group}>
          <h3 className={styles.groupTitle}>{t('homeMessenger.profileSectionSession')}</h3>
          <button type="button" className={styles.listButton} onClick={() => model.onOpenSettings('sessions')} data-settings="sessions">
            <span>{t('homeMessenger.rowSessionManagement')}</span><IconChevronRight size={16} />
          </button>
        </section>
      </div>
    </div>
  );
}
