#!/usr/bin/env bash
# The main job: install, build, start the local broker simulator and run quennet-cli against it,
# inside a private keyring session (the credentials in the sample configuration migrate there).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
echo "== building"
# Only what the demo runs: the program and the two simulators (scripts/test.sh builds the rest in
# the same build directory).
scripts/build.sh --target demo
exec scripts/with-keyring.sh scripts/demo-session.sh
