#!/usr/bin/env bash
# The order journal's figures:
#   (a) the durable write of an order's row, the work the journal adds between the decision and
#       the order on the wire: bench_journal writes 500 rows into a fresh file in this folder's
#       file system (or $QUENNET_BENCH_DIR's) and prints median, p90, p99 and max;
#   (b) `quennet-cli journal` over 100,000 rows: the newest 50 (`--last 50`), and `--csv` of all,
#       each run 10 times as a whole process (median and max of the wall time).
#
#   bench/journal/run.sh [build dir]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${1:-build}
cmake -S . -B "$build_dir" -DQUENNET_BUILD_BENCH=ON >/dev/null
cmake --build "$build_dir" -j2 --target quennet-cli bench_journal >/dev/null
work=$(mktemp -d "${QUENNET_BENCH_DIR:-${TMPDIR:-/tmp}}/quennet-journal-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "== (a) durable row write ($(df -P "$work" | awk 'NR==2 {print $1}'))"
"$build_dir/bench/journal/bench_journal" write "$work/write.sqlite3" 500

echo "== (b) quennet-cli journal over 100,000 rows"
"$build_dir/bench/journal/bench_journal" write "$work/journal.sqlite3" 1 >/dev/null
python3 - "$work/journal.sqlite3" <<'PY'
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1])
now = int(time.time() * 1e6)
rows = []
for i in range(100_000):
    decided = now - (100_000 - i) * 180_000_000
    rows.append((decided, "ibkr" if i % 2 == 0 else "dxtrade", "DU111111" if i % 2 == 0 else "4718203",
                 "sell" if i % 3 == 0 else "buy", "MSFT" if i % 5 == 0 else "AAPL", "SELL" if i % 3 == 0 else "BUY",
                 "LIMIT", 1 + i % 100, 150 + (i % 97) / 100, "DAY", f"gwt-uid-{i}-fill" if i % 2 else None,
                 str(1000 + i), "tui Alt+1" if i % 4 == 0 else "cli", 1, "rejected" if i % 10 == 0 else "filled",
                 str(700000 + i), 1 + i % 100, 150.02, decided + 1200, decided + 34000))
db.executemany("INSERT INTO orders (decided_us, broker, account, action, symbol, side, type, quantity, limit_price,"
               " time_in_force, request_id, order_id, source, process_id, outcome, broker_order_id, filled_quantity,"
               " fill_price, wire_us, ack_us) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", rows)
db.commit()
print(db.execute("SELECT count(*) FROM orders").fetchone()[0], "rows")
PY
touch "$work/config.toml"
time_runs() {
  python3 - "$@" <<'PY'
import statistics, subprocess, sys, time
label, cmd = sys.argv[1], sys.argv[2:]
times = []
for _ in range(10):
    start = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, check=True)
    times.append((time.perf_counter() - start) * 1000)
print(f"{label}: median {statistics.median(times):.1f} ms, max {max(times):.1f} ms (10 runs)")
PY
}
cli=$build_dir/cli/quennet-cli
time_runs "journal --last 50" "$cli" -c "$work/config.toml" journal --last 50
time_runs "journal --csv (all)" "$cli" -c "$work/config.toml" journal --csv
time_runs "journal (all, table)" "$cli" -c "$work/config.toml" journal
