#!/bin/sh
# usage: kvx_start_libraries.sh KVX
# The shared libraries kvx loads at start-up, one per line, then "listed".
# Web reading (libcurl and its TLS libraries) and line editing are opened
# at first use, so none of them may be among these.
LD_TRACE_LOADED_OBJECTS=1 "$1" | sed -n 's/^[[:space:]]*\([^ ]*\).*/\1/p'
echo listed
