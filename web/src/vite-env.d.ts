/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_SERVICE_ORIGIN?: string;
  readonly VITE_ASSET_BASE?: string;
  readonly VITE_CDN_BASE?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
