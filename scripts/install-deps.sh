#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need. Safe to run again.
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache pkg-config
  libcli11-dev libtomlplusplus-dev nlohmann-json3-dev libsimdjson-dev libfmt-dev
  libcurl4-openssl-dev libssl-dev openssl libboost-dev
  libsecret-1-dev gnome-keyring dbus libsecret-tools
  libhowardhinnant-date-dev tzdata
  libsqlite3-dev
  dpkg-dev
  libgtest-dev libgmock-dev libbenchmark-dev time strace
  python3-jsonschema
  clang-19 libclang-rt-19-dev llvm-19

)
# Node.js (with npm) runs the peer checks against real third-party protocol clients.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# FTXUI (terminal drawing), which Debian bookworm does not package: built from Debian's source package
# into a cache outside the work tree (seconds when warm), found by the CMake configure (cmake/ftxui.cmake).
"$(dirname "$0")"/ftxui.sh linux >/dev/null
