#!/usr/bin/env bash
# Configures and builds into build/ (or $QUENNET_BUILD_DIR). Extra arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${QUENNET_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
mkdir -p "$build_dir"
if ! cmake --build "$build_dir" -j2 >"$build_dir/build.log" 2>&1; then
  tail -n 80 "$build_dir/build.log"
  echo "build failed (full log: $build_dir/build.log)" >&2
  exit 1
fi
