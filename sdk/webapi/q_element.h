#pragma once
// QElement: one request queued on the pump. The waiting caller owns it together with
// the pump and the HTTP completion (shared ownership, so a caller that stops waiting
// leaves nothing dangling); its result is written exactly once, by whoever ends the
// request, before waitEvt is signalled.

#include <optional>
#include <string>

#include "sdk/webapi/wait_event.h"

namespace cloud {

struct QElement {
    waitEvent waitEvt;
    std::string url;
    std::optional<std::string> postData;  // the UTF-8 form body of a POST; absent for a GET

    // Result: read by the caller only after waitEvt.Wait() returned true.
    std::optional<std::string> response;      // the reply body on success
    std::optional<std::string> error;         // absent on success, else what failed
    std::optional<std::string> responseText;  // the reply body as text on success

    // Ends the request once: the result, then the signal. Any thread.
    void succeed(std::string body) {
        responseText = body;
        response = std::move(body);
        waitEvt.Signal();
    }
    void fail(std::string reason) {
        error = std::move(reason);
        waitEvt.Signal();
    }
};

}  // namespace cloud
