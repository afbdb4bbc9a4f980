#!/usr/bin/env python3
"""CPU use of `quennet-cli quote SYMBOL --watch` under a steady stream of quotes from the TWS
gateway simulator (quennet-tws-sim), measured on the quennet-cli process alone from
/proc/<pid>/stat (utime + stime) over a window that starts once the first quote is printed.

usage: quote_watch_cpu.py [--build DIR] [--seconds N] [--rate TICKS_PER_S] [--runs N] [--terminal]

The simulator sends `rate` price ticks a second for one symbol; every tick moves bid, ask or last,
so each one is an update the watch prints. Standard output goes to a file (or, with --terminal, to
a pseudo-terminal whose bytes this script drains). Prints, per run, the updates printed a second
and the CPU use as a share of one core, and exits 3 when a run is above 10 %.
"""
import argparse
import json
import os
import pty
import signal
import subprocess
import sys
import tempfile
import threading
import time

TARGET = 10.0  # percent of one core


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # fields[0] is the state (field 3); utime and stime are fields 14 and 15.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wait_for(predicate, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.02)
    return False


def one_run(build, seconds, rate, terminal, work):
    scenario = {
        "accounts": ["DU100001"],
        "farm_notices": False,
        "market_data": [{"symbol": "AAPL", "bid": 189.5, "ask": 189.52, "last": 189.51, "ticks_per_second": rate}],
    }
    scenario_path = os.path.join(work, "scenario.json")
    port_path = os.path.join(work, "port")
    with open(scenario_path, "w") as f:
        json.dump(scenario, f)
    if os.path.exists(port_path):
        os.remove(port_path)
    sim = subprocess.Popen([os.path.join(build, "sim/tws/quennet-tws-sim"), "--scenario", scenario_path, "--port", "0",
                            "--port-file", port_path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not wait_for(lambda: os.path.exists(port_path) and open(port_path).read().strip(), 10):
            raise SystemExit("the simulator did not start")
        port = int(open(port_path).read().strip())
        config = os.path.join(work, "config.toml")
        with open(config, "w") as f:
            f.write(f'[broker]\nbroker_type = "ibkr"\nbase_url = "ibkr-gateway"\ngateway_address = "127.0.0.1:{port}"\n')
        env = {k: v for k, v in os.environ.items() if k not in ("QUENNET_DEBUG", "XDG_CONFIG_HOME", "APPDATA")}
        env["HOME"] = work
        argv = [os.path.join(build, "cli/quennet-cli"), "-c", config, "quote", "AAPL", "--watch"]
        out_path = os.path.join(work, "out.txt")
        counted = [0]  # newlines read from the terminal
        if terminal:
            pid, master = pty.fork()
            if pid == 0:
                os.execve(argv[0], argv, env)

            def drain():
                while True:
                    try:
                        data = os.read(master, 65536)
                    except OSError:
                        return
                    if not data:
                        return
                    counted[0] += data.count(b"\n")

            reader = threading.Thread(target=drain, daemon=True)
            reader.start()
            lines = lambda: counted[0]
        else:
            out = open(out_path, "wb")
            child = subprocess.Popen(argv, stdout=out, stderr=subprocess.DEVNULL, env=env)
            pid = child.pid

            def lines():
                with open(out_path, "rb") as f:
                    return f.read().count(b"\n")

        # Connected and streaming: the header and a few updates are out.
        if not wait_for(lambda: lines() >= 5, 30):
            raise SystemExit("no quotes within 30 s")
        time.sleep(1.0)
        cpu0, sim0, lines0, t0 = cpu_seconds(pid), cpu_seconds(sim.pid), lines(), time.monotonic()
        time.sleep(seconds)
        cpu1, sim1, lines1, t1 = cpu_seconds(pid), cpu_seconds(sim.pid), lines(), time.monotonic()
        os.kill(pid, signal.SIGINT)
        if terminal:
            _, status = os.waitpid(pid, 0)
            code = os.waitstatus_to_exitcode(status)
        else:
            code = child.wait(10)
            out.close()
        elapsed = t1 - t0
        return {
            "updates_per_s": (lines1 - lines0) / elapsed,
            "cli_cpu_percent": 100.0 * (cpu1 - cpu0) / elapsed,
            "sim_cpu_percent": 100.0 * (sim1 - sim0) / elapsed,
            "exit_status": code,
        }
    finally:
        sim.send_signal(signal.SIGTERM)
        try:
            sim.wait(5)
        except subprocess.TimeoutExpired:
            sim.kill()
            sim.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--seconds", type=float, default=40)
    parser.add_argument("--rate", type=float, default=1000)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--terminal", action="store_true")
    args = parser.parse_args()
    worst = 0.0
    with tempfile.TemporaryDirectory(prefix="quennet-quote-cpu.") as work:
        for n in range(args.runs):
            r = one_run(os.path.abspath(args.build), args.seconds, args.rate, args.terminal, work)
            worst = max(worst, r["cli_cpu_percent"])
            print(f"run {n + 1}: {args.seconds:.0f} s, {'terminal' if args.terminal else 'file'}: "
                  f"{r['updates_per_s']:.0f} updates/s printed, quennet-cli {r['cli_cpu_percent']:.2f} % of a core "
                  f"(simulator {r['sim_cpu_percent']:.2f} %), exit status {r['exit_status']}")
    print(f"worst: {worst:.2f} % (target at most {TARGET:.0f} %)")
    return 3 if worst > TARGET else 0


if __name__ == "__main__":
    sys.exit(main())
