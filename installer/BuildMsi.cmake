# Builds the Windows installer:
#   cmake [-DVERSION=V] [-DOUTPUT=FILE] [-DSTAGING=DIR] -P <tree>/installer/build-msi.cmake
# (the file the Windows tree writes, which names the programs and tools and includes this). The
# programs are stripped into the staging folder, as the ZIP's are, with the server list, the
# licence and the icon beside them; wixl reads the description there, since it looks for a
# description's files in the folder it runs in. VERSION is the project's by default (another one
# builds the same installer as another release, as the install test's upgrade does).
foreach(setting WIXL STRIP DESCRIPTION PROGRAMS FILES
        DEFAULT_VERSION DEFAULT_OUTPUT DEFAULT_STAGING)
  if(NOT DEFINED ${setting})
    message(FATAL_ERROR "BuildMsi.cmake: ${setting} is not set; run the tree's build-msi.cmake")
  endif()
endforeach()
if(NOT WIXL)
  message(FATAL_ERROR "The installer needs wixl: apt-get install --no-install-recommends wixl")
endif()
foreach(setting VERSION OUTPUT STAGING)
  if(NOT DEFINED ${setting})
    set(${setting} ${DEFAULT_${setting}})
  endif()
endforeach()
# Windows Installer's product version: three or four numbers, the first two up to 255.
if(NOT VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.[0-9]+(\\.[0-9]+)?$" OR CMAKE_MATCH_1 GREATER 255
   OR CMAKE_MATCH_2 GREATER 255)
  message(FATAL_ERROR "${VERSION} is no version Windows Installer takes")
endif()

file(REMOVE_RECURSE ${STAGING})
file(MAKE_DIRECTORY ${STAGING})
foreach(program ${PROGRAMS})
  get_filename_component(name ${program} NAME)
  execute_process(COMMAND ${STRIP} -o ${STAGING}/${name} ${program} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${STRIP} ${program}: ${failed}")
  endif()
endforeach()
file(COPY ${FILES} DESTINATION ${STAGING})

get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND ${WIXL} --arch x64 --define Version=${VERSION} --output ${OUTPUT}
                        ${DESCRIPTION}
                WORKING_DIRECTORY ${STAGING} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "wixl ${DESCRIPTION}: ${failed}")
endif()
