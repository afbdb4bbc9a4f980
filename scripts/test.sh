#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite with the peer checks.
# With --full it then runs the long stages too: scripts/test-windows.sh (the Windows program and its
# unit tests cross-built and run under Wine, beside the Linux program against the simulators) and
# scripts/sanitize.sh (the suite under AddressSanitizer + UndefinedBehaviorSanitizer, the fuzz
# targets, the threaded tests under ThreadSanitizer); CI passes it. Fails when any stage fails. The last thing it prints is CTest's
# summary of the normal run.
#
#   scripts/test.sh [--full]
set -euo pipefail
cd "$(dirname "$0")/.."

full=0
for arg in "$@"; do
  case "$arg" in
    --full) full=1 ;;
    *)
      echo "usage: scripts/test.sh [--full]" >&2
      exit 2
      ;;
  esac
done

scripts/install-deps.sh
scripts/install-peers.sh
echo "== building"
scripts/build.sh
echo "== running tests"
# Six at a time on two cores: most tests spend their time waiting on the simulators' and the
# program's timers (the whole suite uses about 80 s of CPU in 2.5 minutes at -j6).
# CTest's summary line ("N% tests passed, ...") is held back and printed at the very end.
summary_file=$(mktemp "${TMPDIR:-/tmp}/quennet-ctest-summary.XXXXXX")
trap 'rm -f "$summary_file"' EXIT
tests_status=0
scripts/with-keyring.sh ctest --test-dir build --output-on-failure -j6 --timeout 300 2>&1 |
  awk -v out="$summary_file" '/tests passed, [0-9]+ tests? failed out of/ { summary = $0; next } { print }
    END { if (summary != "") print summary > out }' || tests_status=$?

windows_status=0
sanitize_status=0
if [ "$full" -eq 1 ]; then
  echo "== long stage: Windows under Wine"
  scripts/test-windows.sh || windows_status=$?
  echo "== long stages: sanitizers and fuzzing"
  scripts/sanitize.sh || sanitize_status=$?
fi

cat "$summary_file"
[ "$tests_status" -eq 0 ] && [ "$windows_status" -eq 0 ] && [ "$sanitize_status" -eq 0 ]
