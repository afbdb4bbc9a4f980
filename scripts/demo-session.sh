#!/usr/bin/env bash
# Runs inside scripts/with-keyring.sh: starts the simulators, writes sample configurations and
# shows every command of quennet-cli against them.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QUENNET_BUILD_DIR:-build}
cli=$build/cli/quennet-cli
work=$(mktemp -d "${TMPDIR:-/tmp}/quennet-demo.XXXXXX")

# The simulators run in the background of this shell (never in a command substitution, whose
# subshell would keep their process ids to itself); every way out stops them and waits for them.
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  pids=()
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# start_sim <log> <command...>: starts a simulator in the background, its output going to <log>.
start_sim() {
  local log=$1
  shift
  "$@" >"$log" 2>"$log.err" </dev/null &
  pids+=($!)
}

# sim_address <log>: prints the address from the simulator's first line, once it has written it.
sim_address() {
  local log=$1
  for _ in $(seq 100); do
    if [ -s "$log" ]; then
      head -n 1 "$log" | awk '{print $NF}'
      return 0
    fi
    sleep 0.05
  done
  echo "simulator did not start: $(basename "$log" .log)" >&2
  cat "$log.err" >&2
  return 1
}

run() {
  echo
  echo "\$ quennet-cli $*"
  "$cli" "$@" || echo "(exit status $?)"
}

echo "== quennet-cli"
run --version
run --help

echo
echo "== DXtrade (local simulator)"
start_sim "$work/dxtrade.log" "$build/sim/dxtrade/quennet-sim" --scenario sim/scenarios/dxtrade/demo.json --no-stdin
url=$(sim_address "$work/dxtrade.log")
cfg=$work/dxtrade.toml
cat >"$cfg" <<TOML
[broker]
broker_type = "dxtrade"
base_url = "$url"
username = "ostrova.demo"
password = "paper-trading-2024"

[account]
allow_live = false
TOML
echo "configuration before the first run:"
sed 's/^password = .*/password = "********"/; s/^/    /' "$cfg"
run -c "$cfg" status
echo
echo "configuration after the first run (credentials moved to the keyring):"
sed 's/^/    /' "$cfg"
run -c "$cfg" accounts
run -c "$cfg" positions
run -c "$cfg" orders
run -c "$work/missing.toml" status

echo
echo "== Interactive Brokers (local TWS gateway simulator)"
start_sim "$work/tws.log" "$build/sim/tws/quennet-tws-sim" --scenario sim/scenarios/tws/demo.json
gateway=$(sim_address "$work/tws.log")
cfg=$work/ibkr.toml
cat >"$cfg" <<TOML
[broker]
broker_type = "ibkr"
base_url = "tws://$gateway"
gateway_address = "$gateway"
client_id = 7

[account]
allow_live = false
TOML
echo "configuration:"
sed 's/^/    /' "$cfg"
run -c "$cfg" status
run -c "$cfg" accounts
run -c "$cfg" positions
run -c "$cfg" orders

echo
echo "== Order entry: a preview, then the order sent (exit statuses: quennet-cli buy --help)"
trade_cfg=$work/ibkr-trade.toml
sed 's/^allow_live = false$/id = "DU111111"\nallow_live = false/' "$cfg" >"$trade_cfg"
run -c "$trade_cfg" buy AAPL 10 --limit 150
run -c "$trade_cfg" buy AAPL 10 --limit 150 --submit
run -c "$trade_cfg" buy AAPL 1000 --limit 150 --submit

echo
echo "== The order journal: every order sent, written before it left (beside the configuration)"
run -c "$trade_cfg" journal
