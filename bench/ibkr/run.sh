#!/usr/bin/env bash
# Builds and runs the Interactive Brokers connector benchmark: the connect against the simulated
# gateway (2,000 positions, 2,000 open orders) beside @stoqey/ib doing the same reads, and
# `quennet-cli positions` under /usr/bin/time -v, in alternating rounds; prints a summary.
#   bench/ibkr/run.sh [build dir] [rounds]      (defaults: build-bench, 11)
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${1:-build-bench}
rounds=${2:-11}
scripts/install-peers.sh
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENNET_BUILD_BENCH=ON >/dev/null
cmake --build "$build_dir" -j2 --target bench_ibkr quennet-cli >/dev/null
echo "uptime before: $(uptime)"
"$build_dir/bench/ibkr/bench_ibkr" "$rounds"
echo "uptime after:  $(uptime)"
