# Off for a build outside the presets (a packager's or another compiler's, whose new
# warnings should not stop it); the dev and CI presets turn it on.
option(BEAVER_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

# Applied to every target of the project through beaver_target_defaults().
set(BEAVER_WARNING_FLAGS -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual)
# Not -Wnull-dereference: GCC 12 reports it only when optimising, and there mostly inside
# libstdc++ and Asio, where it is wrong.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND BEAVER_WARNING_FLAGS -Wshadow=local)
else()
  list(APPEND BEAVER_WARNING_FLAGS -Wshadow-uncaptured-local)
endif()
if(BEAVER_WARNINGS_AS_ERRORS)
  list(APPEND BEAVER_WARNING_FLAGS -Werror)
endif()
