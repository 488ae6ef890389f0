# Builds the Windows installer (an MSI, with wixl, from
# packaging/windows/Velmora.wxs) and the zip for copying the plug-in by hand,
# from a cross-built module:
#
#   cmake -DSETTINGS=.../windows_package_settings.cmake -P windows_package.cmake
#         [-DMODULE=...] [-DVERSION=...] [-DOUTPUT_DIR=...] [-DZIP=OFF]
#
#   OUTPUT_DIR/Velmora-<version>-x64.msi
#   OUTPUT_DIR/Velmora-<version>-windows-x64.zip   Velmora/ with the module, the
#                                                  install note, README and licence
#
# SETTINGS, written by windows_installer.cmake at configure time, holds the
# build's values (wixl, the module, the product's identity, the texts);
# MODULE, VERSION and OUTPUT_DIR given here override its own (the installer
# test builds an older package with them). Each file is written under a
# temporary name and then renamed, so a failed build leaves no package.

cmake_minimum_required(VERSION 3.25)

foreach(override MODULE VERSION OUTPUT_DIR ZIP)
  if(DEFINED ${override})
    set(given_${override} "${${override}}")
  endif()
endforeach()
if(NOT SETTINGS)
  message(FATAL_ERROR "windows_package.cmake needs -DSETTINGS=...")
endif()
include(${SETTINGS})
foreach(override MODULE VERSION OUTPUT_DIR ZIP)
  if(DEFINED given_${override})
    set(${override} "${given_${override}}")
  endif()
endforeach()
if(NOT DEFINED ZIP)
  set(ZIP ON)
endif()
if(NOT VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "VERSION must be MAJOR.MINOR.BUG, not '${VERSION}'")
endif()

# One product code per version: a rebuild of a version is the same product.
string(UUID product_code NAMESPACE ${UPGRADE_CODE} NAME "${VERSION}" TYPE SHA1 UPPER)
set(base ${PRODUCT_NAME}-${VERSION})

# A text file for Windows: lines end in CR LF.
function(write_windows_text from to)
  file(READ ${from} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${to} "${text}")
endfunction()

# stage FOLDER: the module and the texts in FOLDER, made afresh.
function(stage folder)
  file(REMOVE_RECURSE ${folder})
  file(MAKE_DIRECTORY ${folder})
  file(COPY_FILE ${MODULE} ${folder}/${PRODUCT_NAME}.aex)
  write_windows_text(${README} ${folder}/README.txt)
  write_windows_text(${LICENCE} ${folder}/LICENSE.txt)
endfunction()

# make_file(FILE WHAT [WORKING_DIRECTORY DIR] COMMAND ...): runs the command,
# which writes FILE.part, and moves that to FILE; on failure, or on any
# warning (wixl reports an attribute it does not know as a warning and leaves
# it out of the package), removes it and stops with the command's output.
function(make_file file what)
  execute_process(${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT code EQUAL 0 OR out MATCHES "WARNING|CRITICAL")
    file(REMOVE ${file}.part)
    message(FATAL_ERROR "${what} failed (${code}):\n${out}")
  endif()
  file(RENAME ${file}.part ${file})
endfunction()

file(MAKE_DIRECTORY ${OUTPUT_DIR})

# ---------------------------------------------------------------- the MSI
# wixl takes each file from the folder of the description it reads.
set(msi_stage ${OUTPUT_DIR}/${base}-msi.stage)
stage(${msi_stage})
file(COPY_FILE ${WXS} ${msi_stage}/package.wxs)
set(msi ${OUTPUT_DIR}/${base}-x64.msi)
make_file(${msi} "wixl on ${WXS}"
  COMMAND ${WIXL} --arch x64
    -D "ProductName=${PRODUCT_NAME}" -D "Manufacturer=${MANUFACTURER}"
    -D "Description=${DESCRIPTION}" -D "Version=${VERSION}"
    -D "UpgradeCode=${UPGRADE_CODE}" -D "ProductCode=${product_code}" -D "HomeUrl=${HOME_URL}"
    -o ${msi}.part ${msi_stage}/package.wxs)
file(REMOVE_RECURSE ${msi_stage})
message(STATUS "Windows installer: ${msi}")

# ---------------------------------------------------------------- the zip
if(ZIP)
  set(zip_stage ${OUTPUT_DIR}/${base}-zip.stage)
  stage(${zip_stage}/${PRODUCT_NAME})
  write_windows_text(${INSTALL_NOTE} ${zip_stage}/${PRODUCT_NAME}/INSTALL.txt)
  set(zip ${OUTPUT_DIR}/${base}-windows-x64.zip)
  make_file(${zip} "writing ${zip}"
    COMMAND ${CMAKE_COMMAND} -E tar cf ${zip}.part --format=zip "--mtime=2000-01-01 00:00:00 UTC"
      ${PRODUCT_NAME}/INSTALL.txt ${PRODUCT_NAME}/${PRODUCT_NAME}.aex
      ${PRODUCT_NAME}/README.txt ${PRODUCT_NAME}/LICENSE.txt
    WORKING_DIRECTORY ${zip_stage})
  file(REMOVE_RECURSE ${zip_stage})
  message(STATUS "Windows zip: ${zip}")
endif()
