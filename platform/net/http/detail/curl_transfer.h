#pragma once
// One libcurl transfer: the easy handle's settings for a request and the collection of
// its reply. Shared by the blocking request and the asynchronous client; internal.

#include <curl/curl.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/net/http/http_types.h"

namespace platform::net::http::detail {

// Initialises libcurl once per process (thread-safe).
void ensureCurlInitialised();

struct Transfer {
    HttpRequest request;
    HttpResponse response;
    std::optional<std::filesystem::path> extraCa;
    std::string caError;  // why the extra CA file could not be added
    bool bodyTooLarge = false;
    curl_slist* headerList = nullptr;
    std::array<char, CURL_ERROR_SIZE> errorBuffer{};

    explicit Transfer(HttpRequest r);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
};

// Sets every option of `easy` for `transfer` (which must outlive the transfer).
// Returns an empty string, or why the request cannot start.
std::string configure(CURL* easy, Transfer& transfer);

// Fills transfer.response from the outcome of the transfer.
void finish(CURL* easy, CURLcode result, Transfer& transfer);

// "scheme://host:port" of a URL, the key of the per-server limit; empty when the URL
// cannot be parsed.
std::string serverKey(const std::string& url);

}  // namespace platform::net::http::detail
