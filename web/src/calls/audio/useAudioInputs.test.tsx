import { act } from 'react';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { renderInto, unmountRendered } from '../../core/testing/renderInto';
import { useAudioInputs } from './useAudioInputs';

type Device = Pick<MediaDeviceInfo, 'kind' | 'deviceId'>;

let devices: Device[] | Error;
let listeners: Set<() => void>;
let seen: Array<string[] | null>;

function Probe() {
  seen.push(useAudioInputs()?.map((d) => d.deviceId) ?? null);
  return null;
}

function stubMediaDevices(value: unknown) {
  Object.defineProperty(navigator, 'mediaDevices', { configurable: true, value });
}

beforeEach(() => {
  seen = [];
  listeners = new Set();
  devices = [];
  stubMediaDevices({
    enumerateDevices: async () => {
      if (devices instanceof Error) throw devices;
      return devices;
    },
    addEventListener: (type: string, listener: () => void) => type === 'devicechange' && listeners.add(listener),
    removeEventListener: (type: string, listener: () => void) => type === 'devicechange' && listeners.delete(listener),
  });
});
afterEach(unmountRendered);

const deviceChange = () => act(async () => listeners.forEach((l) => l()));

it('lists the audio inputs alone, unknown until the device answers', async () => {
  devices = [{ kind: 'audioinput', deviceId: 'mic-1' }, { kind: 'audiooutput', deviceId: 'out-1' }, { kind: 'videoinput', deviceId: 'cam-1' }, { kind: 'audioinput', deviceId: '' }];
  await renderInto(undefined, { attach: false }).renderAsync(<Probe />);
  expect(seen[0]).toBeNull();
  expect(seen.at(-1)).toEqual(['mic-1', '']);
});

it('follows a device that comes and goes, and keeps what it knew when a listing is refused', async () => {
  devices = [{ kind: 'audioinput', deviceId: 'mic-1' }];
  await renderInto(undefined, { attach: false }).renderAsync(<Probe />);
  devices = [{ kind: 'audioinput', deviceId: 'mic-1' }, { kind: 'audioinput', deviceId: 'headset' }];
  await deviceChange();
  expect(seen.at(-1)).toEqual(['mic-1', 'headset']);
  devices = [];
  await deviceChange();
  expect(seen.at(-1)).toEqual([]);
  devices = new Error('refused');
  await deviceChange();
  expect(seen.at(-1)).toEqual([]);
});

it('stops listening once unmounted', async () => {
  const view = renderInto(undefined, { attach: false });
  await view.renderAsync(<Probe />);
  expect(listeners.size).toBe(1);
  view.unmount();
  expect(listeners.size).toBe(0);
});

it('stays unknown on a device without a device list', async () => {
  stubMediaDevices(undefined);
  await renderInto(undefined, { attach: false }).renderAsync(<Probe />);
  expect(seen.at(-1)).toBeNull();
});
