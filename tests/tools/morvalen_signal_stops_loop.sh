#!/bin/sh
# usage: morvalen_signal_stops_loop.sh MORVALEN APP DIR
# For SIGTERM and then SIGINT: runs APP (its init handler loops) with its
# settings under DIR/morvalen_sig, sends the signal once the handler says
# it is looping (a line into the pipe that KVX_TEST_NOTE names: the
# program has taken over the signals before it runs any handler), prints
# "rc=" and the exit status, then the count of placement lines written.
# Only the suite's hang limit bounds the waits.
morvalen=$1 app=$2 dir=$3
cfg=$dir/morvalen_sig
note=$dir/morvalen_sig_note
for s in TERM INT; do
  rm -rf "$cfg" "$note"
  mkfifo "$note" || exit 1
  # Held open here (read and write, so the open does not wait), the pipe
  # keeps the line whenever the handler writes it; the read waits for it.
  exec 3<>"$note"
  KVX_TEST_NOTE="$note" XDG_CONFIG_HOME="$cfg" XDG_DATA_HOME="$cfg/data" "$morvalen" "$app" 2>/dev/null 3>&- &
  pid=$!
  read -r line <&3
  exec 3>&-
  [ "$line" = looping ] || echo "no line from the handler: $line"
  kill -s $s $pid
  wait $pid
  echo rc=$?
  grep -c 'WindowShowCmd' "$cfg/Brantel/morvalen.ini"
done
rm -f "$note"
