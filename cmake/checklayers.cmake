# Fails when an include in src/ points up the stack. Run by CTest:
#   cmake -DSOURCE_DIR=<src> -P checklayers.cmake
# Each folder of src/ belongs to one layer; a file may include headers of its
# own layer and of the layers below it, never of a layer above.

cmake_minimum_required(VERSION 3.25)

# The layers, low to high. A file belongs to the longest folder that holds it
# (plugins/macbinary/ is a layer, the rest of plugins/ none).
set(layers
  platform
  foundation
  plugins/macbinary
  settings
  bundle
  messages
  destinations
  transport
  discovery
  messenger
  attachments
  node
  app
  ui
  program)

# The only includes allowed to point up, as "file -> included header", each
# with the reason that forces it. None today.
set(allowed_upward)

# Headers that only some layers include, as "header -> the layers that may":
# - the application object keeps its parts to itself; the windows reach what
#   they need through app/windowservices.h and app/appwindows.h.
set(kept_headers
  "app/velloqapp.h -> app program")

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "checklayers.cmake needs -DSOURCE_DIR=<the src folder>")
endif()

function(layer_of path out)
  set(found "")
  set(found_rank -1)
  set(rank 0)
  foreach(layer IN LISTS layers)
    string(LENGTH "${layer}" length)
    string(LENGTH "${found}" found_length)
    if(path MATCHES "^${layer}/" AND length GREATER found_length)
      set(found "${layer}")
      set(found_rank ${rank})
    endif()
    math(EXPR rank "${rank} + 1")
  endforeach()
  set(${out} ${found_rank} PARENT_SCOPE)
endfunction()

get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
if(NOT sources)
  message(FATAL_ERROR "no sources in ${SOURCE_DIR}")
endif()
set(faults 0)
foreach(source IN LISTS sources)
  layer_of("${source}" source_rank)
  if(source_rank EQUAL -1)
    message(SEND_ERROR "${source}: its folder is in no layer; add the folder to the layers in checklayers.cmake")
    math(EXPR faults "${faults} + 1")
    continue()
  endif()
  # Every form that can reach another folder counts: "layer/x.h" from src/,
  # "../x.h" and "./x.h" from the including file's folder, <layer/x.h>.
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
  get_filename_component(source_folder "${SOURCE_DIR}/${source}" DIRECTORY)
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" written "${line}")
    set(header "${written}")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"\\.\\.?/")
      get_filename_component(resolved "${written}" ABSOLUTE BASE_DIR "${source_folder}")
      file(RELATIVE_PATH header "${SOURCE_DIR}" "${resolved}")
    endif()
    layer_of("${header}" header_rank)
    foreach(kept IN LISTS kept_headers)
      string(REGEX REPLACE " -> .*" "" kept_header "${kept}")
      string(REGEX REPLACE ".* -> " "" kept_layers "${kept}")
      string(REPLACE " " ";" kept_layers "${kept_layers}")
      set(included_from_kept_layer FALSE)
      foreach(kept_layer IN LISTS kept_layers)
        if(source MATCHES "^${kept_layer}/")
          set(included_from_kept_layer TRUE)
        endif()
      endforeach()
      if(header STREQUAL kept_header AND NOT included_from_kept_layer)
        string(REPLACE ";" " and " shown_layers "${kept_layers}")
        message(SEND_ERROR "${source} includes ${written}, which only the layers ${shown_layers} include")
        math(EXPR faults "${faults} + 1")
      endif()
    endforeach()
    if(header_rank GREATER source_rank AND NOT "${source} -> ${header}" IN_LIST allowed_upward)
      if(header STREQUAL written)
        message(SEND_ERROR "${source} includes ${written}, which is in a higher layer")
      else()
        message(SEND_ERROR "${source} includes ${written} (${header}), which is in a higher layer")
      endif()
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} include(s) point up the layers or reach a kept header")
endif()
