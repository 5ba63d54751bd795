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
include(${CMAKE_CURRENT_LIST_DIR}/sourcelines.cmake)

macro(look_for_app_calls)
  if(code MATCHES "(^|[^A-Za-z0-9_~])App[ \t]*\\(")
    message(SEND_ERROR "${source}:${number} calls App(): ${line}")
    math(EXPR faults "${faults} + 1")
  endif()
endmacro()

macro(look_for_test_proofs)
  if(code MATCHES "(^|[^A-Za-z0-9_])TestProofs([^A-Za-z0-9_]|$)"
     AND NOT code MATCHES "^[ \t]*friend[ \t]+class[ \t]+TestProofs[ \t]*\;[ \t]*$")
    message(SEND_ERROR "${source}:${number} names TestProofs outside a friend declaration: ${line}")
    math(EXPR proof_faults "${proof_faults} + 1")
  endif()
endmacro()

set(faults 0)
for_each_code_line("${checked_folders}" look_for_app_calls)
if(checked EQUAL 0)
  message(FATAL_ERROR "no sources of ${checked_folders} in ${SOURCE_DIR}")
endif()

set(proof_faults 0)
for_each_code_line("." look_for_test_proofs)

if(faults GREATER 0 OR proof_faults GREATER 0)
  message(FATAL_ERROR "${faults} call(s) of App() below the application, "
                      "${proof_faults} use(s) of the tests' proofs in the program")
endif()
