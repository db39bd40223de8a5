// Recording a round video: the camera's centred square drawn onto a 720 px canvas on every
// frame, the canvas captured at 30 frames a second and recorded with the microphone. Switching
// cameras changes only what is drawn, so the recording runs on without a break.

import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { RAW_MIC_CONSTRAINTS } from '../../calls/audio/capture';
import { readVoiceSettings } from '../../calls/audio/settings';
import { deviceErrorText } from './deviceErrors';
import { CIRCLE_AUDIO_BITS, CIRCLE_FPS, CIRCLE_LIMIT_S, CIRCLE_SIZE_PX, CIRCLE_VIDEO_BITS, pickFormat } from './names';
import { RecordingSession, SLICE_MS, stopStream } from './session';
import { recordingSupported, useRecorderError } from './useVoiceRecorder';

export type CameraFacing = 'user' | 'environment';

export interface CircleRecorder {
  recording: boolean;
  seconds: number;
  error: string;
  previewStream: MediaStream | null;
  cameraFacing: CameraFacing;
  cameraSwitching: boolean;
  start(): Promise<void>;
  stop(): Promise<File | null>;
  cancel(): void;
  switchCamera(): Promise<void>;
}

function named(name: string, message: string): Error {
  const error = new Error(message);
  error.name = name;
  return error;
}

function cameraVideo(facing: CameraFacing): MediaTrackConstraints {
  const video: MediaTrackConstraints = { facingMode: facing, width: { ideal: CIRCLE_SIZE_PX }, height: { ideal: CIRCLE_SIZE_PX } };
  // The member's chosen camera, as a call would use it, for the front camera.
  const deviceId = readVoiceSettings().cameraDeviceId;
  if (deviceId && facing === 'user') video.deviceId = { ideal: deviceId };
  return video;
}

/** Draws the centred square of the video onto the canvas. */
function drawSquare(context: CanvasRenderingContext2D, video: HTMLVideoElement): void {
  const w = video.videoWidth;
  const h = video.videoHeight;
  if (!w || !h) return;
  const side = Math.min(w, h);
  context.drawImage(video, (w - side) / 2, (h - side) / 2, side, side, 0, 0, CIRCLE_SIZE_PX, CIRCLE_SIZE_PX);
}

