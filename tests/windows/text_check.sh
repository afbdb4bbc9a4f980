#!/usr/bin/env bash
# The Windows quennet-cli.exe under Wine prints the same bytes and exits with the same statuses as
# the Linux quennet-cli: non-ASCII folder and file names (from %APPDATA% and from -c), output
# redirected to files (no "\r", no code-page conversion), report texts with non-ASCII symbols and
# accounts against the Linux TWS gateway simulator, and Ctrl+C.
#
# Environment: QUENNET_LINUX_BUILD, QUENNET_WINDOWS_BUILD, QUENNET_WINE, WINEPREFIX, WINEDEBUG.
set -euo pipefail

linux_build=$(realpath "$QUENNET_LINUX_BUILD")
windows_build=$(realpath "$QUENNET_WINDOWS_BUILD")
linux_cli="$linux_build/cli/quennet-cli"
windows_cli="$windows_build/cli/quennet-cli.exe"
tws_sim="$linux_build/sim/tws/quennet-tws-sim"
scenario="$(cd "$(dirname "$0")/../.." && pwd)/sim/scenarios/tws/ibkr_cli.json"
for f in "$linux_cli" "$windows_cli" "$tws_sim" "$scenario"; do
    [[ -e $f ]] || { echo "text_check: missing $f"; exit 1; }
done
# Wine takes the command line from the locale's character set: UTF-8, as the Linux program does.
export LC_ALL=C.UTF-8

work=$(mktemp -d)
sim_pid=
zoe_user="$WINEPREFIX/drive_c/users/Zoë"
made_zoe_user=
cleanup() {
    if [[ -n $sim_pid ]]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
    if [[ -n $made_zoe_user ]]; then rm -rf "$zoe_user"; fi
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# run <out-prefix> <program and arguments...>: stdout, stderr and the status into files.
run() {
    local prefix=$1
    shift
    local status=0
    "$@" >"$prefix.out" 2>"$prefix.err" </dev/null || status=$?
    echo "$status" >"$prefix.status"
}
# Keep the user's own configuration and credentials out of the Linux program's reach.
linux() { env -u APPDATA -u XDG_CONFIG_HOME -u HOME -u QUENNET_DEBUG "$linux_cli" "$@"; }
windows() { env -u QUENNET_DEBUG "$QUENNET_WINE" "$windows_cli" "$@"; }

# same <what> <prefix-linux> <prefix-windows>: byte-identical stdout, stderr and status.
same() {
    local what=$1 l=$2 w=$3 part
    for part in out err status; do
        if ! cmp -s "$l.$part" "$w.$part"; then
            fail "$what: $part differs between Linux and Windows"
            diff <(od -c "$l.$part") <(od -c "$w.$part") | head -n 20 || true
        fi
    done
    for part in out err; do
        if grep -q $'\r' "$w.$part"; then fail "$what: Windows $part holds a carriage return"; fi
    done
}

expect_text() {
    local what=$1 file=$2 expected=$3
    if [[ $(cat "$file"; echo .) != "$expected." ]]; then
        fail "$what: expected $(printf '%q' "$expected"), got $(printf '%q' "$(cat "$file")")"
    fi
}

# (a) The default configuration under an %APPDATA% whose path holds "Zoë", with no file there.
# Wine sets APPDATA itself from the prefix's registry for a program started from Linux, whatever
# the Linux environment says; a program started by a Windows program inherits that program's
# environment, so cmd sets it and starts the program.
appdata_windows='C:\users\Zoë\AppData\Roaming'
[[ -e $zoe_user ]] || made_zoe_user=1
mkdir -p "$zoe_user/AppData/Roaming"
mkdir -p "$work/linux-appdata/Zoë"
windows_cli_dos="Z:${windows_cli//\//\\}"
run "$work/a.win" "$QUENNET_WINE" cmd /c "set APPDATA=$appdata_windows&& $windows_cli_dos status"
run "$work/a.lin" env -u XDG_CONFIG_HOME -u HOME APPDATA="$work/linux-appdata/Zoë" "$linux_cli" status
expected_path="$appdata_windows\\quennet\\config.toml"
expect_text "APPDATA default path" "$work/a.win.err" \
    "Error loading config: config error: Config file not found: $expected_path. Copy config.example.toml to $expected_path
"
expect_text "APPDATA default path stdout" "$work/a.win.out" ""
if ! cmp -s "$work/a.lin.status" "$work/a.win.status"; then
    fail "APPDATA default path: status $(cat "$work/a.win.status"), Linux $(cat "$work/a.lin.status")"
fi
linux_path="$work/linux-appdata/Zoë/quennet/config.toml"
expect_text "APPDATA default path (Linux)" "$work/a.lin.err" \
    "Error loading config: config error: Config file not found: $linux_path. Copy config.example.toml to $linux_path
"

# (b) -c with a relative non-ASCII name: an existing file whose gateway port is closed, and a
# missing one. Both programs run in the same folder.
mkdir -p "$work/b"
closed_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf '[broker]\nbroker_type = "ibkr"\nbase_url = "ibkr-gateway"\ngateway_address = "127.0.0.1:%s"\n' \
    "$closed_port" >"$work/b/Zoë €.toml"
(cd "$work/b" && run ../b.lin linux -c "Zoë €.toml" status && run ../b.win windows -c "Zoë €.toml" status)
# The refused connect names the system's own error number (111 on Linux, WSAECONNREFUSED 10061 on
# Windows); the rest of the text is the same.
for p in "$work/b.lin" "$work/b.win"; do
    sed -E 's/Connection refused \(os error [0-9]+\)/Connection refused (os error N)/' "$p.err" >"$p.err.norm"
    mv "$p.err.norm" "$p.err"
done
same "-c existing non-ASCII name" "$work/b.lin" "$work/b.win"
grep -q 'Connection refused (os error N) — is TWS' "$work/b.win.err" ||
    fail "-c existing non-ASCII name: $(cat "$work/b.win.err")"
(cd "$work/b" && run ../m.lin linux -c "Zoë-missing.toml" orders && run ../m.win windows -c "Zoë-missing.toml" orders)
same "-c missing non-ASCII name" "$work/m.lin" "$work/m.win"
expect_text "-c missing non-ASCII name" "$work/m.win.err" \
    "Error loading config: config error: Config file not found: Zoë-missing.toml. Copy config.example.toml to Zoë-missing.toml
"

# (c) Redirected output: help, version and usage errors.
cases=("--help" "help status" "-V" "" "frob" "status extra" "-c" "help Zoë")
for i in "${!cases[@]}"; do
    read -r -a args <<<"${cases[$i]}"
    run "$work/c$i.lin" linux "${args[@]}"
    run "$work/c$i.win" windows "${args[@]}"
    same "quennet-cli ${cases[$i]}" "$work/c$i.lin" "$work/c$i.win"
done

# Reports with a non-ASCII symbol against the Linux gateway simulator (the TWS protocol takes
# account names in ASCII only).
sed -e 's/"AAPL"/"ÄPFEL €"/g' "$scenario" >"$work/scenario.json"
"$tws_sim" --scenario "$work/scenario.json" --port-file "$work/port" >/dev/null 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 100); do [[ -s $work/port ]] && break; sleep 0.1; done
[[ -s $work/port ]] || { cat "$work/sim.err"; echo "text_check: the simulator did not start"; exit 1; }
printf '[broker]\nbroker_type = "ibkr"\nbase_url = "ibkr-gateway"\ngateway_address = "127.0.0.1:%s"\n' \
    "$(cat "$work/port")" >"$work/report.toml"
