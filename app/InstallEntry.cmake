# Run at install time: writes the launcher and the desktop entry with the paths of this
# installation (CMAKE_INSTALL_PREFIX is the final prefix; DESTDIR, when set, only stages it).
function(vesperon_full_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
vesperon_full_path(bindir "${vesperon_bindir}")
vesperon_full_path(helperdir "${vesperon_libexecdir}/vesperon")
vesperon_full_path(datadir "${vesperon_datadir}")

set(VESPERON_PROGRAM "${bindir}/vesperon")
set(VESPERON_LAUNCHER "${helperdir}/vesperon-launch")
# One staging folder per destination: installs into two prefixes may run at the same time.
string(SHA1 destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(staging "${vesperon_binary_dir}/install-time/${destination}")
configure_file("${vesperon_source_dir}/vesperon-launch.in" "${staging}/vesperon-launch" @ONLY)
configure_file("${vesperon_source_dir}/vesperon.desktop.in" "${staging}/vesperon.desktop" @ONLY)
file(INSTALL "${staging}/vesperon-launch" DESTINATION "${helperdir}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                      WORLD_READ WORLD_EXECUTE)
file(INSTALL "${staging}/vesperon.desktop" DESTINATION "${datadir}/applications")
