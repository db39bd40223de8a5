// The profile tab: language, avatar (cropped unless it is a GIF), name, nickname, about text,
// search visibility and the password.

import { useRef, useState, type ChangeEvent, type ClipboardEvent, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { BrandMascot, BrandProgress } from '../brand';
import { api } from '../core/api';
import { UserAvatar } from '../core/media';
import type { User } from '../core/records/user';
import { chooseLanguage, initialLanguage, type Language } from '../i18n';
import { translate } from '../core/http/translate';
import { normalizeHandle, validateHandle } from '../social/publicHandle';
import { AvatarCropDialog } from './AvatarCropDialog';
import { AvatarTooBigError, uploadAvatarFile } from './avatarUpload';
import { PasswordSection } from './PasswordSection';
import {
  ABOUT_LIMIT, AVATAR_TYPES, HANDLE_MESSAGES, NAME_LIMIT, NICKNAME_LIMIT,
  avatarFileStep, canSaveProfile, pastedNickname, profileDraftOf, profileProblem, type ProfileDraft,
} from './rules';
import { Field, Message, Switch } from './SettingsControls';
import styles from './Settings.module.css';

const NICKNAME_ERRORS = ['apiErr.nicknameTaken', 'apiErr.nicknameFormat', 'apiErr.publicHandleTaken', 'apiErr.publicHandleFormat'];

interface ProfileMessage {
  text: string;
  ok: boolean;
  field?: 'nickname';
}

const errorText = (error: unknown): string => (error instanceof Error ? error.message : String(error));

export function ProfileTab({ user, onUserUpdate }: { user: User; onUserUpdate: (user: User) => void }) {
  const { t, i18n } = useTranslation();
  const [language, setLanguage] = useState<Language>(() => (user.locale === 'ru' || user.locale === 'en' ? user.locale : initialLanguage()));
  const [languageMessage, setLanguageMessage] = useState<ProfileMessage | null>(null);
  const [draft, setDraft] = useState<ProfileDraft>(() => profileDraftOf(user));
  const [avatarUrl, setAvatarUrl] = useState(user.avatarUrl ?? '');
  const [touched, setTouched] = useState(false);
  const [message, setMessage] = useState<ProfileMessage | null>(null);
  const [saving, setSaving] = useState(false);
  const [uploading, setUploading] = useState(false);
  const [percent, setPercent] = useState(0);
  const [cropping, setCropping] = useState<File | null>(null);
  const chooser = useRef<HTMLInputElement>(null);

  const edit = (change: Partial<ProfileDraft>) => {
    setDraft((d) => ({ ...d, ...change }));
    setMessage(null);
  };

  const pickLanguage = (next: Language) => {
    setLanguage(next);
    chooseLanguage(next);
    setLanguageMessage(null);
    onUserUpdate({ ...user, locale: next });
    // The hint promises the profile keeps it; a refused save must say it did not.
    api.saveLocale({ locale: next }).catch((error: unknown) => setLanguageMessage({ text: errorText(error) || translate('apiErr.profileUpdate'), ok: false }));
  };

  const upload = async (file: File) => {
    setUploading(true);
    setPercent(0);
    try {
      const url = await uploadAvatarFile(file, setPercent);
      setAvatarUrl(url);
      onUserUpdate({ ...user, avatarUrl: url });
      setMessage({ text: t('settings.avatarUpdated'), ok: true });
    } catch (error) {
      setMessage({ text: error instanceof AvatarTooBigError ? t('settings.errAvatarBig') : errorText(error), ok: false });
    } finally {
      setUploading(false);
      setPercent(0);
    }
  };

  const onFile = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (!file) return;
    const step = avatarFileStep(file);
    if (typeof step === 'object') setMessage({ text: t(step.refuse), ok: false });
    else if (step === 'upload') void upload(file);
    else setCropping(file);
  };

  const onNicknameInput = (event: FormEvent<HTMLInputElement>) => {
    const data = (event.nativeEvent as InputEvent).data;
    if (data?.includes('@')) event.preventDefault();
  };
  const onNicknamePaste = (event: ClipboardEvent<HTMLInputElement>) => {
    const pasted = event.clipboardData.getData('text');
    if (!pasted.includes('@')) return;
    event.preventDefault();
    const field = event.currentTarget;
    edit({ nickname: pastedNickname(field.value, field.selectionStart ?? field.value.length, field.selectionEnd ?? field.value.length, pasted) });
    setTouched(true);
  };

  const save = async () => {
    const problem = profileProblem(draft);
    if (problem) {
      if (problem.field === 'nickname') setTouched(true);
      setMessage({ text: t(problem.key), ok: false, ...(problem.field === 'nickname' ? { field: 'nickname' as const } : {}) });
      return;
    }
    setSaving(true);
    try {
      const saved = await api.updateProfile({ username: draft.name.trim(), nickname: normalizeHandle(draft.nickname), bio: draft.about.trim(), discoverable: draft.discoverable });
      const avatar = avatarUrl || saved.avatarUrl;
      onUserUpdate(avatar ? { ...saved, avatarUrl: avatar } : saved);
      setMessage({ text: t('settings.profileSaved'), ok: true });
    } catch (error) {
      const text = errorText(error);
      const onNickname = NICKNAME_ERRORS.some((key) => t(key) === text);
      setMessage({ text, ok: false, ...(onNickname ? { field: 'nickname' as const } : {}) });
    } finally {
      setSaving(false);
    }
  };

  const handleProblem = validateHandle(draft.nickname);
  const nicknameLine = touched && handleProblem
    ? { text: t(HANDLE_MESSAGES[handleProblem]), error: true }
    : message?.field === 'nickname' ? { text: message.text, error: true } : { text: t('settings.nicknameHint'), error: false };

  return (
    <div className={styles.stack} data-region="profile-settings">
      <Field label={t('lang.label')} hint={languageMessage ? undefined : t('lang.hint')}>
        <select className={styles.select} value={language} onChange={(e) => pickLanguage(e.target.value as Language)} data-setting="language" data-current={i18n.language}>
          <option value="ru">{t('lang.ru')}</option>
          <option value="en">{t('lang.en')}</option>
        </select>
        {languageMessage ? <Message text={languageMessage.text} ok={false} name="language" /> : null}
      </Field>

      <div className={styles.avatarRow}>
        <span className={styles.avatarPreview} data-region="avatar-preview">
          <UserAvatar userId={user.id} username={draft.name || user.username} avatarUrl={avatarUrl || null} color={user.avatarColor} />
        </span>
        <div className={styles.avatarSide}>
          <input ref={chooser} type="file" accept={AVATAR_TYPES.join(',')} className={styles.hidden} onChange={onFile} disabled={uploading} data-field="avatar" />
          <button type="button" className={styles.secondary} onClick={() => chooser.current?.click()} disabled={uploading} data-action="upload-avatar">
            {uploading ? <BrandMascot mood="idle" size={22} /> : t('settings.uploadAvatar')}
          </button>
          {uploading ? <BrandProgress value={percent} compact /> : null}
          <span className={styles.hint}>{t('settings.avatarHint')}</span>
        </div>
      </div>

      <Field label={t('settings.name')}>
        <input className={styles.input} value={draft.name} maxLength={NAME_LIMIT} placeholder={t('settings.namePlaceholder')} onChange={(e) => edit({ name: e.target.value })} data-field="name" />
      </Field>
      <Field label={t('settings.nickname')} hint={nicknameLine.text} error={nicknameLine.error}>
        <div className={styles.prefixed}>
          <span aria-hidden="true">@</span>
          <input
            className={styles.input}
            value={draft.nickname}
            maxLength={NICKNAME_LIMIT}
            placeholder={t('settings.nicknamePlaceholder')}
            autoComplete="off" autoCorrect="off" autoCapitalize="none" spellCheck={false}
            onBeforeInput={onNicknameInput}
            onPaste={onNicknamePaste}
            onChange={(e) => {
              edit({ nickname: e.target.value.replace(/@/gu, '') });
              setTouched(true);
            }}
            onBlur={() => setTouched(true)}
            data-field="nickname"
          />
        </div>
      </Field>
      <Field label={t('settings.about')} chip={`${draft.about.length}/${ABOUT_LIMIT}`}>
        <textarea className={styles.textarea} value={draft.about} placeholder={t('settings.aboutPlaceholder')} rows={3} onChange={(e) => edit({ about: e.target.value.slice(0, ABOUT_LIMIT) })} data-field="about" />
      </Field>
      <Switch label={t('settings.discoverable')} hint={t('settings.discoverableHint')} checked={draft.discoverable} onChange={(on) => edit({ discoverable: on })} setting="discoverable" />
      <div className={styles.row}>
        <button type="button" className={styles.primary} disabled={saving || !canSaveProfile(user, draft)} onClick={() => void save()} data-action="save-profile">
          {saving ? t('settings.saving') : t('settings.saveProfile')}
        </button>
        {message && message.field !== 'nickname' ? <Message text={message.text} ok={message.ok} name="profile" /> : null}
      </div>

      <PasswordSection user={user} />
      {cropping ? (
        <AvatarCropDialog
          file={cropping}
          onCancel={() => setCropping(null)}
          onCrop={(file) => {
            setCropping(null);
            void upload(file);
          }}
        />
      ) : null}
    </div>
  );
}
