#!/usr/bin/env bash
# Installs the real third-party protocol clients that the peer checks run against our simulators,
# from the npm registry into .cache/peers (or $QUENNET_PEERS_DIR). Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${QUENNET_PEERS_DIR:-$PWD/.cache/peers}
mkdir -p "$dir"

peers=(
  atmosphere.js@2.3.2
  ws@8
  @stoqey/ib@1.6.10
)

stamp="$dir/.installed"
want=$(printf '%s\n' "${peers[@]}")
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  exit 0
fi
[ -f "$dir/package.json" ] || echo '{"name":"quennet-peers","private":true}' >"$dir/package.json"
npm install --prefix "$dir" --no-audit --no-fund --loglevel=error "${peers[@]}" >/dev/null
printf '%s\n' "$want" >"$stamp"
