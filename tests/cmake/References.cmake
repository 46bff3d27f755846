# The optional references some tests compare against: Random123's headers,
# GLPK's glpsol, the Python reference packages (with GNU units, which one
# oracle script runs) and a CUDA toolkit. Each is used
# where found; -DVORN_<NAME>=OFF switches it off. A C++ test that needs one
# that is missing or off skips naming its package (support/reference.h); an
# oracle script that needs one is not registered. Under CI (CI=true), where
# scripts/setup.sh test installs every one, a missing one that is not switched
# off stops the configure.
#
# Sets VORN_PYTHON, VORN_REFERENCE_DEFINITIONS and VORN_REFERENCE_INCLUDE_DIRS
# (for the tests' support library), VORN_UNAVAILABLE (the packages missing or
# off) and VORN_SCRIPT_NEEDS_<script> for every oracle script.

option(VORN_RANDOM123 "Use Random123's headers (librandom123-dev) in the tests, where found" ON)
option(VORN_GLPK "Use GLPK's glpsol (glpk-utils) in the tests, where found" ON)
option(VORN_PYTHON_REFERENCES
       "Use the Python reference packages (NumPy, SciPy, ...) and GNU units in the tests, where found" ON)
option(VORN_CUDA "Build gpu_decode_check's CUDA program with a CUDA toolkit 12.5 or later, where found" ON)

set(_found)
set(_missing)
set(_off)
set(_off_text)
set(VORN_REFERENCE_DEFINITIONS)
set(VORN_REFERENCE_INCLUDE_DIRS)

# A CUDA toolkit (its compiler, for tools/gpu_decode_check, and its ptxas for
# tests): the compiler given, else scripts/find-cuda.sh's (12.5 or later, on
# PATH or in /usr/local/cuda). Not looked for without gpu_decode_check.
if(NOT VORN_CUDA)
  list(APPEND _off "CUDA toolkit")
  list(APPEND _off_text "CUDA toolkit (-DVORN_CUDA=OFF)")
  list(APPEND VORN_REFERENCE_DEFINITIONS VORN_CUDA_OFF=1)
elseif(VORN_GPU_DECODE_CHECK)
  if(NOT CMAKE_CUDA_COMPILER)
    execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/find-cuda.sh
                    OUTPUT_VARIABLE _nvcc OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(_nvcc)
      set(CMAKE_CUDA_COMPILER ${_nvcc} CACHE FILEPATH "CUDA compiler" FORCE)
    endif()
  endif()
  if(CMAKE_CUDA_COMPILER)
    list(APPEND _found "CUDA toolkit (${CMAKE_CUDA_COMPILER})")
  else()
    list(APPEND _missing "CUDA toolkit")
  endif()
endif()

if(VORN_TESTS)
  # The system interpreter, for which scripts/setup.sh installs the packages.
  find_program(VORN_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT VORN_PYTHON)
    find_program(VORN_PYTHON NAMES python3 REQUIRED)
  endif()

  if(NOT VORN_RANDOM123)
    list(APPEND _off librandom123-dev)
    list(APPEND _off_text "librandom123-dev (-DVORN_RANDOM123=OFF)")
    list(APPEND VORN_REFERENCE_DEFINITIONS VORN_RANDOM123_OFF=1)
  else()
    find_path(VORN_RANDOM123_INCLUDE_DIR Random123/philox.h NO_CACHE)
    if(VORN_RANDOM123_INCLUDE_DIR)
      list(APPEND _found librandom123-dev)
      list(APPEND VORN_REFERENCE_DEFINITIONS VORN_HAVE_RANDOM123=1)
      list(APPEND VORN_REFERENCE_INCLUDE_DIRS ${VORN_RANDOM123_INCLUDE_DIR})
    else()
      list(APPEND _missing librandom123-dev)
    endif()
  endif()

  if(NOT VORN_GLPK)
    list(APPEND _off glpk-utils)
    list(APPEND _off_text "glpk-utils (-DVORN_GLPK=OFF)")
    list(APPEND VORN_REFERENCE_DEFINITIONS VORN_GLPK_OFF=1)
  else()
    find_program(VORN_GLPSOL glpsol NO_CACHE)
    if(VORN_GLPSOL)
      list(APPEND _found glpk-utils)
    else()
      list(APPEND _missing glpk-utils)
    endif()
  endif()

  # Which packages and tools each script needs, and which packages import.
  file(GLOB _scripts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/oracles/*.py
       ${CMAKE_SOURCE_DIR}/tests/gpu_decode_check/*.py)
  set(_needs_file ${CMAKE_BINARY_DIR}/python_references.cmake)
  execute_process(COMMAND ${VORN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/python_references.py ${_needs_file} ${_scripts}
                  RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "tests/cmake/python_references.py failed (${_rc})")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${_scripts} ${CMAKE_CURRENT_LIST_DIR}/python_references.py)
  include(${_needs_file})
  # GNU units, which one oracle script runs beside its packages, goes with them.
  if(NOT VORN_PYTHON_REFERENCES)
    list(APPEND _off ${VORN_PYTHON_PACKAGES} units)
    list(APPEND _off_text "the Python packages and units (-DVORN_PYTHON_REFERENCES=OFF)")
    list(APPEND VORN_REFERENCE_DEFINITIONS VORN_PYTHON_REFERENCES_OFF=1)
  else()
    foreach(p ${VORN_PYTHON_PACKAGES})
      if(p IN_LIST VORN_PYTHON_MISSING)
        list(APPEND _missing ${p})
      else()
        list(APPEND _found ${p})
      endif()
    endforeach()
    find_program(VORN_UNITS units NO_CACHE)
    if(VORN_UNITS)
      list(APPEND _found units)
    else()
      list(APPEND _missing units)
    endif()
  endif()
endif()

set(VORN_UNAVAILABLE ${_missing} ${_off})
list(JOIN _found ", " _found_text)
list(JOIN _missing ", " _missing_text)
list(JOIN _off_text ", " _off_text)
foreach(v _found_text _missing_text _off_text)
  if(NOT ${v})
    set(${v} "none")
  endif()
endforeach()
message(STATUS "References found: ${_found_text}; missing: ${_missing_text}; switched off: ${_off_text}")
if("$ENV{CI}" STREQUAL "true" AND _missing)
  list(JOIN _missing ", " _m)
  message(FATAL_ERROR "Under CI every reference must be here (scripts/setup.sh test installs them), but these are "
                      "missing: ${_m}. A switch (-DVORN_RANDOM123=OFF, -DVORN_GLPK=OFF, "
                      "-DVORN_PYTHON_REFERENCES=OFF, -DVORN_CUDA=OFF) leaves a reference out on purpose.")
endif()
