# The Debian package, built by CPack's DEB generator from the same install rules as
# `cmake --install` (cpack -G DEB in the build folder):
#   vesperon_<version>-<revision>_amd64.deb, everything under /usr.
# The clock-setting helper's group, owner, mode and file capability cannot travel in the
# archive; debian/postinst gives them on the target, and the install step that grants them on
# this machine (component ClockRight) is left out of the package.
set(VESPERON_DEBIAN_REVISION 1)

# The Debian changelog, compressed as Debian installs it (gzip -n: the same bytes every build).
set(changelog ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)
add_custom_command(
  OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/debian
  COMMAND sh -c "gzip -9n < '${CMAKE_CURRENT_LIST_DIR}/changelog' > '${changelog}'"
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog
  VERBATIM)
add_custom_target(vesperon_debian_changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} ${CMAKE_CURRENT_LIST_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vesperon)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vesperon)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Vesperon developers <vesperon@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps the computer's clock right with SNTP, from the tray")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Vesperon lives as an icon in the desktop's notification area and sets the
clock from the time servers of a plain text list once an hour, and on
demand. Every reply is checked, and servers that speak Network Time
Security (NTS) give authenticated time.
The window never holds the right to set the clock: a small helper holds
it, and only the members of the group vesperon may run it.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VESPERON_DEBIAN_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the programs link come from dpkg-shlibdeps; what they need beyond them: Qt's
# platform plugins (loaded, not linked), GnuTLS and nettle for the nts:// rows (opened at the
# first key exchange and the first time-security packet, not linked, so dpkg-shlibdeps does not
# see them; 3.7 and 3.6 are what the build requires), the certificates in /etc/ssl/certs that
# the key exchange of the nts:// rows checks a server's against, setcap and groupadd for postinst.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, libgnutls30 (>= 3.7), libnettle8 (>= 3.6), ca-certificates, libcap2-bin, passwd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Stripped programs and the helper's packed mode: Staged.cmake. Folders with the usual modes.
set(CPACK_VESPERON_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/Staged.cmake)
# Staged with DESTDIR, so that the launcher and the desktop entry name /usr, not the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Everything but the step that grants the right on the building machine.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
