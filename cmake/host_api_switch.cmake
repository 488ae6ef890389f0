# Builds the plug-in module a second time the way a build for After Effects
# does, with VELMORA_HOST_API_HEADER, into ${CMAKE_BINARY_DIR}/host-api-switch,
# but with a header that includes this project's own declarations
# (tests/host_api/own_declarations.h). host_api_switch_test then checks the
# switch's plumbing: that build makes the module alone, and the module
# exports, describes and renders exactly what the normal one does.
#
# Included from the top-level list after tests/.

set(VELMORA_HOST_API_SWITCH_DIR ${CMAKE_BINARY_DIR}/host-api-switch)

include(ExternalProject)
# The same sources, compiler, build type and settings as this build, so
# that the two modules can be compared bit for bit.
ExternalProject_Add(velmora_host_api_switch
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${VELMORA_HOST_API_SWITCH_DIR}
  PREFIX ${CMAKE_BINARY_DIR}/host-api-switch-stamps
  CMAKE_ARGS
    -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}
    -DCMAKE_MODULE_LINKER_FLAGS=${CMAKE_MODULE_LINKER_FLAGS}
    -DVELMORA_SANITIZE=${VELMORA_SANITIZE}
    -DVELMORA_WEB_DOMAIN=${VELMORA_WEB_DOMAIN}
    -DVELMORA_HOME_URL=${VELMORA_HOME_URL}
    -DVELMORA_HOST_API_HEADER=${CMAKE_SOURCE_DIR}/tests/host_api/own_declarations.h
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")

if(TARGET host_api_switch_test)
  target_compile_definitions(host_api_switch_test PRIVATE
    VELMORA_HOST_API_SWITCH_DIR="${VELMORA_HOST_API_SWITCH_DIR}"
    VELMORA_WINTEST_NATIVE="$<TARGET_FILE:velmora_wintest>")
  add_dependencies(host_api_switch_test velmora_host_api_switch velmora_wintest velmora_pipl)
endif()

# The builder's probe of that build, compared with the host's tables.
if(TARGET host_api_tables_test)
  target_compile_definitions(host_api_tables_test PRIVATE
    VELMORA_HOST_API_SWITCH_DIR="${VELMORA_HOST_API_SWITCH_DIR}"
    VELMORA_PYTHON="${VELMORA_PYTHON}"
    VELMORA_CXX_COMPILER="${CMAKE_CXX_COMPILER}")
  add_dependencies(host_api_tables_test velmora_host_api_switch velmora_host_api_check)
endif()
