// A looping demonstration of the interface for the tour: made-up screens, one per frame, each held
// for its frame's time under a segmented progress bar, with a pulsing marker on the control that
// is being pressed.

import { useLayoutEffect, useState, type CSSProperties, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { siteOrigin } from '../../app/environment';
import { DEMO_INVITE_CODE, DEMO_SWATCHES, type DemoFrame, type DemoScene } from './tourScript';
import styles from './Tour.module.css';

export interface TourDemoProps {
  flow: readonly DemoFrame[];
  /** Which demonstration, for tests and styling. */
  name: 'messages' | 'spaces';
}

/** The pressed control's pulsing marker. */
function Tap() {
  return <span className={styles.tap} aria-hidden="true" data-tap />;
}

/** A control of the made-up screen, marked when the frame presses it. */
function Control({ pressed, className, children }: { pressed: boolean; className?: string; children: ReactNode }) {
  return (
    <span className={`${styles.control} ${className ?? ''}`} data-pressed={pressed || undefined}>
      {children}
      {pressed ? <Tap /> : null}
    </span>
  );
}

function Scene({ scene }: { scene: DemoScene }) {
  const { t } = useTranslation();
  const alice = t('onboarding.demoName1');
  const server = t('onboarding.demoServer');
  const serverMark = server.trim().charAt(0).toUpperCase();
  const spaces = scene === 'rail' || scene === 'create' || scene === 'invite';
  const homeOpen = !spaces && scene !== 'home';

  const rail = (
    <div className={styles.demoRail}>
      <Control pressed={scene === 'home'} className={`${styles.railButton} ${homeOpen ? styles.railActive : ''}`}>⌂</Control>
      {scene === 'invite' || !spaces ? <span className={`${styles.railButton} ${scene === 'invite' ? styles.railActive : ''}`} style={{ background: DEMO_SWATCHES[0] }}>{serverMark}</span> : null}
      {spaces ? <Control pressed={scene === 'rail'} className={`${styles.railButton} ${styles.railAdd}`}>+</Control> : null}
    </div>
  );

  let side: ReactNode;
  if (scene === 'invite' || scene === 'create') {
    side = scene === 'invite' ? (
      <>
        <strong className={styles.sideTitle}>{server}</strong>
        <span className={styles.sideRow}># {t('onboarding.demoChannel1')}</span>
        <span className={styles.sideRow}># {t('onboarding.demoChannel2')}</span>
      </>
    ) : <strong className={styles.sideTitle}>{t('onboarding.guideYourSpaces')}</strong>;
  } else if (scene === 'home' || scene === 'rail') {
    side = (
      <>
        <strong className={styles.sideTitle}>{t('onboarding.guideYourSpaces')}</strong>
        {scene === 'home' ? <span className={styles.sideRow}>{server}</span> : null}
      </>
    );
  } else {
    const searching = scene === 'search';
    side = (
      <>
        <span className={styles.sideHead}>
          <strong className={styles.sideTitle}>{t('onboarding.guidePeople')}</strong>
          <Control pressed={scene === 'people'} className={styles.iconControl}>⌕</Control>
        </span>
        {searching ? <span className={styles.demoField}>@{alice}</span> : null}
        {searching ? (
          <span className={styles.person}>
            <span className={styles.face} data-online>{alice.charAt(0).toUpperCase()}</span>
            <span className={styles.personText}><b>{alice}</b><small>{t('onboarding.guideOnline')}</small></span>
            <Control pressed className={styles.smallButton}>{t('onboarding.guideAdd')}</Control>
          </span>
        ) : (
          [alice, t('onboarding.demoName2'), t('onboarding.demoName3')].map((name) => (
            <span key={name} className={styles.person}>
              <span className={styles.face}>{name.charAt(0).toUpperCase()}</span>
              <span className={styles.personText}><b>{name}</b></span>
            </span>
          ))
        )}
      </>
    );
  }

  let main: ReactNode = null;
  if (scene === 'call' || scene === 'chat') {
    main = (
      <div className={styles.demoChat}>
        <span className={styles.chatHead}>
          <b>{t('onboarding.guideChatIn', { name: alice })}</b>
          <Control pressed={scene === 'call'} className={styles.iconControl}>☏</Control>
        </span>
        <span className={styles.bubble}>{t('onboarding.demoMsg1')}</span>
        {scene === 'chat' ? <span className={`${styles.bubble} ${styles.bubbleMine}`}>{t('onboarding.demoMsg2')}</span> : null}
        <Control pressed={scene === 'chat'} className={styles.chatInput}>{t('onboarding.guideChatType')}</Control>
      </div>
    );
  } else if (scene === 'create') {
    main = (
      <div className={styles.demoDialog} data-demo-dialog="create">
        <b>{t('onboarding.guideCreateTitle')}</b>
        <small>{t('onboarding.guideNameLabel')}</small>
        <span className={styles.demoField}>{server}</span>
        <span className={styles.swatches}>
          {DEMO_SWATCHES.map((colour, index) => (
            <span key={colour} className={styles.swatch} style={{ background: colour } as CSSProperties} data-swatch={colour} data-picked={index === 0 || undefined} />
          ))}
        </span>
        <Control pressed className={styles.smallButton}>{t('onboarding.guideCreateBtn')}</Control>
      </div>
    );
  } else if (scene === 'invite') {
    main = (
      <div className={styles.demoDialog} data-demo-dialog="invite">
        <b>{t('onboarding.guideInviteTitle')}</b>
        <span className={styles.inviteRow}>
          <span className={styles.demoField} data-demo-link>{`${siteOrigin}/invite/${DEMO_INVITE_CODE}`}</span>
          <Control pressed className={styles.smallButton}>{t('onboarding.guideCopy')}</Control>
        </span>
      </div>
    );
  }

  return (
    <div className={styles.demoWindow} data-scene={scene}>
      {rail}
      <div className={styles.demoSide}>{side}</div>
      <div className={styles.demoMain}>{main}</div>
    </div>
  );
}

export function TourDemo({ flow, name }: TourDemoProps) {
  const { t } = useTranslation();
  // The round is part of each segment's key so the bar fills again from empty on every loop.
  const [at, setAt] = useState({ index: 0, round: 0 });
  const frame = flow[at.index] ?? flow[0];
  // Started as the frame is put on screen, so its time counts from when it shows.
  useLayoutEffect(() => {
    if (!frame) return undefined;
    const timer = window.setTimeout(() => {
      setAt((old) => (old.index + 1 >= flow.length ? { index: 0, round: old.round + 1 } : { index: old.index + 1, round: old.round }));
    }, frame.ms);
    return () => window.clearTimeout(timer);
  }, [at, frame, flow.length]);
  if (!frame) return null;
  return (
    <div className={styles.demo} data-region="tour-demo" data-flow={name} data-frame={at.index}>
      <div className={styles.segments} aria-hidden="true">
        {flow.map((f, index) => (
          <span key={index} className={styles.segment}>
            <span
              key={`${at.round}:${at.index}`}
              className={`${styles.segmentFill} ${index < at.index ? styles.segmentDone : ''} ${index === at.index ? styles.segmentNow : ''}`}
              style={index === at.index ? { animationDuration: `${f.ms}ms` } : undefined}
              data-now={index === at.index || undefined}
            />
          </span>
        ))}
      </div>
      <Scene scene={frame.scene} />
      <p className={styles.caption} aria-live="polite" data-caption>{t(frame.caption)}</p>
    </div>
  );
}
