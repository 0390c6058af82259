# `cmake --install` of the SDK for other projects: its public headers, its static
# libraries and the CMake package `beaver-sdk` (find_package(beaver-sdk CONFIG), targets
# beaver::sdk and the rest). Included once every target exists.
#
#   PREFIX/include/beaver-sdk/   sdk/sdk.h and what it includes, the engine's runner and
#                                the log, with what those include (found at install time)
#   PREFIX/lib/beaver-sdk/       the libraries that beaver::sdk needs, and nothing else
#   PREFIX/lib/cmake/beaver-sdk/ the package, its version file and the targets
#
# The libraries go with what they link: the project's own libraries are found by walking
# the link dependencies, and each Debian package they use becomes a find_dependency of
# the package.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# What a program that uses the SDK includes and links; the rest follows from these.
set(BEAVER_SDK_HEADERS sdk/sdk.h platform/engine/headless_runner.h platform/log/log.h)
set(BEAVER_SDK_TARGETS sdk platform_engine platform_log)

set(BEAVER_SDK_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/beaver-sdk)
set(BEAVER_SDK_LIBRARY_DIR ${CMAKE_INSTALL_LIBDIR}/beaver-sdk)
set(BEAVER_SDK_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/beaver-sdk)

# The package each imported target comes from, as the consumer's find_dependency asks
# for it (the versions the project's own find_package calls ask for).
set(BEAVER_SDK_DEPENDENCY_Threads::Threads "Threads")
set(BEAVER_SDK_DEPENDENCY_fmt::fmt "fmt")
set(BEAVER_SDK_DEPENDENCY_spdlog::spdlog "spdlog")
set(BEAVER_SDK_DEPENDENCY_CURL::libcurl "CURL")
set(BEAVER_SDK_DEPENDENCY_OpenSSL::SSL "OpenSSL 3")
set(BEAVER_SDK_DEPENDENCY_OpenSSL::Crypto "OpenSSL 3")
set(BEAVER_SDK_DEPENDENCY_Boost::headers "Boost 1.81")
set(BEAVER_SDK_DEPENDENCY_nlohmann_json::nlohmann_json "nlohmann_json 3")
set(BEAVER_SDK_DEPENDENCY_LibXml2::LibXml2 "LibXml2")

# The project's targets that `roots` need, in `out_own`, and the imported targets among
# their link dependencies, in `out_imported`.
function(beaver_sdk_link_closure roots out_own out_imported)
  set(todo ${roots})
  set(own)
  set(imported)
  while(todo)
    list(POP_FRONT todo target)
    get_target_property(aliased ${target} ALIASED_TARGET)
    if(aliased)
      set(target ${aliased})
    endif()
    if(target IN_LIST own OR target IN_LIST imported)
      continue()
    endif()
    get_target_property(is_imported ${target} IMPORTED)
    if(is_imported)
      list(APPEND imported ${target})
      get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    else()
      list(APPEND own ${target})
      get_target_property(type ${target} TYPE)
      get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(private_links ${target} LINK_LIBRARIES)
        list(APPEND links ${private_links})
      endif()
    endif()
    foreach(link IN LISTS links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.+)>$" "\\1" link "${link}")
      if(TARGET ${link})
        list(APPEND todo ${link})
      elseif(link MATCHES "::" AND NOT link IN_LIST imported)
        # Imported in a folder of its own, where this one cannot see it.
        list(APPEND imported ${link})
      endif()
    endforeach()
  endwhile()
  set(${out_own} ${own} PARENT_SCOPE)
  set(${out_imported} ${imported} PARENT_SCOPE)
endfunction()

beaver_sdk_link_closure("${BEAVER_SDK_TARGETS}" sdk_own_targets sdk_imported_targets)

# The find_dependency calls of the package; an imported target of no known package stops
# the configuration here rather than leaving a package that cannot be found.
set(BEAVER_SDK_FIND_DEPENDENCIES "")
set(sdk_dependencies)
foreach(target IN LISTS sdk_imported_targets)
  if(NOT DEFINED BEAVER_SDK_DEPENDENCY_${target})
    message(FATAL_ERROR "The SDK links ${target}: name its package in cmake/Install.cmake "
                        "(BEAVER_SDK_DEPENDENCY_${target}) so the installed package finds it")
  endif()
  list(APPEND sdk_dependencies "${BEAVER_SDK_DEPENDENCY_${target}}")
