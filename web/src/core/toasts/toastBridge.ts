// Lets code outside React (the gateway, the voice engine) raise a toast.
import type { ToastType } from './toastRules';

export type ShowToast = (message: string, type?: ToastType) => void;

let slot: ShowToast | null = null;

export function setToastBridge(show: ShowToast | null): void {
  slot = show;
}

/** Shows a toast when a provider is mounted; does nothing otherwise. */
export function toast(message: string, type: ToastType = 'info'): void {
  slot?.(message, type);
}

export function isToastBridge(show: ShowToast): boolean {
  return slot === show;
}
