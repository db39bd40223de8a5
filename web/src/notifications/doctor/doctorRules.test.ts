import { describe, expect, it, vi } from 'vitest';
import i18next from 'i18next';
import { en } from '../../i18n/en';
import { doctorMode, doctorTexts, runDoctorCheck, type DoctorEnv, type DoctorKind, type DoctorMode, type PermissionReading } from './doctorRules';

function env(over: Partial<DoctorEnv> = {}): DoctorEnv & { granted: ReturnType<typeof vi.fn> } {
  const granted = vi.fn();
  return {
    notificationPermission: () => 'default',
    pushSupported: () => true,
    enablePush: async () => 'granted',
    pushGranted: granted,
    playTestBeep: () => true,
    mediaCapture: true,
    secureContext: true,
    permissionState: async () => 'prompt',
    capture: async () => ({ getTracks: () => [] }),
    ...over,
    granted,
  };
}

const named = (name: string) => Object.assign(new Error(name), { name });
const readings = (camera: PermissionReading, microphone: PermissionReading) => async (n: 'camera' | 'microphone') => (n === 'camera' ? camera : microphone);

describe('permission doctor checks', () => {
  it.each<[string, DoctorKind, boolean, string, Partial<DoctorEnv>, { status: string; errorName?: string }]>([
    ['notifications without the interface', 'notifications', false, 'check', { notificationPermission: () => 'unsupported' }, { status: 'unsupported' }],
    ['notifications without push', 'notifications', true, 'check', { pushSupported: () => false }, { status: 'unsupported' }],
    ['notifications granted', 'notifications', false, 'check', { notificationPermission: () => 'granted' }, { status: 'ready' }],
    ['notifications denied', 'notifications', false, 'check', { notificationPermission: () => 'denied' }, { status: 'blocked' }],
    ['notifications not asked', 'notifications', false, 'blocked', {}, { status: 'quiet' }],
    ['asking: dismissed', 'notifications', true, 'check', { enablePush: async () => 'default' }, { status: 'quiet' }],
    ['asking: refused', 'notifications', true, 'check', { enablePush: async () => 'denied' }, { status: 'blocked' }],
    ['asking: push off at the service', 'notifications', true, 'check', { enablePush: async () => 'disabled' }, { status: 'disabled' }],
    ['asking fails', 'notifications', true, 'check', { enablePush: async () => { throw named('AbortError'); } }, { status: 'error', errorName: 'AbortError' }],
    ['sound, quietly: the reason', 'sound', false, 'blocked', {}, { status: 'blocked' }],
    ['sound, quietly, a plain check', 'sound', false, 'check', {}, { status: 'idle' }],
    ['sound played', 'sound', true, 'check', {}, { status: 'sent' }],
    ['sound with the output suspended', 'sound', true, 'check', { playTestBeep: () => false }, { status: 'blocked' }],
    ['sound that throws', 'sound', true, 'check', { playTestBeep: () => { throw named('NotSupportedError'); } }, { status: 'blocked', errorName: 'NotSupportedError' }],
    ['a camera outside a secure context', 'camera', false, 'check', { secureContext: false }, { status: 'unsupported' }],
    ['no media capture', 'microphone', true, 'check', { mediaCapture: false }, { status: 'unsupported' }],
    ['both denied one', 'cameraAndMicrophone', false, 'check', { permissionState: readings('granted', 'denied') }, { status: 'blocked' }],
    ['both granted', 'cameraAndMicrophone', false, 'check', { permissionState: readings('granted', 'granted') }, { status: 'ready' }],
    ['one to be asked', 'cameraAndMicrophone', false, 'check', { permissionState: readings('granted', 'prompt') }, { status: 'prompt' }],
    ['unreadable states', 'camera', false, 'check', { permissionState: async () => { throw new Error('no'); } }, { status: 'idle' }],
    ['capture works', 'camera', true, 'check', {}, { status: 'ready' }],
    ['capture refused', 'microphone', true, 'check', { capture: async () => { throw named('NotAllowedError'); } }, { status: 'blocked' }],
    ['no device', 'camera', true, 'check', { capture: async () => { throw named('OverconstrainedError'); } }, { status: 'unsupported' }],
    ['device busy', 'microphone', true, 'check', { capture: async () => { throw named('NotReadableError'); } }, { status: 'unavailable' }],
    ['something else', 'camera', true, 'check', { capture: async () => { throw named('TypeError'); } }, { status: 'error', errorName: 'TypeError' }],
  ])('%s', async (_name, kind, active, reason, over, expected) => {
    expect(await runDoctorCheck(kind, active, reason as never, env(over))).toEqual(expected);
  });

  it('a granted push turns the member\'s push switch on; a refusal does not', async () => {
    const yes = env();
    await runDoctorCheck('notifications', true, 'check', yes);
    expect(yes.granted).toHaveBeenCalledOnce();
    const no = env({ enablePush: async () => 'denied' });
    await runDoctorCheck('notifications', true, 'check', no);
    expect(no.granted).not.toHaveBeenCalled();
  });

  it('asks for capture as each kind needs, and releases it at once', async () => {
    const stop = vi.fn();
    const capture = vi.fn(async () => ({ getTracks: () => [{ stop }, { stop }] }));
    await runDoctorCheck('cameraAndMicrophone', true, 'check', env({ capture }));
    expect(capture).toHaveBeenCalledWith({ audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true }, video: { facingMode: 'user' } });
    expect(stop).toHaveBeenCalledTimes(2);
  });
});

