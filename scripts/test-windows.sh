#!/usr/bin/env bash
# The Windows stage: installs the cross-compiler and Wine, cross-builds the program and its unit
# tests (scripts/build-windows.sh --tests), runs every unit test executable under Wine (one Wine
# start per executable, one wineserver and a fresh Wine prefix for the whole stage), then every
# check in tests/windows/*_check.sh: those drive the Windows program beside the Linux one against
# the Linux simulators, so the Linux build must exist (build/ or $QUENNET_BUILD_DIR; scripts/build.sh).
# Fails when any step fails; prints the time of each step.
#
#   scripts/test-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."

die() { printf 'test-windows: %s\n' "$*" >&2; exit 1; }
linux_build=$PWD/${QUENNET_BUILD_DIR:-build}
windows_build=$PWD/${QUENNET_WINDOWS_BUILD_DIR:-build-windows}
[ -x "$linux_build/cli/quennet-cli" ] || die "the Linux build is missing ($linux_build); run scripts/build.sh first"

stage_started=$(date +%s)
step_started=$stage_started
times=()
step_done() {
  local now
  now=$(date +%s)
  times+=("$1 $((now - step_started)) s")
  step_started=$now
}

scripts/install-windows-deps.sh
step_done "packages"
echo "== Windows dependencies"
scripts/windows-deps.sh >/dev/null
step_done "dependencies"
echo "== Windows build"
QUENNET_WINDOWS_BUILD_DIR=$windows_build scripts/build-windows.sh --tests
step_done "build"

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine || true)
[ -n "$wine" ] || die "Wine is missing; run scripts/install-windows-deps.sh"
wineserver=$(command -v wineserver || true)
[ -n "$wineserver" ] || wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || die "wineserver is missing; run scripts/install-windows-deps.sh"

# A fresh prefix for the stage, one wineserver kept running for all of it. Wine's debugger would
# catch a crash and end the program with status 0, and a new prefix would offer to install Mono
# and Gecko: both are switched off.
wine_home=$(mktemp -d "${TMPDIR:-/tmp}/quennet-wine.XXXXXX")
export WINEPREFIX=$wine_home/prefix WINEDEBUG=-all WINEDLLOVERRIDES="winedbg.exe=d;mscoree,mshtml="
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$wine_home"
}
trap cleanup EXIT
"$wine" wineboot --init >/dev/null 2>&1
"$wineserver" -w  # until the new prefix is set up
"$wineserver" -p  # then one server for the rest of the stage
# The prefix's system processes (services, rpcss, ...) start with the first program and stay as
# long as the server: started here, they hold no test's output pipe open (CTest would wait for it).
"$wine" cmd /c exit </dev/null >/dev/null 2>&1
step_done "Wine prefix"

status=0
echo "== Windows unit tests under Wine"
ctest --test-dir "$windows_build" --output-on-failure -j2 || status=1
step_done "unit tests"

export QUENNET_LINUX_BUILD=$linux_build QUENNET_WINDOWS_BUILD=$windows_build QUENNET_WINE=$wine
for check in tests/windows/*_check.sh; do
  echo "== $check"
  scripts/with-keyring.sh "$check" || { status=1; echo "FAILED: $check"; }
  step_done "$(basename "$check" .sh)"
done

echo "Windows stage times: $(IFS=,; echo "${times[*]}" | sed 's/,/, /g'); all $(($(date +%s) - stage_started)) s"
echo "Windows executable: $windows_build/cli/quennet-cli.exe ($(stat -c %s "$windows_build/cli/quennet-cli.exe") bytes)"
if [ "$status" -ne 0 ]; then
  echo "Windows stage failed"
  exit 1
fi
echo "Windows stage passed"
