// Drawing on shared screens: the whiteboard connection, the tile's strokes and tools, and the
// host's desktop overlay bridge.

export {
  AnnotationControls,
  AnnotationLayer,
  desktopDrawingOffered,
  ScreenAnnotation,
  useScreenAnnotationTools,
  type ScreenAnnotationProps,
  type ScreenAnnotationTools,
} from './ScreenAnnotation';
export { AnnotationCanvas, type AnnotationCanvasProps } from './AnnotationCanvas';
export { AnnotationToolbar, type AnnotationToolbarProps } from './AnnotationToolbar';
export { AnnotationBridge, type AnnotationBridgeProps } from './AnnotationBridge';
export { useAnnotation, type AnnotationApi, type AnnotationDescriptor } from './useAnnotation';
export { applyOverlayAction, ACTION_EVENT, STATE_EVENT } from './overlayActions';
export { acquireWhiteboard, WhiteboardGatewaySession } from './whiteboardSession';
export type { Stroke, AnnotationTool, AnnotationStatus } from './model';
