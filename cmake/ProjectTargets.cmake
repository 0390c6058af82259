# Helpers that give every target of the project the same settings.
#
#   beaver_library(NAME SOURCES... [DEPS ...])   a static library; include root is the repo
#   beaver_executable(NAME SOURCES... [DEPS ...])
#   beaver_test(NAME SOURCES... [DEPS ...] [LABELS ...] [TIMEOUT s] [DEFINITIONS ...]
#               [ENVIRONMENT ...])
#       a GoogleTest executable registered with CTest, linked with platform_testing (the
#       temporary directories every layer's tests use); label "threads" marks the
#       tests that also run under ThreadSanitizer in CI (scripts/test builds them by
#       test name, so give "threads" only to tests named after their program target).
#       DEFINITIONS are the program's compile definitions, ENVIRONMENT the test's.
#       Nothing at all when BEAVER_BUILD_TESTS is off.
#   beaver_check_links()
#       at the end of the top-level list: fails the configure when a project target links
#       a name that is no target (a missing module, or a test support library its option
#       left out), instead of a link error or a test that silently never builds.

function(beaver_target_defaults target)
  target_compile_options(${target} PRIVATE ${BEAVER_WARNING_FLAGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY BEAVER_TARGETS ${target})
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
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS;DEFINITIONS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  beaver_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} platform_testing GTest::gmock GTest::gtest_main)
  if(ARG_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
  if(ARG_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
endfunction()

function(beaver_check_links)
  get_property(targets GLOBAL PROPERTY BEAVER_TARGETS)
  set(problems "")
  foreach(target IN LISTS targets)
    set(linked "")
    foreach(property IN ITEMS LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(names ${target} ${property})
      if(names)
        list(APPEND linked ${names})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES linked)
    foreach(name IN LISTS linked)
      # Generator expressions, flags and paths are CMake's to check, and so are the
      # packages' Name::target names (imported where they were found, out of sight here).
      if(TARGET ${name} OR name MATCHES "^\\$<|^-|/|::")
        continue()
      endif()
      string(APPEND problems "\n  ${target} links '${name}', which is no target")
    endforeach()
  endforeach()
  if(problems)
    message(FATAL_ERROR "Missing targets:${problems}\n"
      "Its module is missing, an option that leaves it out (BEAVER_BUILD_TESTS, "
      "BEAVER_BUILD_BENCH) is off while something still needs it, or the name is misspelt "
      "(a package links by its imported Name::target).")
  endif()
endfunction()
