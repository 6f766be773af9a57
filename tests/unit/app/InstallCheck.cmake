# Installs the build into a scratch folder and checks what lands there: the program, the desktop
# entry and its launcher, the icons, the server list, and the clock-setting helper: owner root, group vesperon,
# mode 0750, the right to set the clock in its permitted set only; the program has no right at all.
# Run as: cmake -DBUILD_DIR=... -DSCRATCH=... -P InstallCheck.cmake
file(REMOVE_RECURSE "${SCRATCH}")
set(ENV{DESTDIR} "${SCRATCH}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix /usr/local
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "install failed: ${output}${errors}")
endif()
set(root "${SCRATCH}/usr/local")
foreach(f bin/vesperon bin/vesperon-query libexec/vesperon/vesperon-settime
          libexec/vesperon/vesperon-launch share/applications/vesperon.desktop
          share/icons/hicolor/16x16/apps/vesperon.png share/icons/hicolor/22x22/apps/vesperon.png
          share/icons/hicolor/24x24/apps/vesperon.png share/icons/hicolor/32x32/apps/vesperon.png
          share/icons/hicolor/48x48/apps/vesperon.png share/icons/hicolor/64x64/apps/vesperon.png
          share/icons/hicolor/128x128/apps/vesperon.png share/icons/hicolor/256x256/apps/vesperon.png
          share/icons/hicolor/scalable/apps/vesperon.svg share/vesperon/ntpservlist.ini)
  if(NOT EXISTS "${root}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

file(READ "${root}/share/applications/vesperon.desktop" entry)
# The paths are the installation's, not the staging folder's.
foreach(line "Type=Application" "Name=Vesperon" "Exec=/usr/local/libexec/vesperon/vesperon-launch"
             "Icon=vesperon" "Categories=Utility;Clock;")
  string(FIND "${entry}" "\n${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the desktop entry lacks ${line}:\n${entry}")
  endif()
endforeach()

file(READ "${root}/libexec/vesperon/vesperon-launch" launcher)
foreach(line "exec '/usr/local/bin/vesperon' --installed \"$@\"")
  string(FIND "${launcher}" "\n${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the launcher lacks ${line}:\n${launcher}")
  endif()
endforeach()

file(READ "${root}/share/icons/hicolor/32x32/apps/vesperon.png" png HEX LIMIT 24)
# The signature, then the header chunk with a width and a height of 32.
if(NOT png STREQUAL "89504e470d0a1a0a0000000d494844520000002000000020")
  message(FATAL_ERROR "the 32 x 32 icon is not a 32 x 32 PNG: ${png}")
endif()

find_program(GETCAP getcap PATHS /usr/sbin /sbin)
set(helper "${root}/libexec/vesperon/vesperon-settime")
if(GETCAP)
  execute_process(COMMAND ${GETCAP} "${root}/bin/vesperon" "${root}/bin/vesperon-query"
                  OUTPUT_VARIABLE caps)
  if(NOT caps STREQUAL "")
    message(FATAL_ERROR "the programs must hold no right: ${caps}")
  endif()
endif()
if(GETCAP AND output MATCHES "Granted cap_sys_time")
  execute_process(COMMAND ${GETCAP} "${helper}" OUTPUT_VARIABLE caps)
  if(NOT caps MATCHES "cap_sys_time=p\n?$")
    message(FATAL_ERROR "expected cap_sys_time=p (permitted only) on the helper, got: ${caps}")
  endif()
  execute_process(COMMAND stat -c "%U:%G %a" "${helper}" OUTPUT_VARIABLE owner
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT owner STREQUAL "root:vesperon 750")
    message(FATAL_ERROR "expected the helper as root:vesperon 750, got: ${owner}")
  endif()
  message(STATUS "helper installed as ${owner} with ${caps}")
else()
  message(STATUS "the install step could not grant the right here: ${output}${errors}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
