#!/usr/bin/env bash
# FTXUI on both systems draws the same screens: a small program (tests/windows/ftxui/) drawing a bordered
# table with bold, colours and non-ASCII cells (one of double-width characters) to text with Render +
# Screen::ToString() is built for Linux against scripts/ftxui.sh's prefix and through cmake/mingw-w64.cmake
# against the Windows dependency prefix, where find_package(ftxui) must find FTXUI; its Windows run under
# Wine must write the same bytes as the Linux one.
#
# Environment: QUENNET_LINUX_BUILD and QUENNET_WINDOWS_BUILD (the prefixes they were configured with are
# read from their CMake caches: HOME may be a throw-away one here, with an empty cache; the probe is
# built under QUENNET_WINDOWS_BUILD, in ftxui-probe/), QUENNET_WINE, WINEPREFIX (WINEDEBUG=-all);
# QUENNET_WINDOWS_DEPS and QUENNET_FTXUI_DIR (a lib/cmake/ftxui folder) to name the prefixes instead.
set -euo pipefail
: "${QUENNET_LINUX_BUILD:?}" "${QUENNET_WINDOWS_BUILD:?}" "${QUENNET_WINE:?}" "${WINEPREFIX:?}"
export WINEDEBUG=${WINEDEBUG--all} WINEPREFIX

src=$(cd "$(dirname "$0")/../.." && pwd)
probe_src=$src/tests/windows/ftxui
out=$QUENNET_WINDOWS_BUILD/ftxui-probe
mkdir -p "$out"

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
cached() { [ -f "$2/CMakeCache.txt" ] && sed -n "s/^$1:[A-Z]*=//p" "$2/CMakeCache.txt" || true; }

linux_dir=${QUENNET_FTXUI_DIR:-$(cached ftxui_DIR "$QUENNET_LINUX_BUILD")}
prefix=${QUENNET_WINDOWS_DEPS:-$(cached QUENNET_WINDOWS_DEPS "$QUENNET_WINDOWS_BUILD")}
[ -n "$linux_dir" ] && [ -f "$linux_dir/ftxui-config.cmake" ] || {
  echo "FAILED: no Linux FTXUI package ('$linux_dir'): configure $QUENNET_LINUX_BUILD (scripts/build.sh) or set QUENNET_FTXUI_DIR"
  exit 1
}
[ -n "$prefix" ] && [ -f "$prefix/lib/cmake/ftxui/ftxui-config.cmake" ] || {
  echo "FAILED: no Windows dependency prefix with FTXUI ('$prefix'): set QUENNET_WINDOWS_DEPS to what scripts/windows-deps.sh prints"
  exit 1
}

# build NAME CMAKE_ARGS...: configures and builds the probe in $out/NAME, log in $out/NAME.log.
build() {
  local name=$1; shift
  if ! { cmake --fresh -S "$probe_src" -B "$out/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" &&
         cmake --build "$out/$name" -j2; } >"$out/$name.log" 2>&1; then
    tail -n 30 "$out/$name.log"
    echo "FAILED: building the $name probe (log: $out/$name.log)"
    exit 1
  fi
}
build linux -Dftxui_DIR="$linux_dir"
build windows -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64.cmake" -DQUENNET_WINDOWS_DEPS="$prefix"

found=$(cached ftxui_DIR "$out/windows")
if [ "$found" = "$prefix/lib/cmake/ftxui" ]; then
  echo "ok: find_package(ftxui) finds the Windows dependency prefix's FTXUI"
else
  fail "find_package(ftxui) for Windows found '$found', not $prefix/lib/cmake/ftxui"
fi

linux_status=0 windows_status=0
"$out/linux/ftxui_probe" >"$out/linux.out" </dev/null || linux_status=$?
"$QUENNET_WINE" "$out/windows/ftxui_probe.exe" >"$out/windows.out" </dev/null || windows_status=$?
echo "Linux:"
sed 's/^/    /' "$out/linux.out"
[ "$linux_status$windows_status" = 00 ] || fail "the probes' exit statuses: Linux $linux_status, Windows $windows_status"

# The screen's lines are separated by CR LF (the probe ends the last one with its own LF); the row of
# double-width characters lines up with the others.
lines=$(wc -l <"$out/linux.out")
crlf=$(grep -c $'\r$' "$out/linux.out" || true)
if [ "$lines" -gt 1 ] && [ "$crlf" = $((lines - 1)) ]; then
  echo "ok: $lines screen lines, separated by CR LF"
else
  fail "$crlf of the $((lines - 1)) line breaks of the screen are CR LF"
fi
if grep -qF '│東証 7203│ 2,845│ 2,846│—     │' "$out/linux.out"; then
  echo "ok: the double-width cell takes two columns a character"
else
  fail "the row of double-width characters is not drawn as expected"
fi

if [ -s "$out/windows.out" ] && cmp -s "$out/linux.out" "$out/windows.out"; then
  echo "ok: the Windows program under Wine writes the same $(wc -c <"$out/linux.out") bytes"
else
  fail "the Windows output differs (Linux -, Windows +; control characters shown)"
  diff -u <(cat -A "$out/linux.out") <(cat -A "$out/windows.out") | sed 's/^/    /' || true
fi

if [ "$failures" -gt 0 ]; then
  echo "ftxui_check: $failures failed"
  exit 1
fi
echo "ftxui_check: all passed"
