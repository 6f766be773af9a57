# The window framework over Win32 and the tray unit on it.
# The window tests carry the program's resources (its icon), as the program does.
set(program_resources ${PROJECT_SOURCE_DIR}/app/vesperon.rc)
set_source_files_properties(${program_resources} PROPERTIES
  OBJECT_DEPENDS ${PROJECT_BINARY_DIR}/app/vesperon.ico)

vesperon_windows_test(win32ui_tests
  Win32UiTest.cpp Win32UiTestSupport.h Win32UiTestSupport.cpp ${program_resources})
target_include_directories(win32ui_tests PRIVATE ${PROJECT_BINARY_DIR}/app)
target_link_libraries(win32ui_tests PRIVATE vesperon_app vesperon_ui_native)

vesperon_windows_test(tray_windows_tests
  TrayWindowsTest.cpp Win32UiTestSupport.h Win32UiTestSupport.cpp ${program_resources})
target_include_directories(tray_windows_tests PRIVATE ${PROJECT_BINARY_DIR}/app)
target_link_libraries(tray_windows_tests PRIVATE vesperon_app vesperon_tray vesperon_ui_native)
