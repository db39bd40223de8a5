// The server's bot: its modules, its name, and for a bot that exists the developer gateway with
// its token. The token lives only in this dialog's state while it is open: it is never written to
// storage, the console or the diagnostics, and closing the dialog loses it.

import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { BrandLoader } from '../../brand';
import { IconBot, IconHeadphones, IconHistory, IconMessageSquare, IconShield, IconUsers } from '../../brand/icons/Icons';
import { backdropHandlers } from '../../core/dialog/backdropDismiss';
import type { Role, Server } from '../../core/records/server';
import { botCalls, type BotCalls } from './botCalls';
import {
  BOT_NAME_LIMIT,
  clipText,
  defaultBotConfig,
  logChannelChoices,
  roleChoices,
  RULES_LIMIT,
  WELCOME_LIMIT,
  type BotConfig,
  type BotDeveloper,
} from './botConfig';
import styles from './ServerBotModal.module.css';

export interface ServerBotModalProps {
  server: Server;
  onClose: () => void;
  calls?: BotCalls;
}

/** `failed`: the bot could not be read, so whether one exists is unknown and nothing may be saved. */
type LoadState = 'loading' | 'ready' | 'failed';

const messageOf = (failure: unknown, fallback: string): string => (failure instanceof Error && failure.message ? failure.message : fallback);

