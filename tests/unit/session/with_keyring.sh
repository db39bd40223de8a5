#!/usr/bin/env bash
# Runs a command inside the current (private) D-Bus session with an unlocked keyring daemon of its
# own. The keyring lives in $QUORVALE_KEYRING_HOME when that is set (so that several runs of an
# application can share it), else in a throw-away folder. Only the daemon sees that home; the
# command keeps its own environment. The daemon is stopped by its process id.
set -euo pipefail
if [ -n "${QUORVALE_KEYRING_HOME:-}" ]; then
  home=$QUORVALE_KEYRING_HOME
  owned=0
else
  home=$(mktemp -d)
  owned=1
fi
mkdir -p "$home/data" "$home/config" "$home/run"
chmod 700 "$home/run"
keyring=
cleanup() {
  if [ -n "$keyring" ]; then
    kill "$keyring" 2>/dev/null || true
    wait "$keyring" 2>/dev/null || true
  fi
  if [ "$owned" = 1 ]; then rm -rf "$home"; fi
}
trap cleanup EXIT
# The password on stdin creates (or unlocks) the login keyring, which is the default collection.
printf 'quorvale-test' | env HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  XDG_RUNTIME_DIR="$home/run" gnome-keyring-daemon --foreground --unlock --components=secrets >"$home/keyring.log" 2>&1 &
keyring=$!
for _ in $(seq 100); do
  if gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
       --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true; then
    break
  fi
  sleep 0.05
done
"$@"
