# Feeds one zvrun script to zvrun's standard input and compares its output
# with the expected files beside it: NAME.out (stdout), NAME.err (stderr,
# optional), NAME.rc (exit status, default 0); NAME.args holds options.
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
set(expected_rc 0)
if(EXISTS ${dir}/${stem}.rc)
  file(READ ${dir}/${stem}.rc expected_rc)
  string(STRIP "${expected_rc}" expected_rc)
endif()
if(NOT rc STREQUAL expected_rc)
  message(FATAL_ERROR "exit status ${rc}, expected ${expected_rc}\nstdout:\n${out}\nstderr:\n${err}")
endif()
file(READ ${dir}/${stem}.out want_out)
if(NOT out STREQUAL want_out)
  message(FATAL_ERROR "stdout differs\n--- expected\n${want_out}\n--- got\n${out}\n--- stderr\n${err}")
endif()
set(want_err "")
if(EXISTS ${dir}/${stem}.err)
  file(READ ${dir}/${stem}.err want_err)
endif()
if(NOT err STREQUAL want_err)
  message(FATAL_ERROR "stderr differs\n--- expected\n${want_err}\n--- got\n${err}")
endif()
