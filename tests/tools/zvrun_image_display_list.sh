#!/bin/sh
# usage: zvrun_image_display_list.sh ZVRUN APP DIR
# The current figure's display list printed before ":dump DIR/dl.img" and
# after starting from that image; prints "same" when both are equal and not
# empty.
zvrun=$1 app=$2 dir=$3
a=$(printf 'figure; plot(1:3)\n:dl\n:dump %s/dl.img\n' "$dir" | "$zvrun" "$app" | grep -v restored) &&
  b=$("$zvrun" --image "$dir/dl.img" -e ':dl' | grep -v restored) &&
  [ -n "$a" ] && [ "$a" = "$b" ] && echo same
