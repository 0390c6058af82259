#pragma once
// A picture (or, with no picture, a plain colour) filling its rectangle, tinted by the
// graphic's colour. A filled image shows only the fraction fillAmount of itself, growing
// from its origin edge: what cooldown masks and recovery bars use.

#include <string>

#include "platform/engine/ui/graphic.h"

namespace platform::engine::ui {

enum class FillMethod {
    none,        // always whole
    horizontal,  // from the left edge (fillFromEnd: from the right)
    vertical,    // from the bottom edge (fillFromEnd: from the top)
};

class Image : public Graphic {
  public:
    std::string picture;  // name of a picture asset; empty: plain colour
    FillMethod fillMethod = FillMethod::none;
    bool fillFromEnd = false;

    float fillAmount() const { return fillAmount_; }
    // Clamped to 0..1; NaN counts as 0.
    void setFillAmount(float amount);

  private:
    float fillAmount_ = 1;
};

}  // namespace platform::engine::ui
