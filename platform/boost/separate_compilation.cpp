// The compiled part of Asio, Asio's TLS layer and Beast, built once for the whole
// program. Every other translation unit sees their declarations only
// (BOOST_ASIO_SEPARATE_COMPILATION and BOOST_BEAST_SEPARATE_COMPILATION are set for
// the whole build in cmake/AsioBeast.cmake), which spares each of them compiling the same
// scheduler, reactor, TLS engine and parser code again.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
