# Asio and Beast are compiled once, in platform/boost, instead of inline in every
# translation unit that includes them. The two settings change what their headers
# declare, so they hold for the whole build: each program gets one definition of every
# Asio and Beast function. Every target that uses Boost::headers links the compiled
# unit through it, so a new user of Asio needs nothing more.
find_package(Boost 1.81 REQUIRED)
add_compile_definitions(BOOST_ASIO_SEPARATE_COMPILATION BOOST_BEAST_SEPARATE_COMPILATION)
set_property(TARGET Boost::headers APPEND PROPERTY INTERFACE_LINK_LIBRARIES platform_boost)
