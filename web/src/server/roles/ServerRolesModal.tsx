// The roles dialog of one server: its roles with their rights (create, edit, delete) and which
// custom roles each member holds. Every change is written at once and followed by a fresh read, so
// the lists always end up as the service has them.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { IconShield } from '../../brand/icons/Icons';
import { backdropHandlers } from '../../core/dialog/backdropDismiss';
import { UserAvatar } from '../../core/media';
import { hexColour, isSystemRoleName, type Role, type Server } from '../../core/records/server';
import {
  canSaveDraft,
  customRoleCount,
  customRoles,
  defaultRole,
  draftOf,
  FLAG_GROUPS,
  isFlagLocked,
  isOwnerMember,
  isOwnerName,
  isSystemRole,
  newRoleDraft,
  resetRoles,
  roleBody,
  ROLE_NAME_MAX,
  toggledRoles,
  withOwnerLocks,
  type MemberAssignment,
  type RoleDraft,
  type RoleFlag,
} from './roleRules';
import { rolesCalls, type RolesCalls } from './rolesCalls';
import styles from './ServerRolesModal.module.css';

export interface ServerRolesModalProps {
  server: Server;
  onClose: () => void;
  /** After every change the service took, so the shell can read rights and role tags again. */
  onChanged?: () => void;
  calls?: RolesCalls;
}

type Tab = 'roles' | 'members';

const messageOf = (error: unknown, fallback: string): string => (error instanceof Error && error.message ? error.message : fallback);

