#!/bin/sh
# usage: zvpack_packed_run.sh ZVPACK APP ZVRUN DIR
# Packs APP after the runtime ZVRUN as DIR/packed_app; runs it with the
# driver commands ":records", ":dl all" and ":dump DIR/packed.img"; starts the
# runtime from that image; then runs the runtime without an image. Prints
# "rc=" and the status of the chain.
zvpack=$1 app=$2 zvrun=$3 dir=$4
"$zvpack" "$app" "$dir/packed_app" --credit Us --runtime "$zvrun" &&
  "$dir/packed_app" -e ':records' &&
  "$dir/packed_app" -e ':dl all' &&
  "$dir/packed_app" -e ":dump $dir/packed.img" &&
  "$zvrun" --image "$dir/packed.img" -e '1+1' &&
  "$zvrun" -e '3'
echo rc=$?
