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
