#!/bin/sh
# usage: small_first_block.sh KVX ZVRUN
# A first block too small to set the engine or the framework up in is
# enlarged until it is large enough, and the text runs.
"$1" --block-bytes 1 -e 'disp(1)' 2>&1
"$1" --block-bytes 8192 -e 'disp(2)' 2>&1
"$2" --block-bytes 8192 -e 'disp(3)' 2>&1
"$2" --block-bytes 32768 -e 'disp(4)' 2>&1
