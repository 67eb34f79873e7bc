# Runs one KVX script and compares its output with the expected files beside it.
get_filename_component(dir ${SCRIPT} DIRECTORY)
get_filename_component(stem ${SCRIPT} NAME_WE)
# A script with a NAME.stdin marker beside it is typed at the interactive
# command line instead, one line per command (debugger sessions).
if(EXISTS ${dir}/${stem}.stdin)
  execute_process(COMMAND ${KVX}
                  INPUT_FILE ${SCRIPT}
                  WORKING_DIRECTORY ${dir}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
else()
  execute_process(COMMAND ${KVX} ${SCRIPT}
                  WORKING_DIRECTORY ${dir}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/CompareTestOutput.cmake)
