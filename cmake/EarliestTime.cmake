# The earliest time the programs set: the start (00:00 UTC) of the day of the source's last
# change. A clock before the program was built cannot be right, whatever a server says. Taken
# from SOURCE_DATE_EPOCH when it is set (as reproducible builds set it), else from the last
# commit, else from the top entry of debian/changelog; never from the build machine's clock, so
# that a build of the same source is the same.
get_filename_component(vesperon_source_root ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)

function(vesperon_source_date out)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(${out} "$ENV{SOURCE_DATE_EPOCH}" PARENT_SCOPE)
    return()
  endif()
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${vesperon_source_root} log -1 --format=%ct
                    OUTPUT_VARIABLE seconds OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed AND seconds MATCHES "^[0-9]+$")
      set(${out} "${seconds}" PARENT_SCOPE)
      return()
    endif()
  endif()
  execute_process(COMMAND dpkg-parsechangelog -l ${vesperon_source_root}/debian/changelog
                          -S Timestamp
                  OUTPUT_VARIABLE seconds OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(failed OR NOT seconds MATCHES "^[0-9]+$")
    message(FATAL_ERROR "The source's date is unknown: set SOURCE_DATE_EPOCH")
  endif()
  set(${out} "${seconds}" PARENT_SCOPE)
endfunction()

vesperon_source_date(source_seconds)
# platform/EarliestTime.cpp takes it; only that file is built again when it changes.
math(EXPR VESPERON_EARLIEST_SECONDS "${source_seconds} / 86400 * 86400")
