#pragma once

#include "ostrel_app/app.hpp"
#include "ostrel_protocol/machine_settings.hpp"
#include "platform/gui/fonts.hpp"

// What the launcher window shows, drawn anew every frame from the App: the side panel with the tab
// bar and the central panel with the selected tab. A control's effect is applied in the frame it is
// used.
namespace ostrel_app {

void draw_window(App& app, const platform::gui::Faces& faces, Clock::time_point now);

// The weekly schedule editor: day toggles and the start and end times, left clamped.
void schedule(const char* text, ostrel_protocol::Schedule& value);

}  // namespace ostrel_app
