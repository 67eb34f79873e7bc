#!/bin/sh
# usage: kvx_options_any_order.sh KVX
# The same options in two orders.
"$1" --no-lapack --block-bytes 65536 -e 'rcond(1)' 2>&1
"$1" --block-bytes 65536 --no-lapack -e 'rcond(1)' 2>&1
