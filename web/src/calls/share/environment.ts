// The page's own media, full-screen, toast and text services for the video half of a call.

import i18next from 'i18next';
import { isDesktopShell } from '../../core/shell';
import { toast } from '../../core/toasts';
import { isNativeAirPlayTrack } from '../airplay/player';
import { retainSystemAudioClone, startSystemAudioBridge } from '../system-audio/systemAudioBridge';
import { isMacDevice } from './capture';
import { randomId, type ShareEnvironment } from './host';
import { simulcastAllowed } from './layers';

/** The element the AirPlay-display share covers the mirrored display with. */
export const AIRPLAY_CURTAIN_ID = 'airplay-share-curtain';

export function browserShareEnvironment(): ShareEnvironment {
  return {
    media: () => (typeof navigator !== 'undefined' ? (navigator.mediaDevices ?? null) : null),
    makeStream: (tracks) => new MediaStream(tracks),
    simulcast: () => simulcastAllowed(navigator.userAgent, isDesktopShell()),
    isMacDevice: () => isMacDevice(navigator),
    now: () => Date.now(),
    setTimeout: (fn, ms) => window.setTimeout(fn, ms),
    clearTimeout: (handle) => window.clearTimeout(handle as number),
    toast: (message, kind) => toast(message, kind),
    t: (key, values) => i18next.t(key, values ?? {}) as string,
    uuid: randomId,
    startSystemAudio: startSystemAudioBridge,
    retainSystemAudioClone,
    isNativeAirPlayTrack,
    fullscreen: {
      available: () => typeof document !== 'undefined' && document.fullscreenEnabled === true,
      element: () => document.fullscreenElement,
      curtain: () => document.getElementById(AIRPLAY_CURTAIN_ID),
      request: (element) => element.requestFullscreen({ navigationUI: 'hide' }),
      exit: () => document.exitFullscreen(),
      onChange: (handler) => {
        document.addEventListener('fullscreenchange', handler);
        return () => document.removeEventListener('fullscreenchange', handler);
      },
    },
  };
}
