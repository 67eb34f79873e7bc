# kvx_library(NAME DIR [DEPS...]): one static library per source folder (a
# subfolder with sources is a library of its own),
# linking the libraries it builds on (each brings its own dependencies).
# Sources are found by glob so a new file needs no CMake edit. The tests of
# the mirrored folder tests/DIR link NAME.

function(kvx_library name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  set_property(GLOBAL PROPERTY KVX_LIBRARY_OF_${dir} ${name})
  set_property(GLOBAL APPEND PROPERTY KVX_LIBRARIES ${name})
  set_property(GLOBAL PROPERTY KVX_DIR_OF_${name} ${dir})
  set_property(GLOBAL PROPERTY KVX_DEPS_OF_${name} ${ARGN})
  foreach(dep ${ARGN})
    if(TARGET ${dep})
      target_link_libraries(${name} PUBLIC ${dep})
    endif()
  endforeach()
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    # A folder may add external dependencies (LAPACK, zlib, Qt).
    include(${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
  endif()
endfunction()

# kvx_library_of(OUT DIR): the library of DIR or of its nearest parent folder
# that is one; empty when none is.
function(kvx_library_of out dir)
  set(d ${dir})
  while(d)
    get_property(lib GLOBAL PROPERTY KVX_LIBRARY_OF_${d})
    if(lib)
      set(${out} ${lib} PARENT_SCOPE)
      return()
    endif()
    get_filename_component(d ${d} DIRECTORY)
  endwhile()
  set(${out} "" PARENT_SCOPE)
endfunction()

# Writes FILE with one line per library: its folder, "|", and the folders it
# may include from (its own and those of every library below it), for the
# layering check (cmake/CheckLayers.cmake).
function(kvx_write_layers file)
  get_property(libs GLOBAL PROPERTY KVX_LIBRARIES)
  set(text "")
  foreach(lib ${libs})
    set(seen "")
    set(todo ${lib})
    while(todo)
      list(POP_FRONT todo l)
      if(l IN_LIST seen OR NOT TARGET ${l})
        continue()
      endif()
      list(APPEND seen ${l})
      get_property(deps GLOBAL PROPERTY KVX_DEPS_OF_${l})
      list(APPEND todo ${deps})
    endwhile()
    set(dirs "")
    foreach(l ${seen})
      get_property(d GLOBAL PROPERTY KVX_DIR_OF_${l})
      list(APPEND dirs ${d})
    endforeach()
    get_property(own GLOBAL PROPERTY KVX_DIR_OF_${lib})
    string(REPLACE ";" "," dirs "${dirs}")
    string(APPEND text "${own}|${dirs}\n")
  endforeach()
  file(WRITE ${file} "${text}")
endfunction()
