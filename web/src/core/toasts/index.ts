export { ToastProvider, useToast } from './ToastProvider';
export { toast, setToastBridge, type ShowToast } from './toastBridge';
export type { ToastCard, ToastType } from './toastRules';
