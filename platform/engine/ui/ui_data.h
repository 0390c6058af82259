#pragma once
// The UI components scene data may name, with their configured fields and the methods
// bindings may call. Registered names: UiRect, Canvas, Image, Text, Button, ButtonLook,
// Toggle, Dropdown, InputField, ScrollView, RectMask, SelectEvents, Selectable, Panel.
//
// Control events are lists of bindings in data ("onClick": [{"object": "Dunvel",
// "method": "登入"}]); a control with a value passes it as the argument unless the
// binding carries one (Toggle: bool, Dropdown: int index, InputField: text). Enumerations
// are written by name ("fillMethod": "horizontal", "alignment": "middleCenter",
// "contentType": "password"). Game thread, before the first load.

namespace platform::engine::data {
class ComponentRegistry;
}

namespace platform::engine::ui {

void registerUiComponents(data::ComponentRegistry& registry);

}  // namespace platform::engine::ui
