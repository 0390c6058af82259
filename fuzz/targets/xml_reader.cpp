// The hardened XML reader on any document: walked element by element, reading names,
// attributes and now and then an element's text, as the reply scans do. Only XmlError
// may come out of it, and the depth it reports stays within its limit.

#include "platform/net/xml/xml_reader.h"

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace xml = platform::net::xml;
    xml::XmlLimits limits;
    limits.maxDocumentBytes = 64 * 1024;
    limits.maxDepth = 16;
    try {
        xml::XmlReader reader(std::string(fuzz::asText(data, size)), limits);
        int elements = 0;
        while (reader.nextElement() && elements < 10000) {
            ++elements;
            FUZZ_CHECK(reader.depth() >= 0 && reader.depth() < limits.maxDepth);
            const std::string& name = reader.name();
            FUZZ_CHECK(!name.empty());
            (void)reader.isEmptyElement();
            (void)reader.attribute("no");
            (void)reader.attribute(name);
            // Reading the text of every other element exercises both ways past an element.
            if (elements % 2 == 0) {
                (void)reader.text();
                FUZZ_CHECK(!reader.attribute("no").has_value());
            }
        }
    } catch (const xml::XmlError& e) {
        FUZZ_CHECK(e.what() != nullptr);
    }
    return 0;
}
