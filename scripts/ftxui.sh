#!/usr/bin/env bash
# FTXUI (the terminal drawing library: its screen, dom and component parts) from Debian's `ftxui` source
# package. Debian bookworm has none, so the source comes from the trixie suite, fetched with a private
# apt state (a source list of one deb-src line on the machine's own Debian mirror, private lists and
# cache): the machine's apt sources, lists and packages stay as they are, and nothing binary comes
# from trixie.
#
#   scripts/ftxui.sh fetch DIR     fetches the source package into DIR/ftxui_<version>/ once;
#                                  prints the path of its .dsc
#   scripts/ftxui.sh unpack DSC TREE
#                                  unpacks it into TREE (Debian's patches and ours applied)
#   scripts/ftxui.sh linux         builds the static libraries for Linux with g++ into a prefix cached
#                                  outside the work tree, once; prints the prefix
#   scripts/ftxui.sh linux-prefix  prints that prefix when it is built; fails otherwise (fetches and
#                                  builds nothing: what a CMake configure runs)
#
# The Linux prefix is ${QUENNET_LINUX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quennet/linux}/<key>, the key
# naming the Debian version of ftxui, the g++ version and this script's revision; a run with a warm cache
# only works the key out. Its lib/cmake/ftxui serves find_package(ftxui CONFIG) (targets ftxui::screen,
# ftxui::dom, ftxui::component). g++'s static libraries link into the clang builds too (the same
# libstdc++), sanitized or not. The Windows build of the same source is made by scripts/windows-deps.sh.
#
# Progress goes to standard error; the last line of standard output is the path asked for.
set -euo pipefail

started=$(date +%s)
script=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")
upstream=5.0.0       # the FTXUI release the code is written against
wanted=5.0.0-2       # the Debian revision asked for first; another one of the same release is taken if not
suite=trixie
linux_cache=${QUENNET_LINUX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quennet/linux}
jobs=2

say() { printf 'ftxui: %s\n' "$*" >&2; }
die() { printf 'ftxui: %s\n' "$*" >&2; exit 1; }
elapsed() { echo "$(($(date +%s) - started)) s"; }

# cached_dsc DIR prints the .dsc of a complete earlier fetch of the release, the wanted revision first.
cached_dsc() {
  local d
  for d in "$1/ftxui_$wanted" $(ls -d "$1/ftxui_$upstream"-* 2>/dev/null | sort -rV); do
    [ -f "$d/.complete" ] && { ls "$d"/ftxui_*.dsc; return 0; }
  done
  return 1
}

# fetch_source DIR: the source package into DIR/ftxui_<version>/; prints its .dsc.
fetch_source() {
  local dir=$1 dsc
  mkdir -p "$dir"
  dsc=$(cached_dsc "$dir") && { echo "$dsc"; return 0; }
  for tool in apt-get dpkg-source; do
    command -v "$tool" >/dev/null 2>&1 || die "'$tool' is missing; run scripts/install-deps.sh"
  done
  # The mirror the machine takes its own release from, whatever the format of its source entries.
  local codename mirror keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  mirror=$(apt-get indextargets --format '$(SITE) $(CODENAME) $(TARGET_OF)' 2>/dev/null \
             | awk -v c="$codename" '$2 == c && $3 == "deb" {print $1; exit}')
  [ -n "$mirror" ] || die "no Debian entry for '$codename' among the machine's apt sources to take the mirror from"
  local tmp
  tmp=$(mktemp -d "$dir/.fetch.XXXXXX")
  mkdir -p "$tmp/lists/partial" "$tmp/cache/archives/partial" "$tmp/src"
  local signed=""
  [ -f "$keyring" ] && signed="[signed-by=$keyring] "
  echo "deb-src ${signed}$mirror $suite main" >"$tmp/sources.list"
  local apt=(apt-get -q -o Dir::Etc::SourceList="$tmp/sources.list" -o Dir::Etc::SourceParts=/dev/null
             -o Dir::State::Lists="$tmp/lists" -o Dir::Cache="$tmp/cache")
  # As root apt drops to its _apt user for downloads, which cannot write into this private folder.
  [ "$(id -u)" -eq 0 ] && apt+=(-o APT::Sandbox::User=root)
  say "fetching the $suite source package ($mirror)"
  "${apt[@]}" update >"$tmp/apt.log" 2>&1 || { cat "$tmp/apt.log" >&2; rm -rf "$tmp"; die "apt-get update of the private $suite source list failed"; }
  local version spec=ftxui=$wanted
  if ! (cd "$tmp/src" && "${apt[@]}" source --download-only "$spec" >>"$tmp/apt.log" 2>&1); then
    spec=ftxui
    version=$("${apt[@]}" showsrc ftxui 2>/dev/null | awk '/^Version: /{print $2; exit}')
    case "$version" in
      "$upstream"-*) say "WARNING: ftxui $wanted is no longer in $suite; taking $version" ;;
      *) rm -rf "$tmp"; die "$suite has no ftxui $upstream (it has '${version:-none}')" ;;
    esac
    (cd "$tmp/src" && "${apt[@]}" source --download-only "$spec" >>"$tmp/apt.log" 2>&1) \
      || { cat "$tmp/apt.log" >&2; rm -rf "$tmp"; die "apt-get source $spec failed"; }
  fi
  dsc=$(ls "$tmp"/src/ftxui_*.dsc) || { rm -rf "$tmp"; die "apt-get source gave no .dsc"; }
  version=$(basename "$dsc" .dsc); version=${version#ftxui_}
  touch "$tmp/src/.complete"
  rm -rf "$dir/ftxui_$version"
  mv "$tmp/src" "$dir/ftxui_$version"
  rm -rf "$tmp"
  ls "$dir/ftxui_$version/ftxui_$version.dsc"
}

