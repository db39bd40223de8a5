// The door of the desktop tests, which are plain Node modules run without a build step: it loads
// the TypeScript helpers in desktop.ts (and with them the one typed control client) through tsx,
// resolved from the web folder's own modules.
import { tsImport } from 'tsx/esm/api';

const desktop = await tsImport('./desktop.ts', import.meta.url);

export const { startFakeService, api, seedStudio, FakeControl, PASSWORD, SERVICE_PORT, service } = desktop;
