# velmora_linked_documents(OUT DOCUMENT): the files of the source tree that
# DOCUMENT (a path relative to the source folder) links, and those that the
# Markdown files among them link in turn, as paths relative to the source
# folder. The package installs them beside the README in the same layout, so
# that every link of the installed README leads to a file. Links to the web
# (scheme:...) and to places in the same page (#...) are not files; a link to
# a file the tree does not hold stops the configuration, naming it.
#
# A link is Markdown's inline form, [text](target "title"), or a reference
# definition, [label]: target.

function(velmora_linked_documents out document)
  set(found "")
  set(pending "${document}")
  while(pending)
    list(POP_FRONT pending current)
    file(READ "${CMAKE_SOURCE_DIR}/${current}" text)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
      "${CMAKE_SOURCE_DIR}/${current}")
    # Brackets and semicolons mean something to CMake's lists: the links'
    # marks are made plain words first.
    string(REPLACE ";" " " text "${text}")
    string(REPLACE "](" " @link@ " text "${text}")
    string(REPLACE "]:" " @reference@ " text "${text}")
    string(REPLACE "[" " " text "${text}")
    string(REPLACE "]" " " text "${text}")
    string(REGEX MATCHALL " @link@ [^ )]+" inline "${text}")
    # A reference definition starts its line: "[" was that line's start.
    string(REGEX MATCHALL "\n +[^ \n][^\n]* @reference@ +[^ \n]+" references "\n${text}")
    get_filename_component(folder "${current}" DIRECTORY)
    foreach(link IN LISTS inline references)
      string(REGEX REPLACE "^.* @[a-z]+@ +" "" target "${link}")
      string(REGEX REPLACE "#.*$" "" target "${target}")
      if(target STREQUAL "" OR target MATCHES "^[A-Za-z][A-Za-z0-9+.-]*:")
        continue()
      endif()
      if(folder)
        set(target "${folder}/${target}")
      endif()
      cmake_path(NORMAL_PATH target)
      if(target MATCHES "^\\.\\./" OR NOT EXISTS "${CMAKE_SOURCE_DIR}/${target}"
         OR IS_DIRECTORY "${CMAKE_SOURCE_DIR}/${target}")
        message(FATAL_ERROR "${current} links ${target}, which is not a file of the source tree")
      endif()
      if(NOT target IN_LIST found AND NOT target STREQUAL document)
        list(APPEND found "${target}")
        if(target MATCHES "\\.md$")
          list(APPEND pending "${target}")
        endif()
      endif()
    endforeach()
  endwhile()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
