#pragma once
// What the SDK does with an exception that a game's handler threw: the report ends
// there, the SDK goes on, and a warning names the report and the exception's type. Its
// text is the game's and may hold anything, so it is not logged.

#include <string_view>

namespace cloud::detail {

// Inside a catch block only (it looks at the exception being handled).
void logHandlerException(std::string_view report);

}  // namespace cloud::detail
