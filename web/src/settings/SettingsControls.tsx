// The settings dialog's small building blocks: a labelled field and a switch row.

import { useId, type ReactNode } from 'react';
import styles from './Settings.module.css';

export function Field({ label, hint, chip, children, error }: { label: string; hint?: ReactNode; chip?: string; children: ReactNode; error?: boolean }) {
  return (
    <div className={styles.field}>
      <div className={styles.fieldHead}>
        <span className={styles.label}>{label}</span>
        {chip ? <span className={styles.chip}>{chip}</span> : null}
      </div>
      {children}
      {hint ? <span className={error ? styles.error : styles.hint}>{hint}</span> : null}
    </div>
  );
}

export function Switch({ label, hint, checked, disabled, onChange, setting, status }: {
  label: string; hint?: string; checked: boolean; disabled?: boolean; onChange: (on: boolean) => void; setting: string; status?: string;
}) {
  const id = useId();
  return (
    <label className={styles.switchRow} htmlFor={id} data-disabled={disabled || undefined}>
      <span className={styles.switchText}>
        <span className={styles.label}>{label}</span>
        {hint ? <span className={styles.hint}>{hint}</span> : null}
      </span>
      <input id={id} type="checkbox" role="switch" className={styles.switch} checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} data-setting={setting} data-status={status} />
    </label>
  );
}

/** An action's outcome line: green when it went well, red otherwise. */
export function Message({ text, ok, name }: { text: string; ok: boolean; name: string }) {
  if (!text) return null;
  return <p className={ok ? styles.ok : styles.error} role={ok ? 'status' : 'alert'} data-message={name} data-ok={ok}>{text}</p>;
}
