/*
 * Sets up a libcurl easy handle for a request, gathers the reply through callbacks and turns the
 * outcome into a response. configure() gives libcurl pointers into the Transfer, so the Transfer
 * must stay at one address until the exchange is over. When a callback stops the exchange, it
 * records the reason in the Transfer, and finish() prefers that reason to libcurl's own message.
 * serverKey() stands apart: it reduces a URL to the name under which connections to a server are
 * counted.
 */
#include "platform/net/http/detail/curl_transfer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "platform/net/http/detail/trust_store.h"
#include "platform/net/tls/trust.h"

namespace platform::net::http::detail {

// Threads arriving together wait here until the one initialisation has finished.
void ensureCurlInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

Transfer::Transfer(HttpRequest r) : request(std::move(r)), extraCa(tls::extraCaFile()) {}

Transfer::~Transfer() {
    // libcurl does not copy the header list, so it is freed only with the Transfer.
    curl_slist_free_all(headerList);
}

namespace {

size_t onBody(char* data, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    size_t bytes = size * count;
    // A body of exactly maxBodyBytes is accepted. With a limit of 10 and 8 bytes held, a chunk of
    // 2 is appended, while a chunk of 3 would make 11 and ends the transfer.
    if (transfer->response.body.size() + bytes > transfer->request.maxBodyBytes) {
        transfer->bodyTooLarge = true;
        return 0;  // makes curl end the transfer with a write error
    }
    transfer->response.body.append(data, bytes);
    return bytes;
}

std::string trimmed(std::string_view text) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

size_t onHeader(char* data, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    size_t bytes = size * count;
    std::string_view line(data, bytes);
    if (line.starts_with("HTTP/")) {
        // A new reply (after an interim 100 Continue): keep the last one's headers.
        transfer->response.headers.clear();
        return bytes;
    }
    size_t colon = line.find(':');
    // Lines without a colon, such as the blank one that ends the headers, are passed over.
    // "Content-Type: text/html" is stored as "content-type" and "text/html". Repeated headers stay
    // separate entries in order of arrival.
    if (colon != std::string_view::npos && colon > 0) {
        std::string name = trimmed(line.substr(0, colon));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        transfer->response.headers.emplace_back(std::move(name), trimmed(line.substr(colon + 1)));
    }
    // libcurl takes any other count as a failure, so skipped lines report their full size too.
    return bytes;
}

// Called by libcurl with the OpenSSL context of each new connection.
CURLcode onSslContext(CURL*, void* sslContext, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    transfer->caError = installTrustStore(static_cast<ssl_ctx_st*>(sslContext), transfer->extraCa);
    // An error code here makes the connection fail; the text stays in caError for finish().
    return transfer->caError.empty() ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// curl_easy_setopt is variadic and converts nothing, so T must be exactly the type the option
// expects; hence 1L and not 1.
template <class T>
bool set(CURL* easy, CURLoption option, T value) {
    return curl_easy_setopt(easy, option, value) == CURLE_OK;
}

}  // namespace

std::string configure(CURL* easy, Transfer& transfer) {
    const HttpRequest& request = transfer.request;
    if (request.url.empty()) {
        return "empty URL";
    }
    bool ok =
        set(easy, CURLOPT_URL, request.url.c_str()) &&
        set(easy, CURLOPT_PROTOCOLS_STR, "http,https") && set(easy, CURLOPT_NOSIGNAL, 1L) &&
        set(easy, CURLOPT_ERRORBUFFER, transfer.errorBuffer.data()) &&
        set(easy, CURLOPT_WRITEFUNCTION, &onBody) && set(easy, CURLOPT_WRITEDATA, &transfer) &&
        set(easy, CURLOPT_HEADERFUNCTION, &onHeader) && set(easy, CURLOPT_HEADERDATA, &transfer) &&
        // Ordinary validation, stated so no default can weaken it.
        set(easy, CURLOPT_SSL_VERIFYPEER, 1L) && set(easy, CURLOPT_SSL_VERIFYHOST, 2L) &&
        // libcurl loads no trust store of its own: onSslContext installs the shared one
        // (see trust_store.h). Its own cache would keep an extra CA after the setting
        // changed.
        set(easy, CURLOPT_CAINFO, static_cast<const char*>(nullptr)) &&
        set(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr)) &&
        set(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L) &&
        set(easy, CURLOPT_SSL_CTX_FUNCTION, &onSslContext) &&
        set(easy, CURLOPT_SSL_CTX_DATA, &transfer);
    if (!ok) {
        return "cannot set up the request";
    }
    // A name with nothing after the colon tells libcurl to leave that header out, so a large POST
    // does not pause for a 100 Continue.
    transfer.headerList = curl_slist_append(transfer.headerList, "Expect:");
    if (request.method == Method::post) {
        std::string contentType = "Content-Type: " + request.contentType;
        transfer.headerList = curl_slist_append(transfer.headerList, contentType.c_str());
        // The body is passed by pointer and not copied; it lives in the Transfer's request. Its
        // size is given explicitly, so it may contain zero bytes.
        ok = set(easy, CURLOPT_POST, 1L) &&
             set(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())) &&
             set(easy, CURLOPT_POSTFIELDS, request.body.data());
    } else {
        ok = set(easy, CURLOPT_HTTPGET, 1L);
    }
    for (const auto& [name, value] : request.headers) {
        // A line break would end the header early and turn the rest into a header of its own; a
        // colon in the name would shift where the value begins.
        if (name.find_first_of(":\r\n") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos) {
            return "invalid request header " + name;
        }
        std::string line = name + ": " + value;
        transfer.headerList = curl_slist_append(transfer.headerList, line.c_str());
    }
    // Also catches a failure of the method options set above.
    if (!ok || !set(easy, CURLOPT_HTTPHEADER, transfer.headerList)) {
        return "cannot set up the request";
    }
    return {};
}

void finish(CURL* easy, CURLcode result, Transfer& transfer) {
    HttpResponse& response = transfer.response;
    if (result == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        response.status = status;
        response.error.clear();
        return;
    }
    // A failed transfer reports status 0 and drops any part of the body that had arrived.
    response.status = 0;
    response.body.clear();
    // Our own reasons come first, since libcurl would report an oversized body merely as a write
    // error.
    if (transfer.bodyTooLarge) {
        response.error =
            "reply body larger than " + std::to_string(transfer.request.maxBodyBytes) + " bytes";
    } else if (!transfer.caError.empty()) {
        response.error = transfer.caError;
    } else if (transfer.errorBuffer[0] != '\0') {
        response.error = transfer.errorBuffer.data();
    } else {
        // Used when libcurl left no detailed message in the buffer.
        response.error = curl_easy_strerror(result);
    }
}

std::string serverKey(const std::string& url) {
    CURLU* parsed = curl_url();
    std::string key;
    if (parsed != nullptr && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        // CURLU_DEFAULT_PORT fills in the scheme's port when the URL names none, so an https URL
        // with ":443" and the same one without it share a key.
        if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            key = std::string(scheme) + "://" + host + ":" + port;
        }
        // curl_free accepts null, which covers the parts not reached when an earlier one failed.
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(parsed);
    // Empty when the URL could not be parsed or lacks one of the three parts; performRequest()
    // reports that as malformed.
    return key;
}

}  // namespace platform::net::http::detail
