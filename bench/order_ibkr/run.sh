#!/usr/bin/env bash
# Order entry against the TWS gateway simulator: how long `quennet-cli buy AAPL 1 --limit 150
# --submit` takes, and how soon its placeOrder reaches the gateway.
#
#   bench/order_ibkr/run.sh [build dir] [runs]      (defaults: build, 20)
#
# One quennet-tws-sim (a paper account, one AAPL position, AAPL market data) serves every run;
# each run is a new quennet-cli process with the same client id, one after another.
#
# (a) Wall time: each run timed from before the process is started to after it has exited
#     (Python's perf_counter around subprocess.run), with nothing attached to either process.
#     Prints median, p90 and max over the runs. Every run must exit 0 with "Order N working".
#
# (b) On the wire: the same number of runs again, now with strace on both sides; the
#     command-line process under `strace -f -ttt` (execve, connect and every write on its
#     gateway socket), the simulator attached with `strace -f -ttt -p` (its reads). Both
#     timestamps come from the same system clock. The written and read bytes are cut into
#     TWS frames (4-byte length, fields separated by NUL; the first field is the message id),
#     and the placeOrder (message 3) of each run is matched on both sides by its order id.
#     Per run it reports:
#       prev -> send   the CLI's last request before placeOrder (its message id is shown) to
#                      the placeOrder write: everything the command does between its last
#                      step on the wire and the send (waiting for that request's answer,
#                      the guards, building the order). There is no honest way to see the
#                      instant of the command's decision without changing it, so this gap is
#                      an upper bound of "decision to wire" on the client side.
#       send -> recv   the placeOrder write to the simulator's read of it (loopback + wake-up).
#       prev -> recv   the sum: last earlier request to the gateway's receipt of placeOrder.
#       exec -> recv   the process start (execve) to the gateway's receipt of placeOrder.
#       recv -> out    the receipt to the result line written on standard output.
#     strace stops each traced process at every traced system call, so these figures are
#     larger than without it; (a) is the untraced wall time.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${1:-build}
runs=${2:-20}
cmake --build "$build_dir" -j2 --target quennet-cli quennet-tws-sim >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/scenario.json" <<'JSON'
{
  "accounts": ["DU111111"],
  "next_valid_id": 1000,
  "positions": [
    {"account": "DU111111", "con_id": 265598, "symbol": "AAPL", "exchange": "NASDAQ", "position": "100",
     "avg_cost": 150.25}
  ],
  "market_data": [{"symbol": "AAPL", "bid": 189.5, "ask": 189.52, "last": 189.51}]
}
JSON
echo "uptime before: $(uptime)"
python3 - "$build_dir/cli/quennet-cli" "$build_dir/sim/tws/quennet-tws-sim" "$work" "$runs" <<'PY'
import os, re, signal, statistics, subprocess, sys, time

