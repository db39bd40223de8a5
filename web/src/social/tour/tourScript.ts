// The tour's script: its steps, and the two looping demonstrations as frames, each with its
// caption, how long it stays and which made-up screen it shows.

export const TOUR_STEPS = 4;

export type DemoScene = 'home' | 'people' | 'search' | 'call' | 'chat' | 'rail' | 'create' | 'invite';

export interface DemoFrame {
  caption: `onboarding.${'guideMsg' | 'guideSpace'}${1 | 2 | 3 | 4 | 5}`;
  ms: number;
  scene: DemoScene;
}

export const MESSAGES_FLOW: readonly DemoFrame[] = [
  { caption: 'onboarding.guideMsg1', ms: 2400, scene: 'home' },
  { caption: 'onboarding.guideMsg2', ms: 2400, scene: 'people' },
  { caption: 'onboarding.guideMsg3', ms: 2800, scene: 'search' },
  { caption: 'onboarding.guideMsg4', ms: 2400, scene: 'call' },
  { caption: 'onboarding.guideMsg5', ms: 2800, scene: 'chat' },
];

export const SPACES_FLOW: readonly DemoFrame[] = [
  { caption: 'onboarding.guideSpace1', ms: 2400, scene: 'rail' },
  { caption: 'onboarding.guideSpace2', ms: 3000, scene: 'create' },
  { caption: 'onboarding.guideSpace3', ms: 3000, scene: 'invite' },
];

/** The create dialog's colours in the demonstration, the first one picked. */
export const DEMO_SWATCHES = ['#A78BFA', '#A3D65F', '#7DA0D6', '#FB7185'] as const;

/** A made-up invite code for the sample link; it leads nowhere. */
export const DEMO_INVITE_CODE = 'hikes-7Qx2';

