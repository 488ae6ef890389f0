# Install rules: `cmake --install build --prefix P` lays the tool out as a
# package does.
#
#   P/bin/velmora                          the command
#   P/lib/velmora/Plug-ins/Velmora.so      the module it loads, found relative to
#                        Velmora.pipl      the command's own folder, and its
#                                          resource description
#   P/lib/velmora/Plug-ins/Velmora.aex     the modules for the compositing host,
#                          Velmora.plugin  when built
#   P/share/man/man1/velmora.1.gz          the manual page, made from the help
#   P/share/doc/velmora/                   the README and the documents and
#                                          pictures it links, in the tree's layout
#   P/share/velmora/examples/, farm/       the example images and starting presets,
#                                          the farm template
#
# The component `velmora` holds what the Linux command needs; `host_plugins`
# holds the modules for the host, which the Debian package leaves out.
#
# Included from the top-level list once every target exists.

# The install layout (VELMORA_INSTALL_PLUGINDIR, ...) is set by
# install_dirs.cmake, before the targets: the driver needs it.

# ---------------------------------------------------------------- the modules
if(WIN32)
  install(TARGETS velmora_plugin LIBRARY DESTINATION ${VELMORA_INSTALL_PLUGINDIR}
    COMPONENT host_plugins)
elseif(APPLE)
  install(TARGETS velmora_plugin LIBRARY DESTINATION ${VELMORA_INSTALL_PLUGINDIR}
    COMPONENT host_plugins)
else()
  install(TARGETS velmora_plugin LIBRARY DESTINATION ${VELMORA_INSTALL_PLUGINDIR}
    COMPONENT velmora)
  # `velmora pipl` reads it beside the module.
  install(FILES ${CMAKE_BINARY_DIR}/resources/Velmora.pipl
    DESTINATION ${VELMORA_INSTALL_PLUGINDIR} COMPONENT velmora)
endif()
if(VELMORA_WINDOWS_DIR)
  install(FILES ${VELMORA_WINDOWS_DIR}/Velmora.aex
    DESTINATION ${VELMORA_INSTALL_PLUGINDIR} COMPONENT host_plugins)
endif()

if(NOT TARGET velmora)
  return()
endif()

# ---------------------------------------------------------------- the command
install(TARGETS velmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT velmora)

# The README and every document it links (those documents' own links
# included), where its relative links point.
include(${CMAKE_CURRENT_LIST_DIR}/linked_documents.cmake)
velmora_linked_documents(velmora_documents README.md)
foreach(document README.md ${velmora_documents})
  get_filename_component(document_dir "${document}" DIRECTORY)
  install(FILES ${CMAKE_SOURCE_DIR}/${document} DESTINATION ${VELMORA_INSTALL_DOCDIR}/${document_dir}
    COMPONENT velmora)
endforeach()
install(FILES
    ${CMAKE_SOURCE_DIR}/examples/foreground.png
    ${CMAKE_SOURCE_DIR}/examples/background.jpg
    ${CMAKE_SOURCE_DIR}/examples/background.png
    ${CMAKE_SOURCE_DIR}/examples/element.png
    ${CMAKE_SOURCE_DIR}/examples/CREDITS.md
    ${CMAKE_SOURCE_DIR}/examples/light-wrap.mlt
    ${CMAKE_SOURCE_DIR}/examples/light-wrap.kdenlive
  DESTINATION ${VELMORA_INSTALL_DATADIR}/examples COMPONENT velmora)
