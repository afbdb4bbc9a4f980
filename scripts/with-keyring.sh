#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with a freshly unlocked gnome-keyring and a
# throw-away HOME, so credential-store tests use a real Secret Service without touching the
# user's own keyring.
set -euo pipefail

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quennet-keyring.XXXXXX")
cleanup() { rm -rf "$tmp"; }
trap cleanup EXIT
mkdir -p "$tmp/home" "$tmp/run"
chmod 700 "$tmp/run"

status=0
HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/home/.local/share" \
  dbus-run-session -- bash -c '
    printf "%s" "quennet-test-keyring" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    "$@"' _ "$@" || status=$?
exit "$status"
