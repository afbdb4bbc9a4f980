#!/usr/bin/env bash
# Builds and runs the TWS client benchmarks: decode throughput, and the account snapshot against
# the simulated gateway by this library and by @stoqey/ib side by side.
#   bench/tws/run.sh [build dir]      (default: build-bench)
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${1:-build-bench}
scripts/install-peers.sh
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENNET_BUILD_BENCH=ON >/dev/null
cmake --build "$build_dir" -j2 --target bench_tws >/dev/null
exec "$build_dir/bench/tws/bench_tws" --benchmark_counters_tabular=true
