/*
 * Reads XML in two passes over the same bytes. Construction checks the size, runs a throwaway SAX
 * parse over the prolog to refuse entity declarations, and only then creates the pull reader.
 * After that nextElement() and text() drive one libxml2 cursor forward, while callbacks supply its
 * input and record errors that step() turns into exceptions. attribute() needs the cursor to be
 * still on the start tag that nextElement() found, so text() ends its use for that element.
 */
#include "platform/net/xml/xml_reader.h"

#include <fmt/format.h>
#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <cstring>
#include <mutex>

// Organised as: the prolog check (a SAX pass that stops at the root element), then the
// reader proper on xmlTextReader fed in small pieces.

namespace platform::net::xml {

XmlError::XmlError(const std::string& message, int line, int column)
    : std::runtime_error(line > 0 ? fmt::format("{} (line {}, column {})", message, line, column)
                                  : message),
      line_(line),
      column_(column) {}

namespace {

// How much the reader is handed per pull, so it never parses far beyond what it was
// asked for.
constexpr std::size_t kFeedPiece = 64;

// Options of every parse: no network, no entity substitution, no DTD loading,
// default attributes or validation, and libxml2's own size limits kept.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// What the prolog scan found, reached from the callbacks through the context's _private pointer.
// The position has a meaning only when declaresEntity is true.
struct PrologScan {
    bool declaresEntity = false;
    int line = 0;
    int column = 0;
    xmlParserCtxtPtr context = nullptr;
};

void onEntityDeclaration(void* data, const xmlChar*, int, const xmlChar*, const xmlChar*,
                         xmlChar*) {
    // The user data is the parser context itself, which the position calls and xmlStopParser need.
    // The position is recorded before the stop, while the input still stands at the declaration.
    auto* context = static_cast<xmlParserCtxtPtr>(data);
    auto* scan = static_cast<PrologScan*>(context->_private);
    scan->declaresEntity = true;
    scan->line = xmlSAX2GetLineNumber(context);
    scan->column = xmlSAX2GetColumnNumber(context);
    xmlStopParser(context);
}

void onRootElement(void* data, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**,
                   int, int, const xmlChar**) {
    // The prolog is over: nothing behind this point is looked at here.
    xmlStopParser(static_cast<xmlParserCtxtPtr>(data));
}

void ignoreErrors(void*, xmlErrorPtr) {}

// Parses the prolog with a SAX handler that only notes entity declarations. Errors are
// left to the reader, which reports them with their position.
void refuseEntityDeclarations(const std::string& document) {
    xmlSAXHandler handler;
    // Zeroing leaves the other callbacks null, so events without a handler set below are dropped.
    std::memset(&handler, 0, sizeof handler);
    // Without this mark libxml2 would ignore startElementNs and serror, and the scan would not
    // stop at the root element.
    handler.initialized = XML_SAX2_MAGIC;
    handler.entityDecl = onEntityDeclaration;
    handler.startElementNs = onRootElement;
    handler.serror = ignoreErrors;
    PrologScan scan;
    xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, nullptr);
    if (context == nullptr) {
        throw XmlError("cannot create an XML parser", 0, 0);
    }
    context->_private = &scan;
    // The handlers receive the context as their user data.
    context->userData = context;
    xmlCtxtUseOptions(context, kParseOptions);
    std::size_t offset = 0;
    // onRootElement leaves no trace in scan; the loop notices it through disableSAX, which
    // xmlStopParser sets.
    while (offset < document.size() && !scan.declaresEntity && context->instate != XML_PARSER_EOF &&
           context->disableSAX == 0) {
        std::size_t piece = std::min(kFeedPiece, document.size() - offset);
        // The final piece carries the terminate flag: 150 bytes go in as 64, 64 and 22, and only
        // the third ends the input.
        bool last = offset + piece == document.size();
        if (xmlParseChunk(context, document.data() + offset, static_cast<int>(piece),
                          last ? 1 : 0) != 0) {
            break;
        }
        offset += piece;
    }
    // The parser may have made a document for the declarations; it is ours to free.
    if (context->myDoc != nullptr) {
        xmlFreeDoc(context->myDoc);
        context->myDoc = nullptr;
    }
    xmlFreeParserCtxt(context);
    // Thrown here rather than in the callback, because an exception must not unwind through
    // libxml2's C frames and the context has to be freed first.
    if (scan.declaresEntity) {
        throw XmlError("documents that declare entities are refused", scan.line, scan.column);
    }
}

}  // namespace

