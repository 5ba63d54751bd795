# Fails when a file of the networking and messaging layers calls App(). Run by CTest:
#   cmake -DSOURCE_DIR=<src> -P checkappreach.cmake
# The application object stands in for what a desktop framework gives every
# layer (alerts, the error reporter, process services, the screens), which
# the layers below the networking reach through App(). What is the program's
# own (its folders, the user's identity, whether it is quitting) comes down
# to the layers from the bundle format up to the running node when they are made,
# so none of their files asks App() for anything.
#
# It fails too when a file anywhere in src/ names TestProofs outside a friend
# declaration: the tests' maker of proofs (tests/support/testproofs.h) is a
# friend of the proof and of the people list, so that the tests can drive
# the write path with every kind of proof; a program file that used it would
# write people with a proof that no check made.

cmake_minimum_required(VERSION 3.25)

set(checked_folders
  bundle
  attachments
  messages
  destinations
  transport
  discovery
  messenger
  node)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "checkappreach.cmake needs -DSOURCE_DIR=<the src folder>")
endif()

get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
set(faults 0)
set(checked 0)
foreach(folder IN LISTS checked_folders)
  file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${SOURCE_DIR}/${source}" lines)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      # What a line comment says is no call.
      string(REGEX REPLACE "//.*" "" code "${line}")
      if(code MATCHES "(^|[^A-Za-z0-9_~])App[ \t]*\\(")
        message(SEND_ERROR "${source}:${number} calls App(): ${line}")
        math(EXPR faults "${faults} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no sources of ${checked_folders} in ${SOURCE_DIR}")
endif()

set(proof_faults 0)
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
foreach(source IN LISTS sources)
  file(STRINGS "${SOURCE_DIR}/${source}" lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(REGEX REPLACE "//.*" "" code "${line}")
    if(code MATCHES "(^|[^A-Za-z0-9_])TestProofs([^A-Za-z0-9_]|$)"
       AND NOT code MATCHES "^[ \t]*friend[ \t]+class[ \t]+TestProofs[ \t]*\;[ \t]*$")
      message(SEND_ERROR "${source}:${number} names TestProofs outside a friend declaration: ${line}")
      math(EXPR proof_faults "${proof_faults} + 1")
    endif()
  endforeach()
endforeach()

if(faults GREATER 0 OR proof_faults GREATER 0)
  message(FATAL_ERROR "${faults} call(s) of App() below the application, "
                      "${proof_faults} use(s) of the tests' proofs in the program")
endif()
