# pagehit_install_gzipped(<target> DESTINATION <dir> FILES <file>...)
#
# Compresses each file at build time, as Debian ships documentation: gzip at
# its highest level, without the file's name and time stamp, so that the
# result depends on the content alone. <target> builds them with everything;
# the .gz files are installed in <dir>. A file outside this directory's build
# folder is copied into it first, since gzip writes beside its input.
function(pagehit_install_gzipped target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESTINATION" "FILES")
  set(outputs)
  foreach(file IN LISTS arg_FILES)
    get_filename_component(name "${file}" NAME)
    set(input "${CMAKE_CURRENT_BINARY_DIR}/${name}")
    if(NOT file STREQUAL input)
      configure_file("${file}" "${input}" COPYONLY)
    endif()
    add_custom_command(OUTPUT "${input}.gz"
      COMMAND gzip -9nkf "${name}"
      DEPENDS "${input}"
      WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
      VERBATIM)
    list(APPEND outputs "${input}.gz")
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
  install(FILES ${outputs} DESTINATION "${arg_DESTINATION}")
endfunction()
