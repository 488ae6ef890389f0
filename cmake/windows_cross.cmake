# Cross-builds the Windows module (Velmora.aex) and the Windows test program
# (velmora_wintest.exe, on the stand-in host) with MinGW-w64 into
# ${CMAKE_BINARY_DIR}/windows as part of the native build, so that the
# windows_*_test programs check what the toolchain makes of the current
# sources. Without the toolchain nothing is cross-built and those tests skip
# (fail, where CI is set); with VELMORA_WINDOWS_CROSS=OFF they skip.
#
# Included from the top-level list after tests/, whose windows_*_test targets
# it hands the location of the cross-built files.

set(VELMORA_WINDOWS_DIR "")
if(VELMORA_WINDOWS_CROSS AND NOT CMAKE_CROSSCOMPILING AND CMAKE_HOST_UNIX)
  find_program(VELMORA_MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++
    DOC "MinGW-w64 C++ compiler, for the Windows cross-build")
  find_program(VELMORA_MINGW_WINDRES NAMES x86_64-w64-mingw32-windres
    DOC "MinGW-w64 resource compiler, for the Windows cross-build")
  if(VELMORA_MINGW_CXX AND VELMORA_MINGW_WINDRES)
    set(VELMORA_WINDOWS_DIR ${CMAKE_BINARY_DIR}/windows)
  else()
    message(STATUS "MinGW-w64 not found: no Windows cross-build, its tests will skip")
  endif()
endif()

if(VELMORA_WINDOWS_DIR)
  include(ExternalProject)
  # The same sources, the same build type and the same build settings as this
  # build, so the two modules can be compared. The resource generator is this
  # build's own.
  ExternalProject_Add(velmora_windows
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${VELMORA_WINDOWS_DIR}
    PREFIX ${CMAKE_BINARY_DIR}/windows-stamps
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DVELMORA_BUILD_STANDALONE=OFF
      -DVELMORA_BUILD_WINTEST=ON
      -DVELMORA_PIPL_GEN=$<TARGET_FILE:pipl_gen>
      -DVELMORA_WEB_DOMAIN=${VELMORA_WEB_DOMAIN}
      -DVELMORA_HOME_URL=${VELMORA_HOME_URL}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${VELMORA_WINDOWS_DIR}/Velmora.aex ${VELMORA_WINDOWS_DIR}/velmora_wintest.exe
    DEPENDS pipl_gen)
endif()

get_property(velmora_test_targets DIRECTORY ${CMAKE_SOURCE_DIR}/tests PROPERTY BUILDSYSTEM_TARGETS)
foreach(test_target ${velmora_test_targets})
  if(NOT test_target MATCHES "^windows_.*_test$")
    continue()
  endif()
  # An empty VELMORA_WINDOWS_DIR tells the test there is no cross-build.
  target_compile_definitions(${test_target} PRIVATE
    VELMORA_WINDOWS_DIR="${VELMORA_WINDOWS_DIR}"
    VELMORA_WINDOWS_CROSS_ENABLED=$<BOOL:${VELMORA_WINDOWS_CROSS}>
    VELMORA_HOME_URL="${VELMORA_HOME_URL}"
    VELMORA_PIPL_PATH="${CMAKE_BINARY_DIR}/resources/Velmora.pipl")
  add_dependencies(${test_target} velmora_pipl)
  if(TARGET velmora_wintest)
    target_compile_definitions(${test_target} PRIVATE
      VELMORA_WINTEST_NATIVE="$<TARGET_FILE:velmora_wintest>")
    add_dependencies(${test_target} velmora_wintest)
  endif()
  if(VELMORA_WINDOWS_DIR)
    add_dependencies(${test_target} velmora_windows)
  endif()
endforeach()
