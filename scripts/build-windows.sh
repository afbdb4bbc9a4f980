#!/usr/bin/env bash
# Cross-builds the Windows program with mingw-w64: one statically linked executable,
#
#   build-windows/cli/quennet-cli.exe      (the folder is $QUENNET_WINDOWS_BUILD_DIR when set)
#
# after building the Windows dependencies (scripts/windows-deps.sh; cached, seconds when warm).
# With --tests it also builds the unit tests (run them under Wine: scripts/test-windows.sh).
# Needs the packages of scripts/install-windows-deps.sh.
#
#   scripts/build-windows.sh [--tests]
set -euo pipefail
cd "$(dirname "$0")/.."

tests=OFF
for arg in "$@"; do
  case "$arg" in
    --tests) tests=ON ;;
    *)
      echo "usage: scripts/build-windows.sh [--tests]" >&2
      exit 2
      ;;
  esac
done

die() { printf 'build-windows: %s\n' "$*" >&2; exit 1; }
for tool in x86_64-w64-mingw32-g++-posix cmake ninja; do
  command -v "$tool" >/dev/null 2>&1 || die "'$tool' is missing; run scripts/install-windows-deps.sh first"
done

build_dir=${QUENNET_WINDOWS_BUILD_DIR:-build-windows}
prefix=$(scripts/windows-deps.sh | tail -n 1)
[ -d "$prefix" ] || die "scripts/windows-deps.sh gave no dependency prefix"

mkdir -p "$build_dir"
if ! cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DQUENNET_WINDOWS_DEPS="$prefix" \
      -DQUENNET_BUILD_TESTS="$tests" >"$build_dir/configure.log" 2>&1; then
  tail -n 40 "$build_dir/configure.log" >&2
  die "configuring failed (full log: $build_dir/configure.log)"
fi
target=(--target quennet-cli)
[ "$tests" = ON ] && target=()
if ! cmake --build "$build_dir" -j2 "${target[@]}" >"$build_dir/build.log" 2>&1; then
  tail -n 80 "$build_dir/build.log" >&2
  die "build failed (full log: $build_dir/build.log)"
fi
exe=$build_dir/cli/quennet-cli.exe
echo "built $exe ($(stat -c %s "$exe") bytes)"
