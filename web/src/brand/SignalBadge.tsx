import type { ReactNode } from 'react';
import type { SignalGlyph } from './companionRules';
import styles from './Brand.module.css';

const ARCS = ['M9.6 15.4a3.4 3.4 0 0 1 4.8 0', 'M7.2 12.8a6.8 6.8 0 0 1 9.6 0', 'M4.8 10.2a10.2 10.2 0 0 1 14.4 0'];
const RAYS = [0, 45, 90, 135, 180, 225, 270, 315];

function drawing(glyph: SignalGlyph): ReactNode {
  switch (glyph.kind) {
    case 'sleep':
      return <path d="M6 8h5l-5 5h5 M13 12h4l-4 4h4" />;
    case 'micOff':
      return <path d="M9.5 6a2.5 2.5 0 0 1 5 0v5a2.5 2.5 0 0 1-5 0z M6.5 11a5.5 5.5 0 0 0 11 0 M12 16.5V19 M5 5l14 14" />;
    case 'headphonesOff':
      return <path d="M5 15v-2.5a7 7 0 0 1 14 0V15 M5 14.5h3v4H5z M16 14.5h3v4h-3z M5 5l14 14" />;
    case 'headphones':
      return <path d="M5 15v-2.5a7 7 0 0 1 14 0V15 M5 14.5h3v4H5z M16 14.5h3v4h-3z" />;
    case 'check':
      return <path d="M6 12.5l4 4 8-9" />;
    case 'levels':
      return <path d="M5 10v4 M8.5 7.5v9 M12 5v14 M15.5 7.5v9 M19 10v4" />;
    case 'warning':
      return <path d="M12 4.5l8 14H4z M12 10v3.5 M12 16v.2" />;
    case 'upload':
      return <path d="M12 16V6 M8 10l4-4 4 4 M6 19h12" />;
    case 'dot':
      return <circle className={styles.badgeDot} cx="12" cy="12" r="4.5" fill="currentColor" stroke="none" />;
    case 'rays':
      return RAYS.map((deg) => <path key={deg} d="M12 4.5v3" transform={`rotate(${deg} 12 12)`} />);
    case 'network':
      return (
        <>
          {ARCS.slice(0, glyph.arcs).map((d) => (
            <path key={d} d={d} />
          ))}
          {glyph.offline ? <path d="M5 5l14 14" /> : <circle cx="12" cy="18.2" r="1.4" fill="currentColor" stroke="none" />}
        </>
      );
  }
}

export function SignalBadge({ glyph }: { glyph: SignalGlyph }) {
  return (
    <span className={styles.signalBadge} data-glyph={glyph.kind}>
      <svg
        viewBox="0 0 24 24"
        width="100%"
        height="100%"
        fill="none"
        stroke="currentColor"
        strokeWidth="2"
        strokeLinecap="round"
        strokeLinejoin="round"
        aria-hidden="true"
        focusable="false"
      >
        {drawing(glyph)}
      </svg>
    </span>
  );
}
