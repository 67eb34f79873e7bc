#!/bin/sh
# usage: morvalen_signal_stops_loop.sh MORVALEN APP DIR
# For SIGTERM and then SIGINT: runs APP (its init handler loops) with its
# settings under DIR/morvalen_sig, sends the signal after 1.5 s, prints "rc="
# and the exit status, then the count of placement lines written.
morvalen=$1 app=$2 dir=$3
cfg=$dir/morvalen_sig
for s in TERM INT; do
  rm -rf "$cfg"
  XDG_CONFIG_HOME="$cfg" XDG_DATA_HOME="$cfg/data" timeout -k 10 --preserve-status -s $s 1.5 "$morvalen" "$app" 2>/dev/null
  echo rc=$?
  grep -c 'WindowShowCmd' "$cfg/Brantel/morvalen.ini"
done
