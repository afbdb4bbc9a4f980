#!/usr/bin/env bash
# Runs inside scripts/with-keyring.sh (called by bench/dxtrade/run.sh): starts quennet-sim with the
# generated burst scenario, writes a configuration holding its credentials, and measures
# `quennet-cli status` with /usr/bin/time -v. The first run moves the credentials from the file
# into the keyring; the later runs read them from there.
#   bench/dxtrade/cli_status.sh BUILD_DIR WORK_DIR [runs]
# WORK_DIR holds scenario.json (from `bench_dxtrade --emit`); the results go to WORK_DIR/cli/.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=$1
work=$2
runs=${3:-3}
cli=$build/cli/quennet-cli
sim=$build/sim/dxtrade/quennet-sim
out=$work/cli
mkdir -p "$out"

sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

"$sim" --scenario "$work/scenario.json" --no-stdin >"$out/sim.log" 2>"$out/sim.err" &
sim_pid=$!
url=
for _ in $(seq 200); do
  if [ -s "$out/sim.log" ]; then url=$(head -n 1 "$out/sim.log" | awk '{print $2}'); break; fi
  sleep 0.05
done
if [ -z "$url" ]; then
  echo "quennet-sim did not start" >&2
  cat "$out/sim.err" >&2
  exit 1
fi

# Credentials as the generated scenario expects them (BurstSpec in burst.hpp).
cfg=$out/config.toml
cat >"$cfg" <<TOML
[broker]
broker_type = "dxtrade"
base_url = "$url"
username = "bench.user"
password = "bench-password-1"

[account]
allow_live = false
TOML

unset QUENNET_DEBUG
for i in $(seq "$runs"); do
  status=0
  /usr/bin/time -v -o "$out/time.$i.txt" "$cli" -c "$cfg" status >"$out/stdout.$i.txt" 2>"$out/stderr.$i.txt" || status=$?
  if [ "$status" -ne 0 ] || ! grep -q '^=== Account Status ===' "$out/stdout.$i.txt"; then
    echo "quennet-cli status failed (run $i, exit status $status):" >&2
    cat "$out/stderr.$i.txt" >&2
    exit 1
  fi
  if [ "$i" -eq 1 ] && grep -q '^password' "$cfg"; then
    echo "the credentials did not move into the keyring" >&2
    exit 1
  fi
done