endforeach()
list(REMOVE_DUPLICATES sdk_dependencies)
foreach(dependency IN LISTS sdk_dependencies)
  string(APPEND BEAVER_SDK_FIND_DEPENDENCIES "find_dependency(${dependency})\n")
endforeach()

# The sanitizer a build was made with is needed again where its libraries are linked.
get_directory_property(build_compile_options DIRECTORY ${PROJECT_SOURCE_DIR} COMPILE_OPTIONS)
get_directory_property(build_link_options DIRECTORY ${PROJECT_SOURCE_DIR} LINK_OPTIONS)
list(FILTER build_compile_options INCLUDE REGEX "^-fsanitize=")
list(FILTER build_link_options INCLUDE REGEX "^-fsanitize=")
list(TRANSFORM build_compile_options REPLACE "," "$<COMMA>")
list(TRANSFORM build_link_options REPLACE "," "$<COMMA>")

foreach(target IN LISTS sdk_own_targets)
  # The project's targets publish the source folder as their include root; installed,
  # that root is the package's include folder.
  get_target_property(includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
  if(includes)
    set(exported_includes "$<INSTALL_INTERFACE:${BEAVER_SDK_INCLUDE_DIR}>")
    foreach(include IN LISTS includes)
      cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${include}" in_source)
      cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${include}" in_build)
      if(in_source OR in_build)
        list(APPEND exported_includes "$<BUILD_INTERFACE:${include}>")
      else()
        list(APPEND exported_includes "${include}")
      endif()
    endforeach()
    set_property(TARGET ${target} PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${exported_includes})
  endif()
  # Asio's and Beast's compiled code reaches the project's targets through the project's
  # own Boost::headers (cmake/AsioBeast.cmake); a consumer's Boost::headers lacks it.
  get_target_property(links ${target} LINK_LIBRARIES)
  if(links AND "Boost::headers" IN_LIST links)
    set_property(TARGET ${target} APPEND PROPERTY INTERFACE_LINK_LIBRARIES
                 "$<LINK_ONLY:platform_boost>")
  endif()
endforeach()
foreach(target IN LISTS BEAVER_SDK_TARGETS)
  set_property(TARGET ${target} APPEND PROPERTY INTERFACE_COMPILE_FEATURES cxx_std_20)
  foreach(option IN LISTS build_compile_options)
    set_property(TARGET ${target} APPEND PROPERTY INTERFACE_COMPILE_OPTIONS
                 "$<INSTALL_INTERFACE:${option}>")
  endforeach()
  foreach(option IN LISTS build_link_options)
    set_property(TARGET ${target} APPEND PROPERTY INTERFACE_LINK_OPTIONS
                 "$<INSTALL_INTERFACE:${option}>")
  endforeach()
endforeach()
if("Boost::headers" IN_LIST sdk_imported_targets AND NOT "platform_boost" IN_LIST sdk_own_targets)
  list(APPEND sdk_own_targets platform_boost)
endif()

install(TARGETS ${sdk_own_targets} EXPORT beaver-sdk-targets
  ARCHIVE DESTINATION ${BEAVER_SDK_LIBRARY_DIR} COMPONENT sdk)
install(EXPORT beaver-sdk-targets NAMESPACE beaver:: FILE beaver-sdk-targets.cmake
  DESTINATION ${BEAVER_SDK_PACKAGE_DIR} COMPONENT sdk)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/beaver-sdk-config.cmake.in
  ${PROJECT_BINARY_DIR}/beaver-sdk/beaver-sdk-config.cmake
  INSTALL_DESTINATION ${BEAVER_SDK_PACKAGE_DIR})
# 0.x: a new minor version may break what the one before offered.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/beaver-sdk/beaver-sdk-config-version.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/beaver-sdk/beaver-sdk-config.cmake
              ${PROJECT_BINARY_DIR}/beaver-sdk/beaver-sdk-config-version.cmake
  DESTINATION ${BEAVER_SDK_PACKAGE_DIR} COMPONENT sdk)

# The headers are found when installing, so that an edited include needs no new
# configuration: the roots, then every project header they include, transitively.
install(CODE "
  set(BEAVER_SDK_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
  set(BEAVER_SDK_HEADERS \"${BEAVER_SDK_HEADERS}\")
  set(BEAVER_SDK_HEADER_DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${BEAVER_SDK_INCLUDE_DIR}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/InstallSdkHeaders.cmake\")
  " COMPONENT sdk)
