# The walk the source checks share: every line of the .h and .cpp files
# below the given folders of SOURCE_DIR ("." for all of it), in order.
#   include(sourcelines.cmake)
#   macro(look) ... endmacro()
#   for_each_code_line("app;ui" look)
# For each line the macro look runs with source (the file, relative to
# SOURCE_DIR), number, line and code (the line without its line comment,
# since what a comment says reaches nothing) set; checked counts the files.
# Both are macros, so what look counts stays in the check's own scope.
macro(for_each_code_line folders look)
  set(checked 0)
  foreach(folder IN ITEMS ${folders})
    if(folder STREQUAL ".")
      set(root "${SOURCE_DIR}")
    else()
      set(root "${SOURCE_DIR}/${folder}")
    endif()
    file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${root}/*.h" "${root}/*.cpp")
    list(SORT sources)
    foreach(source IN LISTS sources)
      math(EXPR checked "${checked} + 1")
      file(STRINGS "${SOURCE_DIR}/${source}" lines)
      set(number 0)
      foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        string(REGEX REPLACE "//.*" "" code "${line}")
        cmake_language(CALL ${look})
      endforeach()
    endforeach()
  endforeach()
endmacro()
