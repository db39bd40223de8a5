// The Russian texts of the signed-in client: loaded with its pages (see ../texts.ts).
import * as chatAndServers from './chat_and_servers';
import * as composersAndSidebars from './composers_and_sidebars';
import * as home from './home';
import * as mediaAndCalls from './media_and_calls';
import * as settings from './settings';

export const texts = { ...mediaAndCalls, ...chatAndServers, ...composersAndSidebars, ...home, ...settings };
