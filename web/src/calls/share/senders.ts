// Adding the camera and screen senders to the call's peer connection and configuring them. The
// platform may refuse parts of a configuration (older engines reject a degradation preference or
// an unknown encoding field), so a refusal falls back to the fields every engine takes.

import { planScreenEncodings, type AdaptationLevel, type ScreenEncodingPlan } from './encodings';
import {
  CAMERA_LAYERS,
  CAMERA_SINGLE,
  SCREEN_AUDIO_MAX_BITRATE,
  screenContentHint,
  screenDegradation,
  screenLayers,
  type EncodingPhase,
  type ScreenSenderParams,
} from './layers';

const PREFERRED_VIDEO_CODECS = ['video/vp8'];

type Capabilities = { codecs: RTCRtpCodec[] } | null;

/** Preferred codecs first (in list order), then retransmission, then the rest; null when none is offered. */
export function orderCodecs(codecs: readonly RTCRtpCodec[], preferred: readonly string[] = PREFERRED_VIDEO_CODECS): RTCRtpCodec[] | null {
  const lower = (c: RTCRtpCodec) => c.mimeType.toLowerCase();
  const first = preferred.flatMap((p) => codecs.filter((c) => lower(c) === p));
  if (first.length === 0) return null;
  const rtx = codecs.filter((c) => lower(c) === 'video/rtx');
  const rest = codecs.filter((c) => !first.includes(c) && !rtx.includes(c));
  return [...first, ...rtx, ...rest];
}

export interface CodecPlatform {
  senderCapabilities(kind: string): Capabilities;
  receiverCapabilities(kind: string): Capabilities;
}

const browserCodecs: CodecPlatform = {
  senderCapabilities: (kind) => (typeof RTCRtpSender !== 'undefined' && RTCRtpSender.getCapabilities ? RTCRtpSender.getCapabilities(kind) : null),
  receiverCapabilities: (kind) =>
    typeof RTCRtpReceiver !== 'undefined' && RTCRtpReceiver.getCapabilities ? RTCRtpReceiver.getCapabilities(kind) : null,
};

export function preferVideoCodec(transceiver: RTCRtpTransceiver, platform: CodecPlatform = browserCodecs): void {
  if (typeof transceiver.setCodecPreferences !== 'function') return;
  const caps = platform.senderCapabilities('video') ?? platform.receiverCapabilities('video');
  const ordered = caps ? orderCodecs(caps.codecs) : null;
  if (!ordered) return;
  try {
    transceiver.setCodecPreferences(ordered);
  } catch (error) {
    console.warn('[voice] codec preference rejected', error);
  }
}

export interface AddedSender {
  transceiver: RTCRtpTransceiver;
  sender: RTCRtpSender;
}

/** The camera's transceiver: three layers with simulcast, else one capped encoding. */
export function addCameraSender(pc: RTCPeerConnection, track: MediaStreamTrack, stream: MediaStream, simulcast: boolean): AddedSender {
  track.contentHint = 'motion';
  if (simulcast) {
    try {
      const transceiver = pc.addTransceiver(track, {
        direction: 'sendonly',
        streams: [stream],
        sendEncodings: CAMERA_LAYERS.map((l) => ({ ...l })),
      });
      preferVideoCodec(transceiver);
      void setDegradation(transceiver.sender, 'maintain-framerate');
      return { transceiver, sender: transceiver.sender };
    } catch {
      // An engine that cannot create layers still sends the camera as one encoding.
    }
  }
  const transceiver = pc.addTransceiver(track, { direction: 'sendonly', streams: [stream], sendEncodings: [{ ...CAMERA_SINGLE }] });
  void setDegradation(transceiver.sender, 'maintain-framerate');
  return { transceiver, sender: transceiver.sender };
}

async function setDegradation(sender: RTCRtpSender, preference: RTCDegradationPreference): Promise<void> {
  try {
    const params = sender.getParameters();
    params.degradationPreference = preference;
    await sender.setParameters(params);
  } catch {
    // Not every engine takes a degradation preference; the layers still apply.
  }
}

