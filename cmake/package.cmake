# The Debian package: `cpack` in the build folder writes
# velmora_<version>_<arch>.deb, installing the `velmora` component under
# /usr. Its run-time dependencies are computed by dpkg-shlibdeps from the
# libraries the command and the module link.
#
# Included from install.cmake.

if(CMAKE_CROSSCOMPILING OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

set(VELMORA_PACKAGE_MAINTAINER "${VELMORA_MAKER} <velmora@${VELMORA_WEB_DOMAIN}>" CACHE STRING
  "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "${VELMORA_MAKER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "light-wrap effect renderer for image files and sequences")
set(CPACK_PACKAGE_DESCRIPTION [[
The velmora command renders image files through the Velmora light-wrap
plug-in the way a compositing host does: it wraps a keyed foreground's edges
in the blurred light of a background. It reads and writes EXR, TIFF, PNG,
JPEG, DPX and the other formats of OpenImageIO, renders frame sequences on
every core, and lists and sets the effect's controls; for render nodes and
workstations without the host.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The Linux command, its module, its manual page and files; not the modules
# for the host's other platforms.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};velmora;/")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELMORA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VELMORA_HOME_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
