// One channel's settings: name, type, privacy, the quick scenarios and the role access table. The
// channel's rules are read on each selection; rules that could not be read are never written back,
// so a save cannot wipe rules the member never saw.

import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { pluralKey } from '../../i18n/plural';
import type { Channel, ChannelOverride, ChannelType } from '../../core/records/server';
import { errorText, type SettingsCalls } from './settingsCalls';
import { NAME_LIMIT, SCENARIO_KEYS, applyScenario, channelRightsOf, overrideValue, quickScenariosFor, setOverrideValue, type QuickScenario, type SettingsRights } from './settingsRules';
import type { RolesState } from './ChannelsTab';
import { PermissionLegend, RoleDot, TristateControl, TypeSwitch } from './parts';
import styles from './ServerSettings.module.css';

type Overrides = { status: 'loading' | 'loaded' | 'failed'; list: ChannelOverride[] };

export function ChannelEditor({ channel, rights, roles, calls, onUpdateChannel, onDeleteChannel }: {
  channel: Channel;
  rights: SettingsRights;
  roles: RolesState;
  calls: SettingsCalls;
  onUpdateChannel?: ((channelId: string, changes: { name: string; type: ChannelType; private: boolean }) => Promise<unknown>) | undefined;
  onDeleteChannel?: ((channel: Channel) => Promise<void>) | undefined;
}) {
  const { t } = useTranslation();
  const manage = rights.manageChannels;
  const [draft, setDraft] = useState({ name: channel.name, type: channel.type, private: channel.private });
  const [overrides, setOverrides] = useState<Overrides>({ status: manage ? 'loading' : 'failed', list: [] });
  const [saving, setSaving] = useState(false);
  const [armed, setArmed] = useState(false);
  const [error, setError] = useState('');

  useEffect(() => {
    if (!manage) return;
    let live = true;
    calls.channelPermissions(channel.id).then(
      (list) => live && setOverrides({ status: 'loaded', list }),
      () => live && setOverrides({ status: 'failed', list: [] }),
    );
    return () => {
      live = false;
    };
  }, [manage, channel.id, calls]);

  const rolesReady = roles.status === 'loaded';
  const rulesReady = overrides.status === 'loaded';
  const canSave = manage && onUpdateChannel !== undefined && !saving && overrides.status !== 'loading';
  const scenario = (which: QuickScenario) => {
    const next = applyScenario(which, overrides.list, roles.roles);
    setOverrides({ status: 'loaded', list: next.overrides });
    if (next.private !== undefined) setDraft((d) => ({ ...d, private: next.private! }));
    setError('');
  };
  const save = async () => {
    if (!canSave) return;
    const name = draft.name.trim();
    if (name === '') {
      setError(t('channelSidebar.enterChannelName'));
      return;
    }
    setSaving(true);
    setError('');
    try {
      await onUpdateChannel(channel.id, { name, type: draft.type, private: draft.private });
      if (rulesReady) await calls.setChannelPermissions(channel.id, overrides.list);
    } catch (failure) {
      setError(errorText(failure, t('apiErr.channelUpdate')));
    } finally {
      setSaving(false);
    }
  };
  const remove = async () => {
    if (!manage || !onDeleteChannel) return;
    if (!armed) {
      setArmed(true);
      return;
    }
    setError('');
    try {
      await onDeleteChannel(channel);
    } catch (failure) {
      setError(errorText(failure, t('apiErr.channelDelete')));
    }
  };

  const count = overrides.list.length;
  const shownRights = channelRightsOf(draft.type);
  return (
    <div className={styles.editor} data-editor={channel.id} data-rules={overrides.status}>
      <div className={styles.cardHead}>
        <h3>{t('serverSettings.channelSelected')}</h3>
        <span className={styles.editorName}>{channel.name}</span>
      </div>
      <p className={styles.sub} data-editor-meta>
        {t(channel.type === 'voice' ? 'channelSidebar.typeVoice' : 'channelSidebar.typeText')}
        {' · '}{t(channel.private ? 'serverSettings.private' : 'serverSettings.publicChannel')}
        {' · '}{t(pluralKey('serverSettings.channelOverridesCount', count), { count })}
      </p>
      <label className={styles.field}>
        <span>{t('channelSidebar.nameLabel')}</span>
        <input className={styles.input} value={draft.name} maxLength={NAME_LIMIT} disabled={!manage} onChange={(e) => setDraft({ ...draft, name: e.target.value })} data-field="channel-name" />
      </label>
      <TypeSwitch value={draft.type} disabled={!manage} onChange={(type) => setDraft({ ...draft, type })} />
      <label className={styles.check}>
        <input type="checkbox" checked={draft.private} disabled={!manage} onChange={(e) => setDraft({ ...draft, private: e.target.checked })} data-field="channel-private" />
        <span>
          <strong>{t('channelSidebar.privateChannel')}</strong>
          <small>{t('serverSettings.channelPrivateHint')}</small>
        </span>
      </label>

      <div className={styles.subCard}>
        <strong>{t('serverSettings.channelQuickSettings')}</strong>
        <small className={styles.sub}>{t(draft.type === 'voice' ? 'serverSettings.channelQuickVoiceSub' : 'serverSettings.channelQuickTextSub')}</small>
        <div className={styles.scenarios}>
          {quickScenariosFor(draft.type).map((which) => (
            <button key={which} type="button" className={styles.secondary} disabled={!manage || !rolesReady || !rulesReady} onClick={() => scenario(which)} data-scenario={which}>
              {t(SCENARIO_KEYS[which])}
            </button>
          ))}
        </div>
      </div>

      <div className={styles.subCard} data-region="role-access">
        <strong>{t('serverSettings.channelAccess')}</strong>
        <small className={styles.sub}>{t('serverSettings.channelAccessSub')}</small>
        <PermissionLegend />
        {overrides.status === 'failed' && manage ? <p className={styles.error} role="alert" data-rules-error>{t('serverSettings.channelAccessLoadFail')}</p> : null}
        {roles.status === 'idle' ? null
          : roles.status === 'loading' || overrides.status === 'loading' ? <p className={styles.notice}>{t('serverSettings.channelRolesLoading')}</p>
          : roles.status === 'failed' ? <p className={styles.error} role="alert">{roles.error}</p>
            : roles.roles.length === 0 ? <p className={styles.notice}>{t('serverSettings.channelNoRoles')}</p>
              : (
                <table className={styles.access}>
                  <thead>
                    <tr>
                      <th scope="col">{t('serverSettings.channelRole')}</th>
                      {shownRights.map((right) => <th key={right} scope="col">{t(`serverSettings.${right}`)}</th>)}
                    </tr>
                  </thead>
                  <tbody>
                    {roles.roles.map((role) => (
                      <tr key={role.id} data-access-role={role.id}>
                        <th scope="row"><RoleDot color={role.color} /> {role.name}</th>
                        {shownRights.map((right) => (
                          <td key={right} data-right={right}>
                            <TristateControl
                              value={overrideValue(overrides.list, role.id, right)}
                              label={`${role.name} · ${t(`serverSettings.${right}`)}`}
                              disabled={!manage || !rulesReady}
                              onChange={(value) => {
                                setOverrides((o) => ({ ...o, list: setOverrideValue(o.list, role.id, right, value) }));
                                setError('');
                              }}
                            />
                          </td>
                        ))}
                      </tr>
                    ))}
                  </tbody>
                </table>
              )}
      </div>

      <div className={styles.actions}>
        <button type="button" className={styles.primary} disabled={!canSave} onClick={() => void save()} data-action="save-channel">
          {saving ? t('settings.saving') : t('serverSettings.channelSave')}
        </button>
      </div>
      {error ? <p className={styles.error} role="alert" data-channel-error>{error}</p> : null}

      <div className={`${styles.subCard} ${styles.danger}`} data-region="channel-delete">
        <strong>{t('serverSettings.channelDeleteTitle')}</strong>
        <small className={styles.sub}>{armed ? t('serverSettings.channelDeleteConfirmInline', { name: channel.name }) : t('serverSettings.channelDeleteSub')}</small>
        <div className={styles.actions}>
          <button type="button" className={styles.dangerButton} disabled={!manage || !onDeleteChannel} onClick={() => void remove()} data-action="delete-channel" data-armed={armed || undefined}>
            {armed ? t('serverSettings.channelDeleteConfirmAction') : t('serverSettings.channelDeleteTitle')}
          </button>
        </div>
      </div>
    </div>
  );
}
