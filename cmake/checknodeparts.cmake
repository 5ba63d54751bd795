# Fails when the application or its windows reach past the running node's
# face to its parts. Run by CTest:
#   cmake -DSOURCE_DIR=<src> -P checknodeparts.cmake
# The application holds the running node (node/runningnode.h) and talks to
# it through the face alone: its changes (node/nodechanges.h), the calls of
# the windows and of the quit road. The node, its server object and its
# messenger are behind the door (node/nodeparts.h), for the node runner's
# test knobs, benchmarks and tests; the windows read the people through
# destinations/windowpeople.h, not the node's face that holds the writable
# list. A file of src/app or src/ui fails when it names the door, the body
# or that face of the node (NodeParts, NodeAssembly, QZnodePeople), or
# includes a header of src/node other than the faces the application is
# made with.

cmake_minimum_required(VERSION 3.25)

set(checked_folders app ui)
set(faces runningnode.h nodechanges.h nodeowner.h nodesettings.h goingbacknotices.h)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "checknodeparts.cmake needs -DSOURCE_DIR=<the src folder>")
endif()

get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
include(${CMAKE_CURRENT_LIST_DIR}/sourcelines.cmake)

macro(look_past_the_face)
  if(code MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]node/([^\">]*)[\">]")
    set(header "${CMAKE_MATCH_1}")
    if(NOT header IN_LIST faces)
      message(SEND_ERROR "${source}:${number} includes node/${header}, beyond the running node's face")
      math(EXPR faults "${faults} + 1")
    endif()
  elseif(code MATCHES "(^|[^A-Za-z0-9_])(NodeParts|NodeAssembly|QZnodePeople)([^A-Za-z0-9_]|$)")
    message(SEND_ERROR "${source}:${number} reaches the running node's parts through ${CMAKE_MATCH_2}: ${line}")
    math(EXPR faults "${faults} + 1")
  endif()
endmacro()

set(faults 0)
for_each_code_line("${checked_folders}" look_past_the_face)
if(checked EQUAL 0)
  message(FATAL_ERROR "no sources of ${checked_folders} in ${SOURCE_DIR}")
endif()

if(faults GREATER 0)
  message(FATAL_ERROR "${faults} reach(es) of the running node's parts from the application or its windows")
endif()
