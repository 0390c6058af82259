#pragma once
// A forward-only XML reader that walks a document element by element. It reads only
// as far as the caller asks: a scan that stops at an element never parses what comes
// after it, so a damaged tail behind the element a caller wanted does not fail it.
//
// Hardened for replies from the network: no network access, no entity substitution,
// no DTD loading or validation, and a document whose DOCTYPE declares any entity is
// refused before anything is expanded. One reader belongs to one thread.

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::net::xml {

// A parse failure or a refused document; line and column are 1-based, 0 when unknown.
class XmlError : public std::runtime_error {
  public:
    XmlError(const std::string& message, int line, int column);
    int line() const { return line_; }
    int column() const { return column_; }

  private:
    int line_;
    int column_;
};

struct XmlLimits {
    std::size_t maxDocumentBytes = 8 * 1024 * 1024;
    int maxDepth = 128;  // nesting of elements
};

class XmlReader {
  public:
    // Takes the document's bytes (any encoding the document declares; UTF-8 by default).
    // Throws XmlError when the document is too large or its DOCTYPE declares entities.
    explicit XmlReader(std::string document, XmlLimits limits = {});
    XmlReader(XmlReader&&) noexcept;
    XmlReader& operator=(XmlReader&&) noexcept;
    ~XmlReader();

    // Moves to the next start element in document order, nested or following. Returns
    // false at the end of the document. Throws XmlError on malformed input.
    bool nextElement();

    // The current element; valid after nextElement() returned true. attribute() gives
    // nothing once text() has read past the start tag.
    const std::string& name() const;  // qualified name as written, e.g. "err"
    int depth() const;                // 0 for the root element
    bool isEmptyElement() const;      // <a/>
    std::optional<std::string> attribute(std::string_view attributeName) const;

    // The text of the current element and its descendants (character data and CDATA
    // joined), reading up to the element's end tag; the next nextElement() continues
    // after it. Throws XmlError on malformed input.
    std::string text();

    // Where the parser stands, for error messages of callers.
    int line() const;
    int column() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::net::xml
