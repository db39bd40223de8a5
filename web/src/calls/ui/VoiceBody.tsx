// A voice channel's body: the stage above the chat, theater mode over the whole window, and the
// stage folded away to small buttons at the avatars of whoever is live.

import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { IconCamera, IconCameraOff, IconChatOff, IconCollapse, IconExitFullscreen, IconFullscreen, IconHeadphones, IconHeadphonesOff, IconMessageSquare, IconMic, IconMicOff, IconScreen, IconScreenOff } from '../../brand/icons/Icons';
import type { StreamAnchor } from './VoiceIsland';
import styles from './CallUi.module.css';

export const NARROW_QUERY = '(max-width: 900px), (orientation: portrait) and (max-width: 1180px)';

export interface VoiceBodyProps {
  hasStage: boolean;
  stage: (theater: boolean, toggleTheater: () => void) => ReactNode;
  chat: ReactNode;
  muted: boolean;
  deafened: boolean;
  cameraOn: boolean;
  sharing: boolean;
  onToggleMute: () => void;
  onToggleDeafen: () => void;
  onToggleCamera?: (() => void) | undefined;
  onToggleShare?: (() => void) | undefined;
  /** The own share's dialog, given while sharing. */
  ownShareDialog?: ((close: () => void) => ReactNode) | undefined;
  /** Grows when the shell asks for the own-share dialog. */
  shareSettingsRequest: number;
  focusRequest: { userId: string; tick: number } | null;
  onFocusStream: (userId: string) => void;
  anchors: readonly StreamAnchor[];
}

