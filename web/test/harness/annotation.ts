// One screen tile with the annotation tools, for browser tests of the whiteboard without a call:
// a synthetic 1280×720 "screen" plays in a positioned box and the tile's annotation sits over it,
// as the call stage mounts it. Built only into test builds.
//
// Query: channel, host, share, me, label; `w`×`h` the box (default 800×450).

import { createElement, useEffect, useRef, useState } from 'react';
import { createRoot } from 'react-dom/client';
import * as http from '../../src/core/http';
import { chooseLanguage, needTexts, textsReady } from '../../src/i18n';
import { ScreenAnnotation, useAnnotation, type AnnotationDescriptor, type Stroke } from '../../src/calls/annotation';

declare global {
  interface Window {
    annotationHarness?: { strokes: Stroke[]; status: string };
  }
}

const q = new URLSearchParams(location.search);
const descriptor: AnnotationDescriptor = {
  channelId: q.get('channel') ?? '',
  hostUserId: q.get('host') ?? '',
  shareSessionId: q.get('share') ?? '',
  currentUserId: q.get('me') ?? '',
  isHost: (q.get('me') ?? '') === (q.get('host') ?? ''),
};
const box = { width: Number(q.get('w') ?? 800), height: Number(q.get('h') ?? 450) };

function syntheticScreen(): MediaStream {
  const canvas = document.createElement('canvas');
  canvas.width = 1280;
  canvas.height = 720;
  const ctx = canvas.getContext('2d')!;
  const paint = () => {
    const g = ctx.createLinearGradient(0, 0, 1280, 720);
    g.addColorStop(0, '#2a3140');
    g.addColorStop(1, '#3d4657');
    ctx.fillStyle = g;
    ctx.fillRect(0, 0, 1280, 720);
    ctx.fillStyle = '#e8ebf2';
    ctx.font = '48px sans-serif';
    ctx.fillText('Shared screen', 80, 120);
  };
  paint();
  setInterval(paint, 500);
  return canvas.captureStream(5);
}

// What a second tile of the same share sees (the store the tests read); it shares the socket.
function Probe() {
  const a = useAnnotation(descriptor);
  window.annotationHarness = { strokes: a.strokes, status: a.status };
  return null;
}

function Tile() {
  const video = useRef<HTMLVideoElement>(null);
  const [stream] = useState(syntheticScreen);
  const [size, setSize] = useState<{ width: number; height: number } | null>(null);
  useEffect(() => {
    const v = video.current!;
    v.srcObject = stream;
    const known = () => v.videoWidth > 0 && setSize({ width: v.videoWidth, height: v.videoHeight });
    v.addEventListener('loadedmetadata', known);
    v.addEventListener('resize', known);
    void v.play().catch(() => undefined);
  }, [stream]);
  return createElement(
    'div',
    { 'data-region': 'tile', style: { position: 'relative', width: box.width, height: box.height, margin: 16, background: '#000' } },
    createElement('video', { ref: video, muted: true, playsInline: true, style: { width: '100%', height: '100%', objectFit: 'contain' } }),
    createElement(ScreenAnnotation, { descriptor, videoSize: size, stream, displaySurface: 'monitor', label: q.get('label') ?? 'screen' }),
    createElement(Probe),
  );
}

// The tile's texts are the signed-in client's: they arrive as their own part, before the first render.
await textsReady;
await chooseLanguage('en');
await needTexts(['app']);
await http.loadAuthToken();
http.installBearerFetch();
createRoot(document.getElementById('root')!).render(createElement(Tile));
document.documentElement.dataset.ready = '1';
