#!/usr/bin/env bash
# The Windows program under Wine against the Linux simulators, beside the Linux program: for every
# command, against both brokers, the same standard output byte for byte, the same exit status, and
# the same standard error but for the probe's clock readings. Each run gets a simulator of its own,
# started afresh on one fixed port, and a configuration file of its own holding the credentials
# (both programs move them to their system's credential store), given with -c as a relative path.
#
# Environment: QUENNET_LINUX_BUILD, QUENNET_WINDOWS_BUILD, QUENNET_WINE, WINEPREFIX; the Linux
# program needs a Secret Service session (scripts/with-keyring.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."

linux_cli=$QUENNET_LINUX_BUILD/cli/quennet-cli
windows_cli=$QUENNET_WINDOWS_BUILD/cli/quennet-cli.exe
dxtrade_sim=$QUENNET_LINUX_BUILD/sim/dxtrade/quennet-sim
tws_sim=$QUENNET_LINUX_BUILD/sim/tws/quennet-tws-sim
work=$(mktemp -d "${TMPDIR:-/tmp}/quennet-cli-check.XXXXXX")
sim_pid=
sim_address=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# start_sim <kind> <port> <args...>: starts the simulator in the background of this shell (never in
# a command substitution, whose subshell would keep its process id) and waits for its address line,
# which it leaves in $sim_address.
start_sim() {
  local kind=$1 port=$2
  shift 2
  local program=$dxtrade_sim extra=(--no-stdin)
  if [ "$kind" = tws ]; then program=$tws_sim extra=(); fi
  : >"$work/sim.log"
  "$program" --port "$port" "${extra[@]}" "$@" >"$work/sim.log" 2>"$work/sim.err" </dev/null &
  sim_pid=$!
  for _ in $(seq 200); do
    if [ -s "$work/sim.log" ]; then
      sim_address=$(head -n 1 "$work/sim.log" | awk '{print $NF}')
      return 0
    fi
    sleep 0.05
  done
  echo "the $kind simulator did not start:" >&2
  cat "$work/sim.err" >&2
  return 1
}

stop_sim() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=
}

