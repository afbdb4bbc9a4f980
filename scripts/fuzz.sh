#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer) and runs each
# one for a bounded time. Fails when any target crashes, leaks, runs out of memory or time, or
# breaks one of its checks; the input that did it is written to tests/fuzz/crashes/<target>/, where
# the replay test (unit_fuzz_replay) feeds it to the same code in every normal build.
#
#   scripts/fuzz.sh [seconds-per-target] [target...]     (default 30 s; targets: all)
#
# Environment: QUENNET_FUZZ_BUILD_DIR (default build-fuzz), QUENNET_FUZZ_CC / QUENNET_FUZZ_CXX
# (default clang-19 / clang++-19). Inputs found to add coverage are kept in the build directory
# (<build>/fuzz-corpus/<target>), so later runs go on from there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

seconds="${1:-30}"
[ $# -gt 0 ] && shift
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: scripts/fuzz.sh [seconds-per-target] [target...]" >&2
  exit 2
fi
all_targets=(stream records config tws auth)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  if [[ " ${all_targets[*]} " != *" $t "* ]]; then
    echo "unknown fuzz target '$t' (known: ${all_targets[*]})" >&2
    exit 2
  fi
done

build="${QUENNET_FUZZ_BUILD_DIR:-$root/build-fuzz}"
cc="${QUENNET_FUZZ_CC:-clang-19}"
cxx="${QUENNET_FUZZ_CXX:-clang++-19}"

echo "== building fuzz targets in $build"
start=$SECONDS
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC="$cc" CXX="$cxx" cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQUENNET_FUZZ=ON -DQUENNET_SANITIZE=address,undefined >/dev/null
fi
build_targets=()
for t in "${targets[@]}"; do build_targets+=(--target "fuzz_$t"); done
if ! cmake --build "$build" -j2 "${build_targets[@]}" >"$build/fuzz-build.log" 2>&1; then
  tail -n 60 "$build/fuzz-build.log"
  echo "fuzz targets failed to build (log: $build/fuzz-build.log)" >&2
  exit 1
fi
echo "built in $((SECONDS - start)) s"

# Seeds beyond tests/fuzz/corpus/<target>: the test fixtures each target reads.
seed_dirs() {
  case "$1" in
    stream) echo "$root/tests/fixtures/dxtrade" ;;
    records) echo "$root/tests/fixtures/model $root/tests/fixtures/dxtrade" ;;
  esac
}

# Debug lines are on so that their code runs too; the targets' standard error is discarded
# (-close_fd_mask=2), while the fuzzer and the sanitizers still report on it.
export QUENNET_DEBUG=1
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ] && command -v llvm-symbolizer-19 >/dev/null 2>&1; then
  export ASAN_SYMBOLIZER_PATH="$(command -v llvm-symbolizer-19)"
fi

passed=0
failed=0
for t in "${targets[@]}"; do
  work="$build/fuzz-corpus/$t"
  crashes="$root/tests/fuzz/crashes/$t"
  log="$build/fuzz-$t.log"
  mkdir -p "$work" "$crashes"
  set +e
  # shellcheck disable=SC2046  # seed_dirs gives whole words
  "$build/tests/fuzz/fuzz_$t" -timeout=5 -rss_limit_mb=2048 -max_total_time="$seconds" \
    -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$crashes/" \
    "$work" "$root/tests/fuzz/corpus/$t" "$crashes" $(seed_dirs "$t") >"$log" 2>&1
  status=$?
  set -e
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  speed="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)"
  coverage="$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 || true)"
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
    echo "fuzz $t: ok, ${runs:-?} runs in ${seconds} s (${speed:-?}/s, ${coverage:-cov: ?})"
  else
    failed=$((failed + 1))
    echo "fuzz $t: FAILED (exit status $status), log $log"
    grep -E 'check failed|ERROR: |SUMMARY: |runtime error|Test unit written' "$log" | head -n 20 || tail -n 40 "$log"
  fi
done

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
