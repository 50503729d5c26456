#!/usr/bin/env bash
# Installs what is missing, builds and runs every test:
#   0. the source layout against .clang-format,
#   1. the normal build and its tests,
#   2. the same under AddressSanitizer and UndefinedBehaviorSanitizer,
#   3. the concurrency tests under ThreadSanitizer (clang, build-tsan),
#   4. the libFuzzer targets from their corpora, sharing PW_FUZZ_SECONDS
#      (default 60) between them.
# Exits non-zero on any failure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/scripts/setup.sh"

jobs=$(nproc)
# Sanitizer reports name functions only through llvm-symbolizer, and the
# suppressions that name functions match only then; clang's own copy is
# there when the unversioned name is not.
symbolizer=$(command -v llvm-symbolizer || command -v llvm-symbolizer-14 || true)
run_tests() {
  ctest --test-dir "$1" --output-on-failure --parallel "$jobs" --timeout 300
}

echo "== layout"
# The sources as clang-format lays them out; `clang-format -i FILE` mends one.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
else
  find app bench fuzz ostrel-kit platform src tests \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 clang-format --dry-run --Werror
fi

echo "== normal build"
scripts/build.sh build -DPW_TESTS=ON -DPW_BENCH=ON -DPW_SANITIZE=OFF
run_tests build

echo "== sanitizer build"
scripts/build.sh build-asan -DPW_SANITIZE=ON -DPW_TESTS=ON -DPW_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1${symbolizer:+:external_symbolizer_path=$symbolizer}" \
LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_tests build-asan

echo "== thread-sanitizer build (the concurrency tests: ctest label tsan)"
CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DPW_WERROR=ON -DPW_TSAN=ON \
  -DPW_SANITIZE=OFF -DPW_TESTS=ON -DPW_BENCH=OFF -DPW_FUZZ=OFF >/dev/null
cmake --build build-tsan --parallel "$jobs" --target pw-tsan-tests
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$top/tests/tsan.supp${symbolizer:+:external_symbolizer_path=$symbolizer}" \
  ctest --test-dir build-tsan -L tsan --output-on-failure --parallel "$jobs" --timeout 300

echo "== fuzzing"
CC=clang CXX=clang++ scripts/build.sh build-fuzz \
  -DPW_FUZZ=ON -DPW_SANITIZE=ON -DPW_TESTS=OFF -DPW_BENCH=OFF
scripts/fuzz.sh build-fuzz "${PW_FUZZ_SECONDS:-60}"
