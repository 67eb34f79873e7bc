# Draws every figure of one ZV application of examples/ into PNG files with
# zvrun (each figure in turn through :choose) and fails when zvrun reports
# an error: a driver command's "rc" line, text on stderr, a non-zero exit
# status or a picture that was not written.
# usage: cmake -DZVRUN=... -DAPP=... -DOUT=... -P RunZvExample.cmake
get_filename_component(stem ${APP} NAME_WE)
file(STRINGS ${APP} figure_lines REGEX "^figure \"[^\"]+\"")
file(MAKE_DIRECTORY ${OUT})
set(commands ":draw\n:png ${OUT}/${stem}.png 640 480\n")
set(pictures ${OUT}/${stem}.png)
set(k 0)
foreach(line ${figure_lines})
  string(REGEX REPLACE "^figure \"([^\"]+)\".*" "\\1" name "${line}")
  math(EXPR k "${k} + 1")
  string(APPEND commands ":choose ${name}\n:draw\n:png ${OUT}/${stem}_${k}.png 640 480\n")
  list(APPEND pictures ${OUT}/${stem}_${k}.png)
endforeach()
file(WRITE ${OUT}/${stem}.zvrun "${commands}")
foreach(p ${pictures})
  file(REMOVE ${p})
endforeach()
execute_process(COMMAND ${ZVRUN} ${APP}
                INPUT_FILE ${OUT}/${stem}.zvrun
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
# Qt's note about a missing runtime folder is not the application's.
string(REGEX REPLACE "QStandardPaths: XDG_RUNTIME_DIR not set[^\n]*\n?" "" err "${err}")
if(NOT rc EQUAL 0 OR out MATCHES "(^|\n)rc " OR NOT err STREQUAL "")
  message(FATAL_ERROR "zvrun ${APP} (exit status ${rc}):\n${out}${err}")
endif()
foreach(p ${pictures})
  if(NOT EXISTS ${p})
    message(FATAL_ERROR "zvrun ${APP} wrote no picture ${p}:\n${out}")
  endif()
  file(SIZE ${p} size)
  if(size LESS 1000)
    message(FATAL_ERROR "zvrun ${APP} wrote an empty picture ${p}")
  endif()
endforeach()
