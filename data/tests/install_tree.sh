#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop needs
# there: the program, its desktop entry and icon, the help pages beside it
# with one anchor per help context, and the dictionary.
set -euo pipefail
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/morvane-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null

fail=0
need() {
  if [ ! -e "$prefix/$1" ]; then
    echo "missing after install: $1"
    fail=1
  fi
}
need bin/morvane
need share/applications/morvane.desktop
need share/icons/hicolor/scalable/apps/morvane.svg
for size in 16 24 32 48 64 128 256; do
  need "share/icons/hicolor/${size}x${size}/apps/morvane.png"
done
need share/morvane/help/mrv.html
need share/morvane/mrv.dct

help=$prefix/share/morvane/help/mrv.html
if [ -e "$help" ]; then
  for ctx in 1009 1015 1016 1017 1018 1019 1020 1021 1022 1026 3501 3502 3503; do
    if ! grep -q "id=\"ctx$ctx\"" "$help"; then
      echo "help page has no anchor ctx$ctx"
      fail=1
    fi
  done
fi
grep -q '^Exec=morvane$' "$prefix/share/applications/morvane.desktop" || { echo "desktop entry does not start morvane"; fail=1; }
grep -q '^Categories=.*Office;' "$prefix/share/applications/morvane.desktop" || { echo "desktop entry not in Office"; fail=1; }
exit $fail
