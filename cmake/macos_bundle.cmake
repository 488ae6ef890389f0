# The macOS bundle's descriptive files, written on every platform exactly as
# the bundle build writes them, so they can be checked where the bundle
# itself cannot be linked:
#   ${CMAKE_BINARY_DIR}/macos/Info.plist  Info.plist.in with the entries
#                                          CMake fills in for a bundle target
#   ${CMAKE_BINARY_DIR}/macos/PkgInfo     package type and creator
# The bundle's resource file is compiled from resources/Velmora.r.
#
# Included from the top-level list after tests/.

set(VELMORA_MACOS_DIR ${CMAKE_BINARY_DIR}/macos)
get_target_property(velmora_bundle_executable velmora_plugin OUTPUT_NAME)

# A bundle build configures Info.plist.in with both ${...} and @...@ entries;
# the executable's name is the one it fills in for a plug-in bundle.
function(velmora_write_info_plist output)
  set(MACOSX_BUNDLE_EXECUTABLE_NAME ${velmora_bundle_executable})
  configure_file(${VELMORA_INFO_PLIST_IN} ${output})
endfunction()
velmora_write_info_plist(${VELMORA_MACOS_DIR}/Info.plist)

# The type and creator the host looks for, as in Info.plist.
set(VELMORA_BUNDLE_PACKAGE_TYPE eFKT)
set(VELMORA_BUNDLE_SIGNATURE FXTC)
file(WRITE ${VELMORA_MACOS_DIR}/PkgInfo.new "${VELMORA_BUNDLE_PACKAGE_TYPE}${VELMORA_BUNDLE_SIGNATURE}")
file(COPY_FILE ${VELMORA_MACOS_DIR}/PkgInfo.new ${VELMORA_MACOS_DIR}/PkgInfo ONLY_IF_DIFFERENT)
file(REMOVE ${VELMORA_MACOS_DIR}/PkgInfo.new)

if(APPLE)
  add_custom_command(TARGET velmora_plugin POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VELMORA_MACOS_DIR}/PkgInfo
      $<TARGET_BUNDLE_CONTENT_DIR:velmora_plugin>/PkgInfo
    COMMENT "Writing the bundle's PkgInfo")
  # The bundle exports EntryPointFunc alone, as the Windows module does.
  file(WRITE ${VELMORA_MACOS_DIR}/exports.txt "_EntryPointFunc\n")
  target_link_options(velmora_plugin PRIVATE
    "LINKER:-exported_symbols_list,${VELMORA_MACOS_DIR}/exports.txt")
endif()

if(TARGET macos_bundle_test)
  target_compile_definitions(macos_bundle_test PRIVATE
    VELMORA_MACOS_DIR="${VELMORA_MACOS_DIR}"
    VELMORA_BUNDLE_EXECUTABLE="${velmora_bundle_executable}"
    VELMORA_PIPL_GEN_PATH="$<TARGET_FILE:pipl_gen>")
  add_dependencies(macos_bundle_test pipl_gen)
endif()