export function ServerBotModal({ server, onClose, calls = botCalls }: ServerBotModalProps) {
  const { t } = useTranslation();
  const [load, setLoad] = useState<LoadState>('loading');
  const [attempt, setAttempt] = useState(0);
  const [stored, setStored] = useState<BotConfig | null>(null);
  const [form, setForm] = useState<BotConfig>(() => defaultBotConfig(t));
  const [roles, setRoles] = useState<Role[]>([]);
  const [developer, setDeveloper] = useState<BotDeveloper | null>(null);
  const [token, setToken] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [confirmRotate, setConfirmRotate] = useState(false);

  useEffect(() => {
    let live = true;
    setLoad('loading');
    setError('');
    setStored(null);
    setDeveloper(null);
    setToken('');
    setForm(defaultBotConfig(t));
    void calls.roles(server.id).then((list) => { if (live) setRoles(list); });
    void calls.bot(server.id).then(
      async (bot) => {
        if (!live) return;
        setStored(bot);
        if (bot) setForm(bot);
        setLoad('ready');
        if (bot) {
          const record = await calls.developer(server.id).catch(() => null);
          if (live) setDeveloper(record);
        }
      },
      (failure: unknown) => {
        if (!live) return;
        setError(messageOf(failure, t('common.error')));
        setLoad('failed');
      },
    );
    return () => { live = false; };
    // The form's defaults follow the language only when the form is reset, not on every render.
  }, [server.id, attempt, calls]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => { if (event.key === 'Escape') onClose(); };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [onClose]);

  const set = useCallback(<K extends keyof BotConfig>(key: K, value: BotConfig[K]) => setForm((f) => ({ ...f, [key]: value })), []);

  const run = async (work: () => Promise<void>): Promise<void> => {
    setBusy(true);
    setError('');
    try {
      await work();
    } catch (failure) {
      setError(messageOf(failure, t('common.error')));
    } finally {
      setBusy(false);
    }
  };

  const save = () => {
    if (busy || load !== 'ready') return;
    void run(async () => {
      const answer = stored ? await calls.save(server.id, form) : await calls.create(server.id, form);
      setStored(answer);
      onClose();
    });
  };
  const remove = () => {
    if (busy || !stored) return;
    if (!window.confirm(t('serverBot.deleteConfirm', { name: stored.name }))) return;
    void run(async () => {
      await calls.remove(server.id);
      setStored(null);
      setDeveloper(null);
      setToken('');
      setForm(defaultBotConfig(t));
    });
  };
  const enableGateway = () => void run(async () => {
    const answer = await calls.enableGateway(server.id);
    setDeveloper(answer.developer);
    setToken(answer.token);
  });
  // A new token stops the one the running bot uses, so it is asked for twice.
  const rotate = () => {
    setConfirmRotate(false);
    void run(async () => setToken(await calls.rotateToken(server.id)));
  };

  const loaded = load !== 'loading';
  return (
    <div className={styles.backdrop} {...backdropHandlers(onClose)} data-region="server-bot">
      <div className={styles.dialog} role="dialog" aria-modal="true" aria-label={t('serverBot.title')} data-load={load}>
        <header className={styles.head}>
          <span className={styles.headIcon}><IconBot /></span>
          <div className={styles.headText}>
            <h2 className={styles.title}>{t('serverBot.title')}</h2>
            <p className={styles.subtitle}>{t('serverBot.subtitle', { name: server.name })}</p>
          </div>
          <button type="button" className={styles.close} title={t('common.close')} aria-label={t('common.close')} onClick={onClose}>×</button>
        </header>
        <div className={styles.body}>
          {!loaded ? (
            <BrandLoader variant="think" compact title={t('serverBot.waking')} description={t('serverBot.wakingDesc')} />
          ) : load === 'failed' ? (
            <div className={styles.failed} data-region="bot-load-failed">
              <p className={styles.error} role="alert">{error}</p>
              <button type="button" className={styles.secondary} onClick={() => setAttempt((n) => n + 1)}>{t('common.retry')}</button>
            </div>
          ) : (
            <>
              {!stored ? <p className={styles.notice} data-region="bot-none">{t('serverBot.noBot')}</p> : null}
              <label className={styles.field}>
                <span>{t('serverBot.botName')}</span>
                <input name="name" value={form.name} placeholder={t('serverBot.defaultName')} onChange={(e) => set('name', clipText(e.target.value, BOT_NAME_LIMIT))} />
              </label>

              <Module icon={<IconShield />} title={t('serverBot.moderation')} desc={t('serverBot.moderationDesc')} on={form.moderationEnabled} onToggle={(v) => set('moderationEnabled', v)} disabled={busy} name="moderation">
                <label className={styles.field}>
                  <span>{t('serverBot.bannedWords')}</span>
                  <textarea name="bannedWords" rows={3} value={form.bannedWords} placeholder={t('serverBot.bannedPlaceholder')} onChange={(e) => set('bannedWords', e.target.value)} />
                  <small className={styles.hint}>{t('serverBot.bannedHint')}</small>
                </label>
                <Check label={t('serverBot.deleteLinks')} checked={form.moderateLinks} onChange={(v) => set('moderateLinks', v)} />
                <Check label={t('serverBot.deleteInvites')} checked={form.moderateInvites} onChange={(v) => set('moderateInvites', v)} />
                <Check label={t('serverBot.deleteCaps')} checked={form.moderateCaps} onChange={(v) => set('moderateCaps', v)} />
              </Module>

              <Module icon={<IconUsers />} title={t('serverBot.welcome')} desc={t('serverBot.welcomeDesc')} on={form.welcomeEnabled} onToggle={(v) => set('welcomeEnabled', v)} disabled={busy} name="welcome">
                <label className={styles.field}>
                  <span>{t('serverBot.welcomeTextLabel')}</span>
                  <textarea name="welcomeText" rows={3} value={form.welcomeText} placeholder={t('serverBot.welcomePlaceholder')} onChange={(e) => set('welcomeText', clipText(e.target.value, WELCOME_LIMIT))} />
                  <small className={styles.hint}>{t('serverBot.welcomeHint')}</small>
                </label>
              </Module>

              <Module icon={<IconShield />} title={t('serverBot.autoRole')} desc={t('serverBot.autoRoleDesc')} on={form.autoRoleEnabled} onToggle={(v) => set('autoRoleEnabled', v)} disabled={busy} name="autoRole">
                <label className={styles.field}>
                  <span>{t('serverBot.roleLabel')}</span>
                  <select name="autoRoleId" value={form.autoRoleId} onChange={(e) => set('autoRoleId', e.target.value)}>
                    <option value="">{t('serverBot.pickRole')}</option>
                    {roleChoices(roles).map((r) => <option key={r.id} value={r.id}>{r.name}</option>)}
                  </select>
                </label>
              </Module>

              <Module icon={<IconMessageSquare />} title={t('serverBot.commands')} desc={t('serverBot.commandsDesc')} on={form.commandsEnabled} onToggle={(v) => set('commandsEnabled', v)} disabled={busy} name="commands">
                <label className={styles.field}>
                  <span>{t('serverBot.rulesLabel')}</span>
                  <textarea name="rulesText" rows={4} value={form.rulesText} placeholder={t('serverBot.rulesPlaceholder')} onChange={(e) => set('rulesText', clipText(e.target.value, RULES_LIMIT))} />
                  <small className={styles.hint}>{t('serverBot.rulesHint')}</small>
                </label>
              </Module>

              <Module icon={<IconHistory />} title={t('serverBot.modLog')} desc={t('serverBot.modLogDesc')} name="modLog">
                <label className={styles.field}>
                  <span>{t('serverBot.logChannel')}</span>
                  <select name="logChannelId" value={form.logChannelId} onChange={(e) => set('logChannelId', e.target.value)}>
                    <option value="">{t('serverBot.disabled')}</option>
                    {logChannelChoices(server).map((c) => <option key={c.id} value={c.id}>{c.label}</option>)}
                  </select>
                  <small className={styles.hint}>{t('serverBot.logHint')}</small>
                </label>
              </Module>

              <Module icon={<IconHeadphones />} title={t('serverBot.music')} desc={t('serverBot.musicDesc')} badge={t('serverBot.soon')} name="music" />

              {stored ? (
                <Module icon={<IconBot />} title={t('serverBot.developer')} desc={t('serverBot.developerDesc')} name="developer"
                  action={confirmRotate ? (
                    <span className={styles.confirm} data-region="rotate-confirm">
                      <button type="button" className={styles.danger} disabled={busy} onClick={rotate}>{t('common.confirm')}</button>
                      <button type="button" className={styles.secondary} onClick={() => setConfirmRotate(false)}>{t('common.cancel')}</button>
                    </span>
                  ) : (
                    <button type="button" className={styles.secondary} disabled={busy} data-action={developer ? 'rotate-token' : 'enable-gateway'}
                      onClick={developer ? () => setConfirmRotate(true) : enableGateway}>
                      {developer ? t('serverBot.rotateToken') : t('serverBot.enableGateway')}
                    </button>
                  )}>
                  {developer ? (
                    <dl className={styles.grid} data-region="bot-developer">
                      <dt>{t('serverBot.gatewayUrl')}</dt><dd>{developer.gatewayUrl}</dd>
                      <dt>{t('serverBot.applicationId')}</dt><dd>{developer.applicationId}</dd>
                      <dt>{t('serverBot.intents')}</dt><dd>{developer.approvedIntents.join(', ')}</dd>
                    </dl>
                  ) : null}
                  {token ? (
                    <label className={styles.field} data-region="bot-token">
                      <span>{t('serverBot.botToken')}</span>
                      <input readOnly value={token} autoComplete="off" spellCheck={false} onFocus={(e) => e.currentTarget.select()} />
                      <small className={styles.hint}>{t('serverBot.tokenHint')}</small>
                    </label>
                  ) : null}
                </Module>
              ) : null}

              {error ? <p className={styles.error} role="alert">{error}</p> : null}
            </>
          )}
        </div>
        <footer className={styles.foot}>
          {stored && load === 'ready' ? <button type="button" className={styles.danger} disabled={busy} onClick={remove}>{t('serverBot.deleteBot')}</button> : <span />}
          <button type="button" className={styles.primary} disabled={busy || load !== 'ready'} onClick={save} data-action="bot-save">
            {busy ? t('serverBot.saving') : stored ? t('serverBot.save') : t('serverBot.createBot')}
          </button>
        </footer>
      </div>
    </div>
  );
}

