# pw_gzip(SOURCE OUTPUT): OUTPUT (a path in the build tree ending in .gz) is
# SOURCE compressed as Debian wants documentation and manual pages: gzip -9
# without the file's name and time (-n), so the same source always gives the
# same bytes.
find_program(PW_GZIP gzip REQUIRED)

function(pw_gzip source output)
  string(REGEX REPLACE "\\.gz$" "" plain ${output})
  if(NOT plain STREQUAL source)
    set(copy COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain})
  endif()
  add_custom_command(
    OUTPUT ${output}
    ${copy}
    COMMAND ${PW_GZIP} -9nkf ${plain}
    DEPENDS ${source}
    VERBATIM)
  get_filename_component(name ${output} NAME)
  add_custom_target(pw-gzip-${name} ALL DEPENDS ${output})
endfunction()
