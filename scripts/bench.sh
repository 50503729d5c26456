#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them: scripts/bench.sh [NAME...]
# (NAME is json, conn, http, slide, memory, view, text, loader or show; all when none
# is given). Benchmarks that need a server (nginx) start it themselves on a
# loopback port.
# PW_BENCH_ARGS adds Google Benchmark flags; on a busy machine, paired figures
# come from
#   PW_BENCH_ARGS="--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true"
# (http's Process/ rows are the whole-process runs of ostrel-fetch and curl;
# show runs the saver and glslideshow under Xvfb for PW_SHOW_SECONDS, default
# 60, per row).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/scripts/setup.sh"
scripts/build.sh build-bench -DCMAKE_BUILD_TYPE=Release -DPW_TESTS=ON -DPW_BENCH=ON
names=("$@")
if [[ ${#names[@]} -eq 0 ]]; then
  # The soak takes hours; it runs only when named.
  for b in build-bench/bin/bench_*; do
    [[ $b == */bench_soak ]] || names+=("${b##*/bench_}")
  done
fi
for name in "${names[@]}"; do
  echo "== bench_$name"
  # shellcheck disable=SC2086
  "build-bench/bin/bench_$name" --benchmark_counters_tabular=true ${PW_BENCH_ARGS:-}
done
