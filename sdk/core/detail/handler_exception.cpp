/*
 * Logs which type of exception a handler threw, by rethrowing the current one and demangling its
 * type name.
 */
#include "sdk/core/detail/handler_exception.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

#include "platform/log/log.h"

namespace cloud::detail {
namespace {

std::string typeName(const std::type_info& type) {
    int status = 0;
    // The demangler allocates its result with malloc, hence std::free as the deleter.
    const std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(type.name());
}

}  // namespace

void logHandlerException(std::string_view report) {
    std::string kind = "an exception of unknown type";
    try {
        // Rethrows the exception being handled; with none active, this would end in
        // std::terminate.
        throw;
    } catch (const std::exception& e) {
        // Through the reference, typeid yields the thrown class, not std::exception.
        kind = typeName(typeid(e));
    } catch (...) {
    }
    platform::log::warning("cloud: a handler of the {} threw {}; the report ended there", report,
                           kind);
}

}  // namespace cloud::detail
