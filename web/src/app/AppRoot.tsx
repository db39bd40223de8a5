// The root of the page for its whole life: it checks the session, tells the desktop shell when the
// first screen is there, and picks the page for the address on every render. Signing in and out
// switch pages without a reload.

import { lazy, Suspense, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { api, logout, type LoginAnswer } from '../core/api';
import { checkSession, SESSION_REVOKED_EVENT } from '../core/http/session';
import type { Server } from '../core/records/server';
import type { User } from '../core/records/user';
import { closeSplashscreen } from '../core/shell';
import { startMobileViewport } from '../core/viewport/mobileViewport';
import { hasTelegramLaunchData, loadTelegramWebApp, startMiniAppChrome, telegramWebApp } from '../core/viewport/telegram';
import { SITE_DOMAIN } from '../core/config';
import { applyUserLocale } from '../i18n';
import { publishDiagnostics } from './diagnostics';
import { desktopMode, isStandalone, mobilePwaLaunch } from './environment';
import { acceptedNext, inviteTokenOf, isMiniGamesTarget, miniGamesUrl } from './links';
import { AlternativeLanding, InstallPrompt, LandingPage, LegalPage, TelegramInviteHandoff } from './pages/entryPages';
import { dropPushSubscription, registerServiceWorker } from './pages/pushAndWorker';
import { handoffCode, isAppEntryPath, isAuthPath, opensAuthScreen, telegramCode } from './paths';
import { decideRoute } from './routes';
import { navigate, replaceAddress, useRouteTick } from './router';
import { RouteMark } from './RouteMark';
import { LaunchingScreen, MobileLaunchScreen, NoAccessScreen, UnavailableScreen } from './screens';
import styles from './AppRoot.module.css';

const AppLayout = lazy(() => import('./layout/AppLayout'));
const AuthPage = lazy(() => import('../auth/AuthPage'));
const FriendInvitePage = lazy(() => import('./pages/FriendInvitePage'));
const ServerInvitePage = lazy(() => import('./pages/ServerInvitePage'));
const TelegramAuthPage = lazy(() => import('../auth/TelegramAuthPage'));
const TelegramEmailPrompt = lazy(() => import('../auth/TelegramEmailPrompt'));
const AdminPage = lazy(() => import('./pages/AdminPage'));
const ResetPasswordPage = lazy(() => import('../auth/ResetPasswordPage'));

export const HAD_SESSION_KEY = 'quorvale:had-session';
/** Time for the first screen to paint before the shell swaps the splash window for this one. */
export const SPLASH_CLOSE_DELAY_MS = 450;

const UNREACHABLE_KEY = 'app.serverUnreachable';

function readHadSession(): boolean {
  try {
    return localStorage.getItem(HAD_SESSION_KEY) === '1';
  } catch {
    return false;
  }
}

function writeHadSession(had: boolean): void {
  try {
    if (had) localStorage.setItem(HAD_SESSION_KEY, '1');
    else localStorage.removeItem(HAD_SESSION_KEY);
  } catch {
    // Only the choice of launch screen depends on it.
  }
}

/** Ends the session on this device; the sign-out request's outcome changes nothing here. */
function endSession(): void {
  dropPushSubscription()
    .catch(() => undefined)
    .then(() => logout())
    .catch(() => undefined);
  writeHadSession(false);
}

/** Marks the React tree as painted and takes the pre-boot launch screen away shortly after. */
export function markReactReady(): void {
  document.documentElement.classList.add('qy-react-ready');
  window.setTimeout(() => document.getElementById('qy-pwa-preboot-launch')?.remove(), 180);
}

interface InviteHandoff {
  code: string;
  inviteToken: string;
  nextHref: string;
}

interface HandoffTarget {
  href: string;
  casinoAuthToken?: string | undefined;
}

function nextOfAddress(): URL | null {
  return acceptedNext(new URLSearchParams(location.search).get('next'), location.origin, SITE_DOMAIN);
}

function inviteHandoffOfAddress(): InviteHandoff | null {
  const code = telegramCode(location.pathname);
  const next = nextOfAddress();
  if (code === null || !next) return null;
  const inviteToken = inviteTokenOf(next, location.origin);
  return inviteToken ? { code, inviteToken, nextHref: next.href } : null;
}

function telegramValues() {
  const app = telegramWebApp() as { initData?: unknown; version?: unknown; platform?: unknown } | undefined;
  return app ? { initData: app.initData, version: app.version, platform: app.platform } : undefined;
}

/** Leaves for the mini-games page, taking the Telegram launch data along. */
function leaveForMiniGames(target: URL | null, casinoAuthToken?: string): void {
  location.replace(miniGamesUrl({ target, pageOrigin: location.origin, currentHash: location.hash, telegram: telegramValues(), casinoAuthToken }));
}

function MiniGamesRedirect() {
  useEffect(() => {
    let cancelled = false;
    // Give Telegram's object a moment to appear so its launch data travels along.
    void loadTelegramWebApp().then(() => {
      if (!cancelled) leaveForMiniGames(null);
    });
    return () => {
      cancelled = true;
    };
  }, []);
  return null;
}

function TelegramMiniGamesLogin({ code, onSignedIn }: { code: string; onSignedIn: (user: User, answer: LoginAnswer) => void }) {
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let cancelled = false;
    api.telegramBotLink({ code }).then(
      (answer) => {
        if (!cancelled) onSignedIn(answer.user, answer);
      },
      () => {
        if (!cancelled) setFailed(true);
      },
    );
    return () => {
      cancelled = true;
    };
  }, [code, onSignedIn]);
  if (!failed) return <LaunchingScreen />;
  return <TelegramAuthPage code={code} onSuccess={onSignedIn} onGoLogin={() => navigate('/login', true)} />;
}

