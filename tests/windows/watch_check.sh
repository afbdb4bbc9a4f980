#!/usr/bin/env bash
# `orders --watch` of the Windows program under Wine beside the Linux program, both redirected,
# against the Linux DXtrade simulator: once the report is out the simulator ends, and each program
# must end by itself with status 1 and "Connection lost" on standard error, their standard
# outputs the same byte for byte. (Standard output is a file here: the report is appended, not
# redrawn.)
#
# Environment: QUENNET_LINUX_BUILD, QUENNET_WINDOWS_BUILD, QUENNET_WINE, WINEPREFIX; the Linux
# program needs a Secret Service session (scripts/with-keyring.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."

linux_cli=$QUENNET_LINUX_BUILD/cli/quennet-cli
windows_cli=$QUENNET_WINDOWS_BUILD/cli/quennet-cli.exe
dxtrade_sim=$QUENNET_LINUX_BUILD/sim/dxtrade/quennet-sim
work=$(mktemp -d "${TMPDIR:-/tmp}/quennet-watch-check.XXXXXX")
sim_pid=
cli_pid=
cleanup() {
  if [ -n "$cli_pid" ]; then kill "$cli_pid" 2>/dev/null || true; wait "$cli_pid" 2>/dev/null || true; fi
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
for side in linux windows; do
  dir=$work/$side
  mkdir -p "$dir"
  : >"$work/sim.log"
  "$dxtrade_sim" --no-stdin --scenario "$PWD/sim/scenarios/dxtrade/demo.json" >"$work/sim.log" 2>"$work/sim.err" </dev/null &
  sim_pid=$!
  for _ in $(seq 200); do [ -s "$work/sim.log" ] && break; sleep 0.05; done
  url=$(head -n 1 "$work/sim.log" | awk '{print $NF}')
  printf '[broker]\nbroker_type = "dxtrade"\nbase_url = "%s"\nusername = "ostrova.demo"\npassword = "paper-trading-2024"\n\n[account]\nallow_live = false\n' \
    "$url" >"$dir/quennet.toml"
  if [ "$side" = linux ]; then
    (cd "$dir" && exec "$linux_cli" -c quennet.toml orders --watch --reconnect-for 0) >"$dir/out" 2>"$dir/err" </dev/null &
  else
    (cd "$dir" && exec "$QUENNET_WINE" "$windows_cli" -c quennet.toml orders --watch --reconnect-for 0) >"$dir/out" 2>"$dir/err" </dev/null &
  fi
  cli_pid=$!
  for _ in $(seq 600); do grep -q '^AAPL ' "$dir/out" 2>/dev/null && break; sleep 0.1; done
  kill "$sim_pid"
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=
  status=0
  for _ in $(seq 100); do kill -0 "$cli_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$cli_pid" 2>/dev/null; then
    echo "$side: still watching 10 s after the simulator ended"
    failures=$((failures + 1))
  fi
  wait "$cli_pid" || status=$?
  cli_pid=
  sed -i "s#$url#<url>#" "$dir/out"
  if [ "$status" -ne 1 ] || [ "$(cat "$dir/err")" != "Connection lost: the event stream ended." ]; then
    echo "$side: exit status $status, standard error:"
    cat "$dir/err"
    failures=$((failures + 1))
  fi
done
# On a console (Wine gives a program on a pseudo-terminal one), the Windows program switches on
# virtual-terminal processing and shows its progress line, erased before the report.
"$dxtrade_sim" --no-stdin --scenario "$PWD/sim/scenarios/dxtrade/demo.json" >"$work/sim.log" 2>"$work/sim.err" </dev/null &
sim_pid=$!
for _ in $(seq 200); do [ -s "$work/sim.log" ] && break; sleep 0.05; done
url=$(head -n 1 "$work/sim.log" | awk '{print $NF}')
sed -i "s#^base_url = .*#base_url = \"$url\"#" "$work/windows/quennet.toml"
status=0
(cd "$work/windows" && timeout 60 script -q -e -c "$QUENNET_WINE $windows_cli -c quennet.toml status" /dev/null) \
  >"$work/console" 2>&1 </dev/null || status=$?
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
sim_pid=
if [ "$status" -ne 0 ] || ! grep -q $'\e\\[2K.*Logging in' "$work/console" || ! grep -q '=== Account Status ===' "$work/console"; then
  echo "console: exit status $status, no progress line or no report:"
  od -c "$work/console" | head -n 20
  failures=$((failures + 1))
fi
if ! cmp -s "$work/linux/out" "$work/windows/out"; then
  echo "standard output differs:"
  diff <(od -c "$work/linux/out") <(od -c "$work/windows/out") | head -n 20 || true
  failures=$((failures + 1))
fi
if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "same: orders --watch until the connection is lost (exit status 1, $(wc -c <"$work/linux/out") bytes out)"
echo "console: the Windows program's progress line and report"
