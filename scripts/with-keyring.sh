#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with a freshly unlocked gnome-keyring and a
# throw-away HOME, so credential-store tests use a real Secret Service without touching the
# user's own keyring. Both daemons end with the command, and also when the command's whole process
# tree is killed (as CTest kills a test that ran out of time): the bus daemon is a child of this
# script, and gnome-keyring quits when its bus goes away.
#
# CTest starts every case of the tests labelled "keyring" under this script (tests/CMakeLists.txt),
# so that each has a keyring of its own and they can run side by side.
#
#   scripts/with-keyring.sh <command> [arguments...]
set -euo pipefail

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quennet-keyring.XXXXXX")
mkdir -p "$tmp/home" "$tmp/run"
chmod 700 "$tmp/run"
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/home/.local/share"

bus_pid=
keyring_pid=
cleanup() {
  # Both daemons are children of this script: stopped and waited for before their folders go.
  local pid
  for pid in $keyring_pid $bus_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap cleanup EXIT

# The bus daemon prints its address once it listens. Its own start-up notices (e.g. about file
# limits) are of no interest here.
mkfifo "$tmp/bus-address"
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$tmp/bus-address" >/dev/null 2>&1 &
bus_pid=$!
read -r DBUS_SESSION_BUS_ADDRESS <"$tmp/bus-address"
export DBUS_SESSION_BUS_ADDRESS

# gnome-keyring makes a fresh login keyring, unlocked with the password it reads, the default
# collection; it is ready once it holds the Secret Service's name on the bus (gdbus comes with
# libglib2.0-bin, which libsecret-1-dev brings).
printf '%s' "quennet-test-keyring" |
  gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring_pid=$!
gdbus wait --session --timeout 60 org.freedesktop.secrets

status=0
"$@" || status=$?
exit "$status"
