#pragma once
// A scene whose screen comes with a later part of the game: its text says what will be
// there, and its one button goes back. Game thread.

#include "platform/engine/component.h"
#include "platform/engine/data/fields_fwd.h"

namespace beaver {

namespace data = platform::engine::data;

class PlaceholderScreen : public platform::engine::Component {
  public:
    int backScene = 1;  // where the back button leads

    void Back();

    static void describe(data::Fields<PlaceholderScreen>& f);

  protected:
    void onStart() override;
};

}  // namespace beaver
