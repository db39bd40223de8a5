// Boot: detect the setting, prepare the document, install the desktop request wrapper and render.
// Overlay windows get only the overlay page; every other page gets the root tree.

import { StrictMode, Suspense } from 'react';
import { createRoot } from 'react-dom/client';
import { textsReady } from '../i18n';
import { installAssetFallback } from '../core/media';
import { installBearerFetch, loadAuthToken } from '../core/http/session';
import { ToastProvider } from '../core/toasts';
import { CookieBanner } from '../public/CookieBanner';
import { AppRoot, firstPageReady } from './AppRoot';
import { desktopMode, desktopOsGuess, mobilePwaLaunch, overlayOwner } from './environment';
import { DiagnosticPanels } from './pages/entryPages';
import { lazyPage } from './lazyPage';
import { PageLoadBoundary } from './PageLoadBoundary';
import { RouteMark } from './RouteMark';
import { startPlatformClasses } from './platformClasses';
import { LaunchingScreen, MobileLaunchScreen } from './screens';

// The title bar and the update dialog show entry texts only.
const UpdateModal = lazyPage(() => import('./pages/UpdateModal'), []);
const NativeAnnotationOverlay = lazyPage(() => import('./pages/NativeAnnotationOverlay'));
const TitleBar = lazyPage(() => import('./pages/TitleBar'), []);

function mountTitleBar(): void {
  const element = document.getElementById('titlebar-root');
  if (!element) return;
  createRoot(element).render(
    <Suspense fallback={null}>
      <RouteMark page="TitleBar">
        <TitleBar />
      </RouteMark>
    </Suspense>,
  );
}

export function boot(): void {
  if (overlayOwner !== null) document.documentElement.classList.add('native-annotation');
  installAssetFallback();

  let sessionReady: Promise<void> | undefined;
  if (desktopMode) {
    installBearerFetch();
    // The desktop session lives in the shell's secret store; the session check waits for it.
    sessionReady = loadAuthToken();
    if (overlayOwner === null) void startPlatformClasses(desktopOsGuess, mountTitleBar);
  }

  const element = document.getElementById('root');
  if (!element) return;
  // The member's texts come in a chunk of their own, and so may the page the address opens; a
  // load that fails still renders (with keys, or the page's own load failure).
  const firstPage = overlayOwner === null ? firstPageReady() : Promise.resolve();
  void Promise.allSettled([textsReady, firstPage]).then(() => render(element, sessionReady));
}

function render(element: HTMLElement, sessionReady: Promise<void> | undefined): void {
  const root = createRoot(element);
  if (overlayOwner !== null) {
    root.render(
      <Suspense fallback={null}>
        <RouteMark page="NativeAnnotationOverlay">
          <NativeAnnotationOverlay owner={overlayOwner} />
        </RouteMark>
      </Suspense>,
    );
    return;
  }
  root.render(
    <StrictMode>
      <ToastProvider>
        <PageLoadBoundary>
          <Suspense fallback={mobilePwaLaunch ? <MobileLaunchScreen /> : <LaunchingScreen />}>
            <AppRoot {...(sessionReady ? { sessionReady } : {})} />
          </Suspense>
          {/* A boundary of its own: the root (and with it the session check) does not wait for
              the update dialog's code, which shows nothing until an update is found. */}
          {desktopMode ? (
            <Suspense fallback={null}>
              <UpdateModal />
            </Suspense>
          ) : null}
        </PageLoadBoundary>
        {!desktopMode && !mobilePwaLaunch ? <CookieBanner /> : null}
        {!mobilePwaLaunch ? <DiagnosticPanels /> : null}
      </ToastProvider>
    </StrictMode>,
  );
}