export function useCircleRecorder(): CircleRecorder {
  const { t } = useTranslation();
  const [recording, setRecording] = useState(false);
  const [seconds, setSeconds] = useState(0);
  const [error, showError] = useRecorderError();
  const [previewStream, setPreviewStream] = useState<MediaStream | null>(null);
  const [cameraFacing, setCameraFacing] = useState<CameraFacing>('user');
  const [cameraSwitching, setCameraSwitching] = useState(false);
  const session = useRef<RecordingSession | null>(null);
  const camera = useRef<MediaStream | null>(null);
  const video = useRef<HTMLVideoElement | null>(null);
  const frame = useRef(0);
  const ticker = useRef<ReturnType<typeof setInterval> | null>(null);
  const starting = useRef(false);
  const switching = useRef(false);
  const cancelled = useRef(false);
  const facing = useRef<CameraFacing>('user');

  const ended = useCallback(() => {
    if (ticker.current) clearInterval(ticker.current);
    ticker.current = null;
    cancelAnimationFrame(frame.current);
    stopStream(camera.current);
    camera.current = null;
    if (video.current) video.current.srcObject = null;
    video.current = null;
    session.current = null;
    setRecording(false);
    setSeconds(0);
    setPreviewStream(null);
  }, []);

  const start = useCallback(async () => {
    if (starting.current || session.current) return;
    if (!recordingSupported() || typeof HTMLCanvasElement === 'undefined' || !('captureStream' in HTMLCanvasElement.prototype)) {
      showError(t('recorder.circleUnsupported'));
      return;
    }
    starting.current = true;
    cancelled.current = false;
    facing.current = 'user';
    setCameraFacing('user');
    let stream: MediaStream;
    try {
      stream = await navigator.mediaDevices.getUserMedia({
        video: cameraVideo('user'),
        audio: { ...(RAW_MIC_CONSTRAINTS.audio as MediaTrackConstraints), sampleRate: { ideal: 48000 }, channelCount: { ideal: 1 } },
      });
      if (stream.getVideoTracks().length === 0) {
        stopStream(stream);
        throw named('NotFoundError', 'No video track');
      }
    } catch (failure) {
      starting.current = false;
      if (!cancelled.current) showError(await deviceErrorText(failure, 'cameraAndMic', t));
      return;
    }
    if (cancelled.current) {
      starting.current = false;
      stopStream(stream);
      return;
    }
    const source = document.createElement('video');
    source.muted = true;
    source.playsInline = true;
    source.srcObject = new MediaStream(stream.getVideoTracks());
    void source.play().catch(() => undefined);
    const canvas = document.createElement('canvas');
    canvas.width = CIRCLE_SIZE_PX;
    canvas.height = CIRCLE_SIZE_PX;
    const context = canvas.getContext('2d');
    const canvasTrack = canvas.captureStream(CIRCLE_FPS).getVideoTracks()[0];
    if (!context || !canvasTrack) {
      starting.current = false;
      stopStream(stream);
      showError(await deviceErrorText(named('NotSupportedError', 'No canvas video track'), 'camera', t));
      return;
    }
    camera.current = stream;
    video.current = source;
    const draw = () => {
      if (video.current && video.current.readyState >= 2) drawSquare(context, video.current);
      frame.current = requestAnimationFrame(draw);
    };
    frame.current = requestAnimationFrame(draw);
    const recorded = new MediaStream([canvasTrack, ...stream.getAudioTracks()]);
    try {
      session.current = new RecordingSession({
        kind: 'circle', stream: recorded, owned: [], limitMs: CIRCLE_LIMIT_S * 1000,
        format: pickFormat('circle', (m) => MediaRecorder.isTypeSupported(m), navigator.userAgent),
        bits: { videoBitsPerSecond: CIRCLE_VIDEO_BITS, audioBitsPerSecond: CIRCLE_AUDIO_BITS },
        onError: () => showError(t('recorder.recordingFailed')),
        onEnd: ended,
      });
    } catch {
      starting.current = false;
      stopStream(recorded);
      ended();
      showError(t('recorder.recordingFailed'));
      return;
    }
    starting.current = false;
    setPreviewStream(new MediaStream(stream.getVideoTracks()));
    setSeconds(0);
    setRecording(true);
    ticker.current = setInterval(() => setSeconds(session.current?.seconds ?? 0), SLICE_MS);
  }, [t, showError, ended]);

  const stop = useCallback(async () => (session.current ? session.current.stop() : null), []);

  const cancel = useCallback(() => {
    cancelled.current = true;
    session.current?.cancel();
  }, []);

  const switchCamera = useCallback(async () => {
    if (starting.current || switching.current || !session.current) return;
    switching.current = true;
    setCameraSwitching(true);
    const previous = facing.current;
    const next: CameraFacing = previous === 'user' ? 'environment' : 'user';
    facing.current = next;
    setCameraFacing(next);
    try {
      const fresh = await navigator.mediaDevices.getUserMedia({ video: cameraVideo(next), audio: false });
      if (!session.current || !video.current) {
        stopStream(fresh);
        return;
      }
      const old = camera.current;
      // The microphone stays on the old stream's audio track, which the recording still uses.
      camera.current = new MediaStream([...fresh.getVideoTracks(), ...(old?.getAudioTracks() ?? [])]);
      video.current.srcObject = new MediaStream(fresh.getVideoTracks());
      void video.current.play().catch(() => undefined);
      for (const track of old?.getVideoTracks() ?? []) track.stop();
      setPreviewStream(new MediaStream(fresh.getVideoTracks()));
    } catch (failure) {
      facing.current = previous;
      setCameraFacing(previous);
      showError(await deviceErrorText(failure, 'camera', t));
    } finally {
      switching.current = false;
      setCameraSwitching(false);
    }
  }, [t, showError]);

  useEffect(() => () => {
    cancelled.current = true;
    session.current?.cancel();
    stopStream(camera.current);
  }, []);

  return { recording, seconds, error, previewStream, cameraFacing, cameraSwitching, start, stop, cancel, switchCamera };
}
