#!/usr/bin/env bash
# The program as a screen reader and a user of a large scale factor meet it: a virtual 1920x1080
# display with a window manager, a session bus with the accessibility bus on it, and the
# program with Qt's accessibility bridge on, read through the AT-SPI bus by screen_reader.py.
# Usage: screen_reader.sh PROGRAM DEMO_SQL
# Needs xvfb, openbox, xdotool, x11-utils, at-spi2-core, python3-pyatspi, dbus (scripts/test.sh
# installs them).
set -euo pipefail
program=$1
demo=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 50); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

mkdir "$work/data"
sqlite3 "$work/data/ovast 2 ver.mdb" < "$demo"

dbus-run-session -- bash -c '
  set -u
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 & bus=$!
  openbox >/dev/null 2>&1 & wm=$!
  sleep 1
  status=0
  /usr/bin/python3 "$1/screen_reader.py" "$2" "$3" || status=$?
  kill $wm $bus 2>/dev/null
  exit $status
' screen_reader "$here" "$program" "$work/data"
