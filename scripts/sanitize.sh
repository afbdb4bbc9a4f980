#!/usr/bin/env bash
# Sanitizer stage of the test command, in three steps:
#   1. a clang build under AddressSanitizer + UndefinedBehaviorSanitizer of the whole project and
#      of the libFuzzer targets (one build directory serves both), then the whole test suite in it;
#   2. every fuzz target for a bounded time (scripts/fuzz.sh, same build directory);
#   3. a g++ build under ThreadSanitizer of the test executables that run threads (CTest label
#      "threads"), then those tests.
# Every step runs even when an earlier one failed; the exit status is non-zero when any failed.
# Any sanitizer report fails the test that caused it.
#
#   scripts/sanitize.sh [asan] [fuzz] [tsan]      (default: all three)
#
# Environment: QUENNET_ASAN_BUILD_DIR (default build-asan), QUENNET_TSAN_BUILD_DIR (default
# build-tsan), QUENNET_FUZZ_SECONDS (default 30, per target), QUENNET_SANITIZE_CC / _CXX
# (default clang-19 / clang++-19).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

steps=("$@")
[ ${#steps[@]} -eq 0 ] && steps=(asan fuzz tsan)
for s in "${steps[@]}"; do
  case "$s" in asan | fuzz | tsan) ;; *)
    echo "usage: scripts/sanitize.sh [asan] [fuzz] [tsan]" >&2
    exit 2
    ;;
  esac
done
wants() { [[ " ${steps[*]} " == *" $1 "* ]]; }

asan_dir="${QUENNET_ASAN_BUILD_DIR:-$root/build-asan}"
tsan_dir="${QUENNET_TSAN_BUILD_DIR:-$root/build-tsan}"
fuzz_seconds="${QUENNET_FUZZ_SECONDS:-30}"
cc="${QUENNET_SANITIZE_CC:-clang-19}"
cxx="${QUENNET_SANITIZE_CXX:-clang++-19}"
supp="$root/tests/sanitizers"

# The test executables that start threads of their own or drive the connectors' threads: the
# event channel, the stream reader, the TWS reader, the Interactive Brokers workers and their
# shutdown, the probe's consumer. The same executables carry the CTest label "threads".
tsan_targets=(unit_broker unit_net unit_cli integration_dxtrade integration_dxtrade_trading integration_tws integration_ibkr)

# Tests that run the binary under strace (see the asan step).
traced_tests='^SecretHygiene\.'

failed=()
stage_times=()

# build <dir> <log> [cmake --build arguments...]
build() {
  local dir="$1" log="$2"
  shift 2
  if ! cmake --build "$dir" -j2 "$@" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "build failed (full log: $log)" >&2
    return 1
  fi
}

# run_ctest <name> <dir> [ctest arguments...]: CTest inside the private keyring session; its
# summary line is printed with the step's name in front, so that the test command's own CTest
# summary stays the last line it prints.
run_ctest() {
  local name="$1" dir="$2"
  shift 2
  local status=0
  # Sanitized programs run several times slower: tests that bound how long a run may take
  # stretch their bounds by this factor.
  QUENNET_TEST_TIME_SCALE="${QUENNET_TEST_TIME_SCALE:-3}" \
    scripts/with-keyring.sh ctest --test-dir "$dir" --output-on-failure -j2 --timeout 300 \
    --no-tests=error "$@" 2>&1 |
    sed -E "s/^([0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+)/$name: \1/" || status=$?
  return "$status"
}

symbolizer="$(command -v llvm-symbolizer-19 || true)"

if wants asan || wants fuzz; then
  echo "== sanitizer build (address,undefined) in $asan_dir"
  start=$SECONDS
  CC="$cc" CXX="$cxx" cmake -S "$root" -B "$asan_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQUENNET_FUZZ=ON -DQUENNET_SANITIZE=address,undefined >/dev/null
  if wants asan; then
    asan_built=0
    build "$asan_dir" "$asan_dir/build.log" && asan_built=1
  else
    asan_built=0
  fi
  stage_times+=("asan+ubsan build $((SECONDS - start)) s")
fi

if wants asan; then
  if [ "$asan_built" -eq 1 ]; then
    echo "== test suite under AddressSanitizer + UndefinedBehaviorSanitizer"
    start=$SECONDS
    # Leaks are reported (and fail the test) at every exit; undefined behaviour stops the process.
    # The suppressions name third-party code only; each entry says why.
    export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
    export ASAN_SYMBOLIZER_PATH="$symbolizer"
    # The journal's crash test kills the binary some 130 times by design: it runs in the normal
    # suite only.
    if ! ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1" \
      run_ctest "asan+ubsan" "$asan_dir" -E "$traced_tests|JournalIbkr.AProcessKilledAtAnyPoint"; then
      failed+=("asan+ubsan tests")
    fi
    # The secret-hygiene tests run the binary under strace; the leak check cannot run in a traced
    # process (it stops the process's threads with ptrace itself), so there only the memory errors
    # and undefined behaviour are checked.
    if ! ASAN_OPTIONS="detect_leaks=0:check_initialization_order=1" \
      run_ctest "asan+ubsan (traced, no leak check)" "$asan_dir" -R "$traced_tests"; then
      failed+=("asan+ubsan traced tests")
    fi
    stage_times+=("asan+ubsan tests $((SECONDS - start)) s")
  else
    failed+=("asan+ubsan build")
  fi
fi

if wants fuzz; then
  echo "== fuzz targets, $fuzz_seconds s each"
  start=$SECONDS
  if ! QUENNET_FUZZ_BUILD_DIR="$asan_dir" QUENNET_FUZZ_CC="$cc" QUENNET_FUZZ_CXX="$cxx" \
    scripts/fuzz.sh "$fuzz_seconds"; then
    failed+=("fuzz")
  fi
  stage_times+=("fuzz $((SECONDS - start)) s")
fi

if wants tsan; then
  echo "== ThreadSanitizer build of the threaded tests in $tsan_dir"
  start=$SECONDS
  cmake -S "$root" -B "$tsan_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQUENNET_SANITIZE=thread >/dev/null
  targets=()
  for t in "${tsan_targets[@]}"; do targets+=(--target "$t"); done
  if build "$tsan_dir" "$tsan_dir/build.log" "${targets[@]}"; then
    stage_times+=("tsan build $((SECONDS - start)) s")
    echo "== threaded tests under ThreadSanitizer"
    start=$SECONDS
    if ! TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp" \
      run_ctest "tsan" "$tsan_dir" -L threads; then
      failed+=("tsan tests")
    fi
    stage_times+=("tsan tests $((SECONDS - start)) s")
  else
    failed+=("tsan build")
  fi
fi

printf 'sanitizer stage times: %s\n' "$(IFS=,; echo "${stage_times[*]}" | sed 's/,/, /g')"
if [ ${#failed[@]} -gt 0 ]; then
  echo "sanitizer stage FAILED: $(IFS=,; echo "${failed[*]}" | sed 's/,/, /g')"
  exit 1
fi
echo "sanitizer stage passed"