function Module({ icon, title, desc, on, onToggle, disabled, badge, action, name, children }: {
  icon: ReactNode;
  title: string;
  desc: string;
  name: string;
  on?: boolean;
  onToggle?: (on: boolean) => void;
  disabled?: boolean;
  badge?: string;
  action?: ReactNode;
  children?: ReactNode;
}) {
  const open = onToggle ? on === true : true;
  return (
    <section className={styles.module} data-module={name} data-on={onToggle ? String(on === true) : undefined}>
      <div className={styles.moduleHead}>
        <span className={styles.moduleIcon}>{icon}</span>
        <span className={styles.moduleText}>
          <strong>{title}</strong>
          <small>{desc}</small>
        </span>
        {badge ? <span className={styles.badge}>{badge}</span> : null}
        {action}
        {onToggle ? (
          <button type="button" role="switch" aria-checked={on === true} aria-label={title} className={styles.switch} disabled={disabled} onClick={() => onToggle(!on)}>
            <span />
          </button>
        ) : null}
      </div>
      {open && children ? <div className={styles.moduleBody}>{children}</div> : null}
    </section>
  );
}

function Check({ label, checked, onChange }: { label: string; checked: boolean; onChange: (checked: boolean) => void }) {
  return (
    <label className={styles.check}>
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span>{label}</span>
    </label>
  );
}
