#!/usr/bin/env bash
# The watch under a quote flood: builds if needed and runs bench_watch inside a private keyring
# session (the binary's login moves from the configuration into it).
#   bench/watch/run.sh [build dir] [seconds] [quotes per second] [refresh_ms]
# Defaults: build-bench, 120 s, 5000 quotes/s, 100 ms. Exit status 3: the 99th percentile
# exceeded refresh_ms + 5 ms.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${1:-build-bench}
seconds=${2:-120}
rate=${3:-5000}
refresh=${4:-100}
log=$(mktemp "${TMPDIR:-/tmp}/quennet-bench-watch.XXXXXX")
trap 'rm -f "$log"' EXIT
if ! { cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENNET_BUILD_BENCH=ON &&
       cmake --build "$build_dir" -j2 --target bench_watch quennet-cli; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "build failed" >&2
  exit 1
fi
unset QUENNET_DEBUG
exec scripts/with-keyring.sh "$build_dir/bench/watch/bench_watch" "$build_dir/cli/quennet-cli" "$seconds" "$rate" "$refresh"