export interface AppRootProps {
  /** Settles once the stored desktop session is loaded; the session check waits for it. */
  sessionReady?: Promise<void>;
}

export function AppRoot({ sessionReady }: AppRootProps) {
  const { t } = useTranslation();
  const routeTick = useRouteTick();
  const [user, setUser] = useState<User | null>(null);
  const [initialServer, setInitialServer] = useState<Server | null>(null);
  const [ready, setReady] = useState(false);
  const [startupError, setStartupError] = useState('');
  const [retryCounter, setRetryCounter] = useState(0);
  const [hadSession, setHadSession] = useState(readHadSession);
  const [authScreenOpen, setAuthScreenOpen] = useState(() => opensAuthScreen(location.pathname));
  const [inviteHandoff, setInviteHandoff] = useState<InviteHandoff | null>(inviteHandoffOfAddress);
  const [handoffAppReady, setHandoffAppReady] = useState(false);
  const [joinedViaHandoff, setJoinedViaHandoff] = useState(false);
  const [pendingHandoffTarget, setPendingHandoffTarget] = useState<HandoffTarget | null>(null);

  // --- mount effects ------------------------------------------------------------------------------
  useEffect(() => startMobileViewport(), []);
  useEffect(() => {
    registerServiceWorker().catch(() => undefined);
  }, []);
  useEffect(() => {
    const revoked = () => {
      endSession();
      setHadSession(false);
      setUser(null);
    };
    window.addEventListener(SESSION_REVOKED_EVENT, revoked);
    return () => window.removeEventListener(SESSION_REVOKED_EVENT, revoked);
  }, []);

  // A different Telegram code or invite in the address starts a new hand-off.
  useEffect(() => {
    const fromAddress = inviteHandoffOfAddress();
    if (!fromAddress) return;
    setInviteHandoff((current) => {
      if (current && current.code === fromAddress.code && current.inviteToken === fromAddress.inviteToken) return current;
      setHandoffAppReady(false);
      return fromAddress;
    });
  }, [routeTick]);

  // --- Telegram Mini App chrome -------------------------------------------------------------------
  useEffect(() => {
    const path = location.pathname;
    if (!hasTelegramLaunchData() && path !== '/telegram-app' && telegramCode(path) === null) return;
    let cancelled = false;
    let stop: (() => void) | undefined;
    void loadTelegramWebApp().then(() => {
      if (!cancelled) stop = startMiniAppChrome();
    });
    return () => {
      cancelled = true;
      stop?.();
    };
  }, [routeTick]);

  // --- session check ------------------------------------------------------------------------------
  useEffect(() => {
    let cancelled = false;
    setReady(false);
    setStartupError('');
    void (async () => {
      await sessionReady?.catch(() => undefined);
      if (cancelled) return;
      if (location.pathname === '/auth/callback') replaceAddress('/');
      const code = handoffCode(location.pathname);
      if (code !== null) {
        replaceAddress('/');
        try {
          await api.redeemHandoff({ code });
        } catch {
          // An expired link simply leads to the signed-out page.
        }
      }
      try {
        const answer = await checkSession();
        if (cancelled) return;
        if (answer) {
          applyUserLocale(answer.locale);
          writeHadSession(true);
          setHadSession(true);
        } else {
          writeHadSession(false);
          setHadSession(false);
        }
        setUser(answer);
      } catch {
        if (cancelled) return;
        if (!isAuthPath(location.pathname)) setStartupError(UNREACHABLE_KEY);
      }
      setReady(true);
    })();
    return () => {
      cancelled = true;
    };
  }, [retryCounter, sessionReady]);

  // --- splash close -------------------------------------------------------------------------------
  useEffect(() => {
    if (!desktopMode || !ready) return;
    const timer = window.setTimeout(() => {
      // The shell reveals the main window by itself after a while; a refused call changes nothing.
      closeSplashscreen().catch(() => undefined);
    }, SPLASH_CLOSE_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [ready]);

  // --- signing in and out -------------------------------------------------------------------------
  const signIn = useCallback((next: User) => {
    applyUserLocale(next.locale);
    writeHadSession(true);
    setHadSession(true);
    setUser(next);
  }, []);

  const onLogout = useCallback(() => {
    endSession();
    setHadSession(false);
    setInitialServer(null);
    setJoinedViaHandoff(false);
    setInviteHandoff(null);
    setHandoffAppReady(false);
    setUser(null);
  }, []);

  const followHandoffTarget = useCallback((target: HandoffTarget) => {
    setPendingHandoffTarget(null);
    let url: URL;
    try {
      url = new URL(target.href, location.origin);
    } catch {
      navigate('/', true);
      return;
    }
    if (url.origin === location.origin && !isMiniGamesTarget(url, location.origin)) {
      navigate(`${url.pathname}${url.search}${url.hash}`, true);
    } else {
      leaveForMiniGames(url, target.casinoAuthToken);
    }
  }, []);

  const telegramSignedIn = useCallback(
    (next: User, answer: LoginAnswer) => {
      signIn(next);
      const target = nextOfAddress();
      if (!target) {
        navigate('/', true);
      } else if (!next.email) {
        setPendingHandoffTarget({ href: target.href, casinoAuthToken: answer.casinoAuthToken });
        navigate('/', true);
      } else {
        followHandoffTarget({ href: target.href, casinoAuthToken: answer.casinoAuthToken });
      }
    },
    [signIn, followHandoffTarget],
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

  // --- mobile launch screen -----------------------------------------------------------------------
  useEffect(() => {
    if (mobilePwaLaunch && ready && (!user || !user.email)) markReactReady();
  }, [ready, user]);

  const openAuth = useCallback(() => setAuthScreenOpen(true), []);
  const goHome = useCallback(() => navigate('/'), []);
  const onHandoffLayoutReady = useCallback(() => {
    markReactReady();
    setHandoffAppReady(true);
  }, []);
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
    // routeTick stands for the address, which React cannot see.
    [path, routeTick, ready, user, startupError, inviteHandoff, initialServer, joinedViaHandoff, authScreenOpen, hadSession],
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
      const handoff = inviteHandoff!;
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
          <RouteMark page="TelegramInviteHandoff">
            <TelegramInviteHandoff
              active={ready}
              code={handoff.code}
              inviteToken={handoff.inviteToken}
              currentUser={user}
              appReady={handoffAppReady}
              onAuthenticated={signIn}
              onEmailRequired={(answer) => {
                setInviteHandoff(null);
                setPendingHandoffTarget({ href: handoff.nextHref, casinoAuthToken: answer.casinoAuthToken });
                navigate('/', true);
              }}
              onJoined={(server) => {
                setJoinedViaHandoff(true);
                setInitialServer(server);
                setHandoffAppReady(false);
                navigate('/', true);
              }}
              onFinished={() => setInviteHandoff(null)}
              onGoLogin={() => {
                setInviteHandoff(null);
                navigate('/login', true);
                setAuthScreenOpen(true);
              }}
              onGoHome={() => {
                setInviteHandoff(null);
                navigate('/');
              }}
            />
          </RouteMark>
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
      return <UnavailableScreen message={t(startupError)} onRetry={() => setRetryCounter((n) => n + 1)} />;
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
              setJoinedViaHandoff(false);
              setInitialServer(server);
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
              if (pendingHandoffTarget) followHandoffTarget(pendingHandoffTarget);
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
              <AdminPage currentUser={user!} onBack={() => navigate('/', true)} />
            </div>
          ) : null}
        </>
      );
    case 'auth':
      return <RouteMark page="AuthPage"><AuthPage onSuccess={signIn} onBackToLanding={backFromAuth} /></RouteMark>;
  }
}
