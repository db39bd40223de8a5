// The fake of the service for end-to-end tests: the built client and the REST interface under
// /api on one loopback port, test controls on another. Test code only, never shipped.

import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { AssetTable } from './assets';
import { registerCommands } from './commands';
import { gatewayControls } from './control/gateway';
import { serviceControls } from './control/service';
import { ControlTable } from './control/table';
import { voiceControls } from './control/voice';
import { stickerControls } from './control/stickers';
import { whiteboardControls } from './control/whiteboard';
import { closeAllCalls } from './domain/rooms';
import { Faults, type FaultRule } from './faults';
import { GatewayHub } from './gateway';
import { isJson } from './gateway/protocol';
import { Router, fail, type ApiAnswer } from './router';
import { authRoutes } from './routes/auth';
import { gatewayRoutes } from './routes/gateway';
import { notificationRoutes } from './routes/notifications';
import { dmRoutes } from './routes/dms';
import { messageRoutes } from './routes/messages';
import { discussionRoutes } from './routes/discussions';
import { pinRoutes } from './routes/pins';
import { receiptRoutes } from './routes/receipts';
import { searchRoutes } from './routes/search';
import { pollRoutes } from './routes/polls';
import { avatarFile, peopleRoutes } from './routes/people';
import { sessionRoutes } from './routes/sessions';
import { recordingRoutes } from './routes/recordings';
import { serverRoutes } from './routes/servers';
import { roleRoutes } from './routes/roles';
import { botRoutes } from './routes/bot';
import { signinRoutes } from './routes/signin';
import { spaceRoutes } from './routes/space';
import { stickerFile, stickerRoutes } from './routes/stickers';
import { uploadRoutes } from './routes/uploads';
import { voiceRoutes } from './routes/voice';
import { Store, type Seed } from './store';
import { WhiteboardHub } from './whiteboard';

/** The origin of the desktop app's pages (its asset scheme). */
export const DESKTOP_ORIGIN = 'quorvale://localhost';

export interface FakeServiceOptions {
  /** Loopback address to listen on; anything else is refused. */
  host?: string;
  port?: number;
  controlPort?: number;
  /** The client's build folder, served by the shell's lookup rules. None: only /api answers. */
  clientDir?: string;
  /** Origins allowed to call /api with credentials besides the service's own. */
  corsOrigins?: string[];
  /** Data put into the store at start and after every reset. */
  seed?: Seed;
  /** Body limit in bytes. */
  maxBody?: number;
}

export interface LogEntry {
  seq: number;
  at: string;
  method: string;
  url: string;
  path: string;
  headers: IncomingMessage['headers'];
  /** The JSON body the request carried, when it had one. */
  body?: unknown;
  status?: number;
  fault?: number;
}

export interface FakeService {
  origin: string;
  controlOrigin: string;
  port: number;
  controlPort: number;
  readonly store: Store;
  readonly log: LogEntry[];
  readonly gateway: GatewayHub;
  reset(): void;
  seed(seed: Seed): ReturnType<Store['seed']>;
  fault(rule: FaultRule): number;
  clearFaults(): void;
  stop(): Promise<void>;
}

function isLoopback(host: string): boolean {
  return host === 'localhost' || host === '::1' || /^127\.\d+\.\d+\.\d+$/.test(host);
}

function readBody(request: IncomingMessage, limit: number): Promise<Buffer | 'too-large'> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    let tooLarge = false;
    request.on('data', (chunk: Buffer) => {
      size += chunk.length;
      if (size > limit) tooLarge = true;
      else chunks.push(chunk);
    });
    request.on('end', () => resolve(tooLarge ? 'too-large' : Buffer.concat(chunks)));
    request.on('error', reject);
  });
}

