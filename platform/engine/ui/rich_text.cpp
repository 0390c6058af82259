/*
 * Turns text with inline tags into runs of one style each. The parser goes through the text once,
 * appending literal stretches in the current style, while a stack of open tags remembers the style
 * to return to at each closing. Whatever does not parse as a tag, or closes out of order, is
 * appended as ordinary characters. Stripping uses the same parser, so both agree on what counts as
 * a tag.
 */
#include "platform/engine/ui/rich_text.h"

#include <charconv>
#include <optional>

namespace platform::engine::ui {
namespace {

enum class TagKind { color, size, bold, italic };

struct OpenTag {
    TagKind kind;
    TextStyle before;  // the style the tag's closing restores
};

// The colour is meaningful just for an opening colour tag, the size just for an opening size tag;
// otherwise they keep their defaults.
struct ParsedTag {
    bool closing = false;
    TagKind kind = TagKind::color;
    Color color;
    int size = 0;
};

// `body` is what lies between '<' and '>'.
std::optional<ParsedTag> parseTag(std::string_view body) {
    ParsedTag tag;
    if (!body.empty() && body.front() == '/') {
        tag.closing = true;
        body.remove_prefix(1);
        if (body == "color") {
            tag.kind = TagKind::color;
        } else if (body == "size") {
            tag.kind = TagKind::size;
        } else if (body == "b") {
            tag.kind = TagKind::bold;
        } else if (body == "i") {
            tag.kind = TagKind::italic;
        } else {
            return std::nullopt;
        }
        return tag;
    }
    if (body == "b" || body == "i") {
        tag.kind = body == "b" ? TagKind::bold : TagKind::italic;
        return tag;
    }
    if (body.starts_with("color=")) {
        const auto color = Color::fromHex(body.substr(6));
        if (!color) {
            return std::nullopt;
        }
        tag.kind = TagKind::color;
        tag.color = *color;
        return tag;
    }
    if (body.starts_with("size=")) {
        const std::string_view digits = body.substr(5);
        int size = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), size);
        // The number must fill the whole value and lie in 1..1000: "24px" fails because parsing
        // stops at 'p', an empty value because there is no digit.
        if (error != std::errc{} || end != digits.data() + digits.size() || size <= 0 ||
            size > 1000) {
            return std::nullopt;
        }
        tag.kind = TagKind::size;
        tag.size = size;
        return tag;
    }
    return std::nullopt;
}

void append(std::vector<TextRun>& runs, std::string_view text, const TextStyle& style) {
    if (text.empty()) {
        return;
    }
    // Joining equal styles keeps neighbouring runs different even around tags without effect:
    // "a<b></b>b" becomes the single run "ab".
    if (!runs.empty() && runs.back().style == style) {
        runs.back().text.append(text);
        return;
    }
    runs.push_back({std::string(text), style});
}

}  // namespace

std::vector<TextRun> parseRichText(std::string_view text, const TextStyle& base) {
    std::vector<TextRun> runs;
    std::vector<OpenTag> open;
    TextStyle style = base;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t lt = text.find('<', pos);
        if (lt == std::string_view::npos) {
            append(runs, text.substr(pos), style);
            break;
        }
        append(runs, text.substr(pos, lt - pos), style);
        const std::size_t gt = text.find('>', lt + 1);
        // A second '<' before the '>' means the first opens no tag. In "1 < 2 <b>x</b>" the first
        // one stays as text and the bold tag is still recognised.
        const std::size_t nextLt = text.find('<', lt + 1);
        if (gt == std::string_view::npos || (nextLt != std::string_view::npos && nextLt < gt)) {
            // A lone '<': literal, and scanning goes on after it.
            append(runs, text.substr(lt, 1), style);
            pos = lt + 1;
            continue;
        }
        const auto tag = parseTag(text.substr(lt + 1, gt - lt - 1));
        // Looks at the top of the stack alone: in "<b><i>x</b>" italic is innermost, so "</b>"
        // stays in the text.
        const bool closesInnermost =
            tag && tag->closing && !open.empty() && open.back().kind == tag->kind;
        if (!tag || (tag->closing && !closesInnermost)) {
            append(runs, text.substr(lt, gt - lt + 1), style);
        } else if (tag->closing) {
            // Returns to the style saved at the opening, not to the base, so leaving an inner
            // colour brings back the outer one.
            style = open.back().before;
            open.pop_back();
        } else {
            open.push_back({tag->kind, style});
            switch (tag->kind) {
                case TagKind::color:
                    style.color = tag->color;
                    break;
                case TagKind::size:
                    style.size = tag->size;
                    break;
                case TagKind::bold:
                    style.bold = true;
                    break;
                case TagKind::italic:
                    style.italic = true;
                    break;
            }
        }
        pos = gt + 1;
    }
    return runs;
}

std::string stripRichText(std::string_view text) {
    std::string plain;
    // The styles are discarded here, so the choice of base does not affect the result.
    for (const TextRun& run : parseRichText(text, TextStyle{})) {
        plain += run.text;
    }
    return plain;
}

}  // namespace platform::engine::ui