describe('permission doctor texts', () => {
  it.each<[string, DoctorKind, { desktopMacos: boolean; standalone: boolean; android: boolean }, DoctorMode, string]>([
    ['the macOS application, camera', 'camera', { desktopMacos: true, standalone: false, android: false }, 'macosDesktop', 'request'],
    ['the macOS application, sound', 'sound', { desktopMacos: true, standalone: false, android: false }, 'browser', 'openSettings'],
    ['an installed web app, microphone', 'microphone', { desktopMacos: false, standalone: true, android: true }, 'androidPwa', 'allowChrome'],
    ['an installed web app, sound: the browser\'s steps', 'sound', { desktopMacos: false, standalone: true, android: false }, 'androidPwa', 'openSettings'],
    ['Chrome on Android', 'notifications', { desktopMacos: false, standalone: false, android: true }, 'androidChrome', 'openSettings'],
    ['a desktop browser', 'notifications', { desktopMacos: false, standalone: false, android: false }, 'browser', 'openSettings'],
  ])('%s', (_name, kind, place, mode, firstStep) => {
    expect(doctorMode(kind, place)).toBe(mode);
    expect(doctorTexts(kind, mode, { status: 'blocked' }).steps[0]?.endsWith(`.${firstStep}`)).toBe(true);
  });

  it('every text it names is in the dictionary', async () => {
    const i18n = i18next.createInstance();
    await i18n.init({ lng: 'en', resources: { en: { translation: en } } });
    const modes: DoctorMode[] = ['macosDesktop', 'androidPwa', 'androidChrome', 'browser'];
    const kinds: DoctorKind[] = ['microphone', 'camera', 'cameraAndMicrophone', 'notifications', 'sound'];
    const statuses = ['idle', 'checking', 'ready', 'prompt', 'blocked', 'quiet', 'unsupported', 'unavailable', 'disabled', 'error', 'sent'] as const;
    for (const mode of modes) for (const kind of kinds) {
      if (mode === 'macosDesktop' && (kind === 'sound' || kind === 'notifications')) continue;
      for (const status of statuses) {
        const texts = doctorTexts(kind, mode, { status });
        for (const key of [texts.mode, texts.title, texts.text, texts.status, texts.action, ...texts.steps, texts.values.setting, texts.values.accessTarget]) {
          expect(i18n.exists(key), key).toBe(true);
        }
      }
    }
    expect(doctorTexts('camera', 'browser', { status: 'error', errorName: 'TypeError' }).status).toBe('permissionDoctor.status.errorNamed');
    expect(doctorTexts('camera', 'macosDesktop', { status: 'blocked' }).status).toBe('permissionDoctor.statusMacos.blocked');
  });
});
