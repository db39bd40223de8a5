// The Russian dictionary in its fixed group order; its shape is the type every language follows.
import { nativeAirPlay, alpine, apiErr } from './public_and_errors';
import { adminUsers, cdnEdgeDashboard } from './admin';
import { apiCat, wsErr, voiceErr, mediaPerm, voiceDiag, friendInvite, titleBar, serverInvite, update, search, createServer, status, roleBadge, profileCard, screenShare } from './core';
import { voiceMsg, mediaIsland, circlePip, recorder, mediaLibrary, appLayout, chat, stickersPicker, voiceModeration, voiceRecording, voiceArea } from './media_and_calls';
import { chatArea, chatActivity, dm, serverRoles, auditLog, serverBot } from './chat_and_servers';
import { pollComposer, taskComposer, slash, pollMessage, taskMessage, serverSidebar, channelSidebar, serverSettings } from './composers_and_sidebars';
import { homeMessenger, homeView, onboarding, messageText, friendModal, friendsView, memberSidebar, avatarCrop } from './home';
import { auth, telegramAuth, verifyPage, pushPrompt, permissionDoctor, install } from './account';
import { settings } from './settings';
import { landing, app, lang, brandMotion, common, resetPassword, cookie } from './first_screen';

export const ru = {
  nativeAirPlay,
  alpine,
  landing,
  app,
  apiErr,
  adminUsers,
  cdnEdgeDashboard,
  apiCat,
  wsErr,
  voiceErr,
  mediaPerm,
  voiceDiag,
  common,
  friendInvite,
  titleBar,
  serverInvite,
  update,
  search,
  createServer,
  status,
  resetPassword,
  roleBadge,
  profileCard,
  screenShare,
  voiceMsg,
  mediaIsland,
  circlePip,
  recorder,
  mediaLibrary,
  appLayout,
  chat,
  stickersPicker,
  voiceModeration,
  voiceRecording,
  voiceArea,
  chatArea,
  chatActivity,
  dm,
  serverRoles,
  auditLog,
  serverBot,
  pollComposer,
  taskComposer,
  slash,
  pollMessage,
  taskMessage,
  brandMotion,
  serverSidebar,
  channelSidebar,
  serverSettings,
  homeMessenger,
  homeView,
  onboarding,
  messageText,
  friendModal,
  friendsView,
  memberSidebar,
  avatarCrop,
  lang,
  auth,
  telegramAuth,
  verifyPage,
  cookie,
  pushPrompt,
  permissionDoctor,
  install,
  settings,
};

/** The shape of a dictionary: the Russian one with its texts widened to any string. */
export type Dictionary = typeof ru;
