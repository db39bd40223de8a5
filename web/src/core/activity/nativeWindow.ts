// The desktop shell's window and notification services as the activity tracker and the
// notification dispatch use them. Loaded on demand: a browser never needs this module.
import { invoke, listen } from '../shell';

export interface NativeWindow {
  isFocused(): Promise<boolean>;
  isVisible(): Promise<boolean>;
  isMinimized(): Promise<boolean>;
  onFocusChanged(handler: (focused: boolean) => void): Promise<() => void>;
  onResized(handler: () => void): Promise<() => void>;
  unminimize(): Promise<void>;
  show(): Promise<void>;
  setFocus(): Promise<void>;
}

export interface NativeNotifications {
  isPermissionGranted(): Promise<boolean>;
  requestPermission(): Promise<string>;
  /** True once the notification server took it; false (or a rejection) when nothing was shown. */
  notify(options: Record<string, unknown>): Promise<boolean>;
  /** Actions on this run's notifications; each brings back the options the notification was sent with. */
  onAction(handler: (notification: Record<string, unknown>) => void): Promise<() => void>;
}

function asBool(value: unknown): boolean {
  if (typeof value !== 'boolean') throw new Error('unexpected answer');
  return value;
}

export const nativeWindow: NativeWindow = {
  isFocused: async () => asBool(await invoke('plugin:window|is_focused')),
  isVisible: async () => asBool(await invoke('plugin:window|is_visible')),
  isMinimized: async () => asBool(await invoke('plugin:window|is_minimized')),
  onFocusChanged: (handler) => listen<unknown>('quorvale://focus', (event) => handler(event.payload === true)),
  onResized: (handler) => listen('quorvale://resize', () => handler()),
  unminimize: async () => {
    await invoke('plugin:window|unminimize');
  },
  show: async () => {
    await invoke('plugin:window|show');
  },
  setFocus: async () => {
    await invoke('plugin:window|set_focus');
  },
};

export const nativeNotifications: NativeNotifications = {
  isPermissionGranted: async () => (await invoke('plugin:notification|is_permission_granted')) === true,
  requestPermission: async () => String(await invoke('plugin:notification|request_permission')),
  // The shell answers the server's id of the shown notification.
  notify: async (options) => {
    const id = await invoke('plugin:notification|notify', { options });
    return typeof id === 'number' && id > 0;
  },
  onAction: (handler) =>
    listen<unknown>('notification://action', (event) => {
      const payload = event.payload;
      const notification =
        typeof payload === 'object' && payload !== null ? (payload as { notification?: unknown }).notification : undefined;
      handler(typeof notification === 'object' && notification !== null ? (notification as Record<string, unknown>) : {});
    }),
};
