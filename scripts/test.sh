#!/usr/bin/env bash
# Builds everything and runs every test with CTest. GUI tests use Qt's offscreen platform.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The build brings a LibreOffice Writer, which the report tests drive too.
"$root/scripts/build.sh"
# The package test validates the menu entry and the software-centre record; the window tests
# check Qt's Russian texts.
"$root/scripts/packages.sh" desktop-file-utils appstream qt6-translations-l10n
export QT_QPA_PLATFORM=offscreen
cd "$root/build"
ctest --output-on-failure --timeout 600 "$@"