cli, sim, work, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
port_file = os.path.join(work, "port")
sim_proc = subprocess.Popen([sim, "--scenario", os.path.join(work, "scenario.json"), "--port-file", port_file],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
for _ in range(200):
    if os.path.exists(port_file) and open(port_file).read().strip():
        break
    time.sleep(0.05)
port = int(open(port_file).read())
config = os.path.join(work, "config.toml")
with open(config, "w") as f:
    f.write('[broker]\nbroker_type = "ibkr"\nbase_url = "ibkr-gateway"\n'
            f'gateway_address = "127.0.0.1:{port}"\n[account]\nid = "DU111111"\n')
env = {k: v for k, v in os.environ.items() if k not in ("QUENNET_DEBUG", "HOME", "XDG_CONFIG_HOME", "APPDATA")}
command = [cli, "-c", config, "buy", "AAPL", "1", "--limit", "150", "--submit"]


def run(prefix=()):
    r = subprocess.run(list(prefix) + command, env=env, capture_output=True, text=True)
    if r.returncode != 0 or not re.search(r"^Order \d+ working$", r.stdout, re.M):
        sys.exit(f"run failed (exit {r.returncode}):\n{r.stdout}{r.stderr}")


def summary(name, values, unit="ms"):
    v = sorted(values)
    p90 = v[min(len(v) - 1, int(round(0.9 * (len(v) - 1))))]
    print(f"  {name:<14} median {statistics.median(v):8.3f} {unit}  p90 {p90:8.3f} {unit}  max {v[-1]:8.3f} {unit}")


try:
    run()  # warm-up: page cache, the simulator's first connection
    walls = []
    for _ in range(runs):
        start = time.perf_counter()
        run()
        walls.append((time.perf_counter() - start) * 1000)
    print(f"(a) wall time of `buy AAPL 1 --limit 150 --submit`, {runs} runs (target <= 300 ms):")
    summary("wall", walls)

    sim_trace = os.path.join(work, "sim.trace")
    tracer = subprocess.Popen(["strace", "-f", "-ttt", "-xx", "-s", "65536", "-e", "trace=read,recvfrom,recvmsg",
                               "-o", sim_trace, "-p", str(sim_proc.pid)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    cli_traces = []
    for i in range(runs):
        path = os.path.join(work, f"cli.{i}.trace")
        run(["strace", "-f", "-ttt", "-xx", "-s", "65536",
             "-e", "trace=execve,connect,write,writev,sendto,sendmsg", "-o", path])
        cli_traces.append(path)
    time.sleep(0.5)
    tracer.send_signal(signal.SIGINT)
    tracer.wait()
finally:
    sim_proc.send_signal(signal.SIGTERM)
    sim_proc.wait()

LINE = re.compile(r"^(\d+)\s+(\d+\.\d+)\s+(.*)$")
STRING = re.compile(r'"((?:\\x[0-9a-f]{2})*)"')


def data_of(text):
    return b"".join(bytes.fromhex(s.replace("\\x", "")) for s in STRING.findall(text))


class Frames:
    """Cuts one direction of a connection into frames: (time, message id, fields)."""

    def __init__(self):
        self.buf = b""
        self.started = False

    def feed(self, when, data, out):
        if not self.started:
            self.started = True
            if data.startswith(b"API\0"):
                data = data[4:]
        self.buf += data
        while len(self.buf) >= 4:
            n = int.from_bytes(self.buf[:4], "big")
            if len(self.buf) < 4 + n:
                break
            fields = self.buf[4:4 + n].split(b"\0")
            self.buf = self.buf[4 + n:]
            out.append((when, fields[0].decode(errors="replace"), fields))


# The simulator: reads per file descriptor; a read of 0 bytes ends a connection.
received = {}  # order id -> time the gateway read the placeOrder
streams, pending = {}, {}
for line in open(sim_trace):
    m = LINE.match(line)
    if not m:
        continue
    pid, when, rest = m.group(1), float(m.group(2)), m.group(3)
    call = re.match(r"(read|recvfrom|recvmsg)\((\d+),", rest)
    if call and "<unfinished ...>" in rest:
        pending[pid] = int(call.group(2))
        continue
    if call:
        fd = int(call.group(2))
    elif re.match(r"<\.\.\. (read|recvfrom|recvmsg) resumed>", rest) and pid in pending:
        fd = pending.pop(pid)
    else:
        continue
    size = re.search(r"= (-?\d+)", rest)
    if not size or int(size.group(1)) <= 0:
        if size and int(size.group(1)) == 0:
            streams.pop(fd, None)
        continue
    frames = []
    streams.setdefault(fd, Frames()).feed(when, data_of(rest), frames)
    for t, mid, fields in frames:
        if mid == "3":
            received[fields[1].decode()] = t

stats = {k: [] for k in ("prev -> send", "send -> recv", "prev -> recv", "exec -> recv", "recv -> out")}
previous_ids = {}
for path in cli_traces:
    socket_fd, execve, sent, out_at = None, None, [], None
    writer = Frames()
    for line in open(path):
        m = LINE.match(line)
        if not m:
            continue
        when, rest = float(m.group(2)), m.group(3)
        if rest.startswith("execve(") and execve is None:
            execve = when
        c = re.match(r"connect\((\d+), \{sa_family=AF_INET, sin_port=htons\((\d+)\)", rest)
        if c and int(c.group(2)) == port:
            socket_fd = int(c.group(1))
        w = re.match(r"(write|writev|sendto|sendmsg)\((\d+),", rest)
        if not w:
            continue
        fd = int(w.group(2))
        if fd == socket_fd:
            writer.feed(when, data_of(rest), sent)
        elif fd == 1 and out_at is None and b"Order " in data_of(rest):
            out_at = when
    place = [i for i, f in enumerate(sent) if f[1] == "3"]
    if len(place) != 1 or place[0] == 0:
        sys.exit(f"{path}: expected one placeOrder after another request, got {[f[1] for f in sent]}")
    t_send, _, fields = sent[place[0]]
    t_prev, prev_id, _ = sent[place[0] - 1]
    t_recv = received.get(fields[1].decode())
    if t_recv is None:
        sys.exit(f"{path}: the simulator's trace has no placeOrder {fields[1].decode()}")
    previous_ids[prev_id] = previous_ids.get(prev_id, 0) + 1
    stats["prev -> send"].append((t_send - t_prev) * 1000)
    stats["send -> recv"].append((t_recv - t_send) * 1000)
    stats["prev -> recv"].append((t_recv - t_prev) * 1000)
    stats["exec -> recv"].append((t_recv - execve) * 1000)
    if out_at is not None:
        stats["recv -> out"].append((out_at - t_recv) * 1000)

print(f"(b) placeOrder on the wire, {runs} runs under strace (target <= 5 ms decision -> wire);")
print(f"    the request before placeOrder, by message id: {previous_ids}")
for name, values in stats.items():
    if values:
        summary(name, values)
PY
echo "uptime after:  $(uptime)"
