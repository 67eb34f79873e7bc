#!/bin/sh
# usage: morvalen_signal_stops_loop.sh MORVALEN APP DIR
# For SIGTERM and then SIGINT: runs APP (its init handler loops) with its
# settings under DIR/morvalen_sig, sends the signal 1.5 s after the program
# has taken over SIGTERM (a slow start, as under the sanitizers on a loaded
# machine, must not turn the test into one of the default action), prints
# "rc=" and the exit status ("rc=killed" when the program was still running
# 120 s later, as hung), then the count of placement lines written. The
# wait for the signal's take-over ends after 120 s too.
morvalen=$1 app=$2 dir=$3
cfg=$dir/morvalen_sig
# The bit of SIGTERM (15) in the caught-signals mask of /proc/PID/status.
catches_term() {
  mask=$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null)
  [ -n "$mask" ] && [ $(( 0x$mask & 0x4000 )) -ne 0 ]
}
for s in TERM INT; do
  rm -rf "$cfg"
  XDG_CONFIG_HOME="$cfg" XDG_DATA_HOME="$cfg/data" "$morvalen" "$app" 2>/dev/null &
  pid=$!
  k=0
  while [ $k -lt 1200 ] && kill -0 $pid 2>/dev/null && ! catches_term $pid; do
    sleep 0.1
    k=$((k + 1))
  done
  sleep 1.5
  kill -s $s $pid
  k=0
  while [ $k -lt 1200 ] && kill -0 $pid 2>/dev/null; do
    sleep 0.1
    k=$((k + 1))
  done
  if kill -0 $pid 2>/dev/null; then kill -KILL $pid; wait $pid; echo rc=killed; else wait $pid; echo rc=$?; fi
  grep -c 'WindowShowCmd' "$cfg/Brantel/morvalen.ini"
done
