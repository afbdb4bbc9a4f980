#!/usr/bin/env bash
# Installs the Debian packages the Windows stage needs (the mingw-w64 cross-compiler, zlib for it, Wine,
# and the tools that unpack and build Debian source packages), and makes Debian's source packages
# reachable by adding a deb-src entry that mirrors the machine's own Debian entry. Safe to run again.
set -euo pipefail

die() { printf 'install-windows-deps: %s\n' "$*" >&2; exit 1; }

command -v apt-get >/dev/null 2>&1 && command -v dpkg-query >/dev/null 2>&1 \
  || die "apt-get and dpkg-query are needed: this script sets up a Debian machine"

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || die "run as root, or install sudo"
  sudo_cmd=(sudo)
fi

packages=(
  # the cross-compiler for 64-bit Windows, with the POSIX thread model (std::thread, std::mutex)
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  libz-mingw-w64-dev
  # the Windows runtime the Windows executables are tested under (wine64 is the loader, wine puts
  # wine, wine64 and wineserver on the PATH)
  wine64 wine
  # unpacking and building Debian source packages
  dpkg-dev patch xz-utils perl make cmake ninja-build
  # SQLite's source tree makes its one-file amalgamation (sqlite3.c) with Tcl scripts
  tcl
  # GoogleTest's sources (/usr/src/googletest) and the header-only libraries the Windows build shares
  googletest libcli11-dev libtomlplusplus-dev nlohmann-json3-dev libfmt-dev libboost-dev
  libhowardhinnant-date-dev
  # the Linux libraries whose versions the Windows dependencies are pinned to
  libsimdjson-dev libcurl4-openssl-dev libssl-dev libbrotli-dev libsqlite3-dev
)

# --- deb-src entry -------------------------------------------------------------------------------
# The machine's Debian entry is a deb822 file; the source entry repeats its stanzas (URIs, Suites,
# Components, Signed-By) with Types: deb-src, in a sibling file so the original stays untouched.
sources_dir=/etc/apt/sources.list.d
debian_sources=$sources_dir/debian.sources
src_file=$sources_dir/debian-src.sources
sources_changed=0

have_deb_src() {
  grep -qsE '^[[:space:]]*Types:.*\bdeb-src\b' "$sources_dir"/*.sources 2>/dev/null && return 0
  grep -qsE '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list "$sources_dir"/*.list 2>/dev/null
}

if ! have_deb_src; then
  [ -f "$debian_sources" ] || die "no $debian_sources to mirror; add a deb-src entry for Debian by hand"
  tmp=$(mktemp)
  # Keep every stanza whose Types include 'deb', with Types rewritten to deb-src; drop comments.
  awk '
    function flush() { if (keep && body != "") { printf "%s%s", (n++ ? "\n" : ""), body } body = ""; keep = 0 }
    /^[[:space:]]*$/ { flush(); next }
    /^[[:space:]]*#/ { next }
    /^Types:/ { if ($0 ~ /(^Types:|[[:space:]])deb([[:space:]]|$)/) keep = 1; body = body "Types: deb-src\n"; next }
    { body = body $0 "\n" }
    END { flush() }
  ' "$debian_sources" >"$tmp"
  [ -s "$tmp" ] || { rm -f "$tmp"; die "$debian_sources has no 'Types: deb' stanza to mirror"; }
  "${sudo_cmd[@]}" install -m 0644 "$tmp" "$src_file"
  rm -f "$tmp"
  echo "install-windows-deps: wrote $src_file (deb-src mirroring $debian_sources)"
  sources_changed=1
fi

# --- packages ------------------------------------------------------------------------------------
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# Source indexes are needed by apt-get source; fetch them if the entry is new or they were never fetched.
if ((sources_changed)) || ((${#missing[@]})) || ! compgen -G '/var/lib/apt/lists/*_Sources*' >/dev/null; then
  "${sudo_cmd[@]}" apt-get update -qq || die "apt-get update failed"
fi

if ((${#missing[@]})); then
  echo "install-windows-deps: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null || die "apt-get install failed for: ${missing[*]}"
fi

# --- check ---------------------------------------------------------------------------------------
for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-ar wine wineserver \
            dpkg-source cmake ninja perl make tclsh; do
  command -v "$tool" >/dev/null 2>&1 || die "'$tool' is still missing after the install"
done
[ -x /usr/lib/wine/wine64 ] || die "Wine's 64-bit loader (/usr/lib/wine/wine64, package wine64) is missing"
[ -f /usr/x86_64-w64-mingw32/include/zlib.h ] || die "zlib for mingw-w64 (libz-mingw-w64-dev) is missing"
[ -d /usr/src/googletest/googlemock ] || die "GoogleTest's sources (/usr/src/googletest) are missing"
echo "install-windows-deps: ready"
