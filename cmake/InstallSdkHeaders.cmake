# Run by `cmake --install` (cmake/Install.cmake): copies BEAVER_SDK_HEADERS and every
# project header they include, transitively, from BEAVER_SDK_SOURCE_DIR to
# BEAVER_SDK_HEADER_DESTINATION, each under its path in the project. Headers that no
# public header includes (detail/ headers among them) stay behind.

# Install scripts run under no policies of their own.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)

set(todo ${BEAVER_SDK_HEADERS})
set(copied)
while(todo)
  list(POP_FRONT todo header)
  if(header IN_LIST copied)
    continue()
  endif()
  list(APPEND copied ${header})
  if(header MATCHES "(^|/)(tests|testing)/")
    message(FATAL_ERROR "a public header of the SDK includes the test header ${header}")
  endif()
  set(file "${BEAVER_SDK_SOURCE_DIR}/${header}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "a public header of the SDK includes ${header}, which is not in "
                        "the project (the project's includes are relative to its top folder)")
  endif()
  file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${line}")
    list(APPEND todo "${included}")
  endforeach()
  cmake_path(GET header PARENT_PATH folder)
  file(INSTALL "${file}" DESTINATION "${BEAVER_SDK_HEADER_DESTINATION}/${folder}")
endwhile()

cmake_policy(POP)
