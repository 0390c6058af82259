/*
 * Builds a document by appending to one string in call order, keeping no record of open elements.
 * The constructor opens the root and finish() closes it, so the caller must match each element
 * left open with end() before finishing.
 */
#include "backend/webapi/xml_reply.h"

namespace cloudd::webapi {

std::string escapeAttribute(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    // A single pass over the input, so the ampersands it adds are not escaped again: a<b gives
    // a&lt;b.
    for (char c : value) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            // An XML parser turns literal tabs and line breaks in attribute values into spaces;
            // references survive.
            case '\t':
                out += "&#9;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

XmlReply::XmlReply(std::string_view systime) {
    text_ = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<vant>";
    element("server", {{"systime", systime}});
}

XmlReply& XmlReply::element(
    std::string_view name,
    const std::vector<std::pair<std::string_view, std::string_view>>& attributes, bool close) {
    // Only values are escaped; names go in as given.
    text_ += '<';
    text_ += name;
    for (const auto& [key, value] : attributes) {
        text_ += ' ';
        text_ += key;
        text_ += "=\"";
        text_ += escapeAttribute(value);
        text_ += '"';
    }
    text_ += close ? "/>" : ">";
    return *this;
}

XmlReply& XmlReply::end(std::string_view name) {
    text_ += "</";
    text_ += name;
    text_ += '>';
    return *this;
}

std::string XmlReply::finish() {
    text_ += "</vant>\n";
    // Moves the text out, so the object must not be used for another document.
    return std::move(text_);
}

std::string errorReply(std::string_view systime, int number) {
    std::string no = std::to_string(number);
    return XmlReply(systime).element("err", {{"no", no}}).finish();
}

}  // namespace cloudd::webapi
