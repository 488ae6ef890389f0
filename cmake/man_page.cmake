# Writes velmora's manual page with help2man from the command's own help:
# `velmora --help` for the synopsis and the options, then a COMMANDS section
# with one part per subcommand, made from `velmora SUB --help`.
#
#   cmake -DVELMORA=... -DHELP2MAN=... -DGZIP=... -DVERSION=... -DINCLUDE=...
#         -DOUTPUT=.../velmora.1.gz -P man_page.cmake

cmake_minimum_required(VERSION 3.25)

# Lines are handled as list items; the semicolons in them stand aside meanwhile.
string(ASCII 1 semicolon)

function(velmora_help out)
  execute_process(COMMAND ${VELMORA} ${ARGN} --help
    OUTPUT_VARIABLE text RESULT_VARIABLE code ERROR_VARIABLE errors)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "velmora ${ARGN} --help failed (${code}): ${errors}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

velmora_help(main_help)
string(REPLACE ";" "${semicolon}" main_help "${main_help}")
string(REPLACE "\n" ";" main_lines "${main_help}")

# The main help up to its list of subcommands, whose names it yields.
set(text "")
set(commands "")
set(in_list FALSE)
foreach(line IN LISTS main_lines)
  if(line STREQUAL "Subcommands:")
    set(in_list TRUE)
  elseif(in_list)
    if(line MATCHES "^  ([a-z][a-z0-9-]*) ")
      list(APPEND commands ${CMAKE_MATCH_1})
    endif()
  else()
    string(APPEND text "${line}\n")
  endif()
endforeach()
if(NOT commands)
  message(FATAL_ERROR "velmora --help lists no subcommands")
endif()

# help2man starts a section at "*Name*" and a part of it at a line ending in
# a colon followed by an indented one. Each command's own "Options:" heading
# would start the OPTIONS section again, so the headings go and what lies
# under them stays indented.
string(APPEND text "\n*Commands*\n\n")
foreach(command IN LISTS commands)
  velmora_help(command_help ${command})
  string(REPLACE ";" "${semicolon}" command_help "${command_help}")
  string(REPLACE "\n" ";" command_lines "${command_help}")
  list(POP_FRONT command_lines description)
  set(usage "")
  set(body "")
  foreach(line IN LISTS command_lines)
    if(line MATCHES "^Usage: (.*)$")
      set(usage "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[A-Za-z]+:$" OR line MATCHES "^ *-h,--help " OR line STREQUAL "")
      continue()
    else()
      string(APPEND body "${line}\n")
    endif()
  endforeach()
  string(APPEND text "${usage}:\n  ${description}\n\n${body}\n")
endforeach()

# What each control does, from the module the command loads.
execute_process(COMMAND ${VELMORA} params --explain --quiet
  OUTPUT_VARIABLE controls RESULT_VARIABLE code ERROR_VARIABLE errors)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "velmora params --explain failed (${code}): ${errors}")
endif()
string(APPEND text "\n*Controls*\n\n")
string(REPLACE ";" "${semicolon}" controls "${controls}")
string(REPLACE "\n" ";" control_lines "${controls}")
foreach(line IN LISTS control_lines)
  if(NOT line STREQUAL "")
    # Each control a paragraph of its own: help2man joins the lines of one.
    string(APPEND text "  ${line}\n\n")
  endif()
endforeach()

string(REPLACE "${semicolon}" ";" text "${text}")

get_filename_component(work ${OUTPUT} DIRECTORY)
file(WRITE ${work}/help/velmora.help "${text}")
# help2man reads the help from a program of the page's name.
file(WRITE ${work}/help/velmora "#!/bin/sh\nexec cat \"$(dirname \"$0\")/velmora.help\"\n")
file(CHMOD ${work}/help/velmora PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

string(REGEX REPLACE "\\.gz$" "" page ${OUTPUT})
execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1 --version-string=${VERSION}
    "--name=render image files through the Velmora light-wrap effect"
    "--manual=User Commands" "--source=Velmora ${VERSION}"
    --include=${INCLUDE} --output=${page} ${work}/help/velmora
  RESULT_VARIABLE code ERROR_VARIABLE errors)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "help2man failed (${code}): ${errors}")
endif()
# The colon that made each command a part of the section is not shown.
file(READ ${page} roff)
string(REGEX REPLACE "\n\\.SS \"([^\n]*):\"\n" "\n.SS \"\\1\"\n" roff "${roff}")
file(WRITE ${page} "${roff}")
execute_process(COMMAND ${GZIP} -9 -n -c ${page} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "gzip failed (${code})")
endif()
