#!/usr/bin/env bash
# Builds everything and runs every test with CTest. GUI tests use Qt's offscreen platform.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The report tests drive a LibreOffice Writer without windows of their own; a test machine
# shows nothing, so the one without windows will do when none is installed yet.
if ! dpkg-query -W -f='${Status}' libreoffice-writer libreoffice-writer-nogui 2>/dev/null | grep -q "install ok installed"; then
  "$root/scripts/packages.sh" libreoffice-writer-nogui
fi
"$root/scripts/build.sh"
# The database tests start their own throw-away PostgreSQL server.
"$root/scripts/packages.sh" postgresql
# The tests read archived reports and printouts back with pdftotext, the labels' QR codes with
# zbarimg, exported spreadsheets with unzip and LibreOffice Calc.
"$root/scripts/packages.sh" poppler-utils zbar-tools unzip
if ! dpkg-query -W -f='${Status}' libreoffice-calc libreoffice-calc-nogui 2>/dev/null | grep -q "install ok installed"; then
  "$root/scripts/packages.sh" libreoffice-calc-nogui
fi
# The Access conversion's reader is run under valgrind.
"$root/scripts/packages.sh" valgrind
# The package test validates the menu entry and the software-centre record and runs lintian;
# the window tests check Qt's Russian texts.
"$root/scripts/packages.sh" desktop-file-utils appstream lintian qt6-translations-l10n
# The screen-reader test runs the program on a virtual display with a window manager and reads
# it through the accessibility bus.
"$root/scripts/packages.sh" xvfb openbox xdotool x11-utils dbus at-spi2-core python3-pyatspi
export QT_QPA_PLATFORM=offscreen
cd "$root/build"
ctest --output-on-failure --timeout 600 "$@"
