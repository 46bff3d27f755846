# vorn_gtest_suites(<target> TIMEOUT <seconds>)
#
# Registers one CTest test per GoogleTest suite of <target>, named
# <target>.<Suite> and running `<target> --gtest_filter=<Suite>.*` in its own
# process, so a suite's fixture (a shared worker, say) is set up once. The
# suites are listed with --gtest_list_tests when ctest starts, again only after
# the executable changed. Every suite runs shuffled with one seed per ctest
# run, printed first; VORN_TEST_SEED=<1..99999> in the environment replays it.
set(VORN_GTEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/gtest_suites_add.cmake")

function(vorn_gtest_suites target)
  cmake_parse_arguments(S "" "TIMEOUT" "" ${ARGN})
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"include([==[${VORN_GTEST_SUITES_SCRIPT}]==])
vorn_add_gtest_suites([==[${target}]==] [==[$<TARGET_FILE:${target}>]==]
  [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake]==] ${S_TIMEOUT})
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
