#pragma once
// Builds the reply documents: a root element holding `server systime` first, then the
// result elements. Attribute values are escaped; texts are UTF-8.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cloudd::webapi {

class XmlReply {
  public:
    explicit XmlReply(std::string_view systime);

    // Opens an element with attributes; `close` false keeps it open for children.
    XmlReply& element(std::string_view name,
                      const std::vector<std::pair<std::string_view, std::string_view>>& attributes,
                      bool close = true);
    XmlReply& end(std::string_view name);
    std::string finish();

  private:
    std::string text_;
};

// The whole reply of a failure: `server` and `err no`.
std::string errorReply(std::string_view systime, int number);
// Escapes & < > " and writes tab, line feed and carriage return as character references.
std::string escapeAttribute(std::string_view value);

}  // namespace cloudd::webapi
