#!/usr/bin/env bash
# Builds everything and runs every test with CTest. GUI tests use Qt's offscreen platform.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The build brings a LibreOffice Writer, which the report tests drive too.
"$root/scripts/build.sh"
# The database tests start their own throw-away PostgreSQL server.
"$root/scripts/packages.sh" postgresql
export QT_QPA_PLATFORM=offscreen
cd "$root/build"
ctest --output-on-failure --timeout 600 "$@"
