// The device's audio inputs, read again whenever a device comes or goes.

import { useEffect, useState } from 'react';

/**
 * Every `audioinput` the device lists, or null while that is unknown: no device list at all, or
 * no answer yet. Before the member grants access the entries carry no id or label, but their kind
 * is already known.
 */
export function useAudioInputs(): MediaDeviceInfo[] | null {
  const [inputs, setInputs] = useState<MediaDeviceInfo[] | null>(null);
  useEffect(() => {
    const media = typeof navigator === 'undefined' ? undefined : navigator.mediaDevices;
    if (!media?.enumerateDevices) return;
    let live = true;
    // A refused listing keeps what was known before.
    const load = () => void media.enumerateDevices().then((all) => {
      if (live) setInputs(all.filter((d) => d.kind === 'audioinput'));
    }, () => undefined);
    load();
    media.addEventListener?.('devicechange', load);
    return () => {
      live = false;
      media.removeEventListener?.('devicechange', load);
    };
  }, []);
  return inputs;
}
