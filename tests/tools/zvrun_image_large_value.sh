#!/bin/sh
# usage: zvrun_image_large_value.sh ZVRUN DIR
# An application whose variable holds 2 x 10^6 doubles is dumped to
# DIR/large.img and started again from it; ":vars" then lists the whole
# value. Prints the variable's name, its element count as listed, the
# stderr byte count and the exit status.
zvrun=$1 dir=$2
cat > "$dir/large_value.zv" <<'APP'
title "Large value"
variable a = 1
init a = (1:2000000) / 7
figure "Data"
draw plot(1:10)
APP
"$zvrun" "$dir/large_value.zv" -e ":draw
:dump $dir/large.img" 2> "$dir/large_dump.err" || exit 1
"$zvrun" --image "$dir/large.img" -e ":vars" > "$dir/large_vars.out" 2> "$dir/large_vars.err"
status=$?
echo "$(cut -c1-2 "$dir/large_vars.out") $(tr ',' '\n' < "$dir/large_vars.out" | wc -l)"
echo "stderr $(cat "$dir/large_dump.err" "$dir/large_vars.err" | wc -c)"
echo "rc=$status"