for command in status positions orders accounts; do
    run "$work/r-$command.lin" linux -c "$work/report.toml" "$command"
    run "$work/r-$command.win" windows -c "$work/report.toml" "$command"
    same "quennet-cli $command" "$work/r-$command.lin" "$work/r-$command.win"
done
grep -q '^ÄPFEL €  ' "$work/r-positions.win.out" || fail "positions: no non-ASCII symbol in $(cat "$work/r-positions.win.out")"

# (d) Ctrl+C. Wine turns SIGINT into a console Ctrl+C event for the Windows process; the program
# ends at once with STATUS_CONTROL_C_EXIT (0xC000013A), of which a Linux parent sees the low byte.
# The gateway accepts the connection and never answers, so the connect would wait 10 s.
python3 -c 'import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen()
print(s.getsockname()[1], flush=True); time.sleep(60)' >"$work/silent-port" &
silent_pid=$!
for _ in $(seq 100); do [[ -s $work/silent-port ]] && break; sleep 0.2; done
printf '[broker]\nbroker_type = "ibkr"\nbase_url = "ibkr-gateway"\ngateway_address = "127.0.0.1:%s"\n' \
    "$(cat "$work/silent-port")" >"$work/silent.toml"
start=$SECONDS
env -u QUENNET_DEBUG "$QUENNET_WINE" "$windows_cli" -c "$work/silent.toml" status >"$work/d.out" 2>"$work/d.err" </dev/null &
cli_pid=$!
for _ in $(seq 100); do grep -q connecting "$work/d.err" && break; sleep 0.2; done
kill -INT "$cli_pid"
status=0
wait "$cli_pid" || status=$?
kill "$silent_pid" 2>/dev/null || true
wait "$silent_pid" 2>/dev/null || true
if ((status != 0x3A)); then fail "Ctrl+C: status $status, expected $((0x3A)) (0xC000013A)"; fi
if ((SECONDS - start >= 8)); then fail "Ctrl+C: the program ran on for $((SECONDS - start)) s"; fi
expect_text "Ctrl+C stdout" "$work/d.out" "Connecting to ibkr-gateway...
"

if ((failures > 0)); then
    echo "text_check: $failures failed"
    exit 1
fi
echo "text_check: passed"
