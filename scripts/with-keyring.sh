#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with a freshly unlocked gnome-keyring and a
# throw-away HOME, so credential-store tests use a real Secret Service without touching the
# user's own keyring. Both daemons end with the command.
set -euo pipefail

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quennet-keyring.XXXXXX")
mkdir -p "$tmp/home" "$tmp/run"
chmod 700 "$tmp/run"
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/home/.local/share"

# The daemon's own start-up notices (e.g. about file limits) are of no interest here.
bus_info=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1 2>/dev/null)
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus_info")
bus_pid=$(sed -n 2p <<<"$bus_info")
cleanup() {
  kill "$bus_pid" 2>/dev/null || true
  [ -n "${keyring_pid:-}" ] && kill "$keyring_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

keyring_env=$(printf '%s' "quennet-test-keyring" | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)
keyring_pid=$(sed -n 's/^GNOME_KEYRING_PID=//p' <<<"$keyring_env")

status=0
"$@" || status=$?
exit "$status"
