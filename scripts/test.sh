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
scripts/with-keyring.sh ctest --test-dir build --output-on-failure -j2 --timeout 300
