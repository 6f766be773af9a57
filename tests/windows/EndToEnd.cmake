# The real program on a desktop under wine.
# The inspector reads the program's windows from another process of the same wine session.
add_executable(vesperon_inspect e2e/Inspector.cpp)
target_link_libraries(vesperon_inspect PRIVATE psapi)
target_compile_options(vesperon_inspect PRIVATE ${VESPERON_WARNINGS})
# What the inspector loads into the program to read a menu where wine answers for it.
add_library(vesperon_menu_probe SHARED e2e/MenuProbe.c)
set_target_properties(vesperon_menu_probe PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY
                      ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
target_compile_options(vesperon_menu_probe PRIVATE ${VESPERON_WARNINGS})
add_dependencies(vesperon_inspect vesperon_menu_probe)

# The program with the clock hook, for the runs that synchronize. It is called vesperon.exe as
# the real one is, in a folder of its own: the application's title, and with it the icon's tip
# and the error box's caption, comes from the executable's name.
add_executable(vesperon_clock_hooked WIN32
  e2e/HookedProgram.cpp support/ClockHook.h support/ClockHook.cpp
  ${PROJECT_SOURCE_DIR}/app/vesperon.rc)
target_include_directories(vesperon_clock_hooked PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/support ${PROJECT_BINARY_DIR}/app)
set_source_files_properties(${PROJECT_SOURCE_DIR}/app/vesperon.rc
  PROPERTIES OBJECT_DEPENDS ${PROJECT_BINARY_DIR}/app/vesperon.ico)
target_link_libraries(vesperon_clock_hooked PRIVATE vesperon_app)
target_compile_options(vesperon_clock_hooked PRIVATE ${VESPERON_WARNINGS})
set_target_properties(vesperon_clock_hooked PROPERTIES
  OUTPUT_NAME vesperon RUNTIME_OUTPUT_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/clock-hooked)
