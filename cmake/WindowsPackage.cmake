# The Windows programs as a ZIP archive, by CPack's ZIP generator (cpack in the build folder):
#   package/vesperon-<version>-win64.zip
# with vesperon.exe, vesperon-query.exe, ntpservlist.ini, LICENSE and the linked libraries'
# licences (LICENSE.OpenSSL.txt, LICENSE.nettle.txt, LICENSE.nettle-GPLv3.txt) at its top level. Nothing
# else needs to travel: every program is one file linked -static (the toolchain file), and the
# program reads ntpservlist.ini from the folder it starts in, so unpacking the archive into a
# folder and starting vesperon.exe there uses the list beside it. Beside it, for those who want
# an installer, installer/ builds package/vesperon-<version>-win64.msi (the target vesperon_msi).
install(TARGETS vesperon vesperon-query RUNTIME DESTINATION . COMPONENT Archive)
install(FILES ${PROJECT_SOURCE_DIR}/ntpservlist.ini ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION . COMPONENT Archive)
# The licences of the libraries linked into the programs (cmake/WindowsLibraries.cmake).
install(FILES ${VESPERON_WINDOWS_LIBRARY_LICENCES} DESTINATION . COMPONENT Archive)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME vesperon)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME vesperon-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
# The build carries debugging information (RelWithDebInfo): several MiB a program that a user
# has no tool to read.
set(CPACK_STRIP_FILES ON)
# The archive's component alone: tools/ also installs vesperon-query into bin/, for
# `cmake --install`.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};Archive;/")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)

add_subdirectory(${PROJECT_SOURCE_DIR}/installer ${PROJECT_BINARY_DIR}/installer)