export function ServerRolesModal({ server, onClose, onChanged, calls = rolesCalls }: ServerRolesModalProps) {
  const { t } = useTranslation();
  const [tab, setTab] = useState<Tab>('roles');
  const [roles, setRoles] = useState<Role[]>([]);
  const [members, setMembers] = useState<MemberAssignment[]>([]);
  // The last read failed: the lists shown are not the service's, so nothing may be applied from them.
  const [loadError, setLoadError] = useState('');
  const [selectedRoleId, setSelectedRoleId] = useState('');
  const [selectedMemberId, setSelectedMemberId] = useState('');
  const [draft, setDraft] = useState<RoleDraft>(newRoleDraft);
  const [busy, setBusy] = useState(false);
  const [roleError, setRoleError] = useState('');
  const [memberError, setMemberError] = useState('');
  const dialog = useRef<HTMLDivElement | null>(null);
  const serverId = server.id;
  const live = useRef(true);
  const loadSeq = useRef(0);
  // A change of language must not read the lists again and lose the selection.
  const text = useRef(t);
  text.current = t;

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const load = useCallback(async () => {
    const seq = ++loadSeq.current;
    const [rolesAnswer, membersAnswer] = await Promise.allSettled([calls.roles(serverId), calls.assignments(serverId)]);
    // Only the newest read is shown: an older one that answers late holds an older state.
    if (!live.current || seq !== loadSeq.current) return;
    const nextRoles = rolesAnswer.status === 'fulfilled' ? rolesAnswer.value : [];
    const nextMembers = membersAnswer.status === 'fulfilled' ? membersAnswer.value : [];
    const failed = [rolesAnswer, membersAnswer].find((a): a is PromiseRejectedResult => a.status === 'rejected');
    setLoadError(failed ? messageOf(failed.reason, text.current('apiErr.requestFailed')) : '');
    setRoles(nextRoles);
    setMembers(nextMembers);
    setSelectedRoleId((id) => (id !== '' && nextRoles.some((r) => r.id === id) ? id : defaultRole(nextRoles)?.id ?? ''));
    setSelectedMemberId((id) => (id !== '' && nextMembers.some((m) => m.userId === id) ? id : nextMembers[0]?.userId ?? ''));
  }, [calls, serverId]);

  useEffect(() => {
    setSelectedRoleId('');
    setSelectedMemberId('');
    setDraft(newRoleDraft());
    void load();
  }, [load]);

  const selectedRole = useMemo(() => roles.find((r) => r.id === selectedRoleId), [roles, selectedRoleId]);
  // The draft follows the selected role and every fresh record of it.
  useEffect(() => {
    if (selectedRole) setDraft(draftOf(selectedRole));
  }, [selectedRole]);

  // Focus moves into the dialog and back to where it was when it closes; Escape closes it.
  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    dialog.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('keydown', onKey);
      before?.focus();
    };
  }, [onClose]);

  const changed = async () => {
    await load();
    onChanged?.();
  };

  const edit = (change: Partial<RoleDraft>) => {
    setDraft((d) => ({ ...d, ...change }));
    setRoleError('');
  };

  const startNewRole = () => {
    setSelectedRoleId('');
    setDraft(newRoleDraft());
    setRoleError('');
  };

  const save = async () => {
    if (busy || !canSaveDraft(draft, selectedRole)) return;
    setBusy(true);
    setRoleError('');
    try {
      const body = roleBody(draft);
      if (selectedRole) await calls.saveRole(serverId, { ...body, id: selectedRole.id });
      else await calls.createRole(serverId, body);
      // A new role is not selected: the list's own rule picks again.
      if (!selectedRole) setSelectedRoleId('');
      await changed();
    } catch (error) {
      if (live.current) setRoleError(messageOf(error, t('serverRoles.saveFail')));
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const remove = async () => {
    if (busy || !selectedRole || isSystemRole(selectedRole)) return;
    if (!window.confirm(t('serverRoles.deleteConfirm', { name: selectedRole.name }))) return;
    setBusy(true);
    setRoleError('');
    try {
      await calls.deleteRole(serverId, selectedRole.id);
      setSelectedRoleId('');
      setDraft(newRoleDraft());
      await changed();
    } catch (error) {
      if (live.current) setRoleError(messageOf(error, t('serverRoles.deleteFail')));
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const selectedMember = members.find((m) => m.userId === selectedMemberId) ?? members[0];

  const apply = async (member: MemberAssignment, roleIds: string[]) => {
    if (busy || loadError) return;
    setBusy(true);
    setMemberError('');
    setMembers((list) => list.map((m) => (m.userId === member.userId ? { ...m, roleIds } : m)));
    try {
      await calls.setMemberRoles(serverId, member.userId, roleIds);
      await changed();
    } catch (error) {
      if (live.current) {
        setMemberError(messageOf(error, t('serverRoles.memberRolesFail')));
        await load();
      }
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const shown = withOwnerLocks(draft);
  const storedSystem = selectedRole !== undefined && isSystemRole(selectedRole);
  const reservedName = !storedSystem && isSystemRoleName(draft.name);
  const saveable = canSaveDraft(draft, selectedRole);
  const custom = customRoles(roles);

  return (
    <div className={styles.backdrop} {...backdropHandlers(onClose)} data-region="server-roles">
      <div ref={dialog} tabIndex={-1} className={styles.dialog} role="dialog" aria-modal="true" aria-label={t('serverRoles.title')} data-tab={tab} data-loaded={loadError ? 'failed' : 'loaded'}>
        <header className={styles.head}>
          <span className={styles.headIcon} aria-hidden="true"><IconShield /></span>
          <div className={styles.headText}>
            <h2 className={styles.title}>{t('serverRoles.title')}</h2>
            <p className={styles.subtitle}>{t('serverRoles.subtitle', { name: server.name })}</p>
          </div>
          <button type="button" className={styles.close} aria-label={t('common.close')} onClick={onClose}>×</button>
        </header>
        <div className={styles.tabs} role="tablist">
          {(['roles', 'members'] as const).map((id) => (
            <button key={id} type="button" role="tab" aria-selected={tab === id} className={styles.tab} data-tab={id} onClick={() => setTab(id)}>
              {t(id === 'roles' ? 'serverRoles.tabRoles' : 'serverRoles.tabMembers')}
            </button>
          ))}
        </div>
        {tab === 'roles' ? (
          <div className={styles.panes} data-region="roles-tab">
            <nav className={styles.list} data-region="role-list">
              {roles.map((role) => (
                <button key={role.id} type="button" className={styles.listItem} aria-pressed={role.id === selectedRoleId} data-role-id={role.id} onClick={() => {
                  setSelectedRoleId(role.id);
                  setRoleError('');
                }}>
                  <span className={styles.dot} style={{ background: hexColour(role.color) || undefined }} aria-hidden="true" />
                  <span className={styles.itemName}>{role.name}</span>
                  {isSystemRole(role) ? <span className={styles.systemMark} title={t('serverRoles.systemRole')} data-system-role="true">●</span> : null}
                </button>
              ))}
              <button type="button" className={styles.newRole} aria-pressed={selectedRoleId === ''} onClick={startNewRole} data-action="new-role">+ {t('serverRoles.newRole')}</button>
            </nav>
            <form className={styles.editor} data-region="role-editor" data-role={selectedRole?.id ?? 'new'} onSubmit={(e) => {
              e.preventDefault();
              void save();
            }}>
              {loadError ? <p className={styles.error} role="alert" data-region="roles-load-error">{loadError}</p> : null}
              <div className={styles.fieldRow}>
                <label className={styles.field}>
                  <span>{t('serverRoles.nameLabel')}</span>
                  <input value={draft.name} maxLength={ROLE_NAME_MAX} placeholder={t('serverRoles.namePlaceholder')} disabled={storedSystem} data-field="role-name" onChange={(e) => edit({ name: e.target.value })} />
                  {storedSystem ? <small className={styles.hint}>{t('serverRoles.builtinNoRename')}</small> : null}
                  {reservedName ? <small className={styles.hint} data-hint="reserved-name">{t('serverRoles.systemRolesAuto')}</small> : null}
                </label>
                <label className={styles.field}>
                  <span>{t('serverRoles.colorLabel')}</span>
                  <span className={styles.colour}>
                    <input type="color" value={hexColour(draft.color) || '#8b7bff'} data-field="role-color" onChange={(e) => edit({ color: e.target.value })} />
                    <code>{(hexColour(draft.color) || '#8b7bff').toUpperCase()}</code>
                  </span>
                </label>
              </div>
              {isOwnerName(draft.name) ? <p className={styles.notice} data-region="owner-notice">{t('serverRoles.ownerNotice')}</p> : null}
              {FLAG_GROUPS.map((group) => (
                <fieldset key={group.title} className={styles.group}>
                  <legend>{t(`serverRoles.${group.title}`)}</legend>
                  {group.flags.map(({ flag, label }) => (
                    <label key={flag} className={styles.flag} data-flag={flag}>
                      <input type="checkbox" checked={shown[flag]} disabled={isFlagLocked(draft, flag)} onChange={(e) => edit({ [flag]: e.target.checked } as Partial<Record<RoleFlag, boolean>>)} />
                      <span>
                        <strong>{t(`serverRoles.${label}`)}</strong>
                        <small>{t(`serverRoles.${label}D`)}</small>
                      </span>
                    </label>
                  ))}
                </fieldset>
              ))}
              {roleError ? <p className={styles.error} role="alert" data-region="role-error">{roleError}</p> : null}
              <div className={styles.actions}>
                {selectedRole && !storedSystem ? (
                  <button type="button" className={styles.danger} disabled={busy} onClick={() => void remove()} data-action="delete-role">{t('serverRoles.deleteRole')}</button>
                ) : null}
                <button type="submit" className={styles.primary} disabled={busy || !saveable} data-action="save-role">
                  {busy ? t('serverRoles.saving') : selectedRole ? t('common.save') : t('serverRoles.createRole')}
                </button>
              </div>
            </form>
          </div>
        ) : (
          <div className={styles.panes} data-region="members-tab">
            <nav className={styles.list} data-region="member-cards">
              {members.length === 0 ? <p className={styles.empty}>{t('serverRoles.noMembers')}</p> : members.map((member) => (
                <button key={member.userId} type="button" className={styles.listItem} aria-pressed={member.userId === selectedMember?.userId} data-member={member.userId} onClick={() => {
                  setSelectedMemberId(member.userId);
                  setMemberError('');
                }}>
                  <UserAvatar userId={member.userId} username={member.username} avatarUrl={member.avatarUrl} className={styles.avatar} />
                  <span className={styles.itemName}>{member.username}</span>
                  <small className={styles.itemMeta}>{isOwnerMember(member, server) ? t('serverRoles.owner') : t('serverRoles.rolesCount', { count: customRoleCount(member, roles) })}</small>
                </button>
              ))}
            </nav>
            <section className={styles.editor} data-region="assignment" data-member={selectedMember?.userId}>
              {loadError ? <p className={styles.error} role="alert" data-region="roles-load-error">{loadError}</p> : null}
              {selectedMember ? (
                <Assignment
                  member={selectedMember}
                  owner={isOwnerMember(selectedMember, server)}
                  roles={roles}
                  custom={custom}
                  usable={!loadError && !busy}
                  error={memberError}
                  onToggle={(role) => void apply(selectedMember, toggledRoles(selectedMember, role))}
                  onReset={() => void apply(selectedMember, resetRoles(selectedMember, roles))}
                />
              ) : (
                <p className={styles.empty}>{t('serverRoles.pickMember')}</p>
              )}
              <p className={styles.foot}>{t('serverRoles.systemRolesAuto')}</p>
            </section>
          </div>
        )}
      </div>
    </div>
  );
}

function Assignment({ member, owner, roles, custom, usable, error, onToggle, onReset }: {
  member: MemberAssignment;
  owner: boolean;
  roles: readonly Role[];
  custom: readonly Role[];
  /** Both lists are the service's and nothing is being applied. */
  usable: boolean;
  error: string;
  onToggle: (role: Role) => void;
  onReset: () => void;
}) {
  const { t } = useTranslation();
  return (
    <>
      <div className={styles.assignHead}>
        <div>
          <h3 className={styles.memberName}>{member.username}</h3>
          <p className={styles.subtitle}>{owner ? t('serverRoles.ownerRolesPinned') : t('serverRoles.pickRoles')}</p>
        </div>
        {!owner ? (
          <button type="button" className={styles.secondary} disabled={!usable || roles.length === 0} onClick={onReset} data-action="reset-roles">{t('serverRoles.resetRoles')}</button>
        ) : null}
      </div>
      {error ? <p className={styles.error} role="alert" data-region="member-error">{error}</p> : null}
      {custom.length === 0 ? (
        <p className={styles.notice}>{t('serverRoles.createRoleHint')}</p>
      ) : (
        <div className={styles.roleCards}>
          {custom.map((role) => {
            const assigned = member.roleIds.includes(role.id);
            const colour = hexColour(role.color) || undefined;
            return (
              <button
                key={role.id}
                type="button"
                className={styles.roleCard}
                disabled={owner || !usable}
                aria-pressed={assigned}
                data-assign-role={role.id}
                data-state={assigned ? 'assigned' : 'not-assigned'}
                style={assigned && colour ? { borderColor: colour } : undefined}
                onClick={() => onToggle(role)}
              >
                <span className={styles.dot} style={{ background: colour }} aria-hidden="true" />
                <span className={styles.itemName}>{role.name}</span>
                <small className={styles.itemMeta}>{assigned ? t('serverRoles.assigned') : t('serverRoles.notAssigned')}</small>
                <span className={styles.mark} aria-hidden="true">{assigned ? '✓' : '+'}</span>
              </button>
            );
          })}
        </div>
      )}
    </>
  );
}
