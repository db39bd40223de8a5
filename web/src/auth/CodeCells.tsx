import { useEffect, useRef, type ClipboardEvent, type KeyboardEvent } from 'react';
import { backspaceCell, cellsOf, CODE_LENGTH, pasteIntoCells, typeIntoCell, type CellChange } from './rules';
import styles from './CodeCells.module.css';

export interface CodeCellsProps {
  code: string;
  onCode: (code: string) => void;
  /** Accessible name of the cells; each cell adds its number. */
  label: string;
  disabled?: boolean;
  /** The first cell takes the focus when the cells appear. */
  autoFocus?: boolean;
}

/** Six one-digit cells that take typing, pasting, one-time-code autofill and Backspace. */
export function CodeCells({ code, onCode, label, disabled = false, autoFocus = true }: CodeCellsProps) {
  const refs = useRef<Array<HTMLInputElement | null>>([]);
  const cells = cellsOf(code);

  useEffect(() => {
    if (autoFocus) refs.current[0]?.focus();
  }, [autoFocus]);

  const apply = (change: CellChange) => {
    onCode(change.code);
    // The new value must be rendered before the focus moves, or the next cell selects stale text.
    requestAnimationFrame(() => refs.current[change.focus]?.focus());
  };

  const onKeyDown = (index: number) => (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Backspace') {
      event.preventDefault();
      apply(backspaceCell(code, index));
    } else if (event.key === 'ArrowLeft' && index > 0) {
      event.preventDefault();
      refs.current[index - 1]?.focus();
    } else if (event.key === 'ArrowRight' && index < CODE_LENGTH - 1) {
      event.preventDefault();
      refs.current[index + 1]?.focus();
    }
  };

  const onPaste = (event: ClipboardEvent<HTMLInputElement>) => {
    event.preventDefault();
    apply(pasteIntoCells(event.clipboardData.getData('text')));
  };

  return (
    <div className={styles.cells} role="group" aria-label={label}>
      {cells.map((digit, index) => (
        <input
          key={index}
          ref={(element) => {
            refs.current[index] = element;
          }}
          className={styles.cell}
          value={digit}
          inputMode="numeric"
          autoComplete={index === 0 ? 'one-time-code' : 'off'}
          aria-label={`${label} ${index + 1}`}
          disabled={disabled}
          onChange={(event) => apply(typeIntoCell(code, index, event.target.value))}
          onKeyDown={onKeyDown(index)}
          onPaste={onPaste}
          onFocus={(event) => event.target.select()}
        />
      ))}
    </div>
  );
}
