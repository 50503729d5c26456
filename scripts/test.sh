#!/usr/bin/env bash
# Installs what is missing, builds and runs every test:
#   1. the normal build and its tests,
#   2. the same under AddressSanitizer and UndefinedBehaviorSanitizer,
#   3. each libFuzzer target for PW_FUZZ_SECONDS (default 60) from its corpus.
# Exits non-zero on any failure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/scripts/setup.sh"

jobs=$(nproc)
run_tests() {
  ctest --test-dir "$1" --output-on-failure --parallel "$jobs" --timeout 300
}

echo "== normal build"
scripts/build.sh build -DPW_TESTS=ON -DPW_BENCH=ON -DPW_SANITIZE=OFF
run_tests build

echo "== sanitizer build"
scripts/build.sh build-asan -DPW_SANITIZE=ON -DPW_TESTS=ON -DPW_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_tests build-asan

echo "== fuzzing"
CC=clang CXX=clang++ scripts/build.sh build-fuzz \
  -DPW_FUZZ=ON -DPW_SANITIZE=ON -DPW_TESTS=OFF -DPW_BENCH=OFF
scripts/fuzz.sh build-fuzz "${PW_FUZZ_SECONDS:-60}"
