#!/usr/bin/env bash
# `quote SYM0 --watch` against the DXtrade simulator sending a steady stream of quotes: builds if
# needed and runs bench_quote_watch inside a private keyring session (the binary's login moves
# from the configuration into it).
#   bench/quote_watch/run.sh [build dir] [seconds] [quotes per second] [terminal|pipe]
# Defaults: build-bench, 40 s, 1000 quotes/s, terminal. Exit status 3: above 10 % of one core.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${1:-build-bench}
seconds=${2:-40}
rate=${3:-1000}
output=${4:-terminal}
log=$(mktemp "${TMPDIR:-/tmp}/quennet-bench-quote.XXXXXX")
trap 'rm -f "$log"' EXIT
if ! { cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENNET_BUILD_BENCH=ON &&
       cmake --build "$build_dir" -j2 --target bench_quote_watch quennet-cli; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "build failed" >&2
  exit 1
fi
unset QUENNET_DEBUG
exec scripts/with-keyring.sh "$build_dir/bench/quote_watch/bench_quote_watch" "$build_dir/cli/quennet-cli" "$seconds" "$rate" "$output"
