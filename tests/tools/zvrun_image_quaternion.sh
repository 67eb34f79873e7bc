#!/bin/sh
# usage: zvrun_image_quaternion.sh ZVRUN DIR
# A quaternion made and changed in place, dumped to DIR/q.img; the runtime
# started from the image prints it.
zvrun=$1 dir=$2
"$zvrun" -e "q = quaternion(1, 2, 3, 4); q(2) = quaternion(5, 6, 7, 8);
:dump $dir/q.img" && "$zvrun" --image "$dir/q.img" -e 'q2str(q(2))'
