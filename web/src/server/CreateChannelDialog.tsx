// The dialog that creates a channel in the selected server: type, privacy with the roles that may
// see it, and the name. A refusal stays in the dialog with the service's words.

import { useEffect, useRef, useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { api } from '../core/api';
import type { Channel, ChannelOverride, ChannelType, Role } from '../core/records/server';
import { roleOverridesFor } from './createChannel';
import styles from './CreateChannelDialog.module.css';
import { backdropHandlers } from '../core/dialog/backdropDismiss';

export interface CreateChannelDialogProps {
  serverId: string;
  onClose: () => void;
  /** Creates the channel in the member's space; a refusal rejects with the service's words. */
  onCreate: (name: string, type: ChannelType, options: { private: boolean; roleOverrides: ChannelOverride[] }) => Promise<Channel>;
}

export function CreateChannelDialog({ serverId, onClose, onCreate }: CreateChannelDialogProps) {
  const { t } = useTranslation();
  const [name, setName] = useState('');
  const [type, setType] = useState<'text' | 'voice'>('text');
  const [isPrivate, setPrivate] = useState(false);
  const [roles, setRoles] = useState<Role[]>([]);
  const [checked, setChecked] = useState<ReadonlySet<string>>(new Set());
  const [error, setError] = useState('');
  const [saving, setSaving] = useState(false);
  const input = useRef<HTMLInputElement | null>(null);

  useEffect(() => {
    input.current?.focus();
    let live = true;
    api.roles({ id: serverId }).then((list) => live && setRoles(list), () => live && setRoles([]));
    return () => {
      live = false;
    };
  }, [serverId]);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (saving) return;
    const trimmed = name.trim();
    if (!trimmed) {
      setError(t('channelSidebar.enterChannelName'));
      return;
    }
    setSaving(true);
    setError('');
    try {
      await onCreate(trimmed, type, { private: isPrivate, roleOverrides: roleOverridesFor(isPrivate, roles.map((r) => r.id), checked) });
      onClose();
    } catch (failure) {
      setError(failure instanceof Error && failure.message ? failure.message : t('common.error'));
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className={styles.backdrop} {...backdropHandlers(() => !saving && onClose())} data-region="create-channel">
      <form className={styles.dialog} role="dialog" aria-modal="true" aria-label={t('channelSidebar.createChannel')} onSubmit={(e) => void submit(e)}>
        <h2 className={styles.title}>{t('channelSidebar.createChannel')}</h2>
        <div className={styles.types} role="group" aria-label={t('channelSidebar.channelType')}>
          {(['text', 'voice'] as const).map((kind) => (
            <button key={kind} type="button" aria-pressed={type === kind} onClick={() => setType(kind)}>
              {t(kind === 'text' ? 'channelSidebar.typeText' : 'channelSidebar.typeVoice')}
            </button>
          ))}
        </div>
        <label className={styles.check}>
          <input type="checkbox" checked={isPrivate} onChange={(e) => setPrivate(e.target.checked)} />
          {t('channelSidebar.privateChannel')}
        </label>
        {isPrivate && roles.length > 0 ? (
          <fieldset className={styles.roles}>
            <legend>{t('channelSidebar.whoSees')}</legend>
            {roles.map((role) => (
              <label key={role.id} className={styles.check}>
                <input type="checkbox" checked={checked.has(role.id)} onChange={() => setChecked((now) => {
                  const next = new Set(now);
                  if (!next.delete(role.id)) next.add(role.id);
                  return next;
                })} />
                <span className={styles.roleDot} style={{ background: role.color }} />
                {role.name}
              </label>
            ))}
          </fieldset>
        ) : null}
        <label className={styles.field}>
          <span>{t('channelSidebar.nameLabel')}</span>
          <input ref={input} value={name} maxLength={100} placeholder={t(type === 'text' ? 'channelSidebar.textPlaceholder' : 'channelSidebar.voicePlaceholder')} onChange={(e) => {
            setName(e.target.value);
            setError('');
          }} />
        </label>
        {error ? <p className={styles.error} role="alert">{error}</p> : null}
        <div className={styles.actions}>
          <button type="button" onClick={onClose} disabled={saving}>{t('common.cancel')}</button>
          <button type="submit" className={styles.primary} disabled={saving}>{saving ? t('settings.saving') : t('common.create')}</button>
        </div>
      </form>
    </div>
  );
}
