# LLVM's linker links the debug builds' test programs several times faster than the
# default one (cloudd_hub_tests: 0.8 s against 4.3 s); scripts/setup installs it. Falls
# back to the default linker where it is missing or the compiler cannot use it.
option(BEAVER_USE_LLD "Link with lld when the compiler accepts -fuse-ld=lld" ON)

if(BEAVER_USE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld BEAVER_LINKER_ACCEPTS_LLD)
  if(BEAVER_LINKER_ACCEPTS_LLD)
    add_link_options(-fuse-ld=lld)
  else()
    message(STATUS "lld not usable: linking with the compiler's default linker")
  endif()
endif()
