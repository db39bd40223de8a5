import { useEffect } from 'react';
import { closeSplashscreen, isDesktopShell } from './shell';
import styles from './App.module.css';

// Gives the first frame time to paint before the shell swaps the splash window for this one.
const SPLASH_CLOSE_DELAY_MS = 450;

export function App() {
  useEffect(() => {
    if (!isDesktopShell()) return;
    const timer = window.setTimeout(() => {
      // The shell reveals the main window on its own after a while; a failed call changes nothing.
      closeSplashscreen().catch(() => undefined);
    }, SPLASH_CLOSE_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, []);

  return (
    <main className={styles.screen}>
      <h1 className={styles.word}>Quorvale</h1>
    </main>
  );
}
