#!/usr/bin/env bash
# Configures and builds into build/ (or $QUENNET_BUILD_DIR): every target, or with --target only
# those named (and what they need). Other arguments go to CMake's configure step.
#
#   scripts/build.sh [--target <target>]... [cmake configure arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${QUENNET_BUILD_DIR:-build}
targets=()
configure_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --target)
      [ $# -ge 2 ] || { echo "build.sh: --target needs a target name" >&2; exit 2; }
      targets+=(--target "$2")
      shift 2
      ;;
    *)
      configure_args+=("$1")
      shift
      ;;
  esac
done
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${configure_args[@]}" >/dev/null
mkdir -p "$build_dir"
if ! cmake --build "$build_dir" -j2 "${targets[@]}" >"$build_dir/build.log" 2>&1; then
  tail -n 80 "$build_dir/build.log"
  echo "build failed (full log: $build_dir/build.log)" >&2
  exit 1
fi
