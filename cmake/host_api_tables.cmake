# The host's tables (tests/host_api/*.tsv: record layouts, suite slots,
# constants and member paths, measured on the host's SDK editions) made into
# code at build time by scripts/host_api_tables.py:
#
#   our declarations  velmora_host_api_check compiles a static_assert for
#                     every row against src/host/pf_types.h and pf_suites.h,
#                     in every build that uses them (native, the MinGW
#                     cross-build, a Mac build), so a declaration that leaves
#                     the host's layout stops the build naming the record and
#                     member;
#   the host's SDK    with VELMORA_HOST_API_HEADER, velmora_host_api_probe
#                     prints the same rows as that SDK lays them out, for
#                     `scripts/host_api_tables.py compare`.

find_program(VELMORA_PYTHON NAMES python3 NO_CMAKE_FIND_ROOT_PATH REQUIRED
  DOC "Python 3, which turns the host's tables into code")
set(VELMORA_HOST_API_TABLES ${CMAKE_SOURCE_DIR}/tests/host_api)
set(VELMORA_HOST_API_TOOL ${CMAKE_SOURCE_DIR}/scripts/host_api_tables.py)
file(GLOB velmora_host_api_tables CONFIGURE_DEPENDS ${VELMORA_HOST_API_TABLES}/*.tsv)
set(velmora_host_api_dir ${CMAKE_BINARY_DIR}/host_api)

if(NOT VELMORA_HOST_API_HEADER)
  add_custom_command(OUTPUT ${velmora_host_api_dir}/host_api_checks.h
    COMMAND ${VELMORA_PYTHON} ${VELMORA_HOST_API_TOOL} checks ${VELMORA_HOST_API_TABLES}
            ${velmora_host_api_dir}/host_api_checks.h
    DEPENDS ${VELMORA_HOST_API_TOOL} ${velmora_host_api_tables}
    COMMENT "Making the host's tables into compile-time checks")
  add_library(velmora_host_api_check OBJECT
    ${VELMORA_HOST_API_TABLES}/layout_check.cpp ${velmora_host_api_dir}/host_api_checks.h)
  target_include_directories(velmora_host_api_check PRIVATE
    ${CMAKE_SOURCE_DIR}/src ${velmora_host_api_dir})
  target_compile_options(velmora_host_api_check PRIVATE ${VELMORA_WARNINGS})
else()
  add_custom_command(OUTPUT ${velmora_host_api_dir}/host_api_probe.cpp
    COMMAND ${VELMORA_PYTHON} ${VELMORA_HOST_API_TOOL} probe ${VELMORA_HOST_API_TABLES}
            ${velmora_host_api_dir}/host_api_probe.cpp
    DEPENDS ${VELMORA_HOST_API_TOOL} ${velmora_host_api_tables}
    COMMENT "Making the host's tables into a probe of the builder's SDK")
  # The effect's include folders and the builder's header come with velmora_core.
  add_executable(velmora_host_api_probe ${velmora_host_api_dir}/host_api_probe.cpp)
  target_link_libraries(velmora_host_api_probe PRIVATE velmora_core)
  set_target_properties(velmora_host_api_probe PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
