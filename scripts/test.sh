#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
# The last thing it prints is CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/install-peers.sh
echo "== building"
scripts/build.sh
echo "== running tests"
# CTest's summary line ("N% tests passed, ...") is moved to the very end of the output.
scripts/with-keyring.sh ctest --test-dir build --output-on-failure -j2 --timeout 300 2>&1 |
  awk '/tests passed, [0-9]+ tests? failed out of/ { summary = $0; next } { print } END { if (summary != "") print summary }'
