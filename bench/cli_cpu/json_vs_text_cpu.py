#!/usr/bin/env python3
"""CPU of the same large snapshot printed as a text table and as JSON: `orders` against
`orders --json` and `positions` against `positions --json`, with quennet-cli connected to the TWS
gateway simulator (quennet-tws-sim) serving a generated account of many positions and open orders.

usage: json_vs_text_cpu.py [--build DIR] [--positions N] [--orders N] [--runs N]

Each run's user + system CPU is the child's own (getrusage of the waited-for child); text and JSON
runs alternate so that both see the same machine. Prints the median, minimum and mean of each, and
the JSON run's extra CPU over the text run's as a share of it (medians); exits 3 when it is above 5 %.
"""
import argparse
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

TARGET = 5.0  # percent


def run_cpu(argv, env):
    """User + system CPU seconds of one run, and its standard output's size."""
    start = time.monotonic()
    child = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    out = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        raise SystemExit(f"{' '.join(argv[3:])} ended with status {child.returncode}")
    return usage.ru_utime + usage.ru_stime, len(out), time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--positions", type=int, default=2000)
    parser.add_argument("--orders", type=int, default=2000)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--commands", default="orders,positions")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    worst = -100.0
    with tempfile.TemporaryDirectory(prefix="quennet-json-cpu.") as work:
        scenario = {
            "accounts": ["DU200001"],
            "farm_notices": False,
            "generate": {"positions": args.positions, "orders": args.orders, "account": "DU200001"},
        }
        scenario_path = os.path.join(work, "scenario.json")
        port_path = os.path.join(work, "port")
        with open(scenario_path, "w") as f:
            json.dump(scenario, f)
        sim = subprocess.Popen([os.path.join(build, "sim/tws/quennet-tws-sim"), "--scenario", scenario_path, "--port",
                                "0", "--port-file", port_path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            end = time.monotonic() + 10
            while not (os.path.exists(port_path) and open(port_path).read().strip()):
                if time.monotonic() > end:
                    raise SystemExit("the simulator did not start")
                time.sleep(0.02)
            port = int(open(port_path).read().strip())
            config = os.path.join(work, "config.toml")
            with open(config, "w") as f:
                f.write(f'[broker]\nbroker_type = "ibkr"\nbase_url = "ibkr-gateway"\n'
                        f'gateway_address = "127.0.0.1:{port}"\n')
            env = {k: v for k, v in os.environ.items() if k not in ("QUENNET_DEBUG", "XDG_CONFIG_HOME", "APPDATA")}
            env["HOME"] = work
            cli = os.path.join(build, "cli/quennet-cli")
            for command in args.commands.split(","):
                cpu = {"text": [], "json": []}
                size = {}
                wall = {"text": [], "json": []}
                # One run of each first, not counted: caches warm.
                for mode in ("text", "json"):
                    run_cpu([cli, "-c", config, command] + (["--json"] if mode == "json" else []), env)
                for _ in range(args.runs):
                    for mode in ("text", "json"):
                        seconds, size[mode], elapsed = run_cpu(
                            [cli, "-c", config, command] + (["--json"] if mode == "json" else []), env)
                        cpu[mode].append(seconds)
                        wall[mode].append(elapsed)
                med = {m: statistics.median(v) for m, v in cpu.items()}
                extra = 100.0 * (med["json"] - med["text"]) / med["text"]
                worst = max(worst, extra)
                for mode in ("text", "json"):
                    v = cpu[mode]
                    print(f"{command:9} {mode:4}: CPU median {1000 * med[mode]:7.1f} ms, min {1000 * min(v):7.1f} ms, "
                          f"mean {1000 * statistics.mean(v):7.1f} ms over {len(v)} runs; wall median "
                          f"{statistics.median(wall[mode]):.2f} s; {size[mode]} bytes out")
                print(f"{command:9} --json CPU over text: {extra:+.1f} % (target at most +{TARGET:.0f} %)")
        finally:
            sim.send_signal(signal.SIGTERM)
            try:
                sim.wait(5)
            except subprocess.TimeoutExpired:
                sim.kill()
                sim.wait()
    return 3 if worst > TARGET else 0


if __name__ == "__main__":
    sys.exit(main())
