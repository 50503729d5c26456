#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build tree, starting from
# fuzz/corpus/<target>/, sharing SECONDS between them (60 with two targets:
# 30 s each). New inputs go to a scratch folder, never into the repository.
# Any crash, leak or sanitizer report fails the run.
#   scripts/fuzz.sh BUILD_DIR SECONDS
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$1 total=$2
targets=()
for target in "$build"/bin/fuzz_*; do
  [[ -x "$target" ]] && targets+=("$target")
done
if [[ ${#targets[@]} -eq 0 ]]; then
  echo "fuzz: no targets in $build/bin"
  exit 1
fi
seconds=$(( total / ${#targets[@]} ))
(( seconds > 0 )) || seconds=1
status=0
for target in "${targets[@]}"; do
  name=$(basename "$target")
  scratch=$(mktemp -d)
  echo "fuzz: $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$build/$name-" "$scratch" "$top/fuzz/corpus/$name" \
       > "$build/$name.log" 2>&1; then
    tail -n 60 "$build/$name.log"
    echo "fuzz: $name failed (log: $build/$name.log)"
    status=1
  else
    tail -n 1 "$build/$name.log"
  fi
  rm -rf "$scratch"
done
exit $status