/** The screen's video transceiver: the three screen layers with simulcast, else one encoding. */
export function addScreenVideoSender(
  pc: RTCPeerConnection,
  track: MediaStreamTrack,
  stream: MediaStream,
  params: ScreenSenderParams,
  simulcast: boolean,
): AddedSender {
  track.contentHint = screenContentHint(params);
  if (simulcast) {
    const transceiver = pc.addTransceiver(track, {
      direction: 'sendonly',
      streams: [stream],
      sendEncodings: screenLayers(params).map((l) => ({ ...l, priority: 'low' }) as RTCRtpEncodingParameters),
    });
    preferVideoCodec(transceiver);
    return { transceiver, sender: transceiver.sender };
  }
  const transceiver = pc.addTransceiver(track, { direction: 'sendonly', streams: [stream] });
  return { transceiver, sender: transceiver.sender };
}

export function addScreenAudioSender(pc: RTCPeerConnection, track: MediaStreamTrack, stream: MediaStream): AddedSender {
  const transceiver = pc.addTransceiver(track, { direction: 'sendonly', streams: [stream] });
  return { transceiver, sender: transceiver.sender };
}

/** The shared sound: music, high priority, 192 kbit/s, never silenced by discontinuous transmission. */
export async function configureScreenAudioSender(sender: RTCRtpSender, track: MediaStreamTrack): Promise<void> {
  track.contentHint = 'music';
  const apply = async (withDtx: boolean) => {
    const params = sender.getParameters();
    const encodings = params.encodings.length > 0 ? params.encodings : [{}];
    params.encodings = encodings.map((e) => {
      const out = { ...e, priority: 'high', maxBitrate: SCREEN_AUDIO_MAX_BITRATE } as RTCRtpEncodingParameters & { dtx?: string };
      if (withDtx) out.dtx = 'disabled';
      else delete out.dtx;
      return out;
    });
    await sender.setParameters(params);
  };
  try {
    await apply(true);
  } catch {
    try {
      await apply(false);
    } catch {
      // The platform keeps its own audio parameters.
    }
  }
}

const RETRYABLE = new Set(['NotSupportedError', 'TypeError', 'OperationError']);

function retryable(error: unknown): boolean {
  if (error instanceof TypeError) return true;
  const name = (error as { name?: unknown } | null)?.name;
  return typeof name === 'string' && RETRYABLE.has(name);
}

/**
 * Applies parameters; when the platform refuses them as unsupported, a type error or an operation
 * error, tries once more with only the active flag, bitrate, frame rate and scale copied into the
 * sender's current encodings and no degradation preference.
 */
export async function setParametersWithFallback(sender: RTCRtpSender, wanted: RTCRtpSendParameters): Promise<void> {
  try {
    await sender.setParameters(wanted);
    return;
  } catch (error) {
    if (!retryable(error)) throw error;
  }
  const params = sender.getParameters();
  if (params.encodings.length !== wanted.encodings.length) throw new Error('encoding_count_changed');
  params.encodings = params.encodings.map((e, i) => {
    const w = wanted.encodings[i]!;
    const out: RTCRtpEncodingParameters = { ...e };
    for (const key of ['active', 'maxBitrate', 'maxFramerate', 'scaleResolutionDownBy'] as const) {
      if (w[key] !== undefined) (out as Record<string, unknown>)[key] = w[key];
    }
    return out;
  });
  delete (params as Partial<RTCRtpSendParameters>).degradationPreference;
  await sender.setParameters(params);
}

export interface ScreenConfigInput {
  track: MediaStreamTrack;
  params: ScreenSenderParams;
  activeRids: ReadonlySet<string> | null;
  level: AdaptationLevel;
  budget: number | null;
  phase: EncodingPhase;
}

/** Configures the screen's video sender once; answers the plan applied, or null when skipped. */
export async function configureScreenVideoSender(sender: RTCRtpSender, input: ScreenConfigInput): Promise<ScreenEncodingPlan | null> {
  if (input.track.readyState !== 'live') return null;
  input.track.contentHint = screenContentHint(input.params);
  const current = sender.getParameters();
  const plan = planScreenEncodings(current.encodings, input.params, input.activeRids, input.level, input.budget);
  const wanted: RTCRtpSendParameters = {
    ...current,
    encodings: plan.encodings,
    degradationPreference: screenDegradation(input.phase, input.params),
  };
  await setParametersWithFallback(sender, wanted);
  return plan;
}
