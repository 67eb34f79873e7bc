#!/bin/sh
# usage: morvalen_failing_draw.sh MORVALEN APP DIR
# Runs MORVALEN on APP (a draw handler that fails) under an X server, with
# its settings under DIR/failing_cfg; after 3 seconds counts the visible
# message boxes (titled as the program), sends SIGTERM with the box open and
# prints "boxes=" the count and "rc=" the exit status ("rc=killed" when the
# program was still running 5 seconds later). Exit status 77 (skipped) where
# xvfb-run or xdotool is not installed.
command -v xvfb-run >/dev/null && command -v xdotool >/dev/null || exit 77
morvalen=$1 app=$2 cfg=$3/failing_cfg
rm -rf "$cfg"
XDG_CONFIG_HOME="$cfg" XDG_DATA_HOME="$cfg/data" \
  xvfb-run -a -s '-screen 0 1024x768x24' env QT_QPA_PLATFORM=xcb sh -c '
  "$1" "$2" 2>/dev/null &
  pid=$!
  sleep 3
  echo boxes=$(xdotool search --onlyvisible --name "^morvalen\$" | wc -l)
  kill -TERM $pid
  for k in 1 2 3 4 5 6 7 8 9 10; do
    kill -0 $pid 2>/dev/null || break
    sleep 0.5
  done
  if kill -0 $pid 2>/dev/null; then kill -KILL $pid; wait $pid; echo rc=killed; else wait $pid; echo rc=$?; fi
' sh "$morvalen" "$app"
