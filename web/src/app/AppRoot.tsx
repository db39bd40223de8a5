// The root of the page for its whole life: it checks the session, tells the desktop shell when the
// first screen is there, and picks the page for the address on every render. Signing in and out
// switch pages without a reload. The session, the invite hand-off and the address each live in a
// hook of their own; this component only decides and renders.

import { Suspense, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { LoginAnswer } from '../core/api';
import type { User } from '../core/records/user';
import { closeSplashscreen } from '../core/shell';
import { startMobileViewport } from '../core/viewport/mobileViewport';
import { startKeyboardTracker } from '../core/viewport/keyboard';
import { hasTelegramLaunchData, loadTelegramWebApp, startMiniAppChrome } from '../core/viewport/telegram';
import { BrandLoader } from '../brand';
import { publishDiagnostics } from './diagnostics';
import { desktopMode, isStandalone, mobilePwaLaunch } from './environment';
import { lazyPage, preloadablePage } from './lazyPage';
import { AlternativeLanding, InstallPrompt, LandingPage, LegalPage } from './pages/entryPages';
import { registerServiceWorker } from './pages/pushAndWorker';
import { isAppEntryPath, opensAuthScreen, telegramCode } from './paths';
import { decideRoute } from './routes';
import { navigate, replaceAddress, useLocationSnapshot } from './router';
import { RouteMark } from './RouteMark';
import { LaunchingScreen, MobileLaunchScreen, NoAccessScreen, UnavailableScreen } from './screens';
import { leaveForMiniGames, MiniGamesRedirect, nextOfAddress } from './telegramEntry';
import { useDesktopInvites } from './useDesktopInvites';
import { followHandoffTarget, inviteHandoffOfAddress, useInviteHandoff } from './useInviteHandoff';
import { useLiveEffect } from './useLiveEffect';
import { HAD_SESSION_KEY, useSession } from './useSession';
import styles from './AppRoot.module.css';

const AppLayout = lazyPage(() => import('./layout/AppLayout'));
const AuthPage = lazyPage(() => import('../auth/AuthPage'));
const FriendInvitePage = lazyPage(() => import('./pages/FriendInvitePage'));
const ServerInvitePage = lazyPage(() => import('./pages/ServerInvitePage'));
const TelegramAuthPage = lazyPage(() => import('../auth/TelegramAuthPage'));
const TelegramEmailPrompt = lazyPage(() => import('../auth/TelegramEmailPrompt'));
const AdminPage = lazyPage(() => import('./pages/AdminPage'), ['app', 'admin']);
const ResetPasswordPage = lazyPage(() => import('../auth/ResetPasswordPage'));
// The Telegram ways in show the signed-out pages' texts only; the landing page needs neither.
const handoffPage = preloadablePage(() => import('./pages/TelegramInviteHandoff'), []);
const TelegramInviteHandoff = handoffPage.Page;
const TelegramMiniGamesLogin = lazyPage(() => import('./TelegramMiniGamesLogin'), []);

/**
 * Settles when the page the address opens at once is loaded, where the entry does not carry it:
 * the invite hand-off then shows from the first render, and its own clock starts with it.
 */
export function firstPageReady(): Promise<void> {
  return inviteHandoffOfAddress() ? handoffPage.preload() : Promise.resolve();
}

export { HAD_SESSION_KEY };
/** Time for the first screen to paint before the shell swaps the splash window for this one. */
export const SPLASH_CLOSE_DELAY_MS = 450;

/** Marks the React tree as painted and takes the pre-boot launch screen away shortly after. */
export function markReactReady(): void {
  document.documentElement.classList.add('qy-react-ready');
  window.setTimeout(() => document.getElementById('qy-pwa-preboot-launch')?.remove(), 180);
}

export interface AppRootProps {
  /** Settles once the stored desktop session is loaded; the session check waits for it. */
  sessionReady?: Promise<void>;
}

export function AppRoot({ sessionReady }: AppRootProps) {
  const { t } = useTranslation();
  const address = useLocationSnapshot();
  const session = useSession(sessionReady);
  const { user, ready, startupError, hadSession, signIn, setUser } = session;
  const handoff = useInviteHandoff(address);
  const { handoff: inviteHandoff, appReady: handoffAppReady, joined: joinedViaHandoff, initialServer, pendingTarget: pendingHandoffTarget } = handoff;
  const [authScreenOpen, setAuthScreenOpen] = useState(() => opensAuthScreen(location.pathname));

  useDesktopInvites();
  useEffect(() => startMobileViewport(), []);
  useEffect(() => startKeyboardTracker(), []);
  useEffect(() => {
    registerServiceWorker().catch(() => undefined);
  }, []);

  // Telegram Mini App chrome, only inside Telegram's web view: the desktop app never loads the script.
  useLiveEffect((live) => {
    const path = location.pathname;
    if (desktopMode) return;
    if (!hasTelegramLaunchData() && path !== '/telegram-app' && telegramCode(path) === null) return;
    let stop: (() => void) | undefined;
    void loadTelegramWebApp().then(() => {
      if (live()) stop = startMiniAppChrome();
    });
    return () => stop?.();
  }, [address]);

  // Splash close: the shell swaps windows once the first screen had a moment to paint.
  useEffect(() => {
    if (!desktopMode || !ready) return;
    const timer = window.setTimeout(() => {
      // The shell reveals the main window by itself after a while; a refused call changes nothing.
      closeSplashscreen().catch(() => undefined);
    }, SPLASH_CLOSE_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [ready]);

  const onLogout = useCallback(() => {
    session.signOut();
    handoff.reset();
  }, [session.signOut, handoff.reset]);

  const telegramSignedIn = useCallback(
    (next: User, answer: LoginAnswer) => {
      signIn(next);
      const target = nextOfAddress();
      if (!target) {
        navigate('/', true);
      } else if (!next.email) {
        handoff.patch({ pendingTarget: { href: target.href, casinoAuthToken: answer.casinoAuthToken } });
        navigate('/', true);
      } else {
        followHandoffTarget({ href: target.href, casinoAuthToken: answer.casinoAuthToken });
      }
    },
    [signIn, handoff.patch],
  );

  const miniGamesSignedIn = useCallback(
    (next: User, answer: LoginAnswer) => {
      signIn(next);
      leaveForMiniGames(nextOfAddress(), answer.casinoAuthToken);
    },
    [signIn],
  );

  // --- the sign-in screen's own history entry -----------------------------------------------------
  const backFromAuth = useCallback(() => {
    if (isAppEntryPath(location.pathname) || isStandalone()) {
      navigate('/login', true);
      setAuthScreenOpen(true);
    } else {
      navigate('/', true);
      setAuthScreenOpen(false);
    }
  }, []);
  const authEntry = useRef(false);
  const authEntryActive = ready && !user && authScreenOpen;
  useEffect(() => {
    if (!authEntryActive) {
      authEntry.current = false;
      return;
    }
    if (!authEntry.current) {
      authEntry.current = true;
      history.pushState({ quorvaleAuth: true }, '', `${location.pathname}${location.search}${location.hash}`);
    }
    const onPop = (event: PopStateEvent) => {
      const state = event.state as { quorvaleAuth?: boolean } | null;
      if (state?.quorvaleAuth === true || !authEntry.current) return;
      authEntry.current = false;
      backFromAuth();
    };
    window.addEventListener('popstate', onPop);
    return () => window.removeEventListener('popstate', onPop);
  }, [authEntryActive, backFromAuth]);

  useEffect(() => {
    if (mobilePwaLaunch && ready && (!user || !user.email)) markReactReady();
  }, [ready, user]);

  const openAuth = useCallback(() => setAuthScreenOpen(true), []);
  const goHome = useCallback(() => navigate('/'), []);
  const onHandoffLayoutReady = useCallback(() => {
    markReactReady();
    handoff.patch({ appReady: true });
  }, [handoff.patch]);
  const onAdminOpen = useCallback(() => navigate('/admin'), []);

  // --- route decision -----------------------------------------------------------------------------
  const path = location.pathname;
  const decision = useMemo(
    () =>
      decideRoute({
        path,
        search: location.search,
        origin: location.origin,
        ready,
        user,
        startupError,
        inviteHandoff: inviteHandoff !== null,
        serverJoined: initialServer !== null && joinedViaHandoff,
        authScreenOpen,
        hadSession,
        mobilePwaLaunch,
        standalone: isStandalone(),
        desktopMode,
        next: nextOfAddress(),
      }),
    [address, path, ready, user, startupError, inviteHandoff, initialServer, joinedViaHandoff, authScreenOpen, hadSession],
  );
  useLayoutEffect(() => {
    if (decision.replaceWith !== undefined) replaceAddress(decision.replaceWith);
  }, [decision]);

  useEffect(() => {
    publishDiagnostics('app', {
      ready,
      path: location.pathname,
      user: user !== null,
      email: Boolean(user?.email),
      hasPassword: Boolean(user?.hasPassword),
      inviteHandoff: inviteHandoff !== null,
      serverJoined: initialServer !== null,
      startupError: startupError !== '',
    });
  });

  const layoutFallback = mobilePwaLaunch ? <MobileLaunchScreen /> : <div className="qy-app-layout-shell-fallback" hidden />;
  const route = decision.route;

  switch (route.kind) {
    case 'inviteHandoff': {
      const current = inviteHandoff!;
      return (
        <>
          {route.withLayout && user ? (
            <Suspense fallback={layoutFallback}>
              <RouteMark page="AppLayout">
                <AppLayout
                  currentUser={user}
                  onLogout={onLogout}
                  onUserUpdate={setUser}
                  initialServer={initialServer}
                  startupCelebration={false}
                  mobilePwaLaunch={mobilePwaLaunch}
                  onInitialReady={onHandoffLayoutReady}
                  onAdminOpen={onAdminOpen}
                />
              </RouteMark>
            </Suspense>
          ) : (
            <div className="qy-telegram-invite-handoff-underlay" />
          )}
          {/* A boundary of its own: should its chunk still be on its way (it is loaded before the
              first render), the shell behind the hand-off stays. */}
          <Suspense fallback={null}>
            <RouteMark page="TelegramInviteHandoff">
              <TelegramInviteHandoff
                active={ready}
                code={current.code}
                inviteToken={current.inviteToken}
                currentUser={user}
                appReady={handoffAppReady}
                onAuthenticated={signIn}
                onEmailRequired={(answer) => {
                  handoff.patch({ handoff: null, pendingTarget: { href: current.nextHref, casinoAuthToken: answer.casinoAuthToken } });
                  navigate('/', true);
                }}
                onJoined={(server) => {
                  handoff.patch({ joined: true, initialServer: server, appReady: false });
                  navigate('/', true);
                }}
                onFinished={() => handoff.patch({ handoff: null })}
                onGoLogin={() => {
                  handoff.patch({ handoff: null });
                  navigate('/login', true);
                  setAuthScreenOpen(true);
                }}
                onGoHome={() => {
                  handoff.patch({ handoff: null });
                  navigate('/');
                }}
              />
            </RouteMark>
          </Suspense>
        </>
      );
    }
    case 'legal':
      return <RouteMark page="LegalPage"><LegalPage path={route.path} /></RouteMark>;
    case 'mobileLaunch':
      return <MobileLaunchScreen />;
    case 'launching':
      return <LaunchingScreen />;
    case 'landing':
      return route.alternative ? (
        <RouteMark page="AlternativeLanding"><AlternativeLanding onGetStarted={openAuth} onLogin={openAuth} /></RouteMark>
      ) : (
        <RouteMark page="LandingPage"><LandingPage onGetStarted={openAuth} onLogin={openAuth} /></RouteMark>
      );
    case 'nothing':
      return null;
    case 'unavailable':
      return <UnavailableScreen message={t(startupError)} onRetry={session.retry} />;
    case 'resetPassword':
      return <RouteMark page="ResetPasswordPage"><ResetPasswordPage token={new URLSearchParams(location.search).get('token') ?? ''} onGoLogin={() => location.replace('/')} /></RouteMark>;
    case 'miniGamesRedirect':
      return <MiniGamesRedirect />;
    case 'telegramMiniGamesLogin':
      return <RouteMark page="TelegramMiniGamesLogin"><TelegramMiniGamesLogin code={route.code} onSignedIn={miniGamesSignedIn} /></RouteMark>;
    case 'telegramAuth':
      return <RouteMark page="TelegramAuthPage"><TelegramAuthPage code={route.code} onSuccess={telegramSignedIn} onGoLogin={() => navigate('/login', true)} /></RouteMark>;
    case 'friendInvite':
      return <RouteMark page="FriendInvitePage"><FriendInvitePage token={route.token} onGoHome={goHome} /></RouteMark>;
    case 'serverInvite':
      return (
        <RouteMark page="ServerInvitePage">
          <ServerInvitePage
            token={route.token}
            onJoined={(server) => {
              handoff.patch({ joined: false, initialServer: server });
              navigate('/');
            }}
            onGoHome={goHome}
          />
        </RouteMark>
      );
    case 'noAccess':
      return <NoAccessScreen onHome={goHome} />;
    case 'emailPrompt':
      return (
        <RouteMark page="TelegramEmailPrompt">
          <TelegramEmailPrompt
            onSaved={(saved) => {
              setUser(saved);
              if (pendingHandoffTarget) {
                handoff.patch({ pendingTarget: null });
                followHandoffTarget(pendingHandoffTarget);
              }
            }}
          />
        </RouteMark>
      );
    case 'app':
      return (
        <>
          <Suspense fallback={layoutFallback}>
            <RouteMark page="AppLayout">
              <AppLayout
                currentUser={user!}
                onLogout={onLogout}
                onUserUpdate={setUser}
                initialServer={initialServer}
                startupCelebration={!joinedViaHandoff}
                mobilePwaLaunch={mobilePwaLaunch}
                onInitialReady={markReactReady}
                onAdminOpen={onAdminOpen}
              />
            </RouteMark>
          </Suspense>
          {route.installPrompt ? <RouteMark page="InstallPrompt"><InstallPrompt /></RouteMark> : null}
          {route.admin ? (
            <div className={styles.adminLayer} data-page="AdminPage">
              {/* The console's own boundary: the shell behind it stays while its chunk arrives. */}
              <Suspense fallback={<div className={styles.adminLoading} data-screen="admin-loading"><BrandLoader variant="connect" title="" /></div>}>
                <AdminPage currentUser={user!} onBack={() => navigate('/', true)} />
              </Suspense>
            </div>
          ) : null}
        </>
      );
    case 'auth':
      return <RouteMark page="AuthPage"><AuthPage onSuccess={signIn} onBackToLanding={backFromAuth} /></RouteMark>;
  }
}
