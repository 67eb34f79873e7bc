# Runs one KVX script and compares its output with the expected files beside it.
# An optional NAME.args holds driver options (such as --no-lapack), separated
# by white space.
get_filename_component(dir ${SCRIPT} DIRECTORY)
get_filename_component(stem ${SCRIPT} NAME_WE)
set(driver_args "")
if(EXISTS ${dir}/${stem}.args)
  file(READ ${dir}/${stem}.args driver_args)
  string(STRIP "${driver_args}" driver_args)
  separate_arguments(driver_args UNIX_COMMAND "${driver_args}")
endif()
# A script with a NAME.stdin marker beside it is typed at the interactive
# command line instead, one line per command (debugger sessions).
if(EXISTS ${dir}/${stem}.stdin)
  execute_process(COMMAND ${KVX} ${driver_args}
                  INPUT_FILE ${SCRIPT}
                  WORKING_DIRECTORY ${dir}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
else()
  execute_process(COMMAND ${KVX} ${driver_args} ${SCRIPT}
                  WORKING_DIRECTORY ${dir}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/CompareTestOutput.cmake)
