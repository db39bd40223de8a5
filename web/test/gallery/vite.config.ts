// A page for browser tests only: it shows the icon set and the brand kit, and mounts the media and
// toast pieces on their own. It is never part of the shipped build (the app's own config does not
// list it), and it is served by Vite's dev server on loopback from the test that needs it.
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

const here = fileURLToPath(new URL('.', import.meta.url));
const web = fileURLToPath(new URL('../..', import.meta.url));

export default defineConfig({
  root: here,
  envDir: here,
  plugins: [react()],
  logLevel: 'warn',
  clearScreen: false,
  server: { host: '127.0.0.1', fs: { allow: [web] }, hmr: false },
  optimizeDeps: { entries: [`${here}/index.html`] },
});
