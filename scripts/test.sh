#!/usr/bin/env bash
# Builds everything and runs every test with CTest. GUI tests use Qt's offscreen platform.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
# The report tests drive a real LibreOffice Writer; one without a GUI is enough.
if ! dpkg-query -W -f='${Status}' libreoffice-writer libreoffice-writer-nogui 2>/dev/null | grep -q "install ok installed"; then
  "$root/scripts/packages.sh" libreoffice-writer-nogui
fi
export QT_QPA_PLATFORM=offscreen
cd "$root/build"
ctest --output-on-failure --timeout 600 "$@"
