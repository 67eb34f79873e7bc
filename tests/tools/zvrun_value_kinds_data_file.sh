#!/bin/sh
# usage: zvrun_value_kinds_data_file.sh ZVRUN KINDS EXPECTED DIR
# Every kind of value of the library KINDS (tests/kvx/value_kinds.kvb),
# held in an application's variable, is saved in a data file (":zvd") and
# comes back when the file is opened: a menu item compares the restored
# variable with the table, kind by kind, and prints "same as str2obj" when
# the comparison is EXPECTED (what str2obj gives back of dumpvar's text),
# else the comparison. Then prints the stderr byte count.
zvrun=$1 kinds=$2 expected=$3 dir=$4/value_kinds_data_file
mkdir -p "$dir" || exit 1
cp "$kinds" "$dir/value_kinds.kvb" || exit 1
# The variable starts as 0, so only the data file can give it the kinds.
cat > "$dir/kinds.zv" <<'APP'
title "Kinds"
variable kinds = 0
figure "Kinds"
draw plot(1:2)
menu "Fill" kinds = value_kinds()
menu "Compare" compare(kinds)
function {@
use value_kinds
function compare(restored)
  k = value_kinds();
  for i = 1:2:numel(k)
    value_report(k{i}, k{i + 1}, restored{i + 1});
  end
endfunction
@}
APP
"$zvrun" "$dir/kinds.zv" -e ":draw" -e ":menu Fill" -e ":zvd" > "$dir/kinds.zvd" 2> "$dir/save.err"
"$zvrun" "$dir/kinds.zvd" -e ":draw" -e ":menu Compare" > "$dir/compare.out" 2> "$dir/open.err"
if cmp -s "$dir/compare.out" "$expected"; then echo "same as str2obj"; else cat "$dir/compare.out"; fi
echo "stderr $(cat "$dir/save.err" "$dir/open.err" | wc -c)"