file(GLOB velmora_presets CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/presets/*.json)
install(FILES ${velmora_presets} DESTINATION ${VELMORA_INSTALL_DATADIR}/examples/presets
  COMPONENT velmora)
file(GLOB velmora_farm_templates CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/scripts/farm/*.sbatch)
if(velmora_farm_templates)
  install(FILES ${velmora_farm_templates} DESTINATION ${VELMORA_INSTALL_DATADIR}/farm
    COMPONENT velmora)
endif()

# ---------------------------------------------------------------- the open hosts' plug-ins
# Each in the folder its own list chose (VELMORA_INSTALL_FILEDIR), from which
# it finds the effect's module. The frei0r plug-in gets a link in the folder
# frei0r hosts search (VELMORA_INSTALL_FREI0RDIR): a shared object right
# below lib/ would have CPack add ldconfig scripts, which keep the package in
# dpkg's database after removal, so the file itself lies in lib/velmora/.
foreach(open_host gegl frei0r frei0r_composite)
  if(TARGET velmora_${open_host})
    get_target_property(file_dir velmora_${open_host} VELMORA_INSTALL_FILEDIR)
    install(TARGETS velmora_${open_host} LIBRARY DESTINATION ${file_dir} COMPONENT velmora)
  endif()
endforeach()
foreach(mixer velmora_frei0r velmora_frei0r_composite)
  if(NOT TARGET ${mixer})
    continue()
  endif()
  get_target_property(file_dir ${mixer} VELMORA_INSTALL_FILEDIR)
  get_target_property(frei0r_file ${mixer} OUTPUT_NAME)
  set(frei0r_file ${frei0r_file}.so)
  file(RELATIVE_PATH frei0r_link_target "/prefix/${VELMORA_INSTALL_FREI0RDIR}"
    "/prefix/${file_dir}/${frei0r_file}")
  install(CODE "
    set(link_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VELMORA_INSTALL_FREI0RDIR}\")
    file(MAKE_DIRECTORY \"\${link_dir}\")
    message(STATUS \"Installing: \${link_dir}/${frei0r_file} -> ${frei0r_link_target}\")
    file(CREATE_LINK \"${frei0r_link_target}\" \"\${link_dir}/${frei0r_file}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${link_dir}/${frei0r_file}\")
    " COMPONENT velmora)
endforeach()

# Kdenlive's descriptions of the mixers, in its transitions data folder:
# its list of compositions shows the composite mixer by its title, with the
# controls' ranges and choices, and leaves the first mixer out.
if(TARGET velmora_kdenlive)
  get_target_property(kdenlive_transitions velmora_kdenlive VELMORA_KDENLIVE_TRANSITIONS)
  install(FILES ${kdenlive_transitions} DESTINATION ${VELMORA_INSTALL_KDENLIVEDIR}
    COMPONENT velmora)
endif()

# ---------------------------------------------------------------- the manual page
# Made from the command's own help, so it cannot fall behind its options.
find_program(VELMORA_HELP2MAN help2man DOC "help2man, for the manual page")
find_program(VELMORA_GZIP gzip DOC "gzip, for the manual page")
set(VELMORA_MAN_PAGE "")
if(CMAKE_CROSSCOMPILING)
  message(STATUS "Cross-building: no manual page (the command cannot run here)")
elseif(NOT VELMORA_HELP2MAN OR NOT VELMORA_GZIP)
  message(STATUS "help2man or gzip not found: no manual page")
else()
  set(VELMORA_MAN_PAGE ${CMAKE_BINARY_DIR}/man/velmora.1.gz)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/velmora.h2m.in ${CMAKE_BINARY_DIR}/man/velmora.h2m @ONLY)
  add_custom_command(OUTPUT ${VELMORA_MAN_PAGE}
    COMMAND ${CMAKE_COMMAND}
      -DVELMORA=$<TARGET_FILE:velmora>
      -DHELP2MAN=${VELMORA_HELP2MAN}
      -DGZIP=${VELMORA_GZIP}
      -DVERSION=${PROJECT_VERSION}
      -DINCLUDE=${CMAKE_BINARY_DIR}/man/velmora.h2m
      -DOUTPUT=${VELMORA_MAN_PAGE}
      -P ${CMAKE_SOURCE_DIR}/cmake/man_page.cmake
    DEPENDS velmora ${CMAKE_SOURCE_DIR}/cmake/man_page.cmake ${CMAKE_BINARY_DIR}/man/velmora.h2m
    COMMENT "Writing the manual page from velmora's help"
    VERBATIM)
  add_custom_target(velmora_man ALL DEPENDS ${VELMORA_MAN_PAGE})
  install(FILES ${VELMORA_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT velmora)
endif()

# The test installs this build into a temporary prefix and runs it there;
# it expects the optional files this build makes.
if(TARGET cli_install_test)
  foreach(optional_target velmora_man velmora_windows)
    if(TARGET ${optional_target})
      add_dependencies(cli_install_test ${optional_target})
    endif()
  endforeach()
  target_compile_definitions(cli_install_test PRIVATE
    VELMORA_CMAKE_COMMAND="${CMAKE_COMMAND}"
    VELMORA_VERSION="${PROJECT_VERSION}"
    VELMORA_INSTALL_PLUGINDIR="${VELMORA_INSTALL_PLUGINDIR}"
    VELMORA_MAN_PAGE_BUILT=$<BOOL:${VELMORA_MAN_PAGE}>
    VELMORA_WINDOWS_MODULE_BUILT=$<BOOL:${VELMORA_WINDOWS_DIR}>)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
