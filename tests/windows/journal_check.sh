#!/usr/bin/env bash
# The order journal of the Windows program under Wine, beside the Linux program, on one file: the
# Windows program sends orders to the Linux TWS simulator (each written to the journal first), the
# Linux program sends one more into the same file, and then both read it: `journal --json` and
# `journal --csv` give the same bytes from both programs, and the file is sound.
#
# Environment: QUENNET_LINUX_BUILD, QUENNET_WINDOWS_BUILD, QUENNET_WINE, WINEPREFIX.
set -euo pipefail
cd "$(dirname "$0")/../.."

linux_cli=$QUENNET_LINUX_BUILD/cli/quennet-cli
windows_cli=$QUENNET_WINDOWS_BUILD/cli/quennet-cli.exe
tws_sim=$QUENNET_LINUX_BUILD/sim/tws/quennet-tws-sim
work=$(mktemp -d "${TMPDIR:-/tmp}/quennet-journal-check.XXXXXX")
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "journal_check: $*" >&2; exit 1; }

"$tws_sim" --scenario sim/scenarios/tws/demo.json >"$work/sim.log" 2>"$work/sim.err" </dev/null &
sim_pid=$!
for _ in $(seq 200); do [ -s "$work/sim.log" ] && break; sleep 0.05; done
gateway=$(head -n 1 "$work/sim.log" | awk '{print $NF}')
[ -n "$gateway" ] || fail "the TWS simulator did not start: $(cat "$work/sim.err")"

# The two programs take turns with one client id, so each connects as the other left.
cat >"$work/config.toml" <<TOML
[broker]
broker_type = "ibkr"
base_url = "tws://$gateway"
gateway_address = "$gateway"
client_id = 7

[account]
id = "DU111111"
allow_live = false
TOML

cd "$work"
run_windows() { WINEDEBUG=-all "$QUENNET_WINE" "$windows_cli" -c config.toml "$@"; }
run_linux() { "$linux_cli" -c config.toml "$@"; }

run_windows buy AAPL 10 --limit 150 --submit >windows-buy.out 2>windows-buy.err \
  || fail "the Windows program's order failed: $(cat windows-buy.out windows-buy.err)"
grep -qx 'Order [0-9]* working' windows-buy.out || fail "unexpected result: $(cat windows-buy.out)"
run_windows sell AAPL 5 --limit 151 --submit >/dev/null 2>&1 || fail "the Windows program's second order failed"
run_linux buy AAPL 1 --limit 149 --submit >/dev/null 2>&1 || fail "the Linux program's order failed"

status=0
for form in "--json journal" "journal --csv"; do
  # shellcheck disable=SC2086
  run_linux $form >linux.out 2>linux.err || fail "Linux: $form failed: $(cat linux.err)"
  # shellcheck disable=SC2086
  run_windows $form >windows.out 2>windows.err || fail "Windows: $form failed: $(cat windows.err)"
  if cmp -s linux.out windows.out; then
    echo "same: $form ($(wc -c <linux.out) bytes)"
  else
    echo "DIFFERENT: $form"
    diff linux.out windows.out | head -20
    status=1
  fi
done
rows=$(run_linux --json journal 2>/dev/null | python3 -c 'import json, sys; print(len(json.load(sys.stdin)["orders"]))')
[ "$rows" = 3 ] || { echo "expected 3 rows, found $rows"; status=1; }
python3 - journal.sqlite3 <<'PY' || status=1
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
ok = db.execute("PRAGMA integrity_check").fetchone()[0]
refs = [r[0] for r in db.execute("SELECT order_ref FROM orders ORDER BY id")]
print("integrity:", ok, "| order references:", ", ".join(refs))
sys.exit(0 if ok == "ok" and all(refs) else 1)
PY
exit "$status"
