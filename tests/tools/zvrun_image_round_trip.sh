#!/bin/sh
# usage: zvrun_image_round_trip.sh [--block-bytes N] ZVRUN ZVPACK DIR SECOND APP...
# (DIR, made when missing, holds the images and packed programs for a moment.)
# Each APP goes round a whole trip: drawn from its source, its display list
# printed and its state dumped to an image; then it is drawn again and its
# list printed, a second application with a variable (SECOND) is loaded,
# drawn and its variables listed, and zvload compiles a third. The image restored by ZVRUN --image, and the program
# ZVPACK packs from APP, must print the same display list and go through
# the same loads with the same output. With --block-bytes every run starts
# from a block of N bytes that grows, and only standard output is compared
# (the growth messages differ). Prints "NAME same" for each APP, or what
# differs, and ends with status 1 after any difference.
block=
if [ "$1" = --block-bytes ]; then
  block="--block-bytes $2"
  shift 2
fi
zvrun=$1 zvpack=$2 dir=$3 second=$4
shift 4
mkdir -p "$dir" || exit 1
# The application drawn again, then the loads.
loads=":draw
:dl all
:load $second
:draw
:vars
disp(zvload('variable q = 5'))"
# run PROGRAM ARGS...: the program's output for the commands on standard input.
run() {
  if [ -n "$block" ]; then "$@" $block 2>/dev/null; else "$@" 2>&1; fi
}
status=0
for app in "$@"; do
  name=$(basename "$app" .zv)
  image=$dir/round_trip_$name.img
  packed=$dir/round_trip_$name
  rm -f "$image" "$packed"
  same=1
  # differs WHAT EXPECTED ACTUAL: reports a difference, its first lines cut
  # short (a display list's lines are long).
  differs() {
    echo "$name differs $1:"
    printf '%s\n' "$2" >"$dir/round_trip_expected"
    printf '%s\n' "$3" >"$dir/round_trip_got"
    diff "$dir/round_trip_expected" "$dir/round_trip_got" | head -n 12 | cut -c 1-160
    same=0 status=1
  }
  # From the source: the display list, the dump, then the loads.
  source=$(printf ':draw\n:dl all\n:dump %s\n%s\n' "$image" "$loads" | run "$zvrun" "$app")
  case $source in
    *"rc "*|"") differs "from source" "no failure" "$source"; continue ;;
  esac
  restored=$(printf ':dl all\n%s\n' "$loads" | run "$zvrun" --image "$image")
  [ "$restored" = "$source" ] || differs "after --image" "$source" "$restored"
  if "$zvpack" "$app" "$packed" --runtime "$zvrun"; then
    packed_run=$(printf ':dl all\n%s\n' "$loads" | run "$packed")
    [ "$packed_run" = "$source" ] || differs "packed" "$source" "$packed_run"
  else
    differs "packed" "a packed program" "zvpack failed"
  fi
  rm -f "$image" "$packed"
  [ $same = 1 ] && echo "$name same"
done
rm -f "$dir/round_trip_expected" "$dir/round_trip_got"
exit $status
