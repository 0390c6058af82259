#pragma once
// Builds the key=value text of a web API request in the call's fixed key order:
// a GET's query (after "?") or a POST's body. "Escaped" values are percent-encoded by
// RFC 3986; the others go as they are.

#include <string>
#include <string_view>

namespace cloud::detail {

class Query {
  public:
    Query& add(std::string_view key, std::string_view value);         // as it is
    Query& addEscaped(std::string_view key, std::string_view value);  // percent-encoded
    // The common session keys: gguid (escaped), srv, ssn, ak, and av = a fresh tag.
    Query& addSession(std::string_view gguid, std::string_view srv, std::string_view ssn,
                      std::string_view ak);

    // "k1=v1&k2=v2"
    const std::string& text() const { return text_; }
    // `base` + "?" + text()
    std::string urlFor(std::string_view base) const;

  private:
    std::string text_;
};

}  // namespace cloud::detail
