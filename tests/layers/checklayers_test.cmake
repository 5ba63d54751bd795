# Runs the layers check on small trees written here: each include that points
# up, in every form it can be written, must fail the check with the file and
# the include named; a tree whose includes all point down or sideways passes.
#   cmake -DCHECK=<checklayers.cmake> -DWORK_DIR=<scratch folder> -P checklayers_test.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT CHECK OR NOT WORK_DIR)
  message(FATAL_ERROR "checklayers_test.cmake needs -DCHECK=<checklayers.cmake> -DWORK_DIR=<folder>")
endif()

set(failures 0)

# Writes a tree of files ("path|include line" each) and runs the check on it.
function(run_check tree files out_result out_output)
  set(root "${WORK_DIR}/${tree}")
  file(REMOVE_RECURSE "${root}")
  foreach(entry IN LISTS files)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 path)
    list(GET parts 1 line)
    file(APPEND "${root}/${path}" "${line}\n")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${root} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # CMake wraps long messages; the test reads them as one line.
  string(REGEX REPLACE "[ \t\r\n]+" " " output "${output}")
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

# Each bad form: the file holding it, its include line, what the check must say.
set(bad_forms
  "from-src|transport/a.cpp|#include \"messenger/m.h\"|transport/a.cpp includes messenger/m.h"
  "parent|transport/a.cpp|#include \"../messenger/m.h\"|transport/a.cpp includes ../messenger/m.h (messenger/m.h)"
  "dot|transport/a.cpp|#include \"./../app/w.h\"|transport/a.cpp includes ./../app/w.h (app/w.h)"
  "nested-parent|ui/dialogs/b.h|  #  include \"../../program/c.h\"|ui/dialogs/b.h includes ../../program/c.h (program/c.h)"
  "angle|foundation/f.cpp|#include <settings/s.h>|foundation/f.cpp includes settings/s.h"
  "angle-sub|app/a.cpp|#include <ui/dialogs/d.h>|app/a.cpp includes ui/dialogs/d.h")
foreach(form IN LISTS bad_forms)
  string(REPLACE "|" ";" parts "${form}")
  list(GET parts 0 name)
  list(GET parts 1 path)
  list(GET parts 2 line)
  list(GET parts 3 expected)
  run_check("bad-${name}" "${path}|${line}" result output)
  string(FIND "${output}" "${expected}, which is in a higher layer" at)
  if(result EQUAL 0 OR at EQUAL -1)
    message(SEND_ERROR "the check let ${line} in ${path} pass or did not name it (result ${result}):\n${output}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

# The application object's header, which only the application and the
# program include, written from a window in two forms.
foreach(line IN ITEMS "#include \"app/velloqapp.h\"" "#include \"../../app/velloqapp.h\"")
  run_check(kept "ui/dialogs/d.cpp|${line}" result output)
  string(FIND "${output}" "ui/dialogs/d.cpp includes" at)
  string(FIND "${output}" "which only the layers app and program include" named)
  if(result EQUAL 0 OR at EQUAL -1 OR named EQUAL -1)
    message(SEND_ERROR "the check let ${line} in a window pass or did not name it (result ${result}):\n${output}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

# Includes that point down, sideways or outside our layers.
set(good_files
  "messenger/m.cpp|#include \"messenger/m.h\""
  "messenger/m.cpp|#include \"../transport/t.h\""
  "messenger/m.cpp|#include \"./m.h\""
  "messenger/m.cpp|#include <transport/t.h>"
  "messenger/m.cpp|#include <QString>"
  "messenger/m.cpp|#include <sys/socket.h>"
  "attachments/a.cpp|#include \"./format/f.h\""
  "ui/dialogs/d.h|#include \"../../messages/../foundation/x.h\""
  "plugins/macbinary/p.cpp|#include \"../../platform/x.h\""
  "ui/dialogs/d.cpp|#include \"../../app/a.h\""
  "app/a.cpp|#include \"app/velloqapp.h\""
  "program/main.cpp|#include \"app/velloqapp.h\"")
run_check(good "${good_files}" result output)
if(NOT result EQUAL 0)
  message(SEND_ERROR "the check failed a tree whose includes all point down:\n${output}")
  math(EXPR failures "${failures} + 1")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) of the layers check went wrong")
endif()
