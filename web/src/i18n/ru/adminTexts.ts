// The Russian texts of the admin console's user directory and CDN section: loaded with that page.
import * as admin from './admin';

export const texts = { ...admin };
