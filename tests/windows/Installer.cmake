# The Windows installer (installer/), built by the Windows tree's target vesperon_msi and
# installed, used, upgraded and removed under wine (installer/run_installer.py). The Windows tree
# builds what the test asks the installed system with; the Linux tree runs the test.
if(WIN32)
  add_executable(vesperon_install_probe installer/InstallProbe.cpp
    support/ClockHook.h support/ClockHook.cpp)
  target_include_directories(vesperon_install_probe PRIVATE support)
  target_link_libraries(vesperon_install_probe PRIVATE vesperon_platform_clock ole32 uuid)
  target_compile_options(vesperon_install_probe PRIVATE ${VESPERON_WARNINGS})
  return()
endif()
if(NOT VESPERON_WINDOWS_TREE)
  return()
endif()
# Alone, as the other desktop tests run: a wine session with an X desktop is a heavy load.
find_program(VESPERON_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
add_test(NAME windows.installer
  COMMAND ${VESPERON_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/installer/run_installer.py
          --windows-tree ${VESPERON_WINDOWS_TREE} --source-dir ${PROJECT_SOURCE_DIR}
          --guard $<TARGET_FILE:vesperon_clock_guard> --version ${PROJECT_VERSION}
          --artifacts ${CMAKE_CURRENT_BINARY_DIR}/installer-artifacts)
set_tests_properties(windows.installer PROPERTIES LABELS "windows;package" TIMEOUT 300
                     RUN_SERIAL TRUE)
