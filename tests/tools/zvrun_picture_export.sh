#!/bin/sh
# usage: zvrun_picture_export.sh ZVRUN APP DIR
# Loads APP and writes the current figure as DIR/export.png (320 x 240), an
# SVG and a PDF, then asks for a PNG of width 0; prints the PNG's first 24
# bytes in hex, the count of "<svg" lines and the PDF's first 5 bytes.
zvrun=$1 app=$2 dir=$3
printf ':load %s\n:png %s/export.png 320 240\n:svg %s/export.svg 320 240\n:pdf %s/export.pdf\n:png %s/export.png 0 240\n' \
  "$app" "$dir" "$dir" "$dir" "$dir" | "$zvrun" 2>/dev/null
od -An -tx1 -N24 "$dir/export.png" | tr -d ' \n'
echo
grep -c '<svg' "$dir/export.svg"
head -c 5 "$dir/export.pdf"
echo