function send(response: ServerResponse, answer: ApiAnswer): void {
  const headers: Record<string, string | string[]> = { 'Cache-Control': 'no-store', ...answer.headers };
  if (answer.body === undefined) {
    response.writeHead(answer.status, headers).end();
    return;
  }
  if (Buffer.isBuffer(answer.body)) {
    response.writeHead(answer.status, { 'Content-Type': 'application/octet-stream', 'Content-Length': answer.body.length, ...headers });
    response.end(answer.body);
    return;
  }
  response.writeHead(answer.status, { 'Content-Type': 'application/json; charset=utf-8', ...headers });
  response.end(JSON.stringify(answer.body));
}

function listen(server: Server, host: string, port: number): Promise<number> {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => resolve((server.address() as AddressInfo).port));
  });
}

export async function startFakeService(options: FakeServiceOptions = {}): Promise<FakeService> {
  const host = options.host ?? '127.0.0.1';
  if (!isLoopback(host)) throw new Error(`the fake service listens on loopback only, not ${host}`);
  const maxBody = options.maxBody ?? 16 * 1024 * 1024;
  const assets = options.clientDir ? new AssetTable(options.clientDir) : undefined;
  const allowed = new Set([DESKTOP_ORIGIN, ...(options.corsOrigins ?? [])]);
  const router = new Router();
  signinRoutes(router);
  authRoutes(router);
  peopleRoutes(router);
  sessionRoutes(router);
  roleRoutes(router);
  serverRoutes(router);
  botRoutes(router);
  notificationRoutes(router);
  spaceRoutes(router);
  searchRoutes(router);
  receiptRoutes(router);
  messageRoutes(router);
  discussionRoutes(router);
  pinRoutes(router);
  pollRoutes(router);
  dmRoutes(router);
  uploadRoutes(router);
  voiceRoutes(router);
  recordingRoutes(router);
  stickerRoutes(router);
  gatewayRoutes(router);

  // Every row lives on this one store; a reset lets it go and starts a new one.
  let store = new Store();
  if (options.seed) store.seed(options.seed);
  const current = () => store;
  const faults = new Faults();
  const gateway = new GatewayHub(current);
  registerCommands(gateway);
  const whiteboard = new WhiteboardHub();
  whiteboard.routes(router);
  const log: LogEntry[] = [];
  let seq = 0;

  async function handle(request: IncomingMessage, response: ServerResponse): Promise<void> {
    const url = new URL(request.url ?? '/', `http://${request.headers.host ?? host}`);
    const method = (request.method ?? 'GET').toUpperCase();
    const entry: LogEntry = { seq: ++seq, at: new Date().toISOString(), method, url: url.href, path: url.pathname, headers: { ...request.headers } };
    log.push(entry);
    response.on('finish', () => (entry.status = response.statusCode));

    const origin = request.headers.origin;
    const sameOrigin = origin === `http://${request.headers.host}`;
    const isApi = url.pathname === '/api' || url.pathname.startsWith('/api/');
    if (isApi && origin && allowed.has(origin)) {
      response.setHeader('Access-Control-Allow-Origin', origin);
      response.setHeader('Access-Control-Allow-Credentials', 'true');
      response.setHeader('Vary', 'Origin');
    }
    if (isApi && method === 'OPTIONS') {
      if (origin && allowed.has(origin)) {
        response.setHeader('Access-Control-Allow-Methods', 'GET, POST, PUT, PATCH, DELETE');
        const asked = request.headers['access-control-request-headers'];
        if (asked) response.setHeader('Access-Control-Allow-Headers', asked);
        response.setHeader('Access-Control-Max-Age', '600');
      }
      response.writeHead(204).end();
      return;
    }

    const fault = faults.take(method, url.pathname, request.headers);
    if (fault) {
      entry.fault = fault.id;
      if (fault.delayMs) await new Promise((r) => setTimeout(r, fault.delayMs));
      if (fault.drop) {
        request.socket.destroy();
        return;
      }
      if (fault.hang) return;
      if (fault.status !== undefined) {
        send(response, { status: fault.status, body: fault.body ?? (fault.error === undefined ? {} : { error: fault.error }) });
        return;
      }
    }

    const raw = await readBody(request, maxBody);
    if (raw === 'too-large') {
      send(response, fail(413, 'file is too large'));
      return;
    }

    if (isApi) {
      // A state change from a page the service does not trust never reaches the handlers.
      if (method !== 'GET' && method !== 'HEAD' && origin && !sameOrigin && !allowed.has(origin)) {
        send(response, fail(403, 'forbidden origin'));
        return;
      }
      const found = router.match(method, url.pathname.slice('/api'.length) || '/');
      if (found === undefined) return send(response, fail(404, 'not found'));
      if (found === 'wrong-method') return send(response, fail(405, 'method not allowed'));
      let body: unknown;
      const type = request.headers['content-type'] ?? '';
      if (raw.length > 0 && type.startsWith('application/json')) {
        try {
          body = JSON.parse(raw.toString('utf8'));
          entry.body = body;
        } catch {
          return send(response, fail(400, 'invalid body'));
        }
      }
      const answer = await found.handler({ method, path: url.pathname, params: found.params, query: url.searchParams,
        headers: request.headers, body, raw, store, gateway });
      return send(response, answer);
    }

    if (method !== 'GET' && method !== 'HEAD') return send(response, fail(405, 'method not allowed'));
    const sticker = stickerFile(store, url.pathname) ?? avatarFile(store, url.pathname);
    if (sticker) return send(response, sticker);
    const asset = assets?.resolve(url.pathname);
    if (!asset) {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
      return;
    }
    response.writeHead(200, { 'Content-Type': asset.type, 'Content-Length': asset.bytes.length, 'Cache-Control': 'no-store' });
    response.end(method === 'HEAD' ? undefined : asset.bytes);
  }

  const service = createServer((request, response) => {
    handle(request, response).catch((error: unknown) => {
      console.error('[fake-service]', error);
      if (!response.headersSent) send(response, fail(500, 'server error'));
    });
  });

  const api: Pick<FakeService, 'reset' | 'seed' | 'fault' | 'clearFaults'> = {
    reset() {
      // The calls' media servers and tones run outside the store: they end with the old one.
      closeAllCalls(store);
      store = new Store();
      if (options.seed) store.seed(options.seed);
      faults.clear();
      log.length = 0;
      gateway.reset();
      whiteboard.reset();
    },
    seed: (seed) => store.seed(seed),
    fault: (rule) => faults.add(rule).id,
    clearFaults: () => faults.clear(),
  };

  const controls = new ControlTable([
    ...serviceControls({ store: current, reset: api.reset, faults, log }),
    ...gatewayControls(gateway),
    ...voiceControls(current, gateway),
    ...whiteboardControls(whiteboard),
    ...stickerControls(current),
  ]);

  const control = createServer((request, response) => {
    void (async () => {
      const url = new URL(request.url ?? '/', 'http://control');
      const raw = await readBody(request, 1024 * 1024);
      const parsed: unknown = raw !== 'too-large' && raw.length > 0 ? JSON.parse(raw.toString('utf8')) : {};
      const answer = await controls.run(request.method ?? 'GET', url.pathname, { query: url.searchParams, body: isJson(parsed) ? parsed : {} });
      send(response, answer);
    })().catch((error: unknown) => send(response, { status: 400, body: { error: String(error) } }));
  });

  service.on('upgrade', (request, socket, head) => {
    if (!whiteboard.upgrade(request, socket, head) && !gateway.upgrade(request, socket, head)) socket.destroy();
  });
  const port = await listen(service, host, options.port ?? 0);
  const controlPort = await listen(control, host, options.controlPort ?? 0);
  const hostText = host.includes(':') ? `[${host}]` : host;
  return {
    origin: `http://${hostText}:${port}`,
    controlOrigin: `http://${hostText}:${controlPort}`,
    port,
    controlPort,
    get store() {
      return store;
    },
    log,
    gateway,
    ...api,
    async stop() {
      // Hanging requests would keep close() waiting for ever.
      service.closeAllConnections();
      control.closeAllConnections();
      closeAllCalls(store);
      await gateway.close();
      await whiteboard.close();
      await Promise.all([new Promise((r) => service.close(r)), new Promise((r) => control.close(r))]);
    },
  };
}
