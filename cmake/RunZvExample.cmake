# Draws every figure of one ZV application of examples/ into PNG files with
# zvrun (each figure in turn through :choose) and fails when zvrun reports
# an error: a driver command's "rc" line, text on stderr, a non-zero exit
# status or a picture that was not written.
# With BOTH_WAYS set it runs twice, the second time with the engine's fast
# paths off (KVX_NO_FAST_PATHS=1), and the two runs must print the same and
# write the same pictures, byte for byte.
# usage: cmake -DZVRUN=... -DAPP=... -DOUT=... [-DBOTH_WAYS=1] -P RunZvExample.cmake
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
# One run (fast or general), checked; its output and pictures are kept.
macro(run_and_check way)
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
  set(shots_${way} "")
  foreach(p ${pictures})
    if(NOT EXISTS ${p})
      message(FATAL_ERROR "zvrun ${APP} wrote no picture ${p}:\n${out}")
    endif()
    file(SIZE ${p} size)
    if(size LESS 1000)
      message(FATAL_ERROR "zvrun ${APP} wrote an empty picture ${p}")
    endif()
    file(SHA256 ${p} hash)
    list(APPEND shots_${way} ${hash})
  endforeach()
  set(out_${way} "${out}")
endmacro()
if(BOTH_WAYS)
  unset(ENV{KVX_NO_FAST_PATHS})
endif()
run_and_check(fast)
if(BOTH_WAYS)
  set(ENV{KVX_NO_FAST_PATHS} 1)
  run_and_check(general)
  if(NOT out_general STREQUAL out_fast)
    message(FATAL_ERROR "zvrun ${APP} prints otherwise with the fast paths off\n--- with them\n${out_fast}\n--- without\n${out_general}")
  endif()
  if(NOT shots_general STREQUAL shots_fast)
    message(FATAL_ERROR "zvrun ${APP} draws other pictures with the fast paths off")
  endif()
endif()
