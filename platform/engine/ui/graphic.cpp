/*
 * Keeps the fill fraction of a picture within bounds and turns a text's stored string into styled
 * runs or tag-free characters, depending on richText.
 */
#include <cmath>

#include "platform/engine/ui/image.h"
#include "platform/engine/ui/text.h"

namespace platform::engine::ui {

void Image::setFillAmount(float amount) {
    // NaN needs its own test: it compares false with both bounds, so clamp would not replace it.
    fillAmount_ = std::isnan(amount) ? 0.0F : std::clamp(amount, 0.0F, 1.0F);
}

std::vector<TextRun> Text::runs() const {
    const TextStyle base{color, fontSize, false, false};
    if (!richText) {
        if (text_.empty()) {
            return {};
        }
        return {TextRun{text_, base}};
    }
    return parseRichText(text_, base);
}

std::string Text::plainText() const {
    return richText ? stripRichText(text_) : text_;
}

}  // namespace platform::engine::ui
