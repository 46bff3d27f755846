# Read by ctest (see GTestSuites.cmake): lists a test executable's suites,
# caching the list beside it, and adds one test per suite.

get_property(seed GLOBAL PROPERTY VORN_TEST_SEED)
if(NOT seed)
  if("$ENV{VORN_TEST_SEED}" MATCHES "^[1-9][0-9]?[0-9]?[0-9]?[0-9]?$")
    set(seed "$ENV{VORN_TEST_SEED}")
  else()
    string(RANDOM LENGTH 5 ALPHABET 123456789 seed)
  endif()
  set_property(GLOBAL PROPERTY VORN_TEST_SEED "${seed}")
  message(NOTICE "GoogleTest suites run shuffled with seed ${seed} (VORN_TEST_SEED=${seed} replays it)")
endif()

function(vorn_add_gtest_suites name exe cache timeout)
  if(NOT EXISTS "${exe}")
    add_test("${name}_NOT_BUILT" "${name}_NOT_BUILT")
    return()
  endif()
  if(NOT EXISTS "${cache}" OR "${exe}" IS_NEWER_THAN "${cache}")
    execute_process(COMMAND "${exe}" --gtest_list_tests
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
    if(NOT rc EQUAL 0)
      # Shows up as a failing test with the executable's own output.
      add_test("${name}.LIST_TESTS" "${exe}" --gtest_list_tests)
      return()
    endif()
    # Suite lines are the unindented ones: "Suite." or "Prefix/Suite/0.  # TypeParam = ...".
    set(suites "")
    string(REPLACE ";" "\\;" out "${out}")
    string(REPLACE "\n" ";" lines "${out}")
    foreach(line IN LISTS lines)
      if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
        list(APPEND suites "${CMAKE_MATCH_1}")
      endif()
    endforeach()
    file(WRITE "${cache}" "set(suites [==[${suites}]==])\n")
  endif()
  include("${cache}")
  get_property(seed GLOBAL PROPERTY VORN_TEST_SEED)
  foreach(suite IN LISTS suites)
    add_test("${name}.${suite}" "${exe}" "--gtest_filter=${suite}.*" --gtest_shuffle "--gtest_random_seed=${seed}")
    # A suite whose every test skipped (a reference missing or switched off,
    # say) shows as skipped; a failure after the skips keeps it failed.
    set_tests_properties("${name}.${suite}" PROPERTIES TIMEOUT ${timeout} SKIP_REGULAR_EXPRESSION
      "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)+$")
    if(suite MATCHES "^DISABLED_|/DISABLED_")
      set_tests_properties("${name}.${suite}" PROPERTIES DISABLED TRUE)
    endif()
  endforeach()
endfunction()
