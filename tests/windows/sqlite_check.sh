#!/usr/bin/env bash
# The Windows SQLite of the dependency prefix (scripts/windows-deps.sh) against Debian's: a small
# program (tests/windows/sqlite/) is built twice with CMake's own find_package(SQLite3), for Linux
# and through cmake/mingw-w64.cmake for Windows, where it must find the prefix's static library.
# Both runs (the Windows one under Wine) take the journal's path: WAL, synchronous=FULL,
# transactions, a second connection reading and writing while the first writes, integrity_check;
# then two Windows processes write one database at once.
# The two libraries' PRAGMA compile_options must be the same apart from the platform's own.
#
# Environment: QUENNET_WINDOWS_BUILD (the probe is built under it, in sqlite-probe/), QUENNET_WINE,
# WINEPREFIX (WINEDEBUG=-all); QUENNET_WINDOWS_DEPS, the dependency prefix, unless it is the one the
# Windows build in QUENNET_WINDOWS_BUILD was configured with.
set -euo pipefail
: "${QUENNET_WINDOWS_BUILD:?}" "${QUENNET_WINE:?}" "${WINEPREFIX:?}"
export WINEDEBUG=${WINEDEBUG--all} WINEPREFIX

src=$(cd "$(dirname "$0")/../.." && pwd)
probe_src=$src/tests/windows/sqlite
out=$QUENNET_WINDOWS_BUILD/sqlite-probe
mkdir -p "$out"

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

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

# The prefix the Windows build was configured with (scripts/windows-deps.sh prints it; that is not run
# here, where HOME may be a throw-away one and its cache empty).
prefix=${QUENNET_WINDOWS_DEPS:-}
if [ -z "$prefix" ] && [ -f "$QUENNET_WINDOWS_BUILD/CMakeCache.txt" ]; then
  prefix=$(sed -n 's/^QUENNET_WINDOWS_DEPS:[A-Z]*=//p' "$QUENNET_WINDOWS_BUILD/CMakeCache.txt")
fi
[ -n "$prefix" ] && [ -f "$prefix/lib/libsqlite3.a" ] || {
  echo "FAILED: no dependency prefix with SQLite ('$prefix'): set QUENNET_WINDOWS_DEPS to what scripts/windows-deps.sh prints"
  exit 1
}
build linux
build windows -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64.cmake" -DQUENNET_WINDOWS_DEPS="$prefix"

found=$(grep -m1 -- '-- SQLite ' "$out/windows.log" || true)
if [[ $found == *": $prefix/lib/libsqlite3.a (headers $prefix/include)" ]]; then
  echo "ok: find_package(SQLite3) finds the prefix's static library for Windows"
else
  fail "find_package(SQLite3) for Windows found: ${found:-nothing}"
fi
exe=$out/windows/sqlite_probe.exe
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ {print $3}' | sort | paste -sd ' ')
if grep -qi sqlite <<<"$dlls"; then fail "the executable imports a SQLite DLL: $dlls"; else echo "ok: imports only $dlls"; fi

run_probe() {  # NAME COMMAND...: the probe's checks; their lines go to the output, indented
  local name=$1 status=0; shift
  "$@" >"$out/$name.raw" 2>&1 </dev/null || status=$?
  tr -d '\r' <"$out/$name.raw" >"$out/$name.out"  # Windows' text-mode stdout ends lines with CR LF
  sed 's/^/    /' "$out/$name.out"
  [ "$status" = 0 ] && grep -qx 'sqlite_probe: all passed' "$out/$name.out" \
    && echo "ok: the $name probe passes" || fail "the $name probe (exit $status)"
}
echo "Linux (Debian's libsqlite3):"
run_probe linux "$out/linux/sqlite_probe"
echo "Windows (under Wine):"
run_probe windows "$QUENNET_WINE" "$exe"

# Two Windows processes writing one database at once, as the command line and the terminal may.
shared=$(mktemp -d "${TMPDIR:-/tmp}/quennet-sqlite-check.XXXXXX")
trap 'rm -rf "$shared"' EXIT
db=$("$QUENNET_WINE" winepath -w "$shared/journal.sqlite3" | tr -d '\r')
"$QUENNET_WINE" "$exe" --write "$db" setup 1 >/dev/null </dev/null
"$QUENNET_WINE" "$exe" --write "$db" one 300 2 >"$out/writer-one.raw" 2>&1 </dev/null & one=$!
"$QUENNET_WINE" "$exe" --write "$db" two 300 2 >"$out/writer-two.raw" 2>&1 </dev/null & two=$!
one_status=0 two_status=0
wait "$one" || one_status=$?
wait "$two" || two_status=$?
rows=$("$QUENNET_WINE" "$exe" --write "$db" after 0 </dev/null | tr -d '\r' | sed -n 's/^rows: //p')
# The rows the writer that ended first saw at its end: more than its own 300 (and the setup row)
# when the other one wrote meanwhile.
first=$(cat "$out"/writer-*.raw | tr -d '\r' | sed -n 's/^rows: //p' | sort -n | head -n 1)
if [ "$one_status$two_status" = 00 ] && [ "$rows" = 601 ]; then
  overlap="the first to end saw ${first:-?} rows"
  [ "${first:-0}" -gt 301 ] || overlap="$overlap: they did not overlap this time"
  echo "ok: two Windows processes write 300 transactions each into one database at once (601 rows; $overlap)"
else
  fail "two Windows processes at once: exits $one_status and $two_status, $rows rows (expected 601)"
  cat "$out"/writer-*.raw | tr -d '\r' | sed 's/^/    /'
fi

# The compile options, without the ones that name the platform (compiler, mutex implementation).
options() { "$@" --compile-options </dev/null | tr -d '\r' | grep -vE '^(COMPILER=|MUTEX_PTHREADS$|MUTEX_W32$|OS_WIN)' | sort; }
options "$out/linux/sqlite_probe" >"$out/linux.options"
options "$QUENNET_WINE" "$exe" >"$out/windows.options"
if [ -s "$out/linux.options" ] && cmp -s "$out/linux.options" "$out/windows.options"; then
  echo "ok: the same $(wc -l <"$out/linux.options") compile options on both (platform ones aside)"
else
  fail "the compile options differ (Linux -, Windows +)"
  diff -u "$out/linux.options" "$out/windows.options" | sed 's/^/    /' || true
fi

if [ "$failures" -gt 0 ]; then
  echo "sqlite_check: $failures failed"
  exit 1
fi
echo "sqlite_check: all passed"
