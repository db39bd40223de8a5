// Channels: the map of the server's channels, a new channel made from a preset, and the list whose
// chosen channel opens in the editor beside it. The server's roles are read on every visit.

import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { IconBell, IconLock, IconMessageSquare, IconMic, IconVolume } from '../../brand/icons/Icons';
import { channelsOf, type Channel, type ChannelOverride, type ChannelType, type Role, type Server } from '../../core/records/server';
import { errorText, type SettingsCalls } from './settingsCalls';
import { CHANNEL_PRESETS, NAME_LIMIT, creationOverrides, presetKey, presetOf, presetRoleSelection, restrictsAccess, type PresetIcon, type PresetId, type SettingsRights } from './settingsRules';
import { ChannelEditor } from './ChannelEditor';
import { RoleDot, TypeSwitch } from './parts';
import styles from './ServerSettings.module.css';

/**
 * The server's roles as read for this visit: a failed read is told apart from a server without
 * roles, and a member who may not manage channels has them not read at all (`idle`).
 */
export type RolesState = { status: 'idle'; roles: readonly Role[] } | { status: 'loading'; roles: readonly Role[] } | { status: 'loaded'; roles: readonly Role[] } | { status: 'failed'; roles: readonly Role[]; error: string };

interface CreateDraft {
  preset: PresetId;
  name: string;
  type: ChannelType;
  private: boolean;
  roleIds: readonly string[];
}

const NEW_DRAFT: CreateDraft = { preset: 'general', name: '', type: 'text', private: false, roleIds: [] };
const PRESET_ICONS: Record<PresetIcon, typeof IconBell> = { message: IconMessageSquare, bell: IconBell, lock: IconLock, microphone: IconMic };

