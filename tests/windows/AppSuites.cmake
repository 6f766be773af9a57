# The main window, the server list, the run and the time text, built for Windows.

# One program for the window's suites, run twice: in English (United States) with every test,
# then in German (Germany) with the regional settings and the time text alone.
vesperon_windows_test(windows_app_tests
  AppFixture.h AppFixture.cpp
  ${PROJECT_SOURCE_DIR}/tests/unit/app/ServerListLinesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/unit/framework/TitleTest.cpp
  ServerListWindowsTest.cpp
  RunWindowsTest.cpp
  TitleWindowsTest.cpp
  TimeTextWindowsTest.cpp)
target_link_libraries(windows_app_tests PRIVATE vesperon_app vesperon_ui_native ws2_32 comctl32)
# The settings after the program's name are that run's environment (run-under-wine.sh); the
# first run has the harness's own, English (United States).
set_property(GLOBAL APPEND PROPERTY VESPERON_WINDOWS_TEST_PROGRAMS
  "$<TARGET_FILE_NAME:windows_app_tests> LANG=de_DE.UTF-8 VESPERON_EXPECTED_LOCALE=de-DE GTEST_FILTER=WindowsLocale*:WindowsRegionalSettings*:Locales/WindowsTimeText*")