# unpack DSC TREE: the source tree with Debian's patches, and one of ours: 5.0.0 exports its targets
# without their include folder (it is given for the build tree only), so a find_package user would not
# find the headers; the install names it.
unpack() {
  local dsc=$1 tree=$2 log
  log=$(dpkg-source --no-check -x "$dsc" "$tree" 2>&1) || { echo "$log" >&2; die "unpacking $dsc failed"; }
  local file=$tree/cmake/ftxui_install.cmake
  grep -q 'INCLUDES DESTINATION' "$file" && return 0  # a later revision that does it itself
  # (the first one: install(TARGETS ... EXPORT ftxui-targets); the second is install(EXPORT ...))
  sed -i '0,/^  EXPORT ftxui-targets$/s||&\n  INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}"|' "$file"
  grep -q 'INCLUDES DESTINATION' "$file" || die "cannot add the include folder to $file: its install rule has changed"
}

# The Linux prefix for a given .dsc: the key names the source, the compiler and this script.
linux_prefix_for() {
  local version gxx revision
  version=$(basename "$1" .dsc); version=${version#ftxui_}
  gxx=$(dpkg-query -W -f='${Version}' "g++-$(g++ -dumpversion)" 2>/dev/null || g++ -dumpfullversion)
  revision=$(sha256sum "$script" | cut -c1-12)
  echo "$linux_cache/$(tr -c 'A-Za-z0-9._+\n-' '_' <<<"ftxui-${version}_gcc-${gxx}_r${revision}")"
}

build_linux() {
  for tool in g++ cmake ninja dpkg-source flock; do
    command -v "$tool" >/dev/null 2>&1 || die "'$tool' is missing; run scripts/install-deps.sh"
  done
  mkdir -p "$linux_cache"
  exec 9>"$linux_cache/.lock"
  flock 9 || die "cannot lock $linux_cache/.lock"
  local dsc prefix
  dsc=$(fetch_source "$linux_cache/sources")
  prefix=$(linux_prefix_for "$dsc")
  if [ -f "$prefix/quennet-ftxui.txt" ]; then
    say "cached: $prefix ($(elapsed))"
    echo "$prefix"
    return 0
  fi
  say "building $(basename "$prefix")"
  # (not local: the clean-up at exit needs them)
  stage=$prefix.tmp
  work=$(mktemp -d "${TMPDIR:-/tmp}/quennet-ftxui.XXXXXX")
  trap 'rm -rf "$work" "$stage"' EXIT
  rm -rf "$stage"
  unpack "$dsc" "$work/src"
  # g++ by name: a CXX in the environment (clang for the sanitizer builds) does not change the prefix.
  if ! { cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
           -DCMAKE_CXX_COMPILER=g++ -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_SHARED_LIBS=OFF \
           -DFTXUI_BUILD_EXAMPLES=OFF -DFTXUI_BUILD_TESTS=OFF -DFTXUI_BUILD_DOCS=OFF \
           -DFTXUI_ENABLE_INSTALL=ON -DFTXUI_QUIET=ON \
           -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib &&
         cmake --build "$work/build" -j"$jobs" &&
         DESTDIR="$work/root" cmake --install "$work/build"; } >>"$work/build.log" 2>&1; then
    tail -n 40 "$work/build.log" >&2
    cp "$work/build.log" "$linux_cache/failed-ftxui.log"
    die "building FTXUI failed (full log: $linux_cache/failed-ftxui.log)"
  fi
  mv "$work/root$prefix" "$stage"
  printf 'FTXUI for Linux, static (screen, dom, component), g++ %s, from Debian source package %s (%s),\nbuilt by scripts/ftxui.sh\n' \
    "$(g++ -dumpfullversion)" "$(basename "$dsc" .dsc)" "$suite" >"$stage/quennet-ftxui.txt"
  rm -rf "$prefix"
  mv "$stage" "$prefix"
  say "built $prefix in $(elapsed)"
  echo "$prefix"
}

case "${1:-}" in
  fetch)
    [ $# -eq 2 ] || die "usage: scripts/ftxui.sh fetch DIR"
    fetch_source "$2"
    ;;
  unpack)
    [ $# -eq 3 ] || die "usage: scripts/ftxui.sh unpack DSC TREE"
    unpack "$2" "$3"
    ;;
  linux) build_linux ;;
  linux-prefix)
    dsc=$(cached_dsc "$linux_cache/sources") || die "FTXUI is not built for Linux; run scripts/install-deps.sh"
    prefix=$(linux_prefix_for "$dsc")
    [ -f "$prefix/quennet-ftxui.txt" ] || die "FTXUI is not built for Linux ($prefix); run scripts/install-deps.sh"
    echo "$prefix"
    ;;
  *) die "usage: scripts/ftxui.sh fetch DIR | unpack DSC TREE | linux | linux-prefix" ;;
esac
