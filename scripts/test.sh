#!/usr/bin/env bash
# Builds everything and runs every test with CTest. GUI tests use Qt's offscreen platform.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The build brings a LibreOffice Writer, which the report tests drive too.
"$root/scripts/build.sh"
# The tests read archived reports back with pdftotext, and export the journal to a
# spreadsheet with LibreOffice Calc.
"$root/scripts/packages.sh" poppler-utils
if ! dpkg-query -W -f='${Status}' libreoffice-calc libreoffice-calc-nogui 2>/dev/null | grep -q "install ok installed"; then
  "$root/scripts/packages.sh" libreoffice-calc-nogui
fi
export QT_QPA_PLATFORM=offscreen
cd "$root/build"
ctest --output-on-failure --timeout 600 "$@"
