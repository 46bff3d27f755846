# Writes docs/budget.md's long-call table ("## Calls that may run long") as C++
# for debug builds' check of every library call (src/core/bind.cpp):
# kLongCalls, the `module.function` names of the table's first column, and
# kLoopsOverAdmitted, those of the row whose bound is "none of their own"
# (loops over admitted work). OUT is rewritten only when its text changes.
#   cmake -DTABLE=<docs/budget.md> -DOUT=<file> -P long_call_table.cmake

cmake_minimum_required(VERSION 3.25)
file(READ "${TABLE}" text)
string(FIND "${text}" "\n## Calls that may run long\n" start)
if(start LESS 0)
  message(FATAL_ERROR "${TABLE}: no '## Calls that may run long' table")
endif()
string(SUBSTRING "${text}" ${start} -1 text)
# One list element per line: characters that CMake lists treat specially go first.
string(REGEX REPLACE "[][;\\\\]" " " text "${text}")
string(REPLACE "\n" ";" lines "${text}")
list(REMOVE_AT lines 0 1)

set(calls)
set(loops)
foreach(line IN LISTS lines)
  if(line MATCHES "^#")
    break()
  endif()
  if(NOT line MATCHES "^\\|([^|]*)\\|([^|]*)\\|")
    continue()
  endif()
  set(bound "${CMAKE_MATCH_2}")
  string(REGEX MATCHALL "`[a-z0-9_]+(\\.[a-z0-9_]+)+`" names "${CMAKE_MATCH_1}")
  foreach(name IN LISTS names)
    string(REPLACE "`" "\"" name "${name}")
    list(APPEND calls "${name}")
    if(bound MATCHES "^ *none of their own")
      list(APPEND loops "${name}")
    endif()
  endforeach()
endforeach()
if(NOT calls)
  message(FATAL_ERROR "${TABLE}: the long-call table names no function")
endif()

function(names_array var)
  list(LENGTH ARGN n)
  list(JOIN ARGN ",\n    " body)
  set(${var} "constexpr std::array<std::string_view, ${n}> ${var}{\n    ${body}};\n" PARENT_SCOPE)
endfunction()
names_array(kLongCalls ${calls})
names_array(kLoopsOverAdmitted ${loops})
file(WRITE "${OUT}.new" "// Generated from docs/budget.md by cmake/long_call_table.cmake.\n${kLongCalls}${kLoopsOverAdmitted}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
