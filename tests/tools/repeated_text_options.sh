#!/bin/sh
# usage: repeated_text_options.sh KVX ZVRUN
# -e given more than once: every text runs, in order, in kvx and in zvrun.
"$1" -e 'a = 6;' -e 'disp(a * 7)' 2>&1
"$2" -e 'b = 2;' -e 'disp(b + 1)' -e 'disp(b * 5)' 2>&1
