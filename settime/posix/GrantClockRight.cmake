# Run at install time: gives the installed helper its group and its right. Without root or
# setcap it warns and goes on; the program then runs and shows its status but cannot set the clock.
set(helper "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${vesperon_helper_dir}/vesperon-settime")
set(group vesperon)

function(warn what)
  message(WARNING "${what} Until then ${helper} cannot set the clock; see the README, Installing.")
endfunction()

find_program(VESPERON_GETENT getent)
find_program(VESPERON_GROUPADD groupadd PATHS /usr/sbin /sbin)
find_program(VESPERON_SETCAP setcap PATHS /usr/sbin /sbin)

execute_process(COMMAND ${VESPERON_GETENT} group ${group} RESULT_VARIABLE missing OUTPUT_QUIET)
if(NOT missing EQUAL 0)
  if(VESPERON_GROUPADD)
    execute_process(COMMAND ${VESPERON_GROUPADD} --system ${group}
                    RESULT_VARIABLE failed ERROR_VARIABLE why)
  endif()
  if(NOT VESPERON_GROUPADD OR NOT failed EQUAL 0)
    warn("The group ${group} could not be created (${why}): run 'groupadd --system ${group}' as root.")
    return()
  endif()
  message(STATUS "Created the system group ${group}")
endif()

execute_process(COMMAND chown root:${group} ${helper} RESULT_VARIABLE failed ERROR_VARIABLE why)
if(NOT failed EQUAL 0)
  warn("chown root:${group} failed (${why}): it needs root.")
  return()
endif()
if(NOT VESPERON_SETCAP)
  warn("setcap was not found (Debian package libcap2-bin): install it and run 'setcap cap_sys_time+p ${helper}'.")
  return()
endif()
execute_process(COMMAND ${VESPERON_SETCAP} cap_sys_time+p ${helper}
                RESULT_VARIABLE failed ERROR_VARIABLE why)
if(NOT failed EQUAL 0)
  warn("setcap cap_sys_time+p failed (${why}): it needs root and a file system with extended attributes.")
  return()
endif()
message(STATUS "Granted cap_sys_time (permitted only) to ${helper}, group ${group}, mode 0750")