// libxml2 holds the raw address of this object for input and errors, so it must not move.
// XmlReader keeps it behind a unique_ptr, and moving the reader leaves the address unchanged.
struct XmlReader::Impl {
    std::string document;
    // Bytes of document already handed to libxml2; never more than its size.
    std::size_t fed = 0;
    XmlLimits limits;
    xmlTextReaderPtr reader = nullptr;
    std::string name;
    int depth = 0;
    bool empty = false;
    // True from a successful nextElement() until text() or the next nextElement(); it guards
    // attribute() and text().
    bool onElement = false;
    std::string firstError;
    int errorLine = 0;
    int errorColumn = 0;

    // The reader is still null when construction was refused before creating it.
    ~Impl() {
        if (reader != nullptr) {
            xmlFreeTextReader(reader);
        }
    }

    // Input callback: hands over at most 64 bytes and no more than the buffer holds. With 100
    // bytes left, calls with a large buffer give 64, 36 and then 0, which libxml2 takes as the end
    // of input.
    static int feed(void* context, char* buffer, int length) {
        auto* self = static_cast<Impl*>(context);
        std::size_t left = self->document.size() - self->fed;
        std::size_t piece = std::min({left, kFeedPiece, static_cast<std::size_t>(length)});
        std::memcpy(buffer, self->document.data() + self->fed, piece);
        self->fed += piece;
        return static_cast<int>(piece);
    }

    // Keeps the first report only, since later ones are often consequences of it. It stores
    // instead of throwing because libxml2 is the caller; step() raises the error afterwards.
    static void onError(void* context, xmlErrorPtr error) {
        auto* self = static_cast<Impl*>(context);
        if (self->firstError.empty() && error != nullptr) {
            std::string message = error->message != nullptr ? error->message : "XML error";
            while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
                message.pop_back();
            }
            // An empty firstError means that nothing went wrong, so a blank message needs a
            // substitute. For parser errors libxml2 keeps the column in int2.
            self->firstError = message.empty() ? "XML error" : message;
            self->errorLine = error->line;
            self->errorColumn = error->int2;
        }
    }

    [[noreturn]] void fail() {
        // A read can fail without a report; the parser's present position then stands in for the
        // error's own.
        if (firstError.empty()) {
            throw XmlError("malformed XML", xmlTextReaderGetParserLineNumber(reader),
                           xmlTextReaderGetParserColumnNumber(reader));
        }
        throw XmlError(firstError, errorLine, errorColumn);
    }

    // One step of the underlying reader; false at the end of the document.
    bool step() {
        int result = xmlTextReaderRead(reader);
        // A recorded error fails the step even when the read itself succeeded. It is never
        // cleared, so later steps fail too.
        if (result < 0 || !firstError.empty()) {
            fail();
        }
        return result == 1;
    }
};

XmlReader::XmlReader(std::string document, XmlLimits limits) : impl_(std::make_unique<Impl>()) {
    // libxml2 sets up its globals once, before readers run on several threads.
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });
    if (document.size() > limits.maxDocumentBytes) {
        throw XmlError(fmt::format("document of {} bytes exceeds the limit of {} bytes",
                                   document.size(), limits.maxDocumentBytes),
                       0, 0);
    }
    refuseEntityDeclarations(document);
    // The document must be in place before the reader is created, because creation may already
    // call feed().
    impl_->document = std::move(document);
    impl_->limits = limits;
    // There is no close callback, as Impl owns the bytes, and no encoding is given, so the
    // document's own declaration decides.
    impl_->reader =
        xmlReaderForIO(&Impl::feed, nullptr, impl_.get(), nullptr, nullptr, kParseOptions);
    if (impl_->reader == nullptr) {
        throw XmlError("cannot create an XML reader", 0, 0);
    }
    xmlTextReaderSetStructuredErrorHandler(impl_->reader, &Impl::onError, impl_.get());
}

