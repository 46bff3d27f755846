# The module library, laid out from the build inventories at configure time.
#
# src/builds/sNNN.cpp names each build's modules in its one VORN_BUILD(...)
# line; module a::b is src/library/a/b.cpp. A build's own modules compile into
# vorn_build_sNNN together with its inventory, so worker_sNNN compiles only the
# engine core, the shared library code and its own modules, and touching a
# module relinks only what links that build. vorn_library_shared, below every
# build, holds the rest of src/library: the files no inventory names (the
# helpers of the detail/ folders; tests/builds/inventory_test.cpp checks that
# nothing else is left unnamed) and the modules whose header beside them
# (a/b.h) is included by code outside their own build. vorn_library links everything, for tests,
# benchmarks and tools.
#
# Sets VORN_BUILD_IDS and defines vorn_library_shared, vorn_build_<id> for each
# id and vorn_library.

file(GLOB _inventories CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/builds/s[0-9][0-9][0-9].cpp)
set(VORN_BUILD_IDS)
# An edited inventory configures again; a new include across builds takes
# effect at the next configure (CI configures every run).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_inventories})
foreach(inv ${_inventories})
  get_filename_component(id ${inv} NAME_WE)
  list(APPEND VORN_BUILD_IDS ${id})
  file(READ ${inv} _text)
  string(REGEX MATCH "VORN_BUILD\\(([^)]*)\\)" _m "${_text}")
  if(NOT _m)
    message(FATAL_ERROR "${inv}: no VORN_BUILD(...) line")
  endif()
  string(REGEX REPLACE "[ \t\r\n]" "" _names "${CMAKE_MATCH_1}")
  string(REPLACE "," ";" _names "${_names}")
  set(_files_${id})
  foreach(n ${_names})
    string(REPLACE "::" "/" _rel "${n}")
    if(_rel MATCHES "(^|/)detail/")
      message(FATAL_ERROR "${inv}: module ${n} is in a detail/ folder, which holds helpers only")
    endif()
    set(_f ${PROJECT_SOURCE_DIR}/src/library/${_rel}.cpp)
    if(NOT EXISTS ${_f})
      message(FATAL_ERROR "${inv}: module ${n} has no source src/library/${_rel}.cpp")
    endif()
    if(DEFINED _build_of_${_rel})
      message(FATAL_ERROR "module ${n} is in two builds (${_build_of_${_rel}} and ${id})")
    endif()
    set(_build_of_${_rel} ${id})
    list(APPEND _files_${id} ${_f})
  endforeach()
endforeach()
list(SORT VORN_BUILD_IDS)

# Modules that implement functions of a header not beside them, as
# "<module file stem>=<header>": that header counts as theirs too.
set(VORN_MODULE_HEADERS
  inference/multiplicity=inference/corrections.h
  sheet/engine=sheet/builtins.h)

