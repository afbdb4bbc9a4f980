#!/usr/bin/env bash
# Cross-builds the compiled dependencies of the Windows build (simdjson, OpenSSL, brotli, zstd, libcurl,
# SQLite, GoogleTest/GoogleMock, FTXUI) as static libraries with mingw-w64, from Debian's own source
# packages of the versions installed for the Linux build (FTXUI: the trixie source package that
# scripts/ftxui.sh fetches and builds for Linux too), into a prefix cached outside the work tree:
#
#   ${QUENNET_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quennet/windows}/<key>
#
# The key names every version that goes in and this script's, scripts/ftxui.sh's and the toolchain
# file's revision, so a
# run with a warm cache only works the key out and prints the prefix. The prefix also holds mingw-w64's
# zlib (libz-mingw-w64-dev) and, under include/, links to just the header folders of the header-only
# libraries the Linux build uses from Debian (CLI11, toml++, nlohmann/json, {fmt}, Boost, date).
#
# Progress goes to standard error; the last line of standard output is the prefix. Needs the packages of
# scripts/install-windows-deps.sh.
#
# When the installed version of a source package is no longer in the archive, the closest version of the
# same upstream series that is (the next newer one first) is built instead, with a warning;
# QUENNET_WINDOWS_EXACT_VERSIONS=1 makes that an error.
set -euo pipefail

started=$(date +%s)
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
toolchain=$repo/cmake/mingw-w64.cmake
cache_root=${QUENNET_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quennet/windows}
triple=x86_64-w64-mingw32
mingw_sysroot=/usr/$triple
jobs=2

say() { printf 'windows-deps: %s\n' "$*" >&2; }
die() { printf 'windows-deps: %s\n' "$*" >&2; exit 1; }
elapsed() { echo "$(($(date +%s) - started)) s"; }

# --- tools -----------------------------------------------------------------------------------------
for tool in "$triple-gcc-posix" "$triple-g++-posix" "$triple-ar" "$triple-ranlib" "$triple-windres" \
            cmake ninja perl make gcc tclsh apt-get apt-cache dpkg-source dpkg-query sha256sum flock; do
  command -v "$tool" >/dev/null 2>&1 \
    || die "'$tool' is missing; run scripts/install-windows-deps.sh first"
done
[ -f "$mingw_sysroot/lib/libz.a" ] && [ -f "$mingw_sysroot/include/zlib.h" ] \
  || die "zlib for mingw-w64 is missing (package libz-mingw-w64-dev); run scripts/install-windows-deps.sh"
[ -f /usr/src/googletest/CMakeLists.txt ] \
  || die "GoogleTest's sources (/usr/src/googletest, package googletest) are missing; run scripts/install-windows-deps.sh"
[ -f "$toolchain" ] || die "the toolchain file $toolchain is missing"

# The header-only libraries: folder name under /usr/include, and the package that provides it.
header_dirs=(CLI toml++ nlohmann fmt boost date)
for d in "${header_dirs[@]}"; do
  [ -d "/usr/include/$d" ] || die "/usr/include/$d is missing; run scripts/install-deps.sh"
done

mkdir -p "$cache_root/sources"
exec 9>"$cache_root/.lock"
flock 9 || die "cannot lock $cache_root/.lock"

# --- versions --------------------------------------------------------------------------------------
# installed_source PACKAGE... prints "<source package> <source version>" of the first one installed.
installed_source() {
  local p
  for p in "$@"; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep 'install ok installed' >/dev/null; then
      dpkg-query -W -f='${source:Package} ${source:Version}\n' "$p"
      return 0
    fi
  done
  die "none of $* is installed; run scripts/install-deps.sh"
}

