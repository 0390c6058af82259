set(BEAVER_SANITIZER "" CACHE STRING "Sanitizer set: empty, address (with undefined) or thread")
set_property(CACHE BEAVER_SANITIZER PROPERTY STRINGS "" address thread)

if(BEAVER_SANITIZER STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(BEAVER_SANITIZER STREQUAL "thread")
  # -O1: ThreadSanitizer runs too slowly at -O0, and -O2 doubles the build of Asio code.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1)
  add_link_options(-fsanitize=thread)
  # ThreadSanitizer does not model Asio's fences (GCC warns under -Werror); one setting
  # for the whole build so no binary mixes two builds of the same Asio code.
  add_compile_definitions(BOOST_ASIO_DISABLE_FENCED_BLOCK)
  # The fences left are in Asio's inlined reference counts of shared executors; the
  # locks beside them order what they guard, and GCC cannot sanitize a bare fence.
  add_compile_options(-Wno-tsan)
elseif(NOT BEAVER_SANITIZER STREQUAL "")
  message(FATAL_ERROR "BEAVER_SANITIZER must be empty, address or thread, not '${BEAVER_SANITIZER}'")
endif()

# Sanitizer reports need function names and file:line, which line tables give. Full
# debug info (variables, types) costs a tenth (address) to a fifth (thread) of these
# builds' compile time in Asio-heavy code. Set -g here for a debugger session.
set(BEAVER_SANITIZER_DEBUG_INFO -g1 CACHE STRING "Debug-info option of sanitizer builds")
if(NOT BEAVER_SANITIZER STREQUAL "" AND BEAVER_SANITIZER_DEBUG_INFO)
  # After CMAKE_CXX_FLAGS_DEBUG's -g on the command line, so this one counts.
  add_compile_options(${BEAVER_SANITIZER_DEBUG_INFO})
endif()
