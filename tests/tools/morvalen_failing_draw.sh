#!/bin/sh
# usage: morvalen_failing_draw.sh MORVALEN APP DIR
# Runs MORVALEN on APP (a draw handler that fails) under an X server, with
# its settings under DIR/failing_cfg; waits for the first visible message
# box (titled as the program), prints "boxes=" the count of visible boxes,
# sends SIGTERM with the box open, and prints "rc=" the exit status and
# "reported=" the count of failures the program reported over its whole run
# (each one it shows goes to standard error too). Only the suite's hang
# limit bounds the waits. Exit status 77 (skipped) where xvfb-run or
# xdotool is not installed.
command -v xvfb-run >/dev/null && command -v xdotool >/dev/null || exit 77
morvalen=$1 app=$2 cfg=$3/failing_cfg
rm -rf "$cfg"
mkdir -p "$cfg"
XDG_CONFIG_HOME="$cfg" XDG_DATA_HOME="$cfg/data" \
  xvfb-run -a -s '-screen 0 1024x768x24' env QT_QPA_PLATFORM=xcb sh -c '
  "$1" "$2" 2>"$3/errors" &
  pid=$!
  boxes() { xdotool search --onlyvisible --name "^morvalen\$" 2>/dev/null | wc -l; }
  while [ "$(boxes)" -eq 0 ] && kill -0 $pid 2>/dev/null; do sleep 0.1; done
  echo boxes=$(boxes)
  kill -TERM $pid
  wait $pid
  echo rc=$?
  echo reported=$(grep -c "in draw handler" "$3/errors")
' sh "$morvalen" "$app" "$cfg"
