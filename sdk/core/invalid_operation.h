#pragma once
// Thrown when an operation is called in a state or on a thread that does not allow it.

#include <stdexcept>

namespace cloud {

class InvalidOperationError : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

}  // namespace cloud
