#!/bin/sh
# usage: kvx_no_lapack.sh KVX
# rcond with --no-lapack (the host table left out), then without it.
"$1" --no-lapack -e 'rcond(1)' 2>&1
"$1" -e 'rcond(1)' 2>&1