export function ChannelsTab({ server, rights, calls, onCreateChannel, onUpdateChannel, onDeleteChannel }: {
  server: Server;
  rights: SettingsRights;
  calls: SettingsCalls;
  onCreateChannel?: ((name: string, type: ChannelType, options: { private: boolean; roleOverrides: ChannelOverride[] }) => Promise<unknown>) | undefined;
  onUpdateChannel?: ((channelId: string, changes: { name: string; type: ChannelType; private: boolean }) => Promise<unknown>) | undefined;
  onDeleteChannel?: ((channel: Channel) => Promise<void>) | undefined;
}) {
  const { t } = useTranslation();
  const [roles, setRoles] = useState<RolesState>({ status: rights.manageChannels ? 'loading' : 'idle', roles: [] });
  useEffect(() => {
    if (!rights.manageChannels) {
      setRoles({ status: 'idle', roles: [] });
      return;
    }
    let live = true;
    setRoles({ status: 'loading', roles: [] });
    calls.roles(server.id).then(
      (list) => live && setRoles({ status: 'loaded', roles: list }),
      (error: unknown) => live && setRoles({ status: 'failed', roles: [], error: errorText(error, t('apiErr.requestFailed')) }),
    );
    return () => {
      live = false;
    };
  }, [rights.manageChannels, server.id, calls, t]);

  const channels = channelsOf(server);
  const [chosenId, setChosenId] = useState<string | null>(null);
  const selected = channels.find((c) => c.id === chosenId) ?? channels[0] ?? null;

  const [draft, setDraft] = useState<CreateDraft>(NEW_DRAFT);
  const [creating, setCreating] = useState(false);
  const [createError, setCreateError] = useState('');
  const rolesReady = roles.status === 'loaded';
  const waitsForRoles = (preset: PresetId, isPrivate: boolean) => restrictsAccess(preset, isPrivate) && !rolesReady;
  const choosePreset = (id: PresetId) => {
    const preset = presetOf(id);
    setDraft({ preset: id, type: preset.type, private: preset.private, name: t(presetKey(id, 'Name')), roleIds: presetRoleSelection(id, roles.roles) });
    setCreateError('');
  };
  const create = async () => {
    if (!rights.manageChannels || !onCreateChannel || creating || waitsForRoles(draft.preset, draft.private)) return;
    const name = draft.name.trim();
    if (name === '') {
      setCreateError(t('channelSidebar.enterChannelName'));
      return;
    }
    setCreating(true);
    setCreateError('');
    try {
      await onCreateChannel(name, draft.type, { private: draft.private, roleOverrides: creationOverrides(draft.preset, draft.private, roles.roles, new Set(draft.roleIds)) });
      setDraft(NEW_DRAFT);
    } catch (error) {
      setCreateError(errorText(error, t('apiErr.channelCreate')));
    } finally {
      setCreating(false);
    }
  };
  const toggleRole = (id: string) => setDraft((d) => ({ ...d, roleIds: d.roleIds.includes(id) ? d.roleIds.filter((x) => x !== id) : [...d.roleIds, id] }));

  const text = channels.filter((c) => c.type === 'text');
  const voice = channels.filter((c) => c.type === 'voice');
  const canCreate = rights.manageChannels && onCreateChannel !== undefined;
  return (
    <div className={styles.channelsGrid} data-region="settings-channels" data-roles={roles.status}>
      <section className={`${styles.card} ${styles.wide}`} data-region="channel-map">
        <div className={styles.cardHead}><h3>{t('serverSettings.channelOverview')}</h3></div>
        <div className={styles.counts}>
          <span data-count="text"><strong>{text.length}</strong> {t('serverSettings.channelTextGroup')}</span>
          <span data-count="voice"><strong>{voice.length}</strong> {t('serverSettings.channelVoiceGroup')}</span>
          <span data-count="private"><strong>{channels.filter((c) => c.private).length}</strong> {t('serverSettings.privateChannels')}</span>
        </div>
        <ul className={styles.tips}>
          <li>{t('serverSettings.channelPracticeRules')}</li>
          <li>{t('serverSettings.channelPracticeAnnouncements')}</li>
          <li>{t('serverSettings.channelPracticeStaff')}</li>
        </ul>
      </section>

      <section className={`${styles.card} ${styles.wide}`} data-region="channel-create">
        <div className={styles.cardHead}><h3>{t('serverSettings.channelCreate')}</h3></div>
        <div className={styles.presets}>
          {CHANNEL_PRESETS.map((preset) => {
            const Icon = PRESET_ICONS[preset.icon];
            return (
              <button key={preset.id} type="button" className={styles.preset} aria-pressed={draft.preset === preset.id} disabled={!canCreate || waitsForRoles(preset.id, preset.private)} onClick={() => choosePreset(preset.id)} data-preset={preset.id}>
                <Icon size={18} />
                <strong>{t(presetKey(preset.id))}</strong>
                <small>{t(presetKey(preset.id, 'Sub'))}</small>
              </button>
            );
          })}
        </div>
        {roles.status === 'failed' ? <p className={styles.error} role="alert" data-roles-error>{roles.error}</p> : null}
        <div className={styles.createRow}>
          <label className={styles.field}>
            <span>{t('channelSidebar.nameLabel')}</span>
            <input className={styles.input} value={draft.name} maxLength={NAME_LIMIT} disabled={!canCreate} placeholder={t(draft.type === 'voice' ? 'channelSidebar.voicePlaceholder' : 'channelSidebar.textPlaceholder')} onChange={(e) => setDraft({ ...draft, name: e.target.value })} data-field="new-channel-name" />
          </label>
          <TypeSwitch value={draft.type} disabled={!canCreate} onChange={(type) => setDraft({ ...draft, type })} />
          <label className={styles.check}>
            <input type="checkbox" checked={draft.private} disabled={!canCreate} onChange={(e) => setDraft({ ...draft, private: e.target.checked })} data-field="new-channel-private" />
            <span>
              <strong>{t('channelSidebar.privateChannel')}</strong>
              <small>{t('serverSettings.channelCreatePrivacyHint')}</small>
            </span>
          </label>
          <button type="button" className={styles.primary} disabled={!canCreate || creating || waitsForRoles(draft.preset, draft.private)} onClick={() => void create()} data-action="create-channel">
            {creating ? t('settings.saving') : t('common.create')}
          </button>
        </div>
        <p className={styles.sub} data-preset-summary>{t(presetKey(draft.preset, 'Summary'))}</p>
        {draft.private ? (
          <div className={styles.whoSees} data-region="who-sees">
            <strong>{t('channelSidebar.whoSees')}</strong>
            <small className={styles.sub}>{t('serverSettings.channelCreatePrivateSub')}</small>
            {roles.status === 'loading' ? <p className={styles.notice}>{t('serverSettings.channelRolesLoading')}</p>
              : roles.status === 'failed' || roles.status === 'idle' ? null
                : roles.roles.length === 0 ? <p className={styles.notice}>{t('serverSettings.channelNoRoles')}</p>
                  : roles.roles.map((role) => (
                    <label key={role.id} className={styles.roleCheck}>
                      <input type="checkbox" checked={draft.roleIds.includes(role.id)} disabled={!canCreate} onChange={() => toggleRole(role.id)} data-role={role.id} />
                      <RoleDot color={role.color} />
                      <span>{role.name}</span>
                    </label>
                  ))}
          </div>
        ) : null}
        {createError ? <p className={styles.error} role="alert" data-create-error>{createError}</p> : null}
      </section>

      <section className={styles.card} data-region="channel-list">
        <div className={styles.cardHead}><h3>{t('serverSettings.channelList')}</h3></div>
        {channels.length === 0 ? <p className={styles.notice}>{t('channelSidebar.noChannelsDesc')}</p> : (
          ([['text', text], ['voice', voice]] as const).map(([type, list]) => (
            <div key={type} className={styles.group} data-group={type}>
              <h4>{t(type === 'text' ? 'serverSettings.channelTextGroup' : 'serverSettings.channelVoiceGroup')} <span className={styles.count}>{list.length}</span></h4>
              {list.length === 0 ? <p className={styles.notice}>{t('serverSettings.channelNoneOfType')}</p> : (
                <ul className={styles.rows}>
                  {list.map((channel) => (
                    <li key={channel.id}>
                      <button type="button" className={styles.row} aria-pressed={selected?.id === channel.id} onClick={() => setChosenId(channel.id)} data-settings-channel={channel.id}>
                        <span aria-hidden="true">{channel.type === 'voice' ? <IconVolume size={14} /> : '#'}</span>
                        <span className={styles.rowName}>{channel.name}</span>
                        <small>
                          {t(channel.type === 'voice' ? 'channelSidebar.typeVoice' : 'channelSidebar.typeText')}
                          {channel.private ? ` · ${t('serverSettings.private')}` : ''}
                        </small>
                        {channel.private ? <IconLock size={12} /> : null}
                      </button>
                    </li>
                  ))}
                </ul>
              )}
            </div>
          ))
        )}
      </section>

      <section className={styles.card} data-region="channel-editor">
        {selected ? (
          <ChannelEditor key={selected.id} channel={selected} rights={rights} roles={roles} calls={calls} onUpdateChannel={onUpdateChannel} onDeleteChannel={onDeleteChannel} />
        ) : <p className={styles.notice}>{t('serverSettings.channelNoSelection')}</p>}
      </section>
    </div>
  );
}
