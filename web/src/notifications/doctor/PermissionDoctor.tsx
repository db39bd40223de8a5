// The permission doctor: a dialog that opens on a request from anywhere in the client (a refused
// microphone, a sound that could not play, notifications turned down), checks the access quietly,
// says what it found and how to allow it, and checks again for real when the member asks.

import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { doctorMode, doctorTexts, runDoctorCheck, subscribePermissionDoctor, type DoctorEnv, type DoctorRequest, type DoctorResult, type Place } from './doctorRules';
import styles from './PermissionDoctor.module.css';
import { backdropHandlers } from '../../core/dialog/backdropDismiss';

export interface PermissionDoctorProps {
  env: DoctorEnv;
  place: Place;
}

interface Open {
  request: DoctorRequest;
  result: DoctorResult;
  checking: boolean;
}

export function PermissionDoctor({ env, place }: PermissionDoctorProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState<Open | null>(null);
  // A newer check makes the answers of older ones void.
  const generation = useRef(0);
  const returnFocus = useRef<Element | null>(null);
  const dialog = useRef<HTMLDivElement | null>(null);
  const envRef = useRef(env);
  envRef.current = env;

  const check = useCallback((request: DoctorRequest, active: boolean) => {
    const mine = ++generation.current;
    if (active) setOpen((o) => (o && o.request.id === request.id ? { ...o, checking: true } : o));
    void runDoctorCheck(request.kind, active, request.reason, envRef.current).then((result) => {
      if (generation.current !== mine) return;
      setOpen((o) => (o && o.request.id === request.id ? { request, result, checking: false } : o));
    });
  }, []);

  useEffect(() => subscribePermissionDoctor((request) => {
    if (!returnFocus.current) returnFocus.current = document.activeElement;
    setOpen({ request, result: { status: request.reason === 'check' ? 'idle' : request.reason }, checking: false });
    check(request, false);
  }), [check]);

  const request = open?.request ?? null;
  // Quiet re-checks when the member comes back to the page or a watched permission changes.
  useEffect(() => {
    if (!request) return;
    const again = () => check(request, false);
    const onVisible = () => document.visibilityState === 'visible' && again();
    window.addEventListener('focus', again);
    document.addEventListener('visibilitychange', onVisible);
    const watched: PermissionStatus[] = [];
    const names = request.kind === 'notifications' ? ['notifications'] : request.kind === 'camera' ? ['camera'] : request.kind === 'microphone' ? ['microphone'] : request.kind === 'cameraAndMicrophone' ? ['camera', 'microphone'] : [];
    let live = true;
    for (const name of names) {
      navigator.permissions?.query({ name: name as PermissionName }).then((status) => {
        if (!live) return;
        status.addEventListener('change', again);
        watched.push(status);
      }, () => undefined);
    }
    return () => {
      live = false;
      window.removeEventListener('focus', again);
      document.removeEventListener('visibilitychange', onVisible);
      for (const status of watched) status.removeEventListener('change', again);
    };
  }, [request, check]);

  // Focus goes to the first button that can be pressed, and back where it was on closing.
  const requestId = request?.id;
  useEffect(() => {
    if (requestId === undefined) return;
    dialog.current?.querySelector<HTMLButtonElement>('button:not(:disabled)')?.focus();
  }, [requestId]);

  if (!open) return null;
  const close = () => {
    generation.current++;
    setOpen(null);
    const back = returnFocus.current;
    returnFocus.current = null;
    if (back instanceof HTMLElement) back.focus();
  };
  const { kind } = open.request;
  const mode = doctorMode(kind, place);
  const texts = doctorTexts(kind, mode, open.result);
  const values = { setting: t(texts.values.setting), accessTarget: t(texts.values.accessTarget), host: location.hostname };
  const status = open.checking ? 'checking' : open.result.status;
  return (
    <div className={styles.backdrop} {...backdropHandlers(close)} onKeyDown={(e) => {
      // Escape closes the doctor alone, not the dialog it was opened from.
      if (e.key !== 'Escape') return;
      e.stopPropagation();
      close();
    }} data-region="permission-doctor" data-kind={kind} data-status={status}>
      <div ref={dialog} className={styles.dialog} role="dialog" aria-modal="true" aria-label={t(texts.title)}>
        <header className={styles.head}>
          <span className={styles.mode}>{t(texts.mode)}</span>
          <button type="button" className={styles.close} onClick={close} aria-label={t('permissionDoctor.close')}>×</button>
        </header>
        <h2 className={styles.title}>{t(texts.title)}</h2>
        <p className={styles.text}>{t(texts.text)}</p>
        <p className={styles.status} data-status={status} role="status">
          {open.checking ? t('permissionDoctor.status.checking') : t(texts.status, { name: open.result.errorName ?? '' })}
        </p>
        <ol className={styles.steps} aria-label={t('permissionDoctor.stepsAria')}>
          {texts.steps.map((step) => <li key={step}>{t(step, values)}</li>)}
        </ol>
        <div className={styles.actions}>
          <button type="button" className={styles.primary} disabled={open.checking} onClick={() => check(open.request, true)} data-action="doctor-check">
            {open.checking ? t('permissionDoctor.action.checking') : t(texts.action)}
          </button>
          <button type="button" onClick={close} data-action="doctor-done">{t('permissionDoctor.action.done')}</button>
        </div>
      </div>
    </div>
  );
}
