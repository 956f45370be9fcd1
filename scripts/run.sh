#!/usr/bin/env bash
# Builds the program and starts it in the laboratory's data folder, the same one the installed
# program's menu entry uses: ${XDG_DATA_HOME:-~/.local/share}/ovast, outside the checkout, so
# that no git command reaches the live database. The demo database is made there when there is
# none (never over an existing one); the program finds "ovast 2 ver.mdb" in its current directory.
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
# Qt's own texts in the user's language; under a Russian locale LibreOffice's Russian interface.
"$root/scripts/packages.sh" qt6-translations-l10n
case "${LC_ALL:-${LC_MESSAGES:-${LANG:-}}}" in
  ru*) "$root/scripts/packages.sh" libreoffice-l10n-ru ;;
esac
"$root/scripts/build.sh"
data="${XDG_DATA_HOME:-$HOME/.local/share}/ovast"
mkdir -p "$data"
db="$data/ovast 2 ver.mdb"
# The database of an earlier checkout's work/ folder moves with its data, as a copy.
if [ ! -e "$db" ] && [ -f "$root/work/ovast 2 ver.mdb" ]; then
  cp -p "$root/work/ovast 2 ver.mdb" "$db.new"
  mv "$db.new" "$db"
  echo "База данных из $root/work скопирована в $data" >&2
fi
if [ ! -e "$db" ] && [ -f "$root/resources/demo.sql" ]; then
  tmp="$db.new"
  rm -f "$tmp"
  sqlite3 "$tmp" < "$root/resources/demo.sql"
  mv "$tmp" "$db"
fi
exec "$root/build/ovast" --data-folder "$data"
