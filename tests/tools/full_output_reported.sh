#!/bin/sh
# usage: full_output_reported.sh KVX ZVRUN ZVPACK APP
# Each program with its standard output on a device that refuses every
# write (/dev/full): what it says on standard error, then "rc=" and its exit
# status; then kvx with standard output closed but never written to, which
# is no failure.
kvx=$1 zvrun=$2 zvpack=$3 app=$4
for run in "$kvx -e disp(1)" "$zvrun $app -e :draw -e :zvd" "$zvpack --help"; do
  $run 2>&1 >/dev/full
  echo rc=$?
done
"$kvx" -e 'x = 1;' >&-
echo rc=$?
