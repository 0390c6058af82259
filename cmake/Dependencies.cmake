# Every dependency comes from Debian's packages (scripts/setup installs them).
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(OpenSSL 3 REQUIRED)
# The benchmarks drive cloudd with the tests' clients, which report through GoogleTest.
if(BEAVER_BUILD_TESTS OR BEAVER_BUILD_BENCH)
  find_package(GTest CONFIG REQUIRED)
endif()
if(BEAVER_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
