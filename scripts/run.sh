#!/usr/bin/env bash
# Builds the program, prepares work/ with the demo database (never over an existing one)
# and starts the program there: it finds "ovast 2 ver.mdb" in its current directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# A word processor with a window, to show the report and the help document; installed
# before the build, which otherwise brings the one without windows.
if ! dpkg-query -W -f='${Status}' libreoffice-writer 2>/dev/null | grep -q "install ok installed"; then
  "$root/scripts/packages.sh" libreoffice-writer libreoffice-gtk3
fi
# The spreadsheet program the journal exports to; without it the export is CSV.
if ! dpkg-query -W -f='${Status}' libreoffice-calc 2>/dev/null | grep -q "install ok installed"; then
  "$root/scripts/packages.sh" libreoffice-calc
fi
"$root/scripts/build.sh"
mkdir -p "$root/work"
db="$root/work/ovast 2 ver.mdb"
if [ ! -e "$db" ] && [ -f "$root/resources/demo.sql" ]; then
  tmp="$db.new"
  rm -f "$tmp"
  sqlite3 "$tmp" < "$root/resources/demo.sql"
  mv "$tmp" "$db"
fi
cd "$root/work"
exec "$root/build/ovast"
