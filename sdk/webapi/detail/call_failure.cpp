/*
 * Formats the failure once and shares that text between the log and the _APIERR_ singleton.
 */
#include "sdk/webapi/detail/call_failure.h"

#include "platform/log/log.h"
#include "sdk/webapi/api_error.h"
#include "sdk/webapi/detail/request_step.h"

namespace cloud::detail {

void recordCallFailure(std::string_view call, const std::string& url, bool post,
                       std::string_view cause) {
    std::string description = describeFailure(call, url, post, cause);
    // Logged first, because the next step moves the string away.
    platform::log::warning("webapi: {}", description);
    _APIERR_::instance().setMessage(std::move(description));
}

}  // namespace cloud::detail
