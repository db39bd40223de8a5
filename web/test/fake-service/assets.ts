// The built client, answered by the rules of the desktop shell's asset table: exact keys only
// (so nothing outside the build folder can ever be named), then the ".html", "/index.html" and
// landing-page fallbacks that let the client's own router see every unknown path.

import { readdirSync, readFileSync, statSync } from 'node:fs';
import { extname, join, relative, sep } from 'node:path';

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.webp': 'image/webp',
  '.gif': 'image/gif',
  '.ico': 'image/x-icon',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.txt': 'text/plain; charset=utf-8',
  '.xml': 'application/xml',
  '.wasm': 'application/wasm',
};

export interface Asset {
  key: string;
  type: string;
  bytes: Buffer;
}

function percentDecode(text: string): string {
  // A "%" that does not start two hex digits stays as it is, as in the shell.
  return text.replace(/(%[0-9A-Fa-f]{2})+/g, (run) => {
    try {
      return decodeURIComponent(run);
    } catch {
      return run;
    }
  });
}

export class AssetTable {
  private readonly files = new Map<string, string>();

  constructor(readonly root: string) {
    const walk = (dir: string) => {
      for (const name of readdirSync(dir)) {
        const full = join(dir, name);
        if (statSync(full).isDirectory()) walk(full);
        else this.files.set(`/${relative(root, full).split(sep).join('/')}`, full);
      }
    };
    walk(root);
  }

  get keys(): string[] {
    return [...this.files.keys()].sort();
  }

  /** The asset a request path is answered with, or undefined when even the landing page is missing. */
  resolve(requestPath: string): Asset | undefined {
    let raw = requestPath;
    if (raw.endsWith('/')) raw = raw.slice(0, -1);
    let path = percentDecode(raw);
    if (path.startsWith('/')) path = path.slice(1);
    if (path === '') path = 'index.html';
    for (const candidate of [path, `${path}.html`, `${path}/index.html`, 'index.html']) {
      const file = this.files.get(`/${candidate}`);
      if (file) {
        const key = `/${candidate}`;
        return { key, type: TYPES[extname(key)] ?? 'application/octet-stream', bytes: readFileSync(file) };
      }
    }
    return undefined;
  }
}
