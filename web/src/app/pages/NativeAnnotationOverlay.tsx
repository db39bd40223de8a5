// Stand-in until the feature's own page lands; it keeps the props the root hands over.
import type { NativeAnnotationOverlayProps } from './types';
import { Placeholder } from './Placeholder';

export default function NativeAnnotationOverlay({ owner }: NativeAnnotationOverlayProps) {
  return <Placeholder page="NativeAnnotationOverlay" values={{ owner }} />;
}
