#!/bin/sh
# usage: zvrun_data_before_draw.sh ZVRUN APP DIR
# Saves APP's data with ":zvd" before its first draw and after it (APP is
# copied into DIR/data_before_draw, where the data files find it), opens
# each file and paints it; prints "same N" when both paint the same N > 0
# texts, else both counts.
zvrun=$1 app=$2 dir=$3/data_before_draw
name=$(basename "$app")
rm -rf "$dir" && mkdir -p "$dir" && cp "$app" "$dir/$name" && cd "$dir" || exit 1
printf ':zvd\n' | "$zvrun" "$name" > before.zvd &&
  printf ':draw\n:zvd\n' | "$zvrun" "$name" > after.zvd || exit 1
before=$(printf ':paint 400 300\n' | "$zvrun" before.zvd | grep -c '^drawText')
after=$(printf ':paint 400 300\n' | "$zvrun" after.zvd | grep -c '^drawText')
if [ "$before" = "$after" ] && [ "$before" -gt 0 ]; then echo "same $before"; else echo "before $before after $after"; fi
