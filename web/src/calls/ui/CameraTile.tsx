// A camera: plays inline, the own one muted so the member never hears themselves.

import { useEffect, useRef, type ReactNode } from 'react';
import styles from './CallUi.module.css';

export interface CameraTileProps {
  stream: MediaStream;
  label: string;
  isLocal: boolean;
  main?: boolean;
  children?: ReactNode;
}

export function CameraTile({ stream, label, isLocal, main = false, children }: CameraTileProps) {
  const video = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const el = video.current;
    if (!el) return;
    if (el.srcObject !== stream) el.srcObject = stream;
    void el.play().catch(() => undefined);
  }, [stream]);
  return (
    <div className={styles.tile} data-kind="camera" data-main={main}>
      <video ref={video} muted={isLocal} playsInline autoPlay style={isLocal ? { transform: 'scaleX(-1)' } : undefined} />
      {children}
      <div className={styles.tileLabel}><span>{label}</span></div>
    </div>
  );
}
