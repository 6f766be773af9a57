# The Windows tree's shipped programs: ASLR (high entropy) and DEP in their headers.
if(NOT VESPERON_WINDOWS_TREE)
  return()
endif()
add_test(NAME windows.hardening
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/hardening_test.sh ${VESPERON_WINDOWS_TREE}
          ${CMAKE_CURRENT_BINARY_DIR}/hardening-scratch)
set_tests_properties(windows.hardening PROPERTIES LABELS "windows;package" TIMEOUT 60)
