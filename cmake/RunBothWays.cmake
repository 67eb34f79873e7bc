# Runs a program twice in DIR, the second time with the engine's fast paths
# off (KVX_NO_FAST_PATHS=1), and fails unless the exit status, stdout and
# stderr of the two runs are the same byte for byte, or when the first run
# writes REJECT (a regular expression) on either channel.
# usage: cmake -DPROGRAM=... -DARGS="a;b" [-DDIR=...] [-DREJECT=...] -P RunBothWays.cmake
if(NOT DEFINED DIR)
  set(DIR ${CMAKE_CURRENT_SOURCE_DIR})
endif()
foreach(way fast general)
  if(way STREQUAL "general")
    set(ENV{KVX_NO_FAST_PATHS} 1)
  else()
    unset(ENV{KVX_NO_FAST_PATHS})
  endif()
  execute_process(COMMAND ${PROGRAM} ${ARGS} WORKING_DIRECTORY ${DIR}
                  OUTPUT_VARIABLE out_${way} ERROR_VARIABLE err_${way} RESULT_VARIABLE rc_${way})
endforeach()
if(DEFINED REJECT AND NOT REJECT STREQUAL "" AND "${out_fast}${err_fast}" MATCHES "${REJECT}")
  message(FATAL_ERROR "the run failed (exit status ${rc_fast}):\n${out_fast}${err_fast}")
endif()
if(NOT rc_general STREQUAL rc_fast)
  message(FATAL_ERROR "exit status ${rc_general} with the fast paths off, ${rc_fast} with them")
endif()
if(NOT out_general STREQUAL out_fast)
  message(FATAL_ERROR "stdout differs with the fast paths off\n--- with them\n${out_fast}\n--- without\n${out_general}")
endif()
if(NOT err_general STREQUAL err_fast)
  message(FATAL_ERROR "stderr differs with the fast paths off\n--- with them\n${err_fast}\n--- without\n${err_general}")
endif()
