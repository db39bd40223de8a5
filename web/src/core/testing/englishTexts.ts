import i18next from 'i18next';
import { SERVER_ERROR_ROWS } from '../http/serverErrorRows.fixture';

// The English texts the core's tests read, as the service's client must show them. Tests run
// against these rather than the full dictionaries so that a failure names the core's own fault.
export const CORE_TEXTS: Record<string, string> = {
  'apiErr.timeout': 'The server did not respond for {{seconds}} sec.',
  'apiErr.network': 'The network did not respond. Check your connection and try again.',
  'apiErr.aborted': 'The request was cancelled.',
  'apiErr.requestFailed': 'Request failed',
  'apiErr.sessionCheckStatus': 'Could not check the session ({{status}})',
  'apiErr.register': 'Registration error',
  'apiErr.verifyToLogin': 'Confirm your email to log in.',
  'apiErr.invalidRequest': 'Invalid request',
  'apiErr.verifyFail': 'Could not confirm the email',
  'apiErr.requestError': 'Request error',
  'apiErr.resetError': 'Password reset error',
  'apiErr.wsTicketConnect': 'Could not connect WebSocket ({{status}})',
  'apiErr.wsTicketMissing': 'The server did not issue a WebSocket ticket',
  'apiErr.profileUpdate': 'Could not update the profile',
  'apiErr.statusUpdate': 'Could not update the status',
  'apiErr.avatarUpload': 'Could not upload the avatar',
  'apiErr.passwordChange': 'Could not change the password',
  'apiErr.usersFetchStatus': 'Could not load users ({{status}})',
  'apiErr.friendRequest': 'Could not send the request',
  'apiErr.serversFetchStatus': 'Could not load servers ({{status}})',
  'apiErr.serverFetchStatus': 'Could not load the server ({{status}})',
  'apiErr.serverPreviewStatus': 'Could not load server preview ({{status}})',
  'apiErr.serverCreate': 'Could not create the server',
  'apiErr.serverJoin': 'Could not join the server',
  'apiErr.serverSettings': 'Could not update server settings',
  'apiErr.serverIcon': 'Could not upload the server icon',
  'apiErr.serverLeave': 'Could not leave the server',
  'apiErr.serverDelete': 'Could not delete the server',
  'apiErr.memberRoles': 'Could not update member roles',
  'apiErr.roleCreate': 'Could not create the role',
  'apiErr.roleSave': 'Could not save the role',
  'apiErr.roleDelete': 'Could not delete the role',
  'apiErr.inviteCreate': 'Could not create the invite',
  'apiErr.inviteSend': 'Could not send the invite',
  'apiErr.channelCreate': 'Could not create the channel',
  'apiErr.channelUpdate': 'Could not update the channel',
  'apiErr.channelDelete': 'Could not delete the channel',
  'apiErr.channelPerms': 'Could not update channel permissions',
  'apiErr.publicStatsStatus': 'Could not load public stats ({{status}})',
  'apiCat.text': 'TEXT CHANNELS',
  'apiCat.voice': 'VOICE CHANNELS',
  ...Object.fromEntries(SERVER_ERROR_ROWS.map(([, key, english]) => [key, english])),
};

function nest(flat: Record<string, string>): Record<string, unknown> {
  const root: Record<string, unknown> = {};
  for (const [key, text] of Object.entries(flat)) {
    const parts = key.split('.');
    let node = root;
    for (const part of parts.slice(0, -1)) node = (node[part] ??= {}) as Record<string, unknown>;
    node[parts[parts.length - 1]!] = text;
  }
  return root;
}

/** Starts the shared i18next instance in English with the core's texts. */
export async function useEnglishTexts(): Promise<void> {
  await i18next.init({
    lng: 'en',
    fallbackLng: 'en',
    resources: { en: { translation: nest(CORE_TEXTS) } },
    interpolation: { escapeValue: false },
    returnNull: false,
  });
}
