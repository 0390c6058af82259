option(BEAVER_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" ON)

# Applied to every target of the project through beaver_target_defaults().
set(BEAVER_WARNING_FLAGS -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wnull-dereference)
if(BEAVER_WARNINGS_AS_ERRORS)
  list(APPEND BEAVER_WARNING_FLAGS -Werror)
endif()
