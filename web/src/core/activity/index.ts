export { isAppActive, isAppVisible, subscribeAppActive, subscribeAppVisible, computeActive, computeVisible } from './visibility';
export {
  showNotification,
  closeNotificationsByTag,
  closeNotifications,
  takePendingNotificationOpen,
  openNotification,
  recordNotificationOpen,
  APP_NOTIFICATION_EVENT,
  APP_NOTIFICATION_CLOSE_EVENT,
  NOTIFICATION_OPEN_EVENT,
  type NotificationOptions,
  type AppNotificationDetail,
  type NotificationOpen,
  type NotificationShown,
} from './notifications';
export { relaunchApp } from './relaunch';
export { getFocusStatus, setFocusStatus, subscribeFocusStatus, type FocusStatus, type FocusStatusKind } from './focusStatus';
