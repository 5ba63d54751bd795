# Fails when the files of a folder include each other in a loop. Run by CTest:
#   cmake -DSOURCE_DIR=<src> [-DFOLDER=<folder under it>] -P checkincludeloops.cmake
# A header with its source file (x.h and x.cpp) is one unit, and it includes
# another when either file includes the other's header. A part includes its
# owner's header only when it holds the whole owner: then neither can be read,
# changed or tested without the other, and the loop grows with every part
# that reaches back. A part holds a face of its owner instead (an interface
# of the calls it makes, which the owner implements). Includes are read as
# the layers check reads them: "folder/x.h" from the source folder, "../x.h"
# and "./x.h" from the including file's folder, <folder/x.h>. With FOLDER,
# only the units under it count.

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "checkincludeloops.cmake needs -DSOURCE_DIR=<the src folder>")
endif()

get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
set(under "${SOURCE_DIR}")
if(FOLDER)
  set(under "${SOURCE_DIR}/${FOLDER}")
endif()
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${under}/*.h" "${under}/*.cpp")
list(SORT sources)
if(NOT sources)
  message(FATAL_ERROR "no sources in ${under}")
endif()

# Each unit's name is its path without the ending.
set(units "")
foreach(source IN LISTS sources)
  string(REGEX REPLACE "\\.(h|cpp)$" "" unit "${source}")
  list(APPEND units "${unit}")
endforeach()
list(REMOVE_DUPLICATES units)

foreach(source IN LISTS sources)
  string(REGEX REPLACE "\\.(h|cpp)$" "" unit "${source}")
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+\\.h[\">]")
  get_filename_component(source_folder "${SOURCE_DIR}/${source}" DIRECTORY)
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" header "${line}")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"\\.\\.?/")
      get_filename_component(resolved "${header}" ABSOLUTE BASE_DIR "${source_folder}")
      file(RELATIVE_PATH header "${SOURCE_DIR}" "${resolved}")
    endif()
    string(REGEX REPLACE "\\.h$" "" target "${header}")
    if(NOT target STREQUAL unit AND target IN_LIST units)
      list(APPEND "to_${unit}" "${target}")
      list(APPEND "via_${unit}_${target}" "${source}")
    endif()
  endforeach()
endforeach()

# Leaves out, again and again, each unit that reaches no unit left: what
# stays lies on a loop or leads into one, and each unit that stays reaches
# another one that stays.
function(drop_ends)
  set(changed TRUE)
  while(changed)
    set(changed FALSE)
    set(kept "")
    foreach(unit IN LISTS remaining)
      set(reaches FALSE)
      foreach(target IN LISTS "to_${unit}")
        if(target IN_LIST remaining)
          set(reaches TRUE)
          break()
        endif()
      endforeach()
      if(reaches)
        list(APPEND kept "${unit}")
      else()
        set(changed TRUE)
      endif()
    endforeach()
    set(remaining "${kept}")
  endwhile()
  set(remaining "${remaining}" PARENT_SCOPE)
endfunction()

set(remaining "${units}")
drop_ends()
set(loops 0)
while(remaining)
  # From any unit left, the walk along units left comes back to one it met:
  # that is a loop. It is named, and its units leave.
  list(GET remaining 0 unit)
  set(path "")
  while(NOT unit IN_LIST path)
    list(APPEND path "${unit}")
    foreach(target IN LISTS "to_${unit}")
      if(target IN_LIST remaining)
        set(unit "${target}")
        break()
      endif()
    endforeach()
  endwhile()
  list(FIND path "${unit}" start)
  list(SUBLIST path ${start} -1 loop)
  list(APPEND loop "${unit}")
  set(steps "")
  list(LENGTH loop length)
  math(EXPR last "${length} - 2")
  foreach(at RANGE 0 ${last})
    math(EXPR next "${at} + 1")
    list(GET loop ${at} from)
    list(GET loop ${next} to)
    list(GET "via_${from}_${to}" 0 file)
    list(APPEND steps "${file} includes ${to}.h")
  endforeach()
  list(JOIN steps ", " shown)
  message(SEND_ERROR "include loop: ${shown}")
  math(EXPR loops "${loops} + 1")
  list(REMOVE_ITEM remaining ${loop})
  drop_ends()
endwhile()
list(LENGTH units count)
if(loops GREATER 0)
  message(FATAL_ERROR "${loops} include loop(s) among ${count} headers, each with its source file")
endif()
message(STATUS "${count} headers, each with its source file, include each other in no loop")
