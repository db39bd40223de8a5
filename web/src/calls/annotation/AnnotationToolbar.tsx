// Tools, colours, thickness, undo, clear and exit for drawing on a shared screen.

import type { SyntheticEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { PALETTE, SIZES, TOOLS, type AnnotationTool } from './model';
import type { AnnotationApi } from './useAnnotation';
import styles from './annotation.module.css';

export interface AnnotationToolbarProps {
  annotation: Pick<AnnotationApi, 'status' | 'undo' | 'clear'>;
  color: string;
  onColorChange: (color: string) => void;
  size: number;
  onSizeChange: (size: number) => void;
  tool: AnnotationTool;
  onToolChange: (tool: AnnotationTool) => void;
  isHost: boolean;
  onExit: () => void;
}

const TOOL_KEYS: Record<AnnotationTool, string> = {
  pen: 'voiceArea.annotatePen',
  marker: 'voiceArea.annotateMarker',
  eraser: 'voiceArea.annotateEraser',
};

// The tile underneath zooms on double-click, pans on drag and takes the spotlight on click; the
// toolbar is not the tile.
export const stop = (e: SyntheticEvent) => e.stopPropagation();

export function AnnotationToolbar({ annotation, color, onColorChange, size, onSizeChange, tool, onToolChange, isHost, onExit }: AnnotationToolbarProps) {
  const { t } = useTranslation();
  const connecting = annotation.status === 'connecting' || annotation.status === 'reconnecting';
  return (
    <div className={styles.toolbar} data-region="annotation-toolbar" onPointerDown={stop} onMouseDown={stop} onDoubleClick={stop} onClick={stop}>
      <div className={styles.group} role="group" aria-label={t('voiceArea.annotateTool')}>
        {TOOLS.map((name) => (
          <button key={name} type="button" className={styles.toolButton} aria-pressed={tool === name} onClick={() => onToolChange(name)}>
            {t(TOOL_KEYS[name])}
          </button>
        ))}
      </div>
      <div className={styles.group} role="group" aria-label={t('voiceArea.annotateColor')}>
        {PALETTE.map((value) => (
          <button
            key={value}
            type="button"
            className={styles.swatch}
            style={{ background: value }}
            aria-label={value}
            title={value}
            aria-pressed={color === value}
            onClick={() => onColorChange(value)}
          />
        ))}
      </div>
      <div className={styles.group} role="group" aria-label={t('voiceArea.annotateSize')}>
        {SIZES.map((value) => (
          <button key={value} type="button" className={styles.sizeButton} aria-label={String(value)} aria-pressed={size === value} onClick={() => onSizeChange(value)}>
            <span className={styles.sizeDot} style={{ width: 4 + value, height: 4 + value }} />
          </button>
        ))}
      </div>
      <button type="button" className={styles.iconButton} onClick={() => annotation.undo()}>
        {t('voiceArea.annotateUndo')}
      </button>
      <button type="button" className={styles.iconButton} onClick={() => annotation.clear()}>
        {t(isHost ? 'voiceArea.annotateClearAll' : 'voiceArea.annotateClear')}
      </button>
      {connecting ? <span className={styles.connecting} role="status" title={t('voiceArea.annotateConnecting')} aria-label={t('voiceArea.annotateConnecting')} /> : null}
      <button type="button" className={styles.iconButton} onClick={onExit}>
        {t('voiceArea.annotateExit')}
      </button>
    </div>
  );
}
