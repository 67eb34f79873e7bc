# kvx_shared_object_name(OUT LIBRARY): the name a shared library is opened
# by at run time (its SONAME), else the real path of its file; for the
# libraries the programs open with dlopen at first use instead of linking.
function(kvx_shared_object_name out library)
  set(name "")
  if(CMAKE_OBJDUMP)
    execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${library} OUTPUT_VARIABLE dump ERROR_QUIET)
    if(dump MATCHES "SONAME +([^ \t\r\n]+)")
      set(name ${CMAKE_MATCH_1})
    endif()
  endif()
  if(name STREQUAL "")
    get_filename_component(name ${library} REALPATH)
  endif()
  set(${out} ${name} PARENT_SCOPE)
endfunction()
