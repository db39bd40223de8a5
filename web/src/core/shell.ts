// The only door between the web client and the desktop shell. Nothing else in the web client
// touches the injected bridge, so a change on the native side stays a change in this file.

/**
 * Injected by the desktop shell before any page script runs. `invoke` resolves with the JSON value
 * of the answer (null when there is none) or an ArrayBuffer for raw-byte answers, and rejects with
 * the shell's error text.
 */
export interface ShellBridge {
  readonly label: string;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** A per-call message channel, passed to a command as an argument. */
  channel(onMessage: (message: unknown) => void): ShellChannel;
}

export interface ShellChannel {
  readonly id: number;
  close(): void;
}

/** A message of the shell's event service, as a listener gets it. */
export interface ShellEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

declare global {
  interface Window {
    __QUORVALE_IPC__?: ShellBridge;
  }
}

export type DesktopPlatform = 'windows' | 'macos' | 'linux' | 'unknown';

const UNAVAILABLE = 'desktop shell unavailable';

function bridge(): ShellBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__QUORVALE_IPC__;
}

export function isDesktopShell(): boolean {
  return bridge() !== undefined;
}

function toShellError(reason: unknown): Error {
  if (typeof reason === 'string') return new Error(reason);
  if (reason instanceof Error) return reason;
  return new Error(String(reason));
}

/** Calls a native command; rejects with an Error carrying the shell's own error text. */
export async function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const ipc = bridge();
  if (!ipc) throw new Error(UNAVAILABLE);
  try {
    return (await ipc.invoke(cmd, args ?? {})) as T;
  } catch (reason) {
    throw toShellError(reason);
  }
}

/**
 * A message channel of the shell for one call: pass it as a command argument, and the native side
 * sends its messages to `onMessage` until the channel is closed.
 */
export function channel(onMessage: (message: unknown) => void): ShellChannel {
  const ipc = bridge();
  if (!ipc) throw new Error(UNAVAILABLE);
  return ipc.channel(onMessage);
}

let platform: Promise<DesktopPlatform> | undefined;

/** The shell's operating system; asked once per page, asked again only after a failed call. */
export function desktopPlatform(): Promise<DesktopPlatform> {
  platform ??= invoke<unknown>('desktop_platform').then(
    (answer) => (answer === 'windows' || answer === 'macos' || answer === 'linux' ? answer : 'unknown'),
    (error: unknown) => {
      platform = undefined;
      throw error;
    },
  );
  return platform;
}

/** Tells the shell that the web client is ready: the splash window closes and `main` is shown. */
export async function closeSplashscreen(): Promise<void> {
  await invoke<null>('close_splashscreen');
}

/**
 * Listens to an event of the shell's event service (from any window, or sent to this one).
 * Resolves with the function that stops listening.
 */
export async function listen<T = unknown>(event: string, handler: (event: ShellEvent<T>) => void): Promise<() => void> {
  const ipc = bridge();
  if (!ipc) throw new Error(UNAVAILABLE);
  const channel = ipc.channel((message) => handler(message as ShellEvent<T>));
  let eventId: number;
  try {
    eventId = await invoke<number>('plugin:event|listen', { event, handler: channel });
  } catch (error) {
    channel.close();
    throw error;
  }
  return () => {
    channel.close();
    invoke('plugin:event|unlisten', { event, eventId }).catch(() => undefined);
  };
}

/** Sends an event to every window's listeners. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke<null>('plugin:event|emit', { event, payload });
}

/** Sends an event to the listeners of one window only. */
export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  await invoke<null>('plugin:event|emit_to', { target, event, payload });
}