// Defaulted here, where Impl is complete, because unique_ptr needs that to delete it. A moved-from
// reader has no Impl and may only be destroyed or assigned to.
XmlReader::XmlReader(XmlReader&&) noexcept = default;
XmlReader& XmlReader::operator=(XmlReader&&) noexcept = default;
XmlReader::~XmlReader() = default;

bool XmlReader::nextElement() {
    Impl& s = *impl_;
    // Cleared first, so that after the end or an exception attribute() gives nothing instead of
    // reading another node.
    s.onElement = false;
    while (s.step()) {
        int type = xmlTextReaderNodeType(s.reader);
        // Entities are not substituted, so a reference left in content arrives as its own node;
        // predefined ones such as the ampersand arrive as plain text.
        if (type == XML_READER_TYPE_ENTITY_REFERENCE) {
            throw XmlError("entity references are refused", line(), column());
        }
        if (type != XML_READER_TYPE_ELEMENT) {
            continue;
        }
        s.depth = xmlTextReaderDepth(s.reader);
        // Depth starts at 0, so a limit of 128 admits depths 0 to 127.
        if (s.depth >= s.limits.maxDepth) {
            throw XmlError(fmt::format("elements nested deeper than {}", s.limits.maxDepth), line(),
                           column());
        }
        const xmlChar* elementName = xmlTextReaderConstName(s.reader);
        s.name = elementName != nullptr ? reinterpret_cast<const char*>(elementName) : "";
        s.empty = xmlTextReaderIsEmptyElement(s.reader) == 1;
        s.onElement = true;
        return true;
    }
    return false;
}

const std::string& XmlReader::name() const {
    return impl_->name;
}
int XmlReader::depth() const {
    return impl_->depth;
}
bool XmlReader::isEmptyElement() const {
    return impl_->empty;
}

std::optional<std::string> XmlReader::attribute(std::string_view attributeName) const {
    if (!impl_->onElement) {
        return std::nullopt;
    }
    // A string_view need not end in a null byte, which the C call requires.
    std::string key(attributeName);
    xmlChar* value =
        xmlTextReaderGetAttribute(impl_->reader, reinterpret_cast<const xmlChar*>(key.c_str()));
    if (value == nullptr) {
        return std::nullopt;
    }
    std::string result(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return result;
}

std::string XmlReader::text() {
    Impl& s = *impl_;
    // A self-closing element produces no end-element node, so the loop below would run on into
    // whatever follows it.
    if (!s.onElement || s.empty) {
        s.onElement = false;
        return {};
    }
    s.onElement = false;
    std::string content;
    int elementDepth = s.depth;
    while (s.step()) {
        int type = xmlTextReaderNodeType(s.reader);
        // Comparing depths keeps a nested element's end from stopping the read: in an element at
        // depth 0 with a child at depth 1, the child's end is passed over and its text stays in
        // the result.
        if (type == XML_READER_TYPE_END_ELEMENT && xmlTextReaderDepth(s.reader) == elementDepth) {
            return content;
        }
        if (type == XML_READER_TYPE_ENTITY_REFERENCE) {
            throw XmlError("entity references are refused", line(), column());
        }
        if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
            type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE || type == XML_READER_TYPE_WHITESPACE) {
            const xmlChar* value = xmlTextReaderConstValue(s.reader);
            if (value != nullptr) {
                content += reinterpret_cast<const char*>(value);
            }
        }
    }
    throw XmlError("document ended inside element " + s.name, line(), column());
}

// This is the parser's position, which can lie beyond the current node.
int XmlReader::line() const {
    return xmlTextReaderGetParserLineNumber(impl_->reader);
}
int XmlReader::column() const {
    return xmlTextReaderGetParserColumnNumber(impl_->reader);
}

}  // namespace platform::net::xml
