#pragma once
// What the SDK does with an exception that a game's handler threw: the report ends
// there, the SDK goes on, and a warning names the report and the exception's type. Its
// text is the game's and may hold anything, so it is not logged. Every part of the SDK
// that raises a game's handlers ends their exceptions here.

#include <string_view>

namespace cloud {

// Inside a catch block only (it looks at the exception being handled).
void logHandlerException(std::string_view report);

}  // namespace cloud
