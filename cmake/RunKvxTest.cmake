# Runs one KVX script and compares its output with the expected files beside it.
get_filename_component(dir ${SCRIPT} DIRECTORY)
get_filename_component(stem ${SCRIPT} NAME_WE)
execute_process(COMMAND ${KVX} ${SCRIPT}
                WORKING_DIRECTORY ${dir}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
include(${CMAKE_CURRENT_LIST_DIR}/CompareTestOutput.cmake)
