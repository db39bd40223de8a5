// The props the root hands to each page. The pages themselves belong to their own features; until
// a feature lands, the root mounts a small stand-in with the same props (see Placeholder).

import type { LoginAnswer } from '../../core/api';
import type { Server } from '../../core/records/server';
import type { User } from '../../core/records/user';

export interface AppLayoutProps {
  currentUser: User;
  onLogout: () => void;
  onUserUpdate: (user: User) => void;
  initialServer: Server | null;
  startupCelebration: boolean;
  mobilePwaLaunch: boolean;
  onInitialReady: () => void;
  onAdminOpen: () => void;
}

export interface FriendInvitePageProps {
  token: string;
  onGoHome: () => void;
}

export interface ServerInvitePageProps {
  token: string;
  onJoined: (server: Server) => void;
  onGoHome: () => void;
}

export interface AdminPageProps {
  currentUser: User;
  onBack: () => void;
}

export interface TelegramInviteHandoffProps {
  active: boolean;
  code: string;
  inviteToken: string;
  currentUser: User | null;
  appReady: boolean;
  onAuthenticated: (user: User) => void;
  onEmailRequired: (answer: LoginAnswer) => void;
  onJoined: (server: Server) => void;
  onFinished: () => void;
  onGoLogin: () => void;
  onGoHome: () => void;
}

export interface LandingPageProps {
  onGetStarted: () => void;
  onLogin: () => void;
}

export interface LegalPageProps {
  path: string;
}

export interface NativeAnnotationOverlayProps {
  owner: string;
}

export interface InstallPromptProps {
  hidden?: boolean;
}
