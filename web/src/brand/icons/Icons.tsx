// The interface glyphs. One pixel-flavoured line style for every screen: no fill, the stroke in the
// text colour of the caller (so active, muted and danger states are the caller's colour), square
// caps, round joins and crisp edges on a 16 × 16 grid unless an icon says otherwise.
import { useId, type ReactNode } from 'react';
import { maskIdFrom } from './maskId';

export interface IconProps {
  size?: number;
}

interface Style {
  grid?: string;
  stroke?: number;
  round?: boolean;
}

function frame(size: number, style: Style, children: ReactNode, className?: string) {
  const round = style.round === true;
  return (
    <svg
      width={size}
      height={size}
      viewBox={style.grid ?? '0 0 16 16'}
      fill="none"
      stroke="currentColor"
      strokeWidth={style.stroke ?? 1.35}
      strokeLinecap={round ? 'round' : 'square'}
      strokeLinejoin="round"
      shapeRendering={round ? 'geometricPrecision' : 'crispEdges'}
      aria-hidden="true"
      focusable="false"
      className={className}
    >
      {children}
    </svg>
  );
}

function icon(defaultSize: number, drawing: ReactNode, style: Style = {}) {
  return function Icon({ size = defaultSize }: IconProps) {
    return frame(size, style, drawing);
  };
}

const dot = (cx: number, cy: number, r = 1.3) => <circle cx={cx} cy={cy} r={r} fill="currentColor" stroke="none" />;
const slash = <path d="M2.2 2.2l11.6 11.6" />;
const GRID24 = '0 0 24 24';

const micBody = <path d="M6 4a2 2 0 0 1 4 0v3.5a2 2 0 0 1-4 0z M3.8 7.5a4.2 4.2 0 0 0 8.4 0 M8 11.7v2 M5.5 13.7h5" />;
const cameraBody = (
  <>
    <path d="M2 4.8h3l1-1.8h4l1 1.8h3v8.4H2z" />
    <circle cx="8" cy="8.9" r="2.3" />
  </>
);
const screenBody = <path d="M1.8 2.8h12.4v8.4H1.8z M5.5 14h5 M8 11.2V14" />;
const bellBody = <path d="M4 11.2V7a4 4 0 0 1 8 0v4.2l1.5 1.3h-11z M6.6 14.3h2.8" />;
const headphonesBody = <path d="M2.6 10V8.2a5.4 5.4 0 0 1 10.8 0V10 M2.6 9.6h2.6v4H2.6z M10.8 9.6h2.6v4h-2.6z" />;
const bubble = <path d="M2.5 3.3h11v7.6H7.2l-3 2.4v-2.4H2.5z" />;
const moreDots = (
  <>
    {dot(3.3, 8)}
    {dot(8, 8)}
    {dot(12.7, 8)}
  </>
);

