// A stand-in notification server (org.freedesktop.Notifications) for the application's own
// session bus: it records every notification it is given, one JSON line each with the id it
// answered, and stands in for the user's click: on any notification whose summary starts with
// "[click] ", and on each id the test writes to its click file.
import { appendFileSync, chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const SERVER = String.raw`
import json, os, sys
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib

IFACE = 'org.freedesktop.Notifications'

def plain(v):
    if isinstance(v, dbus.Boolean):
        return bool(v)
    if isinstance(v, (dbus.Dictionary, dict)):
        return {str(k): plain(x) for k, x in v.items()}
    if isinstance(v, (dbus.Array, list)):
        return [plain(x) for x in v]
    if isinstance(v, str):
        return str(v)
    if isinstance(v, int):
        return int(v)
    return v

class Server(dbus.service.Object):
    def __init__(self, bus, record, clicks):
        super().__init__(bus, '/org/freedesktop/Notifications')
        self.record = record
        self.clicks = clicks
        self.clicked = 0
        self.last = 0
        GLib.timeout_add(100, self.poll_clicks)

    def poll_clicks(self):
        if os.path.exists(self.clicks):
            with open(self.clicks) as f:
                ids = [int(l) for l in f.read().split() if l.strip()]
            for nid in ids[self.clicked:]:
                self.ActionInvoked(nid, 'default')
            self.clicked = len(ids)
        return True

    @dbus.service.method(IFACE, in_signature='', out_signature='as')
    def GetCapabilities(self):
        return ['actions', 'body']

    @dbus.service.method(IFACE, in_signature='', out_signature='ssss')
    def GetServerInformation(self):
        return ('stand-in', 'quorvale-tests', '1', '1.2')

    @dbus.service.method(IFACE, in_signature='susssasa{sv}i', out_signature='u')
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        self.last += 1
        entry = {'id': self.last, 'app_name': app_name, 'replaces_id': replaces_id, 'app_icon': app_icon, 'summary': summary,
                 'body': body, 'actions': actions, 'hints': hints, 'expire_timeout': expire_timeout}
        with open(self.record, 'a') as f:
            f.write(json.dumps(plain(entry)) + '\n')
        if summary.startswith('[click] '):
            nid = self.last
            GLib.timeout_add(200, lambda: (self.ActionInvoked(nid, 'default'), False)[1])
        return self.last

    @dbus.service.signal(IFACE, signature='us')
    def ActionInvoked(self, id, action_key):
        pass

    @dbus.service.method(IFACE, in_signature='u', out_signature='')
    def CloseNotification(self, id):
        pass

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
server = Server(bus, sys.argv[1], sys.argv[2])
name = dbus.service.BusName(IFACE, bus, do_not_queue=True)
GLib.MainLoop().run()
`;

// Inside the application's session: the stand-in server first, then the rest of the command.
const WRAPPER = `#!/bin/sh
record="$1"; clicks="$2"; shift 2
/usr/bin/python3 "$(dirname "$0")/notification-server.py" "$record" "$clicks" &
gdbus wait --session --timeout 20 org.freedesktop.Notifications || exit 90
exec "$@"
`;

/**
 * The stand-in's files under `root`: `wrapper` goes first in the application's wrapper words,
 * `notifications()` reads what it was given, `click(id)` clicks one of them.
 */
export function notificationServer(root) {
  const bin = join(root, 'notification-bin');
  mkdirSync(bin, { recursive: true });
  const record = join(root, 'notifications.jsonl');
  const clicks = join(root, 'notification-clicks.txt');
  writeFileSync(join(bin, 'notification-server.py'), SERVER);
  writeFileSync(join(bin, 'with-notification-server'), WRAPPER);
  chmodSync(join(bin, 'with-notification-server'), 0o755);
  return {
    wrapper: [join(bin, 'with-notification-server'), record, clicks],
    notifications: () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []),
    click: (id) => appendFileSync(clicks, `${id}\n`),
  };
}
