#pragma once
// Records a failed web API call of the account, item and scene services: its full
// description in _APIERR_ and one warning line. Neither holds the query or the body.

#include <string>
#include <string_view>

namespace cloud::detail {

// Any thread.
void recordCallFailure(std::string_view call, const std::string& url, bool post,
                       std::string_view cause);

}  // namespace cloud::detail
