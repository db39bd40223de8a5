#!/bin/sh
# Runs the browser suite in a private network namespace with loopback only, so calls (whose media
# server and browser gather every local address) can never touch another network. Without root,
# a user namespace maps the caller to root inside it. Where no namespace can be made, the suite
# runs as it is and the call specs say they were skipped.
for flags in -n -rn; do
  if unshare $flags true 2>/dev/null; then
    exec unshare $flags sh -c 'ip link set lo up && exec "$@"' sh "$@"
  fi
done
echo "browser tests: no private network namespace here; call specs are skipped" >&2
exec "$@"
