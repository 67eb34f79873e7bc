# kvx_library(NAME DIR [DEPS...]): one static library per source folder.
# Sources are found by glob so a new file needs no CMake edit.
set(KVX_LIBRARIES "" CACHE INTERNAL "")

function(kvx_library name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp
                                   ${CMAKE_SOURCE_DIR}/${dir}/*/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  foreach(dep ${ARGN})
    if(TARGET ${dep})
      target_link_libraries(${name} PUBLIC ${dep})
    endif()
  endforeach()
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    # A folder may add external dependencies (LAPACK, zlib, Qt).
    include(${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
  endif()
  set(KVX_LIBRARIES ${KVX_LIBRARIES} ${name} CACHE INTERNAL "")
endfunction()

function(kvx_engine_target name)
  add_library(${name} INTERFACE)
  string(REPLACE ";" "," libs "${KVX_LIBRARIES}")
  target_link_libraries(${name} INTERFACE "$<LINK_GROUP:RESCAN,${libs}>")
endfunction()
