#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job. Works on a machine
# without network: everything it reads is part of the repository.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/scripts/setup.sh"
scripts/build.sh build -DPW_TESTS=OFF -DPW_BENCH=OFF

bin=build/bin
echo "== the demo feed, as the kit's JSON reader reads it"
"$bin/ostrel-json" resources/demo/planet.json | head -c 600; echo
if [[ -x "$bin/perlwing-photos" ]]; then
  echo "== a demo photo made into a slide for a 1920x1200 screen"
  for photo in resources/demo/photos/*.jpg; do
    [[ -e "$photo" ]] || continue
    "$bin/perlwing-photos" --make-slide "$photo" --size 1920x1200 -o build/demo-slide.png --mark || true
    echo "(written to build/demo-slide.png)"
    break
  done
fi
