# The product's name, version, maker, menu category and description, for everything that
# states them outside the code: the Windows version resource, the macOS
# bundle's Info.plist, the Windows installer and the packages. The name, the
# version and the description are read from src/ids/effect_ids.h, where the
# about box takes them, so file properties and installers cannot say other
# than `velmora about` does.
#
# Included from the top-level list before the targets.

set(VELMORA_MAKER "Kestrelyn" CACHE STRING "The maker, named in the module's file properties and the installers")

set(effect_ids ${CMAKE_CURRENT_LIST_DIR}/../src/ids/effect_ids.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${effect_ids})
file(STRINGS ${effect_ids} identity_lines REGEX "^#define [A-Z_]+ ")
foreach(line ${identity_lines})
  if(line MATCHES "^#define (MAJOR|MINOR|BUG|BUILD)_VERSION ([0-9]+)$")
    set(VELMORA_VERSION_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  elseif(line MATCHES "^#define STAGE_VERSION PF_Stage_([A-Z]+)$")
    set(VELMORA_VERSION_STAGE ${CMAKE_MATCH_1})
  elseif(line MATCHES "^#define VELMORA_NAME \"([^\"\\\\]+)\"$")
    set(VELMORA_PRODUCT_NAME "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^#define VELMORA_CATEGORY \"([^\"\\\\]+)\"$")
    set(VELMORA_PRODUCT_CATEGORY "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^#define VELMORA_DESCRIPTION \"((\\\\n)*)([^\"\\\\]+)\"$")
    # The about box's lines come after the ones the text starts with.
    set(VELMORA_PRODUCT_DESCRIPTION "${CMAKE_MATCH_3}")
  endif()
endforeach()
foreach(value VERSION_MAJOR VERSION_MINOR VERSION_BUG VERSION_BUILD VERSION_STAGE PRODUCT_NAME
    PRODUCT_CATEGORY PRODUCT_DESCRIPTION)
  if(NOT DEFINED VELMORA_${value})
    message(FATAL_ERROR "${effect_ids} holds no ${value} this list can read")
  endif()
endforeach()
set(VELMORA_VERSION_STRING "${VELMORA_VERSION_MAJOR}.${VELMORA_VERSION_MINOR}.${VELMORA_VERSION_BUG}")
if(NOT VELMORA_VERSION_STRING VERSION_EQUAL PROJECT_VERSION)
  message(FATAL_ERROR "The project's version ${PROJECT_VERSION} is not the effect's ${VELMORA_VERSION_STRING} (${effect_ids})")
endif()
