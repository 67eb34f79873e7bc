#!/bin/sh
# usage: morvalen_failing_draw.sh MORVALEN APP DIR
# Runs MORVALEN on APP (a draw handler that fails) under an X server, with
# its settings under DIR/failing_cfg; waits (up to 120 s, for a slow start)
# for the first visible message box (titled as the program), then 2 s more,
# and counts the boxes; sends SIGTERM with the box open and prints "boxes="
# the count and "rc=" the exit status ("rc=killed" when the program was
# still running 120 seconds later, as hung). Exit status 77 (skipped) where xvfb-run or xdotool is
# not installed.
command -v xvfb-run >/dev/null && command -v xdotool >/dev/null || exit 77
morvalen=$1 app=$2 cfg=$3/failing_cfg
rm -rf "$cfg"
XDG_CONFIG_HOME="$cfg" XDG_DATA_HOME="$cfg/data" \
  xvfb-run -a -s '-screen 0 1024x768x24' env QT_QPA_PLATFORM=xcb sh -c '
  "$1" "$2" 2>/dev/null &
  pid=$!
  boxes() { xdotool search --onlyvisible --name "^morvalen\$" 2>/dev/null | wc -l; }
  k=0
  while [ $k -lt 1200 ] && [ "$(boxes)" -eq 0 ] && kill -0 $pid 2>/dev/null; do
    sleep 0.1
    k=$((k + 1))
  done
  sleep 2
  echo boxes=$(boxes)
  kill -TERM $pid
  k=0
  while [ $k -lt 1200 ] && kill -0 $pid 2>/dev/null; do
    sleep 0.1
    k=$((k + 1))
  done
  if kill -0 $pid 2>/dev/null; then kill -KILL $pid; wait $pid; echo rc=killed; else wait $pid; echo rc=$?; fi
' sh "$morvalen" "$app"
