# Helpers that give every target of the project the same settings.
#
#   beaver_library(NAME SOURCES... [DEPS ...])   a static library; include root is the repo
#   beaver_executable(NAME SOURCES... [DEPS ...])
#   beaver_test(NAME SOURCES... [DEPS ...] [LABELS ...] [TIMEOUT s])
#       a GoogleTest executable registered with CTest, linked with platform_testing (the
#       temporary directories every layer's tests use); label "threads" marks the
#       tests that also run under ThreadSanitizer in CI (scripts/test builds them by
#       test name, so give "threads" only to tests named after their program target).

function(beaver_target_defaults target)
  target_compile_options(${target} PRIVATE ${BEAVER_WARNING_FLAGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

function(beaver_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  beaver_target_defaults(${name})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

function(beaver_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  beaver_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

function(beaver_test name)
  if(NOT BEAVER_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  beaver_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} platform_testing GTest::gmock GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
endfunction()
