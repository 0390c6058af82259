/*
 * Keeps one process-wide failure text behind a mutex; readers get a copy, so a later failure
 * cannot change it.
 */
#include "sdk/webapi/api_error.h"

namespace cloud {

_APIERR_& _APIERR_::instance() {
    static _APIERR_* const error = new _APIERR_();  // never destroyed, by design
    return *error;
}

std::string _APIERR_::Message() const {
    std::lock_guard guard(lock_);
    return message_;
}

void _APIERR_::setMessage(std::string message) {
    std::lock_guard guard(lock_);
    message_ = std::move(message);
}

}  // namespace cloud
