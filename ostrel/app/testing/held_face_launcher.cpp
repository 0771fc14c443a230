// The launcher's window over a face whose loading never ends (see held_face()), for the window test
// of what the launcher does while its face is still being read, tried and built.
#include "platform/base/program.hpp"
#include "platform/gui/system_font.hpp"
#include "platform/gui/testing/held_face.hpp"
#include "window.hpp"

int main() {
  return platform::base::run_program("ostrel-app", [] {
    return ostrel_app::run_window(
        platform::gui::testing::held_face(platform::gui::system_font_path().string()));
  });
}