# A port each simulator keeps for every run: the one it got the first time.
start_sim dxtrade 0
dxtrade_port=${sim_address##*:}
stop_sim
start_sim tws 0
tws_port=${sim_address##*:}
stop_sim

config() {  # config <broker> <user>:<password>
  if [ "$1" = dxtrade ]; then
    cat <<TOML
[broker]
broker_type = "dxtrade"
base_url = "http://127.0.0.1:$dxtrade_port"
username = "${2%%:*}"
password = "${2#*:}"

[account]
${account_id:+id = \"$account_id\"}
allow_live = false
TOML
  else
    cat <<TOML
[broker]
broker_type = "ibkr"
base_url = "tws://127.0.0.1:$tws_port"
gateway_address = "127.0.0.1:$tws_port"
client_id = 7

[account]
${account_id:+id = \"$account_id\"}
allow_live = false
TOML
  fi
}

# The probe's clock readings: the local time it prints and the millisecond range it asks for.
without_clock() {
  sed -E 's/[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{9} [+-][0-9]{2}:[0-9]{2}/<now>/g;
          s/[0-9]{13}/<ms>/g' "$1"
}

# Standard error as both programs must print it. With periodic_events=1, the events a gateway sends on
# its own clock (account updates) count by kind, not by how many fell in the window.
# With worker_exits=1, the "[ibkr] ... thread exited" lines are left out: the workers end together,
# and which of them says so first is a matter of timing.
error_text() {
  local text
  if [ "$worker_exits" = 1 ]; then
    text=$(without_clock "$1" | grep -v '^\[ibkr\] .* thread exited$' || true)
  else
    text=$(without_clock "$1")
  fi
  if [ "$periodic_events" = 1 ]; then
    # The first position poll falls on the end of the probe's window: it shows as a Positions event
    # (4), as the polling worker's exit after the window, or not at all.
    text=$(grep -v -e '^\[ws\] other event: Discriminant(4)$' -e '^\[ibkr\] position polling thread exited$' <<<"$text" || true)
    grep -v '^\[ws\] other event: ' <<<"$text" || true
    grep '^\[ws\] other event: ' <<<"$text" | sort -u || true
  else
    printf '%s\n' "$text"
  fi
}

failures=0
mask_times=0
periodic_events=0
worker_exits=0
# The account the configurations name (none when empty).
account_id=
# check <name> <broker> <scenario> <user:password|-|nofile> <args...>: runs both programs, compares.
# "-": no credentials (Interactive Brokers); "nofile": no configuration file is written.
check() {
  local name=$1 broker=$2 scenario=$3 login=$4
  shift 4
  local side
  for side in linux windows; do
    local dir=$work/$side
    rm -rf "$dir"
    mkdir -p "$dir"
    if [ "$login" != nofile ]; then config "$broker" "$login" >"$dir/quennet.toml"; fi
    if [ "$broker" = dxtrade ]; then
      start_sim dxtrade "$dxtrade_port" --scenario "$scenario" --awkward-text
    else
      start_sim tws "$tws_port" --scenario "$scenario"
    fi
    local status=0
    if [ "$side" = linux ]; then
      (cd "$dir" && "$linux_cli" "$@") >"$work/$side.out" 2>"$work/$side.err" || status=$?
    else
      (cd "$dir" && "$QUENNET_WINE" "$windows_cli" "$@") >"$work/$side.out" 2>"$work/$side.err" || status=$?
    fi
    echo "$status" >"$work/$side.status"
    stop_sim
  done
  if [ "$mask_times" = 1 ]; then
    # Quote times that are the arrival's own clock reading differ between the two runs.
    local side_out
    for side_out in linux windows; do
      sed -E -i 's/[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z/<time>/g;
                 s/[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]{3})?/<time>/g' "$work/$side_out.out"
    done
  fi
  : >"$work/differences"
  if ! cmp -s "$work/linux.out" "$work/windows.out"; then
    echo "$name: standard output differs:"
    diff <(od -c "$work/linux.out") <(od -c "$work/windows.out") | head -n 20 || true
  fi >>"$work/differences"
  if ! cmp -s "$work/linux.status" "$work/windows.status"; then
    echo "$name: exit status $(cat "$work/linux.status") on Linux, $(cat "$work/windows.status") on Windows"
  fi >>"$work/differences"
  if ! diff -u <(error_text "$work/linux.err") <(error_text "$work/windows.err") >"$work/err.diff"; then
    echo "$name: standard error differs:"
    head -n 30 "$work/err.diff"
  fi >>"$work/differences"
  if [ ! -s "$work/differences" ]; then
    echo "same: $name (exit status $(cat "$work/linux.status"), $(wc -c <"$work/linux.out") bytes out)"
  else
    failures=$((failures + 1))
    cat "$work/differences"
    # Repeated at the end, where a log cut to its last lines still shows it.
    cat "$work/differences" >>"$work/all-differences"
  fi
}

dx_demo=sim/scenarios/dxtrade/demo.json
dx_probe=sim/scenarios/dxtrade/probe.json
tws_demo=sim/scenarios/tws/demo.json
for command in status positions orders accounts; do
  check "DXtrade $command" dxtrade "$PWD/$dx_demo" ostrova.demo:paper-trading-2024 -c quennet.toml "$command"
  check "IBKR $command" ibkr "$PWD/$tws_demo" - -c quennet.toml "$command"
done
check "DXtrade probe-history" dxtrade "$PWD/$dx_probe" probe.user:probe-pw-2024 -c quennet.toml probe-history
periodic_events=1
check "IBKR probe-history" ibkr "$PWD/$tws_demo" - -c quennet.toml probe-history
periodic_events=0

# The commands beyond the reports: JSON documents, symbol search and quotes. The DXtrade scenario
# gets quotes for AAPL; the TWS scenario has its own market data (AAPL ticks, TSLA is refused).
dx_quotes=$work/dxtrade-quotes.json
python3 - "$dx_demo" "$dx_quotes" <<'PY'
import json, sys
scenario = json.load(open(sys.argv[1]))
scenario["market_data"] = {"AAPL": {"quote": {"bid": 189.25, "ask": 189.27, "markPrice": 189.26, "date": 1765880000123}}}
json.dump(scenario, open(sys.argv[2], "w"))
PY
for command in status positions orders accounts; do
  check "DXtrade --json $command" dxtrade "$PWD/$dx_demo" ostrova.demo:paper-trading-2024 -c quennet.toml --json "$command"
  check "IBKR $command --json" ibkr "$PWD/$tws_demo" - "$command" --json -c quennet.toml
done
check "DXtrade search" dxtrade "$PWD/$dx_demo" ostrova.demo:paper-trading-2024 -c quennet.toml search AAPL
check "DXtrade --json search without a match" dxtrade "$PWD/$dx_demo" ostrova.demo:paper-trading-2024 -c quennet.toml --json search QQQQQQ
check "IBKR --json search" ibkr "$PWD/$tws_demo" - -c quennet.toml --json search AAPL
check "DXtrade quote" dxtrade "$dx_quotes" ostrova.demo:paper-trading-2024 -c quennet.toml quote AAPL
check "DXtrade --json quote" dxtrade "$dx_quotes" ostrova.demo:paper-trading-2024 -c quennet.toml --json quote AAPL
mask_times=1
check "IBKR quote" ibkr "$PWD/$tws_demo" - -c quennet.toml quote AAPL
check "IBKR --json quote of a refused symbol" ibkr "$PWD/$tws_demo" - -c quennet.toml --json quote TSLA
mask_times=0
# Order entry: previews, orders sent and confirmed, a refusal and a usage error. Each run gets a
# fresh simulator, so both programs see the same order ids.
account_id=4718203
check "DXtrade cancel preview" dxtrade "$PWD/$dx_demo" ostrova.demo:paper-trading-2024 -c quennet.toml cancel 771002301
check "DXtrade buy --submit" dxtrade "$PWD/$dx_demo" ostrova.demo:paper-trading-2024 -c quennet.toml buy AAPL 10 --limit 150 --submit
check "DXtrade close --submit" dxtrade "$PWD/$dx_demo" ostrova.demo:paper-trading-2024 -c quennet.toml close TSLA --submit
check "DXtrade --json refused order" dxtrade "$PWD/$dx_demo" ostrova.demo:paper-trading-2024 -c quennet.toml --json buy AAPL 20000 --limit 1 --submit
account_id=DU111111
worker_exits=1
check "IBKR buy --submit" ibkr "$PWD/$tws_demo" - -c quennet.toml buy AAPL 1 --limit 150 --submit
check "IBKR --json cancel --submit" ibkr "$PWD/$tws_demo" - -c quennet.toml --json cancel 11 --submit
check "IBKR close --half preview" ibkr "$PWD/$tws_demo" - -c quennet.toml close AAPL --half
account_id=
worker_exits=0
check "a usage error in an order" dxtrade "$PWD/$dx_demo" nofile --json buy AAPL nan --submit

check "a --json usage error" dxtrade "$PWD/$dx_demo" nofile --json status extra
check "a --json failed login" dxtrade "$PWD/$dx_demo" ostrova.demo:wrong-password -c quennet.toml --json status
check "a configuration file that does not exist" dxtrade "$PWD/$dx_demo" nofile -c missing.toml status
check "a failed login" dxtrade "$PWD/$dx_demo" ostrova.demo:wrong-password -c quennet.toml status

if [ "$failures" -ne 0 ]; then
  cat "$work/all-differences"
  echo "$failures of the Windows program's runs differ from the Linux program's"
  exit 1
fi
