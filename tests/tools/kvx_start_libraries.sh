#!/bin/sh
# usage: kvx_start_libraries.sh PROGRAM
# The shared libraries the program (kvx, zvrun) loads at start-up, one per
# line, then "listed". Web reading (libcurl and its TLS libraries), line
# editing and zvrun's picture export (Qt) are opened at first use, so none
# of them may be among these.
LD_TRACE_LOADED_OBJECTS=1 "$1" | sed -n 's/^[[:space:]]*\([^ ]*\).*/\1/p'
echo listed
