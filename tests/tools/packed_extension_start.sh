#!/bin/sh
# usage: packed_extension_start.sh ZVPACK ZVRUN MORVALEN MODULE APP DIR
# In DIR/packed_extension, with MODULE in the ZVRuntimeExt folder there,
# packs APP (it names the module and calls it; its init and restore
# handlers append a line to restored.txt) with the desktop program MORVALEN
# as runtime; starts the packed program through ZVRUN --image, then runs
# it itself and MORVALEN on APP's source, under an X server (each quits at
# its first draw; stopped after 120 s as hung). After each program prints
# its name and what the handlers wrote, then "rc=" and the status of the
# chain. Exit status 77 (skipped) where xvfb-run is not installed.
command -v xvfb-run >/dev/null || exit 77
zvpack=$1 zvrun=$2 morvalen=$3 module=$4 app=$5 dir=$6/packed_extension
wrote() { echo "$1:" $(cat restored.txt 2>/dev/null); rm -f restored.txt; }
desktop() {
  XDG_CONFIG_HOME="$dir/cfg" XDG_DATA_HOME="$dir/cfg/data" \
    xvfb-run -a -s '-screen 0 1024x768x24' env QT_QPA_PLATFORM=xcb timeout 120 "$@" 2>/dev/null
}
rm -rf "$dir" && mkdir -p "$dir/ZVRuntimeExt" && cp "$module" "$dir/ZVRuntimeExt/" &&
  cp "$app" "$dir/extension.zv" && cd "$dir" &&
  "$zvpack" extension.zv packed --runtime "$morvalen" && wrote zvpack &&
  "$zvrun" --image packed -e 'disp(newtwice(2))' && wrote zvrun &&
  desktop ./packed && wrote packed &&
  desktop "$morvalen" extension.zv && wrote morvalen
echo rc=$?
