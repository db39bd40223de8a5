import type { InputHTMLAttributes, ReactNode } from 'react';
import { fieldId } from './rules';
import styles from './Auth.module.css';

export interface AuthFieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'id' | 'value' | 'onChange'> {
  label: string;
  value: string;
  onValue: (value: string) => void;
  icon?: ReactNode;
  error?: string | undefined;
  helper?: string | undefined;
}

/** A labelled text field; below it its error or, without one, its helper text. */
export function AuthField({ label, value, onValue, icon, error, helper, ...input }: AuthFieldProps) {
  const id = fieldId(label);
  const note = error || helper;
  return (
    <div className={styles.field} data-invalid={error ? 'true' : undefined}>
      <label className={styles.label} htmlFor={id}>
        {label}
      </label>
      <div className={styles.inputWrap}>
        {icon ? <span className={styles.inputIcon} aria-hidden="true">{icon}</span> : null}
        <input
          {...input}
          id={id}
          className={styles.input}
          data-with-icon={icon ? 'true' : undefined}
          value={value}
          aria-invalid={error ? true : undefined}
          aria-describedby={note ? `${id}-note` : undefined}
          onChange={(event) => onValue(event.target.value)}
        />
      </div>
      {note ? (
        <p id={`${id}-note`} className={error ? styles.fieldError : styles.helper} role={error ? 'alert' : undefined}>
          {note}
        </p>
      ) : null}
    </div>
  );
}
