#!/bin/sh
# usage: output_order.sh KVX ZVRUN ZVPACK APP DIR
# Text on stdout, a warning on stderr, then stdout again, with both streams
# in one pipe: from kvx (with a block that may grow, whose messages are held
# for a retry, and with one that may not), from zvrun's command line, from a
# function of an application under zvrun and from that application packed
# with zvrun as its runtime. Each run's lines, joined, must come in program
# order.
kvx=$1 zvrun=$2 zvpack=$3 app=$4 dir=$5
text="fprintf('a\n'); warning('w'); fprintf('b\n')"
joined() { "$@" 2>&1 | tr '\n' ' '; echo; }
joined "$kvx" -e "$text"
joined "$kvx" --block-bytes 65536 -e "$text"
joined "$kvx" --block-bytes 65536 --max-bytes 65536 -e "$text"
joined "$zvrun" -e "$text"
joined "$zvrun" "$app" -e "said"
"$zvpack" "$app" "$dir/interleaved_output" --runtime "$zvrun" &&
  joined "$dir/interleaved_output" -e "said"
