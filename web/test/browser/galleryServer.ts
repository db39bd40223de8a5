// Serves the test-only gallery page (test/gallery) with Vite's dev server on a free loopback port.
import { createServer as createNetServer } from 'node:net';
import { fileURLToPath } from 'node:url';
import { createServer, type ViteDevServer } from 'vite';

export interface GalleryServer {
  origin: string;
  close(): Promise<void>;
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const probe = createNetServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const address = probe.address();
      probe.close(() => (typeof address === 'object' && address ? resolve(address.port) : reject(new Error('no port'))));
    });
  });
}

/**
 * The page's own origin doubles as the service origin, and "/cdn" under it as the public CDN, so
 * tests answer the service's images with page.route.
 */
export async function startGallery(name: string): Promise<GalleryServer> {
  const port = await freePort();
  const origin = `http://127.0.0.1:${port}`;
  process.env.VITE_SERVICE_ORIGIN = origin;
  process.env.VITE_CDN_BASE = `${origin}/cdn`;
  const server: ViteDevServer = await createServer({
    configFile: fileURLToPath(new URL('../gallery/vite.config.ts', import.meta.url)),
    server: { port, strictPort: true, host: '127.0.0.1' },
    // One dependency cache per spec file: files run side by side in separate workers.
    cacheDir: fileURLToPath(new URL(`../../node_modules/.vite-gallery-${name}`, import.meta.url)),
  });
  await server.listen();
  return { origin, close: () => server.close() };
}
