#!/bin/sh
# usage: zvrun_image_of_packed_programs.sh ZVPACK ZVRUN APP DIR
# Packs APP with the runtime ZVRUN (DIR/image_z) and with zvpack's default
# runtime (DIR/image_m); ZVRUN --image starts from each. Prints "rc=" and
# the status of the chain.
zvpack=$1 zvrun=$2 app=$3 dir=$4
"$zvpack" "$app" "$dir/image_z" --runtime "$zvrun" &&
  "$zvpack" "$app" "$dir/image_m" &&
  "$zvrun" --image "$dir/image_z" -e '1+1' &&
  "$zvrun" --image "$dir/image_m" -e '2+2'
echo rc=$?
