# Run by cpack on the staged files, before they are packed (CPACK_PRE_BUILD_SCRIPTS).
#  - Programs stripped as dh_strip strips them: the symbols, and the .comment and .note sections.
#  - The helper packed with the usual mode, 0755 root:root and no capability, so that nothing
#    can use it between unpacking and postinst; postinst then restricts it to root:vesperon 0750
#    (a dpkg-statoverride, which later upgrades unpack with) and gives it cap_sys_time+p.
file(GLOB_RECURSE programs LIST_DIRECTORIES false
     "${CPACK_TEMPORARY_DIRECTORY}/usr/bin/*" "${CPACK_TEMPORARY_DIRECTORY}/usr/libexec/*")
foreach(program ${programs})
  file(READ "${program}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")  # ELF, not the launcher script
    execute_process(COMMAND "${CPACK_VESPERON_STRIP}" --remove-section=.comment
                            --remove-section=.note "${program}"
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "strip failed on ${program}")
    endif()
  endif()
endforeach()
file(CHMOD "${CPACK_TEMPORARY_DIRECTORY}/usr/libexec/vesperon/vesperon-settime"
     PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                 WORLD_READ WORLD_EXECUTE)
