#!/usr/bin/env bash
# The demo: installs what is missing, builds the program and shows the saver
# with its built-in demo site, served by the program itself on 127.0.0.1
# (no network needed; Debian's mate-backgrounds photographs):
#   - with a display ($DISPLAY), in a window; close it or press Ctrl-C to end;
#   - without one, three snapshots at 2, 8 and 20 seconds into demo-out/.
# Nothing is stored in the user's settings; the demo's cache is
# "Perlwing Photos Demo" in the user's caches folder.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/scripts/setup.sh"
scripts/build.sh build -DPW_TESTS=OFF -DPW_BENCH=OFF
saver=build/bin/perlwing-photos

if [[ -n "${DISPLAY:-}" ]]; then
  echo "== the demo in a window on $DISPLAY (close the window or press Ctrl-C to end)"
  status=0
  "$saver" --demo || status=$?
  # 1: no display, OpenGL or demo could be had; the snapshots need none of them.
  [[ $status -eq 1 ]] || exit "$status"
  echo "== no window could be opened; snapshots instead"
fi

mkdir -p demo-out
for at in 2 8 20; do
  out=demo-out/demo-$(printf '%02d' "$at")s.png
  "$saver" --demo --snapshot "$out" --size 1280x800 --at "$at"
  echo "$top/$out"
done
echo "== three snapshots of the demo, at 2, 8 and 20 seconds, are in $top/demo-out/"
