#pragma once
// How a button shows its state, on the Image of its own object: the normal picture; the
// pressed picture while a pointer holds the button and is over it, with the button's
// children (its label) lowered by pressedDrop; and a tint while the button takes no
// input. Updated every frame, after the frame's input. Game thread.

#include <string>

#include "platform/engine/component.h"
#include "platform/engine/ui/color.h"

namespace platform::engine::ui {

class ButtonLook : public Component {
  public:
    std::string normal;                       // picture; empty: the Image's own picture at start
    std::string pressed;                      // picture while pressed; empty: the normal one
    Color disabledColor{150, 150, 150, 255};  // tint while the button takes no input
    float pressedDrop = 0;                    // canvas units the children sink when pressed

    bool showsPressed() const { return shownPressed_; }

  protected:
    void onStart() override;
    void onUpdate() override;

  private:
    void moveChildren(float dy);

    Color normalColor_;
    bool shownPressed_ = false;
};

}  // namespace platform::engine::ui
