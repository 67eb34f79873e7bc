#!/bin/bash
# usage: zvrun_dump_keeps_image.sh BIN APP DIR [full]
# A stored image, a packed program and a picture written over an earlier
# file, in DIR/dump_keeps: each write that cannot finish leaves the earlier
# file as it was and nothing beside it, and says why. BIN holds zvrun and
# zvpack. Without "full": a 16 KiB file-size limit (the programs take it as
# a failed write, not as the end), a writer killed while it dumps a 100 MB state (once
# its new file is there), a read-only target, a device that is full, a
# packed program over an earlier one under a file-size limit, and a picture
# under one. With "full": a dump onto a small file system that fills up (a
# tmpfs in a user and mount namespace of its own; exit status 77, skipped,
# where none can be made). Prints one line per step.
bin=$1 app=$2 dir=$3/dump_keeps
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir" || exit 1
zvrun=$bin/zvrun

if [ "$4" = full ]; then
  unshare -rm true 2>/dev/null || exit 77
  mkdir small
  exec unshare -rm bash -c '
    mount -t tmpfs -o size=64k tmpfs small || exit 77
    cd small
    "$1" "$2" -e ":dump user.img"
    cp user.img ../saved.img
    "$1" "$2" -e "f = rand(1, 30000);" -e ":dump user.img"
    cmp -s user.img ../saved.img && echo kept
    ls -A
  ' sh "$zvrun" "$app"
fi

"$zvrun" "$app" -e ':dump user.img'
cp user.img saved.img
(ulimit -f 16; "$zvrun" "$app" -e 'f = rand(1, 30000);' -e ':dump user.img')
cmp -s user.img saved.img && echo kept
"$zvrun" --image user.img -e ":mem" > /dev/null && echo restored

# Killed once its new file is there (the dump's first step), with no sleep:
# the loop ends when the file appears or the program ends.
"$zvrun" "$app" -e 'f = rand(1, 13e6);' -e ':dump user.img' > /dev/null &
pid=$!
while kill -0 $pid 2>/dev/null && ! ls -A | grep -q '^\.user\.img\..*\.tmp$'; do sleep 0.05; done
kill -KILL $pid 2>/dev/null && echo killed
wait $pid 2>/dev/null
cmp -s user.img saved.img && echo kept after kill
rm -f .user.img.*.tmp

# Read-only to the user who runs it: root may write anything, so root runs
# it as nobody.
chmod 777 .
cp saved.img ro.img
chmod 444 ro.img
as_user=
[ "$(id -u)" -eq 0 ] && as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
$as_user "$zvrun" "$app" -e ":dump $dir/ro.img"
"$zvrun" "$app" -e ':dump /dev/full'

"$bin/zvpack" "$app" packed --runtime "$zvrun"
cp packed packed.saved
(ulimit -f 64; "$bin/zvpack" "$app" packed --runtime "$zvrun" 2>&1)
cmp -s packed packed.saved && [ -x packed ] && echo packed kept
: > plain
"$bin/zvpack" "$app" plain --runtime "$zvrun" && [ -x plain ] && echo packed executable

# (What the picture module's libraries say on standard error is left out.)
"$zvrun" "$app" -e ':svg picture.svg 640 480' 2>/dev/null
cp picture.svg picture.saved
(ulimit -f 1; "$zvrun" "$app" -e ':svg picture.svg 640 480' 2>/dev/null)
cmp -s picture.svg picture.saved && echo picture kept
ls -A | grep -c '\.tmp$'
