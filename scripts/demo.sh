#!/usr/bin/env bash
# The main job: install, build, and show quennet-cli at work on a sample configuration.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
echo "== building"
scripts/build.sh
cli=build/cli/quennet-cli
work=$(mktemp -d "${TMPDIR:-/tmp}/quennet-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT

show() {
  echo
  echo "\$ quennet-cli $*"
  "$cli" "$@" || echo "(exit status $?)"
}

show --version
show --help
show -c "$work/missing.toml" status
cp config.example.toml "$work/config.toml"
show -c "$work/config.toml" status
