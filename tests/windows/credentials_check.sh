#!/usr/bin/env bash
# The credentials of %APPDATA%\quennet\config.toml move into the Windows Credential Manager when
# the Windows quennet-cli.exe first connects (under Wine, to the Linux DXtrade simulator): the
# Windows API then reads them under "quennet:username" / "quennet:password", and the file is
# rewritten without them, byte for byte as the Linux build rewrites the same file. The next run
# logs in from the stored credentials alone; without them it fails as the Linux build does.
#
# Environment: QUENNET_LINUX_BUILD, QUENNET_WINDOWS_BUILD, QUENNET_WINE, WINEPREFIX (WINEDEBUG=-all).
# The Linux runs use a private keyring session each (scripts/with-keyring.sh). The Credential
# Manager entries "quennet:username" and "quennet:password" of the prefix are removed at the end,
# and a configuration file found at the default location is put back.
set -euo pipefail
: "${QUENNET_LINUX_BUILD:?}" "${QUENNET_WINDOWS_BUILD:?}" "${QUENNET_WINE:?}" "${WINEPREFIX:?}"
export WINEDEBUG=${WINEDEBUG--all} WINEPREFIX LANG=C.UTF-8 LC_ALL=C.UTF-8

src=$(cd "$(dirname "$0")/../.." && pwd)
linux_cli=$QUENNET_LINUX_BUILD/cli/quennet-cli
sim=$QUENNET_LINUX_BUILD/sim/dxtrade/quennet-sim
cli_exe=$QUENNET_WINDOWS_BUILD/cli/quennet-cli.exe
reader_exe=$QUENNET_WINDOWS_BUILD/tests/windows/read_credential.exe
for f in "$linux_cli" "$sim" "$cli_exe" "$reader_exe"; do
  [ -e "$f" ] || { echo "FAILED: $f is missing (build it first)"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quennet-credentials-check.XXXXXX")
sim_pid=
config=
backup=
made_folder=
cleanup() {
  [ -n "$sim_pid" ] && { kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; }
  "$QUENNET_WINE" "$reader_exe" 'quennet:username' --delete >/dev/null 2>&1 || true
  "$QUENNET_WINE" "$reader_exe" 'quennet:password' --delete >/dev/null 2>&1 || true
  if [ -n "$config" ]; then
    rm -f "$config"
    [ -n "$backup" ] && mv "$backup" "$config"
  fi
  [ -n "$made_folder" ] && { rmdir "$made_folder" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
# same <what> <expected file> <actual file>: byte equality, with a diff when they differ.
same() {
  if cmp -s "$2" "$3"; then echo "ok: $1"; else fail "$1"; diff -u "$2" "$3" | sed 's/^/    /' || true; fi
}
wine_run() { "$QUENNET_WINE" "$@"; }

# The simulator with a login that is not ASCII, so the credentials cross UTF-8 and UTF-16 on the way.
username='ostrova.dëmo'
password='pässwörd-€😀 "2024"'
password_json='pässwörd-€😀 \"2024\"'
sed -e "s|\"username\": \"ostrova.demo\"|\"username\": \"$username\"|" \
    -e "s|\"password\": \"paper-trading-2024\"|\"password\": \"${password_json//\\/\\\\}\"|" \
    "$src/sim/scenarios/dxtrade/demo.json" >"$work/scenario.json"
grep -qF "$password_json" "$work/scenario.json" || { echo "FAILED: the scenario's login was not replaced"; exit 1; }
"$sim" --scenario "$work/scenario.json" --no-stdin >"$work/sim.log" 2>"$work/sim.err" </dev/null &
sim_pid=$!
url=
for _ in $(seq 100); do
  if [ -s "$work/sim.log" ]; then url=$(head -n 1 "$work/sim.log" | awk '{print $NF}'); break; fi
  sleep 0.05
done
[ -n "$url" ] || { echo "FAILED: the simulator did not start"; cat "$work/sim.err"; exit 1; }

cat >"$work/config.toml" <<TOML
# credentials written by hand; they move to the credential store
[broker]
broker_type = "dxtrade"
base_url = "$url"
username = "$username"
password = "pässwörd-€😀 \"2024\""
dropped_on_rewrite = true

[account]
allow_live = false
TOML

# The default location inside the prefix: %APPDATA%\quennet\config.toml.
appdata=$(wine_run cmd /c 'echo %APPDATA%' | tr -d '\r')
appdata_unix=$(wine_run winepath -u "$appdata" | tr -d '\r')
[ -d "$appdata_unix" ] || { echo "FAILED: %APPDATA% ($appdata) is no folder at $appdata_unix"; exit 1; }
folder=$appdata_unix/quennet
[ -d "$folder" ] || { mkdir "$folder"; made_folder=$folder; }
config=$folder/config.toml
if [ -e "$config" ]; then backup=$work/config.before; mv "$config" "$backup"; fi
cp "$work/config.toml" "$config"
wine_run "$reader_exe" 'quennet:username' --delete
wine_run "$reader_exe" 'quennet:password' --delete

# The Linux build on the same file, in a keyring session of its own: the expected rewrite and output.
mkdir "$work/linux"
cp "$work/config.toml" "$work/linux/config.toml"
status=0
"$src/scripts/with-keyring.sh" "$linux_cli" -c "$work/linux/config.toml" status \
  >"$work/linux.out" 2>"$work/linux.err" || status=$?
[ "$status" = 0 ] || { echo "FAILED: the Linux build's first run exited with $status"; cat "$work/linux.err"; exit 1; }

# 1. The first Windows run migrates and connects.
status=0
(cd "$work" && wine_run "$cli_exe" status >"$work/win1.out" 2>"$work/win1.err") || status=$?
if [ "$status" = 0 ]; then echo "ok: the first run exits with 0"; else fail "the first run exited with $status"; cat "$work/win1.err"; fi
grep -qx '=== Account Status ===' "$work/win1.out" || fail "the first run printed no account status"
same "the first run prints what the Linux build prints" "$work/linux.out" "$work/win1.out"

for entry in "username:$username" "password:$password"; do
  account=${entry%%:*}
  printf 'user=%s\nsecret=%s\n' "$account" "${entry#*:}" >"$work/expected.$account"
  status=0
  wine_run "$reader_exe" "quennet:$account" >"$work/stored.$account" 2>&1 || status=$?
  [ "$status" = 0 ] || fail "CredReadW finds no quennet:$account (exit $status)"
  same "the Credential Manager holds quennet:$account" "$work/expected.$account" "$work/stored.$account"
done

same "the file is rewritten as the Linux build rewrites it" "$work/linux/config.toml" "$config"
if grep -qE '^(username|password) *=' "$config"; then fail "the file still holds credentials"; else echo "ok: the file holds no credentials"; fi
leftovers=$(cd "$folder" && ls -A | grep -vx 'config.toml' || true)
[ -z "$leftovers" ] && echo "ok: nothing but config.toml in $appdata\\quennet" || fail "left beside the file: $leftovers"
cp "$config" "$work/after-first-run.toml"

# 2. The second run logs in from the Credential Manager and leaves the file alone.
status=0
(cd "$work" && wine_run "$cli_exe" status >"$work/win2.out" 2>"$work/win2.err") || status=$?
if [ "$status" = 0 ]; then echo "ok: the second run exits with 0"; else fail "the second run exited with $status"; cat "$work/win2.err"; fi
same "the second run prints what the first printed" "$work/win1.out" "$work/win2.out"
same "the second run leaves the file as it was" "$work/after-first-run.toml" "$config"

# 3. Without stored credentials the run fails as the Linux build fails in an empty keyring.
wine_run "$reader_exe" 'quennet:username' --delete
wine_run "$reader_exe" 'quennet:password' --delete
status=0
(cd "$work" && wine_run "$cli_exe" status >"$work/win3.out" 2>"$work/win3.err") || status=$?
linux_status=0
"$src/scripts/with-keyring.sh" "$linux_cli" -c "$work/linux/config.toml" status \
  >"$work/linux3.out" 2>"$work/linux3.err" || linux_status=$?
[ "$status" = "$linux_status" ] && [ "$status" != 0 ] && echo "ok: without credentials both exit with $status" ||
  fail "without credentials: Windows exit $status, Linux exit $linux_status"
same "without credentials the output is the Linux build's" "$work/linux3.out" "$work/win3.out"
same "without credentials the error is the Linux build's" "$work/linux3.err" "$work/win3.err"
grep -qF 'No entry for "username" under service "quennet" in the credential store' "$work/win3.err" ||
  fail "the error does not name the missing username entry: $(cat "$work/win3.err")"

if [ "$failures" -gt 0 ]; then
  echo "credentials_check: $failures failed"
  exit 1
fi
echo "credentials_check: all passed"
