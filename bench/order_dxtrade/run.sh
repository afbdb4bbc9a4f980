#!/usr/bin/env bash
# Order entry against the DXtrade simulator: how soon `quennet-cli buy AAPL 1 --limit 150 --submit`
# sends its order request once the platform has answered the pre-check, and how long the whole
# command takes.
#
#   bench/order_dxtrade/run.sh [build dir] [runs]      (defaults: build, 10)
#
# One quennet-sim (the demo scenario) serves every run; each run is a new quennet-cli process.
#
# (a) Wall time of each run, untraced (median, p90, max); every run must print "Order N working".
# (b) The same runs under `strace -f -ttt` (network system calls only). Per run:
#       answer -> connect   the read of the pre-check's answer to the connect() of the order
#                           request's own connection: the command's work between the two (reading
#                           the answer, starting the event stream, building the request);
#       connect -> send     that connection's set-up (a fresh one: the order never reuses one);
#       answer -> send      the sum: the pre-check's answer to the order request on the wire.
#     strace stops the process at every traced call, so (b) is larger than without it.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${1:-build}
runs=${2:-10}
cmake --build "$build_dir" -j2 --target quennet-cli quennet-sim >/dev/null
work=$(mktemp -d)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
"$build_dir/sim/dxtrade/quennet-sim" --scenario sim/scenarios/dxtrade/demo.json --no-stdin >"$work/sim.log" 2>/dev/null &
sim_pid=$!
for _ in $(seq 100); do [ -s "$work/sim.log" ] && break; sleep 0.05; done
url=$(head -n 1 "$work/sim.log" | awk '{print $NF}')
cat >"$work/quennet.toml" <<TOML
[broker]
broker_type = "dxtrade"
base_url = "$url"
username = "ostrova.demo"
password = "paper-trading-2024"

[account]
id = "4718203"
allow_live = false
TOML
echo "uptime before: $(uptime)"
XDG_CONFIG_HOME=$work scripts/with-keyring.sh python3 - "$build_dir/cli/quennet-cli" "$work" "$runs" <<'PY'
import os, re, statistics, subprocess, sys, time

cli, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
config = os.path.join(work, "quennet.toml")

def stats(values):
    values = sorted(values)
    p90 = values[min(len(values) - 1, int(round(0.9 * (len(values) - 1))))]
    return f"median {statistics.median(values):.2f}, p90 {p90:.2f}, max {values[-1]:.2f}"

walls = []
for _ in range(runs):
    start = time.perf_counter()
    r = subprocess.run([cli, "-c", config, "buy", "AAPL", "1", "--limit", "150", "--submit"],
                       capture_output=True, text=True)
    walls.append((time.perf_counter() - start) * 1000)
    if r.returncode != 0 or "working" not in r.stdout:
        sys.exit(f"run failed ({r.returncode}): {r.stdout}{r.stderr}")
print(f"(a) wall time, ms: {stats(walls)}  ({runs} runs)")

line_re = re.compile(r"^(\d+)\s+(\d+\.\d+)\s+(\w+)\((\d+),?(.*)$")
gaps = {"answer -> connect": [], "connect -> send": [], "answer -> send": []}
for i in range(runs):
    trace = os.path.join(work, f"trace{i}")
    r = subprocess.run(["strace", "-f", "-ttt", "-qq", "-s", "64", "-e", "trace=connect,sendto,recvfrom",
                        "-o", trace, cli, "-c", config, "buy", "AAPL", "1", "--limit", "150", "--submit"],
                       capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f"traced run failed: {r.stderr}")
    check_fd = answer = connect = send = None
    for line in open(trace):
        m = line_re.match(line)
        if not m:
            continue
        t, call, fd, rest = float(m.group(2)), m.group(3), m.group(4), m.group(5)
        if call == "sendto" and "POST /api/prospectiveMetrics" in rest:
            check_fd = fd
        elif call == "recvfrom" and fd == check_fd and answer is None and "HTTP/1.1" in rest:
            answer = t
        elif call == "connect" and answer is not None and connect is None:
            connect = t
        elif call == "sendto" and "POST /api/orders/single" in rest:
            send = t
            break
    if None in (answer, connect, send):
        sys.exit(f"run {i}: could not find the pre-check answer, the connect and the order in {trace}")
    gaps["answer -> connect"].append((connect - answer) * 1000)
    gaps["connect -> send"].append((send - connect) * 1000)
    gaps["answer -> send"].append((send - answer) * 1000)
for name, values in gaps.items():
    print(f"(b) {name:18} ms: {stats(values)}")
PY
