# The folders the install rules (install.cmake) lay the tool out in, relative
# to the prefix. Included before the targets are made: the driver finds the
# installed module from the command's folder with them.

include(GNUInstallDirs)

# Every build of the plug-in in one folder. Below lib/velmora rather than in
# it, so CPack does not take the module for a system library: its ldconfig
# scripts would keep the package in dpkg's database after removal.
set(VELMORA_INSTALL_PLUGINDIR "${CMAKE_INSTALL_LIBDIR}/velmora/Plug-ins" CACHE STRING
  "Folder of the plug-in modules (the one velmora loads, the host's), relative to the prefix")
set(VELMORA_INSTALL_DATADIR "${CMAKE_INSTALL_DATAROOTDIR}/velmora")
set(VELMORA_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/velmora")
# The command finds its module from its own folder, so the prefix can move.
foreach(dir CMAKE_INSTALL_BINDIR VELMORA_INSTALL_PLUGINDIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be relative to the prefix, not ${${dir}}")
  endif()
endforeach()
file(RELATIVE_PATH VELMORA_MODULE_DIR_FROM_COMMAND
  "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${VELMORA_INSTALL_PLUGINDIR}")
