# The Windows tree's ZIP archive (cmake/WindowsPackage.cmake), built and read back.
if(NOT VESPERON_WINDOWS_TREE)
  return()
endif()
add_test(NAME windows.archive
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/archive_test.sh ${VESPERON_WINDOWS_TREE}
          ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION} ${CMAKE_CURRENT_BINARY_DIR}/archive-scratch)
set_tests_properties(windows.archive PROPERTIES LABELS "windows;package" TIMEOUT 120)