# Each file's library includes.
file(GLOB_RECURSE VORN_LIBRARY_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/library/*.cpp)
file(GLOB_RECURSE _library_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/library/*.h)
set(_scanned)
foreach(f ${VORN_LIBRARY_SOURCES} ${_library_headers})
  file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR}/src/library ${f})
  list(APPEND _scanned ${_rel})
  file(STRINGS ${f} _lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"library/")
  set(_incs_${_rel})
  foreach(line ${_lines})
    string(REGEX MATCH "\"library/([^\"]+)\"" _h "${line}")
    list(APPEND _incs_${_rel} ${CMAKE_MATCH_1})
  endforeach()
endforeach()
foreach(f ${VORN_LIBRARY_SOURCES})
  file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR}/src/library ${f})
  string(REGEX REPLACE "\\.cpp$" "" _stem "${_rel}")
  if(DEFINED _build_of_${_stem})
    set(_headers_of_${_stem} ${_stem}.h)
  endif()
endforeach()
foreach(pair ${VORN_MODULE_HEADERS})
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 _stem)
  list(GET pair 1 _h)
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/src/library/${_h})
    message(FATAL_ERROR "VORN_MODULE_HEADERS: src/library/${_h} (of ${_stem}) does not exist")
  endif()
  list(APPEND _headers_of_${_stem} ${_h})
endforeach()

# A module moves to the shared archive when a header of its is included by a
# file of another archive (a header counts as shared); repeated until stable,
# since a module that moves makes its own includes shared.
set(_changed ON)
while(_changed)
  set(_changed OFF)
  foreach(_rel ${_scanned})
    string(REGEX REPLACE "\\.cpp$" "" _stem "${_rel}")
    set(_tag shared)
    if(DEFINED _build_of_${_stem})
      set(_tag ${_build_of_${_stem}})
    endif()
    foreach(h ${_incs_${_rel}})
      set(_users_${h} ${_users_${h}} ${_tag})
    endforeach()
  endforeach()
  foreach(id ${VORN_BUILD_IDS})
    foreach(f ${_files_${id}})
      file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR}/src/library ${f})
      string(REGEX REPLACE "\\.cpp$" "" _stem "${_rel}")
      set(_users)
      foreach(h ${_headers_of_${_stem}})
        list(APPEND _users ${_users_${h}})
      endforeach()
      list(REMOVE_ITEM _users ${id})
      if(_users)
        list(REMOVE_ITEM _files_${id} ${f})
        unset(_build_of_${_stem})
        set(_changed ON)
      endif()
    endforeach()
  endforeach()
  foreach(_rel ${_scanned})
    foreach(h ${_incs_${_rel}})
      unset(_users_${h})
    endforeach()
  endforeach()
endwhile()
set(_shared_files ${VORN_LIBRARY_SOURCES})
foreach(id ${VORN_BUILD_IDS})
  list(REMOVE_ITEM _shared_files ${_files_${id}})
endforeach()

set(_library_links vorn_engines vorn_query vorn_groupby vorn_columnar vorn_numeric vorn_core)
function(vorn_library_options target)
  target_compile_options(${target} PRIVATE ${VORN_LIBRARY_FLAGS})
  # CI's clang build only: GCC gains little from it, and at -O3 its string
  # overflow analysis reports false positives in code built against it.
  if(VORN_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    if(target STREQUAL "vorn_library_shared")
      target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/library/precompiled.h)
    else()
      target_precompile_headers(${target} REUSE_FROM vorn_library_shared)
    endif()
    # Lets ccache reuse objects built against the precompiled header.
    target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
endfunction()

add_library(vorn_library_shared STATIC ${_shared_files})
target_link_libraries(vorn_library_shared PUBLIC ${_library_links})
vorn_library_options(vorn_library_shared)

set(VORN_BUILD_LIBRARIES)
foreach(id ${VORN_BUILD_IDS})
  set(_inv ${PROJECT_SOURCE_DIR}/src/builds/${id}.cpp)
  set_source_files_properties(${_inv} PROPERTIES COMPILE_DEFINITIONS VORN_BUILD_ID=${id} SKIP_PRECOMPILE_HEADERS ON)
  add_library(vorn_build_${id} STATIC ${_inv} ${_files_${id}})
  target_link_libraries(vorn_build_${id} PUBLIC vorn_worker vorn_library_shared ${_library_links})
  vorn_library_options(vorn_build_${id})
  list(APPEND VORN_BUILD_LIBRARIES vorn_build_${id})
endforeach()

add_library(vorn_library INTERFACE)
target_link_libraries(vorn_library INTERFACE ${VORN_BUILD_LIBRARIES} vorn_library_shared)

# The check that the shared archive needs nothing from any build's: all its
# objects linked whole against the layers below it (built with the tests).
if(VORN_TESTS)
  set(_main ${CMAKE_CURRENT_BINARY_DIR}/library_shared_check.cpp)
  file(CONFIGURE OUTPUT ${_main} CONTENT "int main() { return 0; }\n")
  add_executable(vorn_library_shared_check ${_main})
  target_link_libraries(vorn_library_shared_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,vorn_library_shared>")
endif()
