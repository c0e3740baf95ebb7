# Every test has a time limit, so that a step that deadlocks (a lost wake-up,
# a piece never handed on) fails within a minute or two instead of holding CI
# until the limit of the whole job. A limit is a few times what its slowest
# test takes in the slowest of the builds, and many times what the short
# ones take; the builds under a sanitizer or the emulator, where the slowest
# unit tests take seconds, have limits twice as long.
set(MATRIS_TEST_TIME_SCALE 1)
if(CMAKE_CROSSCOMPILING OR CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  set(MATRIS_TEST_TIME_SCALE 2)
endif()
# The limit of a test that sets none, and of each unit test (GoogleTest's).
set(MATRIS_TEST_SECONDS 30)

# The limit of the tests named: `seconds` on the Linux build, scaled.
function(matris_time_limit seconds)
  math(EXPR limit "${seconds} * ${MATRIS_TEST_TIME_SCALE}")
  set_tests_properties(${ARGN} PROPERTIES TIMEOUT ${limit})
endfunction()

# Gives every test of the calling directory that has no limit of its own the
# default one; called at the end of each directory that adds tests.
function(matris_default_time_limits)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} TIMEOUT limit)
    if(NOT limit)
      matris_time_limit(${MATRIS_TEST_SECONDS} ${test})
    endif()
  endforeach()
endfunction()

# gtest_discover_tests with the unit tests' limit on each test it finds, and
# on listing them.
function(matris_discover_tests target)
  math(EXPR limit "${MATRIS_TEST_SECONDS} * ${MATRIS_TEST_TIME_SCALE}")
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${limit}
                       PROPERTIES TIMEOUT ${limit})
endfunction()
