// Choosing the square of a photo that becomes the avatar: drag, wheel, keys, buttons and slider
// move and zoom the image over a round frame; Save draws that square at 512 × 512.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type PointerEvent, type WheelEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useBackdropDismiss } from '../core/dialog/backdropDismiss';
import {
  ARROW_STEP, ARROW_STEP_FAST, BUTTON_STEP, CROP_OUTPUT, CROP_QUALITY, KEY_ZOOM_STEP, MAX_ZOOM_FACTOR, WHEEL_STEP,
  coverZoom, croppedFile, frameSide, initialView, moveBy, requestedType, sourceSquare, zoomAround,
  type CropImage, type CropView,
} from './cropMath';
import styles from './Settings.module.css';

function useFrameSide(): number {
  const [side, setSide] = useState(() => frameSide(window.innerWidth));
  useEffect(() => {
    const onResize = () => setSide(frameSide(window.innerWidth));
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return side;
}

function encode(canvas: HTMLCanvasElement, type: string): Promise<Blob> {
  return new Promise((resolve, reject) => canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('encode'))), type, CROP_QUALITY));
}

export function AvatarCropDialog({ file, onCancel, onCrop }: { file: File; onCancel: () => void; onCrop: (file: File) => void }) {
  const { t } = useTranslation();
  const [url] = useState(() => URL.createObjectURL(file));
  useEffect(() => () => URL.revokeObjectURL(url), [url]);
  const imageRef = useRef<HTMLImageElement>(null);
  const frameRef = useRef<HTMLDivElement>(null);
  const side = useFrameSide();
  const [image, setImage] = useState<CropImage | null>(null);
  const [view, setView] = useState<CropView>({ zoom: 1, x: 0, y: 0 });
  const [frame, setFrame] = useState(side);
  const drag = useRef<{ id: number; x: number; y: number } | null>(null);
  const backdrop = useBackdropDismiss(onCancel);

  // Escape cancels the crop alone; the settings under it stay open.
  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      onCancel();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [onCancel]);

  // Arithmetic uses the frame's side as displayed once the image has loaded.
  useLayoutEffect(() => {
    if (!image) return;
    const shown = frameRef.current?.getBoundingClientRect().width || side;
    setFrame(shown);
    setView(initialView(shown, image));
  }, [image, side]);

  const onLoad = () => {
    const img = imageRef.current;
    if (img) setImage({ width: img.naturalWidth, height: img.naturalHeight });
  };

  const zoomTo = useCallback((next: number, point?: { x: number; y: number }) => {
    if (image) setView((v) => zoomAround(frame, image, v, next, point));
  }, [frame, image]);
  const reset = () => {
    if (image) setView(initialView(frame, image));
  };

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (!image) return;
    event.currentTarget.setPointerCapture(event.pointerId);
    drag.current = { id: event.pointerId, x: event.clientX, y: event.clientY };
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d || d.id !== event.pointerId || !image) return;
    const dx = event.clientX - d.x;
    const dy = event.clientY - d.y;
    drag.current = { id: d.id, x: event.clientX, y: event.clientY };
    setView((v) => moveBy(frame, image, v, dx, dy));
  };
  const endDrag = () => {
    drag.current = null;
  };
  const onWheel = (event: WheelEvent<HTMLDivElement>) => {
    if (!image) return;
    const box = event.currentTarget.getBoundingClientRect();
    zoomTo(view.zoom * (event.deltaY < 0 ? WHEEL_STEP : 1 / WHEEL_STEP), { x: event.clientX - box.left, y: event.clientY - box.top });
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!image) return;
    const step = event.shiftKey ? ARROW_STEP_FAST : ARROW_STEP;
    const moves: Record<string, [number, number]> = { ArrowLeft: [step, 0], ArrowRight: [-step, 0], ArrowUp: [0, step], ArrowDown: [0, -step] };
    const move = moves[event.key];
    if (move) setView((v) => moveBy(frame, image, v, move[0], move[1]));
    else if (event.key === '+' || event.key === '=') zoomTo(view.zoom * KEY_ZOOM_STEP);
    else if (event.key === '-' || event.key === '_') zoomTo(view.zoom / KEY_ZOOM_STEP);
    else if (event.key === '0' || event.key === 'Home') reset();
    else return;
    event.preventDefault();
  };

  const save = async () => {
    const img = imageRef.current;
    if (!img || !image) return;
    const canvas = document.createElement('canvas');
    canvas.width = CROP_OUTPUT;
    canvas.height = CROP_OUTPUT;
    const context = canvas.getContext('2d');
    if (!context) return;
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = 'high';
    const { sx, sy, size } = sourceSquare(frame, view);
    context.drawImage(img, sx, sy, size, size, 0, 0, CROP_OUTPUT, CROP_OUTPUT);
    onCrop(croppedFile(await encode(canvas, requestedType(file.type))));
  };

  const min = image ? coverZoom(frame, image) : 1;
  return (
    <div className={styles.cropBackdrop} {...backdrop} data-region="avatar-crop">
      <div className={styles.cropDialog} role="dialog" aria-modal="true" aria-label={t('avatarCrop.title')}>
        <h3 className={styles.cropTitle}>{t('avatarCrop.title')}</h3>
        <p className={styles.hint}>{t('avatarCrop.hint')}</p>
        <div
          ref={frameRef}
          className={styles.cropFrame}
          style={{ width: side, height: side }}
          tabIndex={0}
          role="group"
          aria-label={t('avatarCrop.cropArea')}
          title={t('avatarCrop.dragHint')}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={endDrag}
          onPointerCancel={endDrag}
          onWheel={onWheel}
          onDoubleClick={reset}
          onKeyDown={onKeyDown}
          data-zoom={view.zoom}
          data-x={view.x}
          data-y={view.y}
          data-frame={frame}
          data-loaded={image ? 'true' : undefined}
        >
          <img
            ref={imageRef}
            src={url}
            alt=""
            draggable={false}
            onLoad={onLoad}
            className={styles.cropImage}
            style={image ? { width: image.width * view.zoom, height: image.height * view.zoom, transform: `translate(${view.x}px, ${view.y}px)` } : { visibility: 'hidden' }}
          />
          <span className={styles.cropMask} aria-hidden="true" />
          <span className={styles.cropGrid} aria-hidden="true" />
        </div>
        <div className={styles.cropZoom}>
          <button type="button" className={styles.iconButton} disabled={!image} onClick={() => zoomTo(view.zoom / BUTTON_STEP)} aria-label={t('avatarCrop.zoomOut')} data-action="crop-zoom-out">−</button>
          <input type="range" className={styles.range} min={min} max={min * MAX_ZOOM_FACTOR} step={min / 50} value={view.zoom} disabled={!image} onChange={(e) => zoomTo(Number(e.target.value))} aria-label={t('avatarCrop.zoom')} data-action="crop-zoom" />
          <button type="button" className={styles.iconButton} disabled={!image} onClick={() => zoomTo(view.zoom * BUTTON_STEP)} aria-label={t('avatarCrop.zoomIn')} data-action="crop-zoom-in">+</button>
        </div>
        <div className={styles.actions}>
          <button type="button" className={styles.secondary} onClick={onCancel} data-action="crop-cancel">{t('common.cancel')}</button>
          <button type="button" className={styles.primary} disabled={!image} onClick={() => void save()} data-action="crop-save">{t('common.save')}</button>
        </div>
      </div>
    </div>
  );
}