upstream_of() { local v=${1#*:}; echo "${v%-*}"; }
series_of() { upstream_of "$1" | cut -d. -f1,2; }
sanitize() { tr -c 'A-Za-z0-9._+\n-' '_' <<<"$1"; }

# Downloads SOURCE=VERSION's files (dsc, orig, debian) into the source cache once. apt-get source
# PKG=VERSION may reach for another suite's record of the same upstream release, so each deb-src
# suite is also asked by name, taking the one whose .dsc is the version asked for.
fetch_source() {
  local src=$1 ver=$2 dest=$cache_root/sources/${1}_$(sanitize "$2")
  [ -f "$dest/.complete" ] && return 0
  # (grep reads to the end here: with pipefail, grep -q quitting early can fail the pipeline)
  apt-cache showsrc "$src" 2>/dev/null | grep -xF "Version: $ver" >/dev/null || return 1
  local dsc="${src}_${ver#*:}.dsc" spec tmp
  tmp=$(mktemp -d "$cache_root/sources/.fetch.XXXXXX")
  local specs=("$src=$ver")
  while read -r suite; do specs+=("$src/$suite"); done \
    < <(apt-get indextargets --format '$(CODENAME)' 'Identifier: Sources' 2>/dev/null | sort -u)
  for spec in "${specs[@]}"; do
    apt-get source --print-uris -qq "$spec" 2>/dev/null | awk '{print $2}' | grep -xF "$dsc" >/dev/null || continue
    if (cd "$tmp" && apt-get source --download-only -qq "$spec" >apt.log 2>&1) && [ -f "$tmp/$dsc" ]; then
      rm -f "$tmp/apt.log"
      touch "$tmp/.complete"
      rm -rf "$dest"
      mv "$tmp" "$dest"
      return 0
    fi
    find "$tmp" -mindepth 1 -delete
  done
  rm -rf "$tmp"
  return 1
}

# pick_source SOURCE INSTALLED_VERSION prints the version to build: the installed one when the archive
# has it, otherwise the closest one of the same upstream series it has (newer ones first).
pick_source() {
  local src=$1 want=$2 v
  local -a newer=() older=() candidates=()
  fetch_source "$src" "$want" && { echo "$want"; return 0; }
  if [ "${QUENNET_WINDOWS_EXACT_VERSIONS:-0}" = 1 ]; then
    die "source package $src $want is not in the archive (QUENNET_WINDOWS_EXACT_VERSIONS=1)"
  fi
  while read -r v; do
    [ "$(series_of "$v")" = "$(series_of "$want")" ] || continue
    if dpkg --compare-versions "$v" gt "$want"; then newer+=("$v"); else older+=("$v"); fi
  done < <(apt-cache showsrc "$src" 2>/dev/null \
             | awk -v s="$src" '/^Package: /{p=$2} /^Version: /{if (p == s) print $2}' | sort -u)
  mapfile -t newer < <(printf '%s\n' "${newer[@]}" | grep . | sort -V)
  mapfile -t older < <(printf '%s\n' "${older[@]}" | grep . | sort -rV)
  candidates=("${newer[@]}" "${older[@]}")
  for v in "${candidates[@]}"; do
    if fetch_source "$src" "$v"; then
      say "WARNING: $src $want (installed) is no longer in the archive; building $src $v instead"
      echo "$v"
      return 0
    fi
  done
  die "no source package of $src $want (or of its series $(series_of "$want")) could be fetched; is the deb-src entry there (scripts/install-windows-deps.sh)?"
}

read -r simdjson_src simdjson_installed < <(installed_source libsimdjson-dev)
read -r openssl_src openssl_installed < <(installed_source libssl-dev libssl3)
read -r brotli_src brotli_installed < <(installed_source libbrotli-dev libbrotli1)
read -r zstd_src zstd_installed < <(installed_source libzstd-dev libzstd1)
read -r curl_src curl_installed < <(installed_source libcurl4-openssl-dev libcurl4)
read -r sqlite_src sqlite_installed < <(installed_source libsqlite3-dev libsqlite3-0)
read -r _ gtest_ver < <(installed_source googletest)
read -r _ zlib_ver < <(installed_source libz-mingw-w64-dev)
gcc_ver=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)

simdjson_ver=$(pick_source "$simdjson_src" "$simdjson_installed")
openssl_ver=$(pick_source "$openssl_src" "$openssl_installed")
brotli_ver=$(pick_source "$brotli_src" "$brotli_installed")
zstd_ver=$(pick_source "$zstd_src" "$zstd_installed")
curl_ver=$(pick_source "$curl_src" "$curl_installed")
sqlite_ver=$(pick_source "$sqlite_src" "$sqlite_installed")
ftxui_dsc=$("$repo/scripts/ftxui.sh" fetch "$cache_root/sources")
ftxui_ver=$(basename "$ftxui_dsc" .dsc); ftxui_ver=${ftxui_ver#ftxui_}

revision=$(cat "${BASH_SOURCE[0]}" "$repo/scripts/ftxui.sh" "$toolchain" | sha256sum | cut -c1-12)
key=$(sanitize "simdjson-${simdjson_ver}_openssl-${openssl_ver}_brotli-${brotli_ver}_zstd-${zstd_ver}_curl-${curl_ver}_sqlite-${sqlite_ver}_gtest-${gtest_ver}_ftxui-${ftxui_ver}_zlib-${zlib_ver}_mingw-gcc-${gcc_ver}_r${revision}")
prefix=$cache_root/$key

if [ -f "$prefix/quennet-windows-deps.txt" ]; then
  say "cached: $prefix ($(elapsed))"
  echo "$prefix"
  exit 0
fi

# --- build -----------------------------------------------------------------------------------------
say "building $key"
stage=$prefix.tmp
work=$(mktemp -d "${TMPDIR:-/tmp}/quennet-windows-deps.XXXXXX")
cleanup() { rm -rf "$work" "$stage"; }
trap cleanup EXIT
rm -rf "$stage"
mkdir -p "$stage/include" "$stage/lib/pkgconfig"

# run LOG COMMAND...: runs a build step with its output in a log, shown only when it fails.
run() {
  local log=$work/$1.log; shift
  if ! "$@" >>"$log" 2>&1; then
    cp "$log" "$cache_root/failed-$(basename "$log")"
    tail -n 40 "$log" >&2
    die "failed: $* (full log: $cache_root/failed-$(basename "$log"))"
  fi
}

# unpack SOURCE VERSION prints the folder with the Debian source tree, patches applied.
unpack() {
  local from=$cache_root/sources/${1}_$(sanitize "$2")
  run "unpack-$1" dpkg-source --no-check -x "$from/${1}_${2#*:}.dsc" "$work/src-$1"
  echo "$work/src-$1"
}

cmake_build() {  # NAME SOURCE_DIR CMAKE_ARGS...
  local name=$1 src=$2; shift 2
  run "$name" cmake -S "$src" -B "$work/build-$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUENNET_WINDOWS_DEPS="$stage" \
    -DCMAKE_INSTALL_PREFIX="$stage" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF "$@"
}

step() { say "$1 ($(elapsed))"; }

# Header-only libraries: links to their Debian header folders, nothing else of /usr/include.
for d in "${header_dirs[@]}"; do ln -s "/usr/include/$d" "$stage/include/$d"; done

# zlib: mingw-w64's static build from Debian, copied in so lookups find the static archive first.
cp "$mingw_sysroot/include/zlib.h" "$mingw_sysroot/include/zconf.h" "$stage/include/"
cp "$mingw_sysroot/lib/libz.a" "$stage/lib/"
sed -e "s|^prefix=.*|prefix=$stage|" "$mingw_sysroot/lib/pkgconfig/zlib.pc" >"$stage/lib/pkgconfig/zlib.pc"

step "zstd $zstd_ver"
src=$(unpack "$zstd_src" "$zstd_ver")
cmake_build zstd "$src/build/cmake" -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON \
  -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_BUILD_CONTRIB=OFF
run zstd cmake --build "$work/build-zstd" -j"$jobs" --target install

step "brotli $brotli_ver"
# Only the static libraries are built; they are installed under the usual names (libbrotlidec.a, not
# libbrotlidec-static.a), which is what lookups for brotli expect.
src=$(unpack "$brotli_src" "$brotli_ver")
cmake_build brotli "$src" -DBROTLI_DISABLE_TESTS=ON
run brotli cmake --build "$work/build-brotli" -j"$jobs" \
  --target brotlicommon-static brotlidec-static brotlienc-static
cp -r "$src/c/include/brotli" "$stage/include/"
for l in common dec enc; do cp "$work/build-brotli/libbrotli$l-static.a" "$stage/lib/libbrotli$l.a"; done

step "OpenSSL $openssl_ver"
# Configured for the final prefix (the paths OpenSSL compiles in) and installed into the staging one.
src=$(unpack "$openssl_src" "$openssl_ver")
(cd "$src" && run openssl perl Configure mingw64 --cross-compile-prefix="$triple-" CC=gcc-posix \
   CXX=g++-posix no-shared no-module no-tests --prefix="$prefix" --libdir=lib \
   --openssldir="$prefix/ssl")
run openssl make -C "$src" -j"$jobs" build_libs
run openssl make -C "$src" install_dev DESTDIR="$work/openssl-root"
cp -a "$work/openssl-root$prefix/." "$stage/"

step "simdjson $simdjson_ver"
src=$(unpack "$simdjson_src" "$simdjson_ver")
cmake_build simdjson "$src" -DSIMDJSON_DEVELOPER_MODE=OFF -DSIMDJSON_ENABLE_THREADS=ON
run simdjson cmake --build "$work/build-simdjson" -j"$jobs" --target install

step "curl $curl_ver"
src=$(unpack "$curl_src" "$curl_ver")
# Debian's last two patches turn the tree into its GnuTLS and NSS flavours (library names in the
# autotools files); the OpenSSL flavour is built without them.
for p in 99_nss.patch 90_gnutls.patch; do
  [ -f "$src/debian/patches/$p" ] && run curl patch -d "$src" -R -p1 -i "debian/patches/$p"
done
# brotlidec needs brotlicommon after it on a static link line; naming it again after brotlidec keeps
# the order right for libcurl and for whatever links libcurl's exported target.
cmake_build curl "$src" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
  -DPICKY_COMPILER=OFF -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
  -DCURL_USE_OPENSSL=ON -DCURL_USE_SCHANNEL=OFF -DOPENSSL_ROOT_DIR="$stage" -DOPENSSL_USE_STATIC_LIBS=ON \
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
  -DCURL_ZLIB=ON -DZLIB_INCLUDE_DIR="$stage/include" -DZLIB_LIBRARY="$stage/lib/libz.a" \
  -DCURL_BROTLI=ON -DBROTLI_INCLUDE_DIR="$stage/include" \
  -DBROTLICOMMON_LIBRARY="$stage/lib/libbrotlicommon.a" \
  -DBROTLIDEC_LIBRARY="$stage/lib/libbrotlidec.a;$stage/lib/libbrotlicommon.a" \
  -DCURL_ZSTD=ON -DZstd_INCLUDE_DIR="$stage/include" -DZstd_LIBRARY="$stage/lib/libzstd.a" \
  -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF \
  -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF -DENABLE_ARES=OFF
run curl cmake --build "$work/build-curl" -j"$jobs" --target install

step "SQLite $sqlite_ver"
# Debian's library is built from its source tree with the options below (debian/rules, and the
# --enable-fts4/fts5/load-extension/threadsafe/math switches of its configure); the Windows one gets
# the same, so SQL and PRAGMAs behave alike on both (PRAGMA compile_options lists the same options,
# the platform's own ones aside). The tree makes the one-file amalgamation natively (a small
# configure, Tcl scripts and the parser generator; the SQLITE_ENABLE/OMIT options also shape the
# generated parser, e.g. DELETE ... LIMIT), and that one file is compiled with the cross compiler.
# On Windows, SQLITE_THREADSAFE=1 uses Windows' own critical sections, not winpthreads.
sqlite_options=(
  -DSQLITE_THREADSAFE=1 -DSQLITE_USE_URI=1 -DSQLITE_SECURE_DELETE -DSQLITE_OMIT_LOOKASIDE=1
  -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_ALLOW_ROWID_IN_VIEW -DSQLITE_SOUNDEX=1
  -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_MAX_VARIABLE_NUMBER=250000
  -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ENABLE_STMTVTAB
  -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_FTS3_TOKENIZER=1
  -DSQLITE_ENABLE_FTS4 -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_RTREE=1 -DSQLITE_ENABLE_MATH_FUNCTIONS
  -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 -DSQLITE_ENABLE_LOAD_EXTENSION
  -DSQLITE_ENABLE_PREUPDATE_HOOK -DSQLITE_ENABLE_SESSION
)
# What configure would find in mingw-w64's C library (localtime_s in place of localtime_r).
sqlite_platform=(-DHAVE_STDINT_H=1 -DHAVE_INTTYPES_H=1 -DHAVE_ISNAN=1 -DHAVE_LOCALTIME_S=1)
src=$(unpack "$sqlite_src" "$sqlite_ver")
mkdir -p "$work/build-sqlite"
(cd "$work/build-sqlite" && run sqlite "$src/configure" --disable-shared --disable-tcl \
   --disable-readline --disable-editline CPPFLAGS="${sqlite_options[*]}")
run sqlite make -C "$work/build-sqlite" sqlite3.c
run sqlite "$triple-gcc-posix" -O2 -fno-strict-aliasing "${sqlite_options[@]}" "${sqlite_platform[@]}" \
  -c "$work/build-sqlite/sqlite3.c" -o "$work/build-sqlite/sqlite3-windows.o"
run sqlite "$triple-ar" rcs "$stage/lib/libsqlite3.a" "$work/build-sqlite/sqlite3-windows.o"
cp "$work/build-sqlite/sqlite3.h" "$work/build-sqlite/sqlite3ext.h" "$stage/include/"
cat >"$stage/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=$stage
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: SQLite
Description: SQL database engine
Version: $(upstream_of "$sqlite_ver")
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
EOF

step "GoogleTest $gtest_ver"
# Windows' own threading primitives (gtest's Windows port) rather than winpthreads.
cmake_build googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON \
  -Dgtest_disable_pthreads=ON
run googletest cmake --build "$work/build-googletest" -j"$jobs" --target install

step "FTXUI $ftxui_ver"
# Its CMake defines UNICODE and _UNICODE for its own sources on Windows (they are not passed on to
# its users).
"$repo/scripts/ftxui.sh" unpack "$ftxui_dsc" "$work/src-ftxui"
cmake_build ftxui "$work/src-ftxui" -DFTXUI_BUILD_EXAMPLES=OFF -DFTXUI_BUILD_TESTS=OFF \
  -DFTXUI_BUILD_DOCS=OFF -DFTXUI_ENABLE_INSTALL=ON -DFTXUI_QUIET=ON
run ftxui cmake --build "$work/build-ftxui" -j"$jobs" --target install

# --- finish ----------------------------------------------------------------------------------------
# Nothing but static libraries: no DLL or import library may have slipped in.
stray=$(find "$stage" -path "$stage/include" -prune -o \( -name '*.dll' -o -name '*.dll.a' \) -print)
[ -z "$stray" ] || die "the prefix holds shared libraries: $stray"

# The CMake packages and pkg-config files name the staging prefix; point them at the final one.
grep -rlIF "$stage" "$stage" | while read -r f; do sed -i "s|$stage|$prefix|g" "$f"; done
left=$(grep -rlF "$stage" "$stage" || true)
[ -z "$left" ] || die "the staging path is still named in: $left"

cat >"$stage/quennet-windows-deps.txt" <<EOF
Windows (x86_64-w64-mingw32) dependencies, static, built by scripts/windows-deps.sh revision $revision
from Debian source packages:
  simdjson $simdjson_ver (installed: $simdjson_installed)
  openssl $openssl_ver (installed: $openssl_installed)
  brotli $brotli_ver (installed: $brotli_installed)
  libzstd $zstd_ver (installed: $zstd_installed)
  curl $curl_ver (installed: $curl_installed)
  sqlite3 $sqlite_ver (installed: $sqlite_installed); options: ${sqlite_options[*]}
  googletest $gtest_ver (/usr/src/googletest)
  ftxui $ftxui_ver (trixie; screen, dom, component)
prebuilt: zlib $zlib_ver (libz-mingw-w64-dev); compiler: g++-mingw-w64-x86-64-posix $gcc_ver
header links: ${header_dirs[*]} (to /usr/include)
EOF

rm -rf "$prefix"
mv "$stage" "$prefix"
say "built $prefix in $(elapsed)"
echo "$prefix"
