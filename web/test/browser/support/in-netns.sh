#!/bin/sh
# Runs the browser suite in a private network namespace with loopback only, so calls (whose media
# server and browser gather every local address) can never touch another network. Where a
# namespace cannot be made, the suite runs as it is and the call specs say they were skipped.
if unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
echo "browser tests: no private network namespace here; call specs are skipped" >&2
exec "$@"
