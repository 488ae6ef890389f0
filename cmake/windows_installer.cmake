# The Windows installer and zip (cmake/windows_package.cmake), built from the
# cross-built module into ${CMAKE_BINARY_DIR}/windows-package as part of the
# normal build when wixl (Debian's wixl) is installed; without it they are not
# built and windows_installer_test skips (fails, where CI is set).
#
# Included from the top-level list after windows_cross.cmake.

# The installer's upgrade code names the product across all its versions:
# Windows Installer finds the older version to replace by it. It never changes.
set(VELMORA_MSI_UPGRADE_CODE 4DAAE7EE-4921-4B60-9224-C2EA8E3CC147)

set(VELMORA_WINDOWS_PACKAGE_DIR "")
if(VELMORA_WINDOWS_DIR)
  find_program(VELMORA_WIXL wixl DOC "wixl (msitools), for the Windows installer")
  find_program(VELMORA_MSIINFO msiinfo DOC "msiinfo (msitools), for the Windows installer's test")
  if(VELMORA_WIXL)
    set(VELMORA_WINDOWS_PACKAGE_DIR ${CMAKE_BINARY_DIR}/windows-package)
  else()
    message(STATUS "wixl not found: no Windows installer, its test will skip")
  endif()
endif()

set(windows_package_settings ${CMAKE_BINARY_DIR}/windows_package_settings.cmake)
if(VELMORA_WINDOWS_PACKAGE_DIR)
  set(windows_texts ${CMAKE_BINARY_DIR}/windows-texts)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/INSTALL.txt.in ${windows_texts}/INSTALL.txt @ONLY)
  file(CONFIGURE OUTPUT ${windows_package_settings} @ONLY CONTENT [[
# Written by cmake/windows_installer.cmake; read by cmake/windows_package.cmake.
set(WIXL "@VELMORA_WIXL@")
set(WXS "@CMAKE_SOURCE_DIR@/packaging/windows/Velmora.wxs")
set(MODULE "@VELMORA_WINDOWS_DIR@/Velmora.aex")
set(README "@CMAKE_SOURCE_DIR@/README.md")
set(LICENCE "@CMAKE_SOURCE_DIR@/LICENSE.txt")
set(INSTALL_NOTE "@windows_texts@/INSTALL.txt")
set(PRODUCT_NAME "@VELMORA_PRODUCT_NAME@")
set(MANUFACTURER "@VELMORA_MAKER@")
set(DESCRIPTION "@VELMORA_PRODUCT_DESCRIPTION@")
set(VERSION "@VELMORA_VERSION_STRING@")
set(UPGRADE_CODE "@VELMORA_MSI_UPGRADE_CODE@")
set(HOME_URL "@VELMORA_HOME_URL@")
set(OUTPUT_DIR "@VELMORA_WINDOWS_PACKAGE_DIR@")
]])
  set(base ${VELMORA_WINDOWS_PACKAGE_DIR}/${VELMORA_PRODUCT_NAME}-${VELMORA_VERSION_STRING})
  set(VELMORA_WINDOWS_MSI ${base}-x64.msi)
  set(VELMORA_WINDOWS_ZIP ${base}-windows-x64.zip)
  add_custom_command(OUTPUT ${VELMORA_WINDOWS_MSI} ${VELMORA_WINDOWS_ZIP}
    COMMAND ${CMAKE_COMMAND} -DSETTINGS=${windows_package_settings}
      -P ${CMAKE_SOURCE_DIR}/cmake/windows_package.cmake
    DEPENDS ${VELMORA_WINDOWS_DIR}/Velmora.aex ${windows_package_settings}
      ${CMAKE_SOURCE_DIR}/cmake/windows_package.cmake ${CMAKE_SOURCE_DIR}/packaging/windows/Velmora.wxs
      ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE.txt ${windows_texts}/INSTALL.txt
    COMMENT "Building the Windows installer and zip"
    VERBATIM)
  add_custom_target(velmora_windows_package ALL DEPENDS ${VELMORA_WINDOWS_MSI} ${VELMORA_WINDOWS_ZIP})
  add_dependencies(velmora_windows_package velmora_windows)
endif()

if(TARGET windows_installer_test)
  target_compile_definitions(windows_installer_test PRIVATE
    VELMORA_WINDOWS_PACKAGE_DIR="${VELMORA_WINDOWS_PACKAGE_DIR}"
    VELMORA_WINDOWS_PACKAGE_SETTINGS="${windows_package_settings}"
    VELMORA_WINDOWS_PACKAGE_SCRIPT="${CMAKE_SOURCE_DIR}/cmake/windows_package.cmake"
    VELMORA_CMAKE_COMMAND="${CMAKE_COMMAND}"
    VELMORA_PRODUCT_NAME="${VELMORA_PRODUCT_NAME}"
    VELMORA_VERSION_STRING="${VELMORA_VERSION_STRING}"
    VELMORA_MAKER="${VELMORA_MAKER}"
    VELMORA_MINGW_WINDRES="${VELMORA_MINGW_WINDRES}"
    VELMORA_MSIINFO="$<$<BOOL:${VELMORA_MSIINFO}>:${VELMORA_MSIINFO}>"
    VELMORA_COMMAND="$<TARGET_FILE:velmora>")
  add_dependencies(windows_installer_test velmora)
  if(VELMORA_WINDOWS_PACKAGE_DIR)
    add_dependencies(windows_installer_test velmora_windows_package)
  endif()
endif()
