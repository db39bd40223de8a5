import type { ComponentType, ReactNode } from 'react';
import * as Icons from '../../src/brand/icons/Icons';
import {
  BrandCompanion,
  BrandEmptyState,
  BrandLoader,
  BrandMascot,
  BrandProgress,
  PixelAvatarLarge,
  PixelGlyph,
  PixelMemberAvatar,
  type MascotMood,
  type PixelGlyphName,
} from '../../src/brand';
import { COMPANION_SIGNALS } from '../../src/brand/companionRules';

const MOODS: MascotMood[] = ['idle', 'listen', 'speak', 'hello', 'pop', 'party', 'sleep'];
const GLYPHS: PixelGlyphName[] = ['envelope', 'figure', 'lock', 'mic', 'browser', 'bolt', 'heart', 'star'];

const iconEntries = Object.entries(Icons).filter(([name]) => name.startsWith('Icon')) as Array<
  [string, ComponentType<{ size?: number }>]
>;

function Section({ id, title, children }: { id: string; title: string; children: ReactNode }) {
  return (
    <section data-section={id} style={{ marginBottom: 28 }}>
      <h2 style={{ font: '600 15px sans-serif', margin: '0 0 12px', color: '#c4b5fd' }}>{title}</h2>
      <div style={{ display: 'flex', flexWrap: 'wrap', gap: 14, alignItems: 'flex-start' }}>{children}</div>
    </section>
  );
}

function Cell({ label, children, width = 96 }: { label: string; children: ReactNode; width?: number }) {
  return (
    <figure data-cell={label} style={{ margin: 0, width, display: 'flex', flexDirection: 'column', alignItems: 'center', gap: 6 }}>
      <div style={{ minHeight: 24, display: 'flex', alignItems: 'center', justifyContent: 'center' }}>{children}</div>
      <figcaption style={{ font: '10px monospace', color: '#a1a1aa', textAlign: 'center', wordBreak: 'break-all' }}>{label}</figcaption>
    </figure>
  );
}

export function Gallery() {
  return (
    <main style={{ padding: 24, background: '#0f1013', color: '#e4e4e7', minHeight: '100vh' }}>
      <Section id="icons" title={`Icons (${iconEntries.length})`}>
        {iconEntries.map(([name, Icon]) => (
          <Cell key={name} label={name.slice(4)} width={84}>
            <span data-icon={name} style={{ display: 'inline-flex', gap: 6, alignItems: 'center' }}>
              <Icon />
              <Icon size={24} />
            </span>
          </Cell>
        ))}
        <Cell label="danger" width={84}>
          <span data-danger style={{ color: '#ef4444', display: 'inline-flex', gap: 6 }}>
            <Icons.IconTrash size={24} />
            <Icons.IconHeadphonesOff size={24} />
            <Icons.IconHeadphonesOff size={24} />
          </span>
        </Cell>
      </Section>
      <Section id="moods" title="Mascot moods">
        {MOODS.map((mood) => (
          <Cell key={mood} label={mood} width={130}>
            <BrandMascot mood={mood} size={112} />
          </Cell>
        ))}
      </Section>
      <Section id="loaders" title="Loaders">
        <BrandLoader variant="launch" />
        <BrandLoader variant="connect" description="Finding the fastest server" />
        <BrandLoader variant="think" />
        <BrandLoader variant="launch" compact title="" />
      </Section>
      <Section id="companion" title="Companion signals">
        {COMPANION_SIGNALS.map((signal) => (
          <Cell key={signal} label={signal} width={110}>
            <BrandCompanion signal={signal} size={64} />
          </Cell>
        ))}
        <BrandCompanion signal="connecting" label="Connecting" description="Voice channel" />
      </Section>
      <Section id="progress" title="Progress and empty state">
        <div style={{ width: 260 }}>
          <BrandProgress value={42} label="Downloading" meta="42 %" />
        </div>
        <div style={{ width: 260 }}>
          <BrandProgress value={140} label="Installing" meta="done" installing />
        </div>
        <div style={{ width: 200 }}>
          <BrandProgress value={-5} compact label="Empty" />
        </div>
        <BrandEmptyState mood="sleep" title="Nothing here yet" description="Channels you create show up here." />
      </Section>
      <Section id="pixels" title="Pixel art">
        {[0, 1, 2, 3].map((i) => (
          <Cell key={`large-${i}`} label={`large ${i}`} width={60}>
            <PixelAvatarLarge index={i} size={48} />
          </Cell>
        ))}
        {[0, 1, 2, 3].map((i) => (
          <Cell key={`member-${i}`} label={`member ${i}`} width={60}>
            <PixelMemberAvatar index={i} size={40} />
          </Cell>
        ))}
        {GLYPHS.map((name) => (
          <Cell key={name} label={name} width={60}>
            <PixelGlyph name={name} />
          </Cell>
        ))}
      </Section>
    </main>
  );
}
