#!/usr/bin/env bash
# Draws the client's raster images from our own SVG sources (sources/) into public/, and copies
# the two vector files the pages load directly. Needs Debian's rsvg-convert (librsvg2-bin).
# Run it after changing a source; its output is committed, so builds do not need it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src="$here/sources"
out=$(cd "$here/../.." && pwd)/public
mkdir -p "$out"

command -v rsvg-convert >/dev/null || { echo "rsvg-convert is missing (apt-get install librsvg2-bin)" >&2; exit 1; }

draw() { # source, width, height, output
  rsvg-convert --format=png --width="$2" --height="$3" --output="$out/$4" "$src/$1"
}

draw quorvale-logo-pro.svg 1412 1412 quorvale-logo.png
# The two logo names serve the same file; copying keeps them byte-identical.
cp "$out/quorvale-logo.png" "$out/quorvale-logo-v2.png"

draw quorvale-logo-pro.svg 192 192 icon-192.png
draw quorvale-logo-pro.svg 512 512 icon-512.png
draw icon-maskable.svg 192 192 icon-192-v2.png
draw icon-maskable.svg 512 512 icon-512-v2.png
draw quorvale-app-icon.svg 1024 1024 quorvale-app-icon.png

draw landing-hero-mountain.svg 1536 1024 landing-hero-mountain.png
draw auth-hero-mountain.svg 1024 1280 auth-hero-mountain.png
draw auth-mountain-bg.svg 1920 1080 auth-mountain-bg.png

cp "$src/quorvale-logo-pro.svg" "$src/quorvale-app-icon.svg" "$out/"
