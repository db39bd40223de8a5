/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_SERVICE_ORIGIN?: string;
  readonly VITE_ASSET_BASE?: string;
  readonly VITE_CDN_BASE?: string;
  readonly VITE_MAIL_SENDER?: string;
  readonly VITE_SITE_ORIGIN?: string;
  readonly VITE_SITE_DOMAIN?: string;
  readonly VITE_TELEGRAM_WEB_APP_SCRIPT?: string;
  readonly VITE_LEGACY_SOCKET_URL?: string;
  readonly VITE_PUBLIC_BASE_URL?: string;
  readonly VITE_API_URL?: string;
  readonly VITE_ORIGIN_FALLBACK_BASE_URL?: string;
  readonly VITE_ORIGIN_FALLBACK_ENABLED?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
