#!/usr/bin/env bash
# Installs the build dependencies, then configures (once) and builds everything in build/, or
# in the folder given with the CMake options that follow it (scripts/package.sh does so).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build}
shift $(($# > 0 ? 1 : 0))
"$root/scripts/packages.sh" build-essential cmake pkg-config \
  qt6-base-dev qt6-base-dev-tools libgl-dev \
  libsqlite3-dev sqlite3 libpq-dev libjpeg62-turbo-dev mdbtools-dev zlib1g-dev \
  libreoffice-dev libreoffice-dev-common libzip-dev libqrencode-dev \
  fonts-dejavu-core fonts-liberation2
# The build converts the report template and the help document with LibreOffice Writer, and
# the program shows its documents in it: the Writer with windows, unless one is there already
# (test machines may bring the one without windows first).
if ! dpkg-query -W -f='${Status}' libreoffice-writer libreoffice-writer-nogui 2>/dev/null | grep -q "install ok installed"; then
  "$root/scripts/packages.sh" libreoffice-writer
fi
if [ ! -f "$out/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
cmake --build "$out" -j"$(nproc)"
