import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

const root = fileURLToPath(new URL('.', import.meta.url));

// The desktop shell runs the build on its bundled Chromium 102 engine, so syntax and CSS are
// lowered for that engine rather than for whatever browser a developer happens to use.
const engine = 'chrome102';

export default defineConfig({
  base: '/',
  plugins: [react()],
  build: {
    target: engine,
    cssTarget: engine,
    // The native build passes its own --outDir; this is only the default for local builds.
    outDir: 'dist',
    // Chromium 102 preloads modules natively; the polyfill would only add bytes to the entry chunk.
    modulePreload: { polyfill: false },
    rolldownOptions: {
      input: {
        index: resolve(root, 'index.html'),
        splashscreen: resolve(root, 'splashscreen.html'),
      },
    },
  },
  test: {
    environment: 'happy-dom',
    // test/: Node-side tests against the fake service over real sockets (they pick the node environment).
    include: ['src/**/*.test.{ts,tsx}', 'test/**/*.test.ts'],
    setupFiles: ['src/i18n/testing/everyText.ts'],
    restoreMocks: true,
    unstubGlobals: true,
  },
});
