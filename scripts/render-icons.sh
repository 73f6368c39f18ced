#!/usr/bin/env bash
# Renders the icon set from src/icons/svg into src/icons/png (the files the build embeds).
# Needs rsvg-convert (librsvg2-bin). The rendered PNGs are committed, so building does not.
# Every file is rebuilt, so a name that leaves this list also leaves the set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
svg="$root/src/icons/svg"
png="$root/src/icons/png"
command -v rsvg-convert >/dev/null || { echo "render-icons: rsvg-convert not found (apt install librsvg2-bin)" >&2; exit 1; }

# Monochrome sources paint in currentColor; a variant is the colour given to it.
declare -A ink=(
  [dark]='#2b3138'   # for light backgrounds
  [light]='#eef0f2'  # for dark backgrounds
  [teal]='#0d9488'   # the brand colour
)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for v in "${!ink[@]}"; do printf 'svg { color: %s; }\n' "${ink[$v]}" >"$tmp/$v.css"; done

# render SOURCE WIDTH HEIGHT OUT [VARIANT]
render() {
  local css=()
  if [ -n "${5:-}" ]; then css=(--stylesheet "$tmp/$5.css"); fi
  rsvg-convert "${css[@]}" --width "$2" --height "$3" --output "$png/$4.png" "$svg/$1.svg"
}

rm -f "$png"/*.png
mkdir -p "$png"

for g in agent certificate close copy diagnostics external join monitoring network refresh settings; do
  for v in dark light; do
    for s in 16 32; do render "$g" $s $s "$g-$v-$s" "$v"; done
  done
done

for m in ok warn fail info; do
  for s in 16 32; do render "$m" $s $s "$m-color-$s"; done
done

# The 16-pixel logo and tray icons have their own sources drawn on the pixel grid.
small() { if [ "$2" -eq 16 ]; then echo "$1-small"; else echo "$1"; fi; }
for s in 16 22 32 48 64 128; do
  render "$(small logo "$s")" $s $s "logo-color-$s"
  # The teal logo is the colour logo: the brand colour is teal.
  cp "$png/logo-color-$s.png" "$png/logo-teal-$s.png"
  for v in dark light; do render "$(small logo-mono "$s")" $s $s "logo-$v-$s" "$v"; done
done

for t in healthy attention disconnected notenrolled; do
  for v in dark light teal; do
    for s in 16 22 32 48; do render "$(small "tray-$t" "$s")" $s $s "tray-$t-$v-$s" "$v"; done
  done
done

# The wordmark's size is its height; its width follows the 186:56 artwork.
render wordmark 93 28 wordmark-28
render wordmark 186 56 wordmark-56

# Every file must be an 8-bit RGBA PNG under 6 kB (the panel uploads the pixels as they are).
bad=0
for f in "$png"/*.png; do
  ihdr=$(od -An -tx1 -j24 -N2 "$f" | tr -d ' \n')
  size=$(stat -c %s "$f")
  if [ "$ihdr" != "0806" ] || [ "$size" -ge 6144 ]; then
    echo "render-icons: $(basename "$f"): bit depth/colour type $ihdr, $size bytes" >&2
    bad=1
  fi
done
count=$(find "$png" -name '*.png' | wc -l)
echo "render-icons: $count files in $png"
exit $bad