export function VoiceBody(p: VoiceBodyProps) {
  const { t } = useTranslation();
  const root = useRef<HTMLDivElement>(null);
  const [theater, setTheater] = useState(false);
  const [chatHidden, setChatHidden] = useState(false);
  const [chromeHidden, setChromeHidden] = useState(false);
  const [controls, setControls] = useState(false);
  const [collapsed, setCollapsed] = useState(false);
  const [closing, setClosing] = useState(false);
  const [shareOpen, setShareOpen] = useState(false);
  const enteredFullscreen = useRef(false);

  const leaveTheater = useCallback(() => {
    setTheater(false);
    if (enteredFullscreen.current && document.fullscreenElement) void document.exitFullscreen().catch(() => undefined);
    enteredFullscreen.current = false;
  }, []);
  const enterTheater = useCallback(() => {
    if (!p.hasStage) return;
    setTheater(true);
    setChatHidden(window.matchMedia(NARROW_QUERY).matches);
    if (!document.fullscreenElement && root.current?.requestFullscreen) {
      root.current.requestFullscreen({ navigationUI: 'hide' }).then(() => { enteredFullscreen.current = true; }, () => {
        const video = root.current?.querySelector<HTMLVideoElement>('[data-place="spotlight"] video') ?? root.current?.querySelector('video');
        (video as HTMLVideoElement & { webkitEnterFullscreen?: () => void } | null)?.webkitEnterFullscreen?.();
      });
    }
  }, [p.hasStage]);
  const toggleTheater = useCallback(() => (theater ? leaveTheater() : enterTheater()), [theater, leaveTheater, enterTheater]);

  useEffect(() => {
    if (!theater) return undefined;
    document.documentElement.setAttribute('data-voice-theater', 'true');
    const key = (e: KeyboardEvent) => { if (e.key === 'Escape') leaveTheater(); };
    const fs = () => { if (!document.fullscreenElement && enteredFullscreen.current) { enteredFullscreen.current = false; setTheater(false); } };
    let timer = window.setTimeout(() => setChromeHidden(true), 3200);
    const wake = () => {
      setChromeHidden(false);
      window.clearTimeout(timer);
      timer = window.setTimeout(() => setChromeHidden(true), 3200);
    };
    document.addEventListener('keydown', key);
    document.addEventListener('fullscreenchange', fs);
    for (const type of ['pointermove', 'pointerdown', 'keydown']) window.addEventListener(type, wake);
    return () => {
      document.documentElement.removeAttribute('data-voice-theater');
      document.removeEventListener('keydown', key);
      document.removeEventListener('fullscreenchange', fs);
      for (const type of ['pointermove', 'pointerdown', 'keydown']) window.removeEventListener(type, wake);
      window.clearTimeout(timer);
      setChromeHidden(false);
    };
  }, [theater, leaveTheater]);
  useEffect(() => { if (!p.hasStage && theater) leaveTheater(); }, [p.hasStage, theater, leaveTheater]);

  // A focus request always unfolds the stage.
  useEffect(() => { if (p.focusRequest) setCollapsed(false); }, [p.focusRequest]);

  // The own-share dialog: asked for by the shell while sharing; it closes when the share ends.
  const lastRequest = useRef(p.shareSettingsRequest);
  useEffect(() => {
    if (p.shareSettingsRequest > lastRequest.current && p.sharing) setShareOpen(true);
    lastRequest.current = p.shareSettingsRequest;
  }, [p.shareSettingsRequest, p.sharing]);
  useEffect(() => { if (!p.sharing) setShareOpen(false); }, [p.sharing]);

  const controlsTimer = useRef(0);
  const showControls = () => {
    setControls(true);
    window.clearTimeout(controlsTimer.current);
    controlsTimer.current = window.setTimeout(() => setControls(false), 1800);
  };
  useEffect(() => () => window.clearTimeout(controlsTimer.current), []);

  const collapse = () => {
    setControls(false);
    setClosing(true);
    window.setTimeout(() => { setClosing(false); setCollapsed(true); }, 260);
  };

  const round = (label: string, icon: ReactNode, action: (() => void) | undefined, pressed?: boolean) => (
    <button type="button" className={styles.round} title={label} aria-label={label} aria-pressed={pressed} onClick={action} disabled={!action}>{icon}</button>
  );
  return (
    <div ref={root} className={styles.body} data-region="voice-body" data-has-stage={p.hasStage} data-stage-expanded={p.hasStage && !collapsed} data-stage-collapsed={p.hasStage && collapsed} data-stage-closing={closing} data-theater={theater} data-chat-hidden={theater && chatHidden} data-chrome-hidden={theater && chromeHidden}>
      {p.hasStage && !collapsed ? (
        <div className={styles.stageWrap} onPointerMove={showControls}>
          {(controls || theater) && !chromeHidden ? (
            <div className={styles.stageControls}>
              {theater ? (
                <>
                  {round(t(p.muted ? 'voiceArea.micOn' : 'voiceArea.micOff'), p.muted ? <IconMicOff /> : <IconMic />, p.onToggleMute, p.muted)}
                  {round(t(p.deafened ? 'voiceArea.soundOn' : 'voiceArea.soundOff'), p.deafened ? <IconHeadphonesOff /> : <IconHeadphones />, p.onToggleDeafen, p.deafened)}
                  {round(t(p.cameraOn ? 'voiceArea.cameraOff' : 'voiceArea.cameraOn'), p.cameraOn ? <IconCamera /> : <IconCameraOff />, p.onToggleCamera, p.cameraOn)}
                  {round(t(p.sharing ? 'voiceArea.screenShareSettings' : 'voiceArea.screenShareStart'), p.sharing ? <IconScreen /> : <IconScreenOff />, p.sharing ? () => setShareOpen(true) : p.onToggleShare, p.sharing)}
                  {round(t('voiceArea.exitTheater'), <IconExitFullscreen />, leaveTheater)}
                  {round(t(chatHidden ? 'voiceArea.showChat' : 'voiceArea.hideChat'), chatHidden ? <IconMessageSquare /> : <IconChatOff />, () => setChatHidden((h) => !h))}
                </>
              ) : (
                <>
                  {round(t('voiceArea.collapseStream'), <IconCollapse />, collapse)}
                  {round(t('voiceArea.fullscreen'), <IconFullscreen />, enterTheater)}
                </>
              )}
            </div>
          ) : null}
          {p.stage(theater, toggleTheater)}
        </div>
      ) : null}
      {p.hasStage && collapsed ? (
        p.anchors.length > 0 ? (
          p.anchors.map((a) => (
            <button key={a.userId} type="button" className={styles.anchorButton} style={{ left: a.x, top: a.y, background: a.color }} title={t('voiceArea.expandStream')} aria-label={t('voiceArea.expandStream')} onClick={() => { p.onFocusStream(a.userId); setCollapsed(false); }}>
              {a.kind === 'screen' ? <IconScreen size={12} /> : <IconCamera size={12} />}
            </button>
          ))
        ) : (
          <div className={styles.collapsedBar}>
            <span>{t('voiceArea.stageCollapsed')}</span>
            <button type="button" className={styles.small} onClick={() => setCollapsed(false)}>{t('voiceArea.expandStream')}</button>
          </div>
        )
      ) : null}
      {!(theater && chatHidden) ? <div className={styles.chat}>{p.chat}</div> : null}
      {shareOpen && p.sharing && p.ownShareDialog ? p.ownShareDialog(() => setShareOpen(false)) : null}
    </div>
  );
}
