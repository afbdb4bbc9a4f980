#!/usr/bin/env bash
# Runs scripts/demo-session.sh with the programs of a build: to its end, into a failure half-way
# (the second simulator refuses its arguments), and stopped half-way by SIGTERM while both
# simulators serve or by SIGINT while the first one does. Every time: the exit status, what it
# printed, and that nothing it started is still running and its work folder is gone afterwards.
#
#   demo_test.sh <source dir> <build dir>        (inside scripts/with-keyring.sh)
set -uo pipefail
# Job control: each run gets a process group of its own and, unlike a background command of a
# script without it, does not ignore SIGINT.
set -m
src=$1
build=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quennet-demo-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

failed=0
check() { # check <description> <command...>
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=$((failed + 1)); fi
}
has() { grep -qF -- "$2" "$1"; }

# Every process started by a run carries the run's mark in its environment (the script, its
# subshells, the simulators, quennet-cli): marked <mark> prints the name of each one alive.
marked() {
  local f
  for f in $(grep -lzx "QUENNET_DEMO_RUN=$1" /proc/[0-9]*/environ 2>/dev/null); do
    cat "${f%/environ}/comm" 2>/dev/null
  done
}

# running <mark> <name...>: whether a process of each name runs with the mark.
running() {
  local now name
  now=$(marked "$1")
  shift
  for name in "$@"; do grep -qx -- "$name" <<<"$now" || return 1; done
}

# Build folders made of this build's programs, with one of them changed: the TWS gateway
# simulator started with an argument it refuses; quennet-cli taking two seconds longer for each
# command against the TWS gateway (so that both simulators serve for a while).
fake_build() { # fake_build <folder>
  mkdir -p "$1/cli" "$1/sim/dxtrade" "$1/sim/tws"
  ln -s "$build/cli/quennet-cli" "$1/cli/quennet-cli"
  ln -s "$build/sim/dxtrade/quennet-sim" "$1/sim/dxtrade/quennet-sim"
  ln -s "$build/sim/tws/quennet-tws-sim" "$1/sim/tws/quennet-tws-sim"
}
bad_build=$tmp/bad-build
fake_build "$bad_build"
rm "$bad_build/sim/tws/quennet-tws-sim"
printf '#!/bin/sh\nexec "%s" "$@" --port\n' "$build/sim/tws/quennet-tws-sim" >"$bad_build/sim/tws/quennet-tws-sim"
chmod +x "$bad_build/sim/tws/quennet-tws-sim"
slow_build=$tmp/slow-build
fake_build "$slow_build"
rm "$slow_build/cli/quennet-cli"
printf '#!/bin/sh\ncase "$*" in *ibkr.toml*) sleep 2 ;; esac\nexec "%s" "$@"\n' "$build/cli/quennet-cli" \
  >"$slow_build/cli/quennet-cli"
chmod +x "$slow_build/cli/quennet-cli"

# run_case <name> <build folder> <expected status> [<signal> <name...>]: one run of the demo; with
# a signal, the signal goes to the script once processes of the given names run. Leaves the run's
# output in $tmp/<name>/out and err.
run_case() {
  local name=$1 build_dir=$2 want=$3 signal=${4:-}
  shift 4 2>/dev/null || shift $#
  local dir=$tmp/$name
  mkdir -p "$dir/tmp"
  echo "== $name"
  QUENNET_DEMO_RUN=$name QUENNET_BUILD_DIR=$build_dir TMPDIR=$dir/tmp \
    "$src/scripts/demo-session.sh" >"$dir/out" 2>"$dir/err" </dev/null &
  local pid=$!
  if [ -n "$signal" ]; then
    local seen=0
    for _ in $(seq 1200); do
      if running "$name" "$@"; then
        seen=1
        break
      fi
      sleep 0.05
    done
    check "$name: $* ran" [ "$seen" -eq 1 ]
    kill -s "$signal" "$pid"
  fi
  wait "$pid"
  local status=$?
  local left
  left=$(marked "$name" | tr '\n' ' ')
  check "$name: exit status $status is $want" [ "$status" -eq "$want" ]
  check "$name: nothing left running${left:+ (left: $left)}" [ -z "$left" ]
  check "$name: the work folder is removed" [ -z "$(ls -A "$dir/tmp")" ]
  if [ "$status" -ne "$want" ]; then
    echo "--- standard error"
    cat "$dir/err"
  fi
}

run_case through "$build" 0
check "through: the DXtrade simulator served" has "$tmp/through/out" "Account:  4718203 (OTR-P-104552)"
check "through: the TWS gateway simulator served" has "$tmp/through/err" "[ibkr] connected successfully"
check "through: the orders ran" has "$tmp/through/out" "ibkr.toml orders"
check "through: the journal shows the order sent" has "$tmp/through/out" "DU111111    AAPL      BUY           10         150  working    1000"

run_case refused-argument "$bad_build" 1
check "refused-argument: the DXtrade part ran" has "$tmp/refused-argument/out" "Account:  4718203 (OTR-P-104552)"
check "refused-argument: the failure is reported" has "$tmp/refused-argument/err" "simulator did not start: tws"

run_case terminated "$slow_build" 143 TERM quennet-sim quennet-tws-sim
run_case interrupted "$build" 130 INT quennet-sim quennet-cli

echo "demo: $failed failed"
[ "$failed" -eq 0 ]
