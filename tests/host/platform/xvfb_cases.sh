#!/bin/sh
# usage: xvfb_cases.sh TEST_PROGRAM
# The XvfbTest cases of the program under an X server (xvfb-run, the xcb
# platform); exit status 77 (skipped) where xvfb-run is not installed.
command -v xvfb-run >/dev/null || exit 77
xvfb-run -a -s '-screen 0 1024x768x24' env QT_QPA_PLATFORM=xcb "$1" --gtest_brief=1 --gtest_filter='XvfbTest.*'
