#!/usr/bin/env bash
# DXtrade stream benchmark: builds if needed, generates the first burst (5,000 orders, 2,000
# positions, 1,000 instruments, 20,000 quotes and the account messages), runs the C++ benchmarks
# (the whole pipeline beside simdjson's bare parse), times Node's JSON.parse over the same message
# texts, measures `quennet-cli status` against quennet-sim serving that burst (CPU time and peak
# RSS from /usr/bin/time -v, inside a private keyring session), and prints a side-by-side summary.
#   bench/dxtrade/run.sh [build dir]      (default: build-bench)
# Environment: BENCH_REPETITIONS (rounds of the side-by-side comparison, default 5),
# BENCH_CLI_RUNS (default 3).
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${1:-build-bench}
repetitions=${BENCH_REPETITIONS:-5}
cli_runs=${BENCH_CLI_RUNS:-3}

for tool in node /usr/bin/time dbus-daemon gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "missing $tool: run scripts/install-deps.sh" >&2
    exit 1
  fi
done

echo "== building ($build_dir)"
work=$(mktemp -d "${TMPDIR:-/tmp}/quennet-bench-dxtrade.XXXXXX")
trap 'rm -rf "$work"' EXIT
if ! { cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENNET_BUILD_BENCH=ON &&
       cmake --build "$build_dir" -j2 --target bench_dxtrade quennet-cli quennet-sim; } >"$work/build.log" 2>&1; then
  tail -n 40 "$work/build.log" >&2
  echo "build failed" >&2
  exit 1
fi
unset QUENNET_DEBUG
bench=$build_dir/bench/dxtrade/bench_dxtrade

echo "== generating the burst"
"$bench" --emit "$work" | tee "$work/burst.txt"

echo
echo "== C++ benchmarks: every case"
"$bench" --benchmark_counters_tabular=true --benchmark_out="$work/cpp.json" --benchmark_out_format=json

# The machine may be shared: the pipeline, simdjson and Node run in alternating rounds, so each
# round's ratio compares figures taken under the same load.
echo
echo "== side by side: $repetitions rounds of the pipeline and simdjson, then Node's JSON.parse"
mkdir -p "$work/rounds"
for r in $(seq "$repetitions"); do
  "$bench" --benchmark_filter='^BM_(Pipeline/framing:0|SimdjsonParse)/' --benchmark_min_time=1 \
    --benchmark_out="$work/rounds/cpp.$r.json" --benchmark_out_format=json >/dev/null
  node bench/dxtrade/json_parse.js "$work/messages.txt" 1 >"$work/rounds/node.$r.json"
  echo "  round $r done"
done

echo
echo "== quennet-cli status against quennet-sim ($cli_runs runs; the first moves the credentials into the keyring)"
scripts/with-keyring.sh bench/dxtrade/cli_status.sh "$build_dir" "$work" "$cli_runs"

echo
node bench/dxtrade/summary.js "$work" "$repetitions" "$cli_runs"
