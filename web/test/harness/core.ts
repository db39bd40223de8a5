// A page for browser tests of the client core before the pages that use it exist: it boots the
// way the client boots (token read from the shell, request wrapper) and hands the core's calls to
// the test. Built only into the test build of the client.

import { api, logout } from '../../src/core/api';
import * as http from '../../src/core/http';
import { uploadAttachment } from '../../src/chat/uploads/uploadAttachment';
import { makeUploadPreview } from '../../src/chat/uploads/media';

declare global {
  interface Window {
    quorvaleCore?: {
      api: typeof api;
      logout: typeof logout;
      checkSession: typeof http.checkSession;
      readAuthToken: typeof http.readAuthToken;
      authTokenPersisted: typeof http.authTokenPersisted;
      serviceOrigin: typeof http.serviceOrigin;
      isDesktopMode: typeof http.isDesktopMode;
      uploadAttachment: typeof uploadAttachment;
      makeUploadPreview: typeof makeUploadPreview;
    };
  }
}

await http.loadAuthToken();
http.installBearerFetch();
window.quorvaleCore = {
  api,
  logout,
  checkSession: http.checkSession,
  readAuthToken: http.readAuthToken,
  authTokenPersisted: http.authTokenPersisted,
  serviceOrigin: http.serviceOrigin,
  isDesktopMode: http.isDesktopMode,
  uploadAttachment,
  makeUploadPreview,
};
document.documentElement.dataset.ready = '1';
