#!/bin/sh
# usage: run_with_status.sh [-i INPUT] PROGRAM [ARG...]
# Runs the program (standard input from INPUT when given) with both output
# channels on standard output, then prints "rc=" and its exit status.
if [ "$1" = "-i" ]; then
  input=$2
  shift 2
  "$@" < "$input" 2>&1
else
  "$@" 2>&1
fi
echo rc=$?
