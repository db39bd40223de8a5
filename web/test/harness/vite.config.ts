import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { mergeConfig } from 'vite';
import base from '../../vite.config';

// The client's own build plus the harness pages, for the browser tests only.
const web = fileURLToPath(new URL('../..', import.meta.url));

export default mergeConfig(base, {
  build: { rolldownOptions: { input: { coreHarness: resolve(web, 'test/harness/core.html'), annotationHarness: resolve(web, 'test/harness/annotation.html') } } },
});
