# hsc_library(NAME DIR SOURCES file... LINKS target...): a static library of
# the named sources of DIR (a folder of the project at HSC_ROOT), which
# includes the project's folders as "dir/file.h" and links what it names. A
# source that is missing, or none at all, is a configure error.
function(hsc_library name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SOURCES;LINKS")
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "${name}: no sources named in ${dir}/")
  endif()
  set(srcs)
  foreach(f ${arg_SOURCES})
    if(NOT EXISTS ${HSC_ROOT}/${dir}/${f})
      message(FATAL_ERROR "${name}: ${dir}/${f} does not exist")
    endif()
    list(APPEND srcs ${HSC_ROOT}/${dir}/${f})
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${HSC_ROOT})
  target_link_libraries(${name} PUBLIC ${arg_LINKS})
endfunction()
