export { BrandMascot, type BrandMascotProps, type MascotMood } from './BrandMascot';
export { BrandLoader, type BrandLoaderProps, type LoaderVariant } from './BrandLoader';
export { BrandCompanion, type BrandCompanionProps, type CompanionSignal } from './BrandCompanion';
export { BrandProgress, type BrandProgressProps } from './BrandProgress';
export { BrandEmptyState, type BrandEmptyStateProps } from './BrandEmptyState';
export { BrandCelebration, type BrandCelebrationProps } from './BrandCelebration';
export { PixelArt, PixelAvatarLarge, PixelMemberAvatar, PixelGlyph } from './PixelArt';
export type { PixelGlyphName } from './pixelArt';
