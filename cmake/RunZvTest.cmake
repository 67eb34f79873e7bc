# Feeds one zvrun script to zvrun's standard input (options from NAME.args
# when present) and compares its output with the expected files beside it.
get_filename_component(dir ${SCRIPT} DIRECTORY)
get_filename_component(stem ${SCRIPT} NAME_WE)
set(args "")
if(EXISTS ${dir}/${stem}.args)
  file(READ ${dir}/${stem}.args args)
  string(STRIP "${args}" args)
  separate_arguments(args UNIX_COMMAND "${args}")
endif()
execute_process(COMMAND ${ZVRUN} ${args}
                INPUT_FILE ${SCRIPT}
                WORKING_DIRECTORY ${dir}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
include(${CMAKE_CURRENT_LIST_DIR}/CompareTestOutput.cmake)
