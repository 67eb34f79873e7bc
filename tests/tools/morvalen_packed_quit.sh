#!/bin/sh
# usage: morvalen_packed_quit.sh ZVPACK APP DIR MORVALEN
# Packs APP (its draw handler calls quit) with zvpack's default runtime as
# DIR/quit_app, with its settings and file types under DIR/morvalen_cfg; runs
# it, counts the placement and number format lines it wrote and the desktop
# entry lines naming it; then runs MORVALEN on the source, and with "/p"
# before it. Prints "rc=" and the status after each run; a run that hangs
# is stopped after 120 s.
zvpack=$1 app=$2 dir=$3 morvalen=$4
cfg=$dir/morvalen_cfg
rm -rf "$cfg" && "$zvpack" "$app" "$dir/quit_app" &&
  XDG_CONFIG_HOME="$cfg" XDG_DATA_HOME="$cfg/data" timeout 120 "$dir/quit_app" 2>/dev/null &&
  echo rc=$? &&
  grep -c 'WindowShowCmd\|FormatType' "$cfg/Brantel/quit_app.ini" &&
  grep -c '/quit_app' "$cfg/data/applications/Morvalen.ZVFile.desktop" &&
  XDG_CONFIG_HOME="$cfg" XDG_DATA_HOME="$cfg/data" timeout 120 "$morvalen" "$app" 2>/dev/null
echo rc=$? &&
  XDG_CONFIG_HOME="$cfg" XDG_DATA_HOME="$cfg/data" timeout 120 "$morvalen" /p "$app" 2>/dev/null
echo rc=$?
