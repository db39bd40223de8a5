import { useId, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';
import { cx } from './cx';
import { maskIdFrom } from './icons/maskId';
import styles from './Brand.module.css';

export type MascotMood = 'idle' | 'listen' | 'speak' | 'hello' | 'pop' | 'party' | 'sleep';

export interface BrandMascotProps {
  mood?: MascotMood;
  size?: number;
  className?: string;
  decorative?: boolean;
}

const CONFETTI = [
  { x: 196, y: 150, fill: '#34d399', rotate: 18 },
  { x: 780, y: 118, fill: '#f472b6', rotate: -24 },
  { x: 860, y: 330, fill: '#facc15', rotate: 40 },
  { x: 120, y: 360, fill: '#8b5cf6', rotate: -12 },
] as const;

// The "z" letters of the sleeping mood, largest first; drawn as strokes so no font is needed.
const SLEEP_Z = [
  { x: 770, y: 150, s: 1 },
  { x: 872, y: 60, s: 0.72 },
  { x: 940, y: 0, s: 0.5 },
] as const;

/** The violet mascot. Every moving part has its own class so each mood animates only what it names. */
export function BrandMascot({ mood = 'idle', size = 112, className, decorative = true }: BrandMascotProps) {
  const { t } = useTranslation();
  const reactId = useId();
  const id = (name: string) => maskIdFrom(`mascot-${name}`, reactId);
  const ref = (name: string) => `url(#${id(name)})`;
  const style = { '--mascot-size': `${size}px` } as CSSProperties;
  const a11y = decorative
    ? ({ 'aria-hidden': true } as const)
    : ({ role: 'img', 'aria-label': t('brandMotion.mascotAlt') } as const);

  return (
    <span className={cx(styles.mascot, styles[`mood_${mood}`], className)} style={style} data-mood={mood} {...a11y}>
      <svg viewBox="0 0 1024 1024" focusable="false" aria-hidden="true">
        <defs>
          <linearGradient id={id('skin')} x1="0" y1="0" x2="0" y2="1">
            <stop offset="0" stopColor="#F0D8FF" />
            <stop offset="1" stopColor="#C593FB" />
          </linearGradient>
          <linearGradient id={id('ear')} x1="0" y1="0" x2="0" y2="1">
            <stop offset="0" stopColor="#E9CAFF" />
            <stop offset="1" stopColor="#C28FF8" />
          </linearGradient>
          <radialGradient id={id('snout')} cx="0.42" cy="0.34" r="0.78">
            <stop offset="0" stopColor="#A66AFF" />
            <stop offset="0.55" stopColor="#7A2BFB" />
            <stop offset="1" stopColor="#4900D1" />
          </radialGradient>
          <linearGradient id={id('nostril')} x1="0" y1="0" x2="0" y2="1">
            <stop offset="0" stopColor="#F0D6FF" />
            <stop offset="1" stopColor="#CFA9F7" />
          </linearGradient>
          <filter id={id('glow')} x="-30%" y="-30%" width="160%" height="160%">
            <feGaussianBlur in="SourceAlpha" stdDeviation="26" result="blur" />
            <feFlood floodColor="#B76CFF" floodOpacity="0.5" />
            <feComposite in2="blur" operator="in" result="glow" />
            <feMerge>
              <feMergeNode in="glow" />
              <feMergeNode in="SourceGraphic" />
            </feMerge>
          </filter>
        </defs>
        <g className={styles.figure} filter={ref('glow')}>
          <path
            className={styles.earLeft}
            d="M330 330C268 250 232 168 244 96c78 18 156 82 210 176z"
            fill={ref('ear')}
          />
          <path
            className={styles.earRight}
            d="M694 330c62-80 98-162 86-234-78 18-156 82-210 176z"
            fill={ref('ear')}
          />
          <ellipse cx="512" cy="566" rx="338" ry="304" fill={ref('skin')} />
          <ellipse cx="300" cy="640" rx="54" ry="34" fill="#E7A6F5" opacity="0.55" />
          <ellipse cx="724" cy="640" rx="54" ry="34" fill="#E7A6F5" opacity="0.55" />
          {mood === 'sleep' ? (
            <g className={styles.eyelid} fill="none" stroke="#3A0F7A" strokeWidth="22" strokeLinecap="round">
              <path d="M362 496q42 34 84 0" />
              <path d="M578 496q42 34 84 0" />
            </g>
          ) : (
            <g className={styles.eyes} fill="#2B0A63">
              <ellipse cx="404" cy="486" rx="32" ry="44" />
              <ellipse cx="620" cy="486" rx="32" ry="44" />
              <circle cx="414" cy="470" r="11" fill="#fff" />
              <circle cx="630" cy="470" r="11" fill="#fff" />
            </g>
          )}
          <g className={styles.snout}>
            <ellipse cx="512" cy="650" rx="156" ry="108" fill={ref('snout')} stroke="#3F00B8" strokeWidth="12" />
            <ellipse className={styles.nostril} cx="460" cy="652" rx="26" ry="42" fill={ref('nostril')} />
            <ellipse className={styles.nostril} cx="564" cy="652" rx="26" ry="42" fill={ref('nostril')} />
          </g>
        </g>
        {mood === 'party' &&
          CONFETTI.map((c, i) => (
            <rect
              key={i}
              className={styles.confetti}
              x={c.x}
              y={c.y}
              width="44"
              height="44"
              rx="6"
              fill={c.fill}
              transform={`rotate(${c.rotate} ${c.x + 22} ${c.y + 22})`}
            />
          ))}
        {mood === 'sleep' &&
          SLEEP_Z.map((z, i) => (
            <path
              key={i}
              className={styles.sleepZ}
              d={`M${z.x} ${z.y + 40}h${90 * z.s}l${-90 * z.s} ${90 * z.s}h${90 * z.s}`}
              fill="none"
              stroke="#C593FB"
              strokeWidth={26 * z.s + 6}
              strokeLinecap="round"
              strokeLinejoin="round"
            />
          ))}
      </svg>
    </span>
  );
}