export const IconHome = icon(20, <path d="M2.3 7.6L8 2.9l5.7 4.7 M3.6 6.6v7h8.8v-7 M6.6 13.6V9.8h2.8v3.8 M10.6 4.6V2.8h1.6v3.1" />);
export const IconArrowLeft = icon(20, <path d="M13.2 8H3.2 M7 4.2L3.2 8 7 11.8" />);
export const IconChevronDown = icon(15, <path d="M4 6.2l4 4 4-4" />, { round: true, stroke: 1.5 });
export const IconChevronRight = icon(20, <path d="M6.2 3.6L10.6 8l-4.4 4.4" />, { stroke: 1.75 });
export const IconPlus = icon(20, <path d="M8 3v10 M3 8h10" />);
export const IconServerPlus = icon(20, <path d="M2 2.8h10v4H2z M2 9.2h6.4v4H2z M4 4.8h1.2 M4 11.2h1.2 M12.2 9v5 M9.7 11.5h5" />);
export const IconCastle = icon(
  20,
  <path d="M2.4 13.6V4.2h2v2h1.8v-2h3.6v2h1.8v-2h2v9.4z M6.6 13.6v-2.8a1.4 1.4 0 0 1 2.8 0v2.8 M2.4 8.2h11.2" />,
  { stroke: 1.45 },
);
export const IconMobileSearch = icon(
  20,
  <>
    <circle cx="10.8" cy="10.8" r="6.6" />
    <path d="M15.8 15.8l4.6 4.6" />
  </>,
  { grid: GRID24, round: true, stroke: 1.85 },
);
export const IconMobileAddFriend = icon(
  24,
  <>
    <circle cx="9" cy="8" r="3.6" />
    <path d="M2.8 20c0-3.5 2.7-6.2 6.2-6.2s6.2 2.7 6.2 6.2 M19 8.2v6 M16 11.2h6" />
  </>,
  { grid: GRID24, round: true },
);
export const IconMobileAddServer = icon(
  24,
  <>
    <rect x="3" y="3.5" width="14" height="6.5" rx="2" />
    <rect x="3" y="13.5" width="10" height="6.5" rx="2" />
    <path d="M6.5 6.8h1 M6.5 16.8h1 M19 13.5v7 M15.5 17h7" />
  </>,
  { grid: GRID24, round: true },
);
export const IconMobileServers = icon(
  20,
  <path d="M3.5 4.5h17v6h-17z M3.5 13.5h17v6h-17z M7 7.5h1.5 M7 16.5h1.5" />,
  { grid: GRID24, stroke: 1.9 },
);
export const IconDoubleCheck = icon(18, <path d="M1.2 6.4l3.6 3.6 7-7.6 M8.6 9.6l.5.5 7.6-8.3" />, {
  grid: '0 0 20 12',
  stroke: 1.8,
});
export const IconX = icon(20, <path d="M4 4l8 8 M12 4l-8 8" />, { stroke: 1.75 });
export const IconMenu = icon(18, <path d="M2.5 4h11 M2.5 8h11 M2.5 12h11" />);
export const IconMore = icon(18, moreDots);
export const IconUser = icon(
  20,
  <>
    <circle cx="8" cy="5.4" r="2.6" />
    <path d="M3 14c0-2.8 2.2-4.6 5-4.6s5 1.8 5 4.6" />
  </>,
  { stroke: 1.6 },
);
export const IconUsers = icon(
  18,
  <>
    <circle cx="6" cy="5.4" r="2.3" />
    <path d="M1.7 13.6c0-2.5 1.8-4.2 4.3-4.2s4.3 1.7 4.3 4.2 M10.6 3.2a2.2 2.2 0 0 1 0 4.4 M12.2 9.7c1.4.5 2.2 1.9 2.2 3.9" />
  </>,
);
export const IconUserPlus = icon(
  15,
  <>
    <circle cx="6.4" cy="5.4" r="2.5" />
    <path d="M2 14c0-2.6 2-4.4 4.4-4.4s4.4 1.8 4.4 4.4 M13 4.8v5 M10.5 7.3h5" />
  </>,
);
export const IconNoFriends = icon(
  56,
  <>
    <circle cx="5.6" cy="5.6" r="2.2" />
    <path d="M1.6 12.8c0-2.4 1.7-4 4-4s4 1.6 4 4" />
    <circle cx="11.4" cy="5.6" r="2.2" strokeDasharray="1.4 1.4" strokeLinecap="butt" />
    <path d="M8.6 9.3c.8-.3 1.8-.5 2.8-.5 2.3 0 4 1.6 4 4" strokeDasharray="1.4 1.4" strokeLinecap="butt" />
  </>,
);
export const IconSmile = icon(
  14,
  <>
    <circle cx="8" cy="8" r="5.8" />
    <path d="M5.6 9.6c.6.9 1.4 1.3 2.4 1.3s1.8-.4 2.4-1.3 M6 6.2v.9 M10 6.2v.9" />
  </>,
);
export const IconSticker = icon(
  15,
  <path d="M4 5a1 1 0 0 1 1-1h14a1 1 0 0 1 1 1v9l-6 6H5a1 1 0 0 1-1-1z M20 14h-5a1 1 0 0 0-1 1v5 M9 9.5v.5 M15 9.5v.5" />,
  { grid: GRID24, round: true, stroke: 1.9 },
);
export const IconReply = icon(14, <path d="M6.4 3.8L2.8 7.4 6.4 11 M2.8 7.4h6.6a3.8 3.8 0 0 1 3.8 3.8v1.2" />);
export const IconPin = icon(13, <path d="M9.6 2.2l4.2 4.2 M11.7 4.3L8.8 7.2l-3-.4-1.5 1.5 4.4 4.4 1.5-1.5-.4-3 2.9-2.9 M6 10l-3.8 3.8" />);
export const IconPencil = icon(14, <path d="M10.4 2.4l3.2 3.2-8 8H2.4v-3.2z M8.8 4l3.2 3.2" />);
export const IconMarker = icon(14, <path d="M10.2 2l3 3-5.2 5.2H5V7.2z M3.4 9.8L2 11.2h3 M2 14h12" />);
export const IconEraser = icon(14, <path d="M9.2 2l4.2 4.2-5.6 5.6H5.2L2.6 9.2z M5.8 5.4l4.2 4.2 M2 14h12" />);
export const IconUndo = icon(14, <path d="M5.4 2.8L2.4 5.8l3 3 M2.4 5.8h7.2a3.9 3.9 0 0 1 0 7.8H6.4" />);
export const IconReplay = icon(14, <path d="M13.4 8a5.4 5.4 0 1 1-1.6-3.8 M13.2 2v3h-3" />);
export const IconTrash = icon(14, <path d="M2.4 4.2h11.2 M6 4.2V2.4h4v1.8 M3.8 4.2l.8 9.4h6.8l.8-9.4 M6.5 6.6v4.6 M9.5 6.6v4.6" />);
export const IconCopy = icon(14, <path d="M5.6 5.6h8v8h-8z M10.4 5.6V2.4h-8v8h3.2" />);
export const IconCheck = icon(14, <path d="M3 8.4l3.2 3.2L13 4.6" />);
export const IconSearch = icon(
  14,
  <>
    <circle cx="7" cy="7" r="4.6" />
    <path d="M10.4 10.4l3.2 3.2" />
  </>,
);
export const IconMessageSquare = icon(15, bubble);
export const IconChatOff = icon(
  15,
  <>
    {bubble}
    {slash}
  </>,
);
export const IconSend = icon(15, <path d="M14 2L2 7l5 2 2 5z M14 2L7 9" />);
const handset = (
  <path d="M3.6 2.4h2.2l1.2 3.2-1.6 1.1c.8 1.7 2.2 3.1 3.9 3.9l1.1-1.6 3.2 1.2v2.2c0 .6-.4 1-1 1C7 13.4 2.6 9 2.6 3.4c0-.6.4-1 1-1z" />
);
export const IconPhone = icon(15, handset);
export const IconPhoneOff = icon(
  15,
  <path d="M1.8 9.6c3.4-3.2 9-3.2 12.4 0l-1 2.4-2.8-.8-.2-1.8c-1.5-.6-3-.6-4.4 0l-.2 1.8-2.8.8z" />,
);
export const IconBan = icon(
  15,
  <>
    <circle cx="8" cy="8" r="5.6" />
    <path d="M4 4l8 8" />
  </>,
);
export const IconLock = icon(13, <path d="M3.4 7h9.2v6.6H3.4z M5.4 7V5a2.6 2.6 0 0 1 5.2 0v2 M8 9.4v1.8" />);
export const IconLockOpen = icon(13, <path d="M3.4 7h9.2v6.6H3.4z M5.4 7V5a2.6 2.6 0 0 1 5.1-.8 M8 9.4v1.8" />);
export const IconShield = icon(20, <path d="M8 1.8l5.2 2v4c0 3-2.2 5.2-5.2 6.4C5 13 2.8 10.8 2.8 7.8v-4z M5.8 8l1.6 1.6 3-3" />);
export const IconHistory = icon(20, <path d="M2.8 8a5.2 5.2 0 1 0 1.5-3.7 M2.6 2.4v2.8h2.8 M8 5v3.2l2.2 1.6" />);
export const IconMic = icon(15, micBody);
export const IconMicFilled = icon(
  15,
  <>
    <rect x="5.8" y="1.8" width="4.4" height="8" rx="2.2" fill="currentColor" />
    <path d="M3.6 7.6a4.4 4.4 0 0 0 8.8 0 M8 12v2 M5.6 14h4.8" />
  </>,
  { round: true },
);
export const IconRecordDot = icon(
  15,
  <>
    <circle cx="8" cy="8" r="5.6" />
    <circle cx="8" cy="8" r="2.6" fill="currentColor" stroke="none" />
  </>,
  { round: true },
);
export const IconStop = icon(15, <rect x="3.6" y="3.6" width="8.8" height="8.8" fill="currentColor" />);
export const IconMicOff = icon(
  15,
  <>
    {micBody}
    {slash}
  </>,
);
export const IconHeadphones = icon(15, headphonesBody);
export const IconVolume = icon(15, <path d="M2.4 6h2.6l3.4-3v10L5 10H2.4z M10.6 6a2.6 2.6 0 0 1 0 4 M12.2 4a5.2 5.2 0 0 1 0 8" />);
export const IconCamera = icon(15, cameraBody);
export const IconVideo = icon(15, <path d="M1.6 4.4h9v7.2h-9z M10.6 7l3.8-2v6l-3.8-2 M3.6 6.8h3 M3.6 9.2h4.4" />, {
  stroke: 1.45,
});
export const IconCameraOff = icon(
  15,
  <>
    {cameraBody}
    {slash}
  </>,
);
export const IconScreen = icon(15, screenBody);
export const IconScreenSwitch = icon(
  15,
  <>
    {screenBody}
    <path d="M4.8 5.4h5.6L9 4 M11.2 8.2H5.6L7 9.6" />
  </>,
);
export const IconScreenOff = icon(
  15,
  <>
    {screenBody}
    {slash}
  </>,
  { stroke: 1.7 },
);
export const IconZoomReset = icon(
  15,
  <>
    <circle cx="7" cy="7" r="4.8" />
    <path d="M10.6 10.6l3.2 3.2 M5.6 5.8L7 4.4l1.4 1.4 M5.6 8.2L7 9.6l1.4-1.4" />
  </>,
);
export const IconFullscreen = icon(15, <path d="M2.4 6V2.4H6 M10 2.4h3.6V6 M13.6 10v3.6H10 M6 13.6H2.4V10" />);
export const IconCollapse = icon(15, <path d="M2.4 13.6h11.2 M8 11V3 M5 6l3-3 3 3 M2.4 9h1.8 M11.8 9h1.8" />);
export const IconGrid = icon(15, <path d="M2.4 2.4H7V7H2.4z M9 2.4h4.6V7H9z M2.4 9H7v4.6H2.4z M9 9h4.6v4.6H9z" />);
export const IconExitFullscreen = icon(15, <path d="M6 2.4V6H2.4 M13.6 6H10V2.4 M10 13.6V10h3.6 M2.4 10H6v3.6" />);
export const IconPlay = icon(14, <path d="M4.4 2.6v10.8L13.2 8z" />);
export const IconPause = icon(14, <path d="M3.8 2.8h2.6v10.4H3.8z M9.6 2.8h2.6v10.4H9.6z" />);
export const IconBell = icon(15, bellBody);
export const IconBellOff = icon(
  15,
  <>
    {bellBody}
    {slash}
  </>,
);
export const IconPulse = icon(17, <path d="M1.4 8.6h3l2-4.6 3 8.2 2-3.6h3.2" />);
export const IconTrophy = icon(
  16,
  <path d="M4.6 2.4h6.8V6a3.4 3.4 0 0 1-6.8 0z M4.6 3.4H2.4v1a2.6 2.6 0 0 0 2.6 2.6 M11.4 3.4h2.2v1A2.6 2.6 0 0 1 11 7 M8 9.4V12 M5.4 13.6h5.2V12H5.4z" />,
);
export const IconSliders = icon(
  15,
  <>
    <path d="M2 4h3 M8 4h6 M2 8h7 M12 8h2 M2 12h2 M7 12h7" />
    <circle cx="6.5" cy="4" r="1.5" />
    <circle cx="10.5" cy="8" r="1.5" />
    <circle cx="5.5" cy="12" r="1.5" />
  </>,
  { stroke: 1.15 },
);
export const IconLink = icon(
  20,
  <path d="M7 9a2.8 2.8 0 0 0 4 0l2-2a2.8 2.8 0 0 0-4-4l-.8.8 M9 7a2.8 2.8 0 0 0-4 0l-2 2a2.8 2.8 0 0 0 4 4l.8-.8" />,
);
export const IconDownload = icon(20, <path d="M8 2.4v7.6 M5 7l3 3 3-3 M2.4 10.6v3h11.2v-3" />);
export const IconPaperclip = icon(
  20,
  <path d="M13 7.6l-5.3 5.3a3.2 3.2 0 0 1-4.5-4.5l5.6-5.6a2.2 2.2 0 0 1 3.1 3.1l-5.6 5.5a1.1 1.1 0 0 1-1.6-1.6l5.1-5.1" />,
);
export const IconBot = icon(
  20,
  <>
    <path d="M3 5.4h10v7.8H3z M8 5.4V3 M1.4 8.2v2.4 M14.6 8.2v2.4 M6.2 11h3.6" />
    {dot(8, 2.4, 0.9)}
    {dot(6, 8.2, 0.9)}
    {dot(10, 8.2, 0.9)}
  </>,
);
export const IconWaveform = icon(56, <path d="M1.6 7.4v1.2 M3.8 5.8v4.4 M6 3.4v9.2 M8.2 5v6 M10.4 2.2v11.6 M12.6 5.4v5.2 M14.6 7v2" />);
export const IconServerEmpty = icon(
  56,
  <>
    <path d="M2.4 2.6h11.2v4.2H2.4z M4.4 4.7h1" />
    <path d="M2.4 9.2h11.2v4.2H2.4z" strokeDasharray="1.4 1.4" strokeLinecap="butt" />
    <path d="M9.6 4.7h2" />
  </>,
);
export const IconChannelEmpty = icon(
  56,
  <>
    <path d="M2.4 3h11.2v7.8H7.2l-3 2.4v-2.4H2.4z" strokeDasharray="1.4 1.4" strokeLinecap="butt" />
    <path d="M6.6 4.8L6 9.2 M9.8 4.8L9.2 9.2 M4.8 6h6.6 M4.6 8h6.6" />
  </>,
);

/** Headphones with a diagonal gap cut out of the drawing, not painted over it. */
export function IconHeadphonesOff({ size = 15 }: IconProps) {
  const mask = maskIdFrom('headphones-off', useId());
  return frame(
    size,
    {},
    <>
      <mask id={mask} maskUnits="userSpaceOnUse" x="0" y="0" width="16" height="16">
        <rect width="16" height="16" fill="#fff" stroke="none" />
        <path d="M2.2 2.2l11.6 11.6" stroke="#000" strokeWidth="3.6" />
      </mask>
      <g mask={`url(#${mask})`}>{headphonesBody}</g>
      {slash}
    </>,
  );
}

export function IconPoll({ size = 15, className }: IconProps & { className?: string }) {
  return frame(size, { round: true, stroke: 2.4 }, <path d="M3.6 13v-3 M8 13V7.2 M12.4 13V3.4" />, className);
}

/** The "more" dots at the size of the mobile layout's buttons. */
export function IconMoreSmall({ size = 16 }: IconProps) {
  return <IconMore size={size} />;
}
