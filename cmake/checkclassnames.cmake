# Fails when two classes of one name are defined in the sources. Run by CTest:
#   cmake -DSOURCE_DIR=<src> -P checkclassnames.cmake
# Two definitions of one name with external linkage break the one-definition
# rule: a program that links both may take either one's virtual functions or
# layout, and neither the compiler nor the linker need say so. The check
# reads the definitions at the level of a namespace, where the tree's layout
# (.clang-format) puts them at the start of a line: "class name {",
# "struct name : base", "class outer::inner {". A nested class is named with
# its owner and the classes of an anonymous namespace are the file's own, so
# neither counts; declarations ("class name;") and specialisations
# ("struct hash<...>") are no definitions.

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "checkclassnames.cmake needs -DSOURCE_DIR=<the src folder>")
endif()

get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
list(SORT sources)
if(NOT sources)
  message(FATAL_ERROR "no sources in ${SOURCE_DIR}")
endif()
set(names "")
foreach(source IN LISTS sources)
  file(STRINGS "${SOURCE_DIR}/${source}" lines)
  set(number 0)
  set(anonymous FALSE)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^namespace[ \t]*{")
      set(anonymous TRUE)
    elseif(line MATCHES "^}[ \t]*//[ \t]*namespace[ \t]*$")
      set(anonymous FALSE)
    elseif(NOT anonymous
           AND line MATCHES "^(class|struct)[ \t]+([A-Za-z_][A-Za-z0-9_:]*)([ \t]+final)?([ \t]*:[^;{]*)?[ \t]*({.*)?$"
           AND (line MATCHES "{" OR NOT line MATCHES ";[ \t]*$"))
      set(name "${CMAKE_MATCH_2}")
      if(NOT name IN_LIST names)
        list(APPEND names "${name}")
      endif()
      list(APPEND "where_${name}" "${source}:${number}")
    endif()
  endforeach()
endforeach()
set(faults 0)
foreach(name IN LISTS names)
  list(LENGTH "where_${name}" times)
  if(times GREATER 1)
    list(JOIN "where_${name}" ", " places)
    message(SEND_ERROR "class ${name} is defined ${times} times: ${places}")
    math(EXPR faults "${faults} + 1")
  endif()
endforeach()
list(LENGTH names classes)
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} class name(s) defined more than once among ${classes} classes")
endif()
message(STATUS "${classes} classes, each name defined once")
