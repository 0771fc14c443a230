/*
 * Hands the platform's GUI loop a window that owns the launcher's state. The state is made inside
 * the callback given to the loop, from the path of the running program, and moved into the window.
 * Each update then polls background work first and draws after it, so a frame shows what the poll
 * just took in.
 */
#include "window.hpp"
#include "ostrel_app/app.hpp"
#include "ostrel_app/main.hpp"
#include "panels.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/shell.hpp"
#include "platform/gui/system_font.hpp"
#include "platform/process/current_executable.hpp"

#include <imgui.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace ostrel_app {

namespace {

using namespace std::chrono_literals;

// Results and the game's exit show within this time even when nobody touches the window.
constexpr auto REPAINT_PERIOD = 250ms;

class Window final : public platform::gui::Application {
 public:
  Window(App app, const platform::gui::Faces& faces) : app_(std::move(app)), faces_(faces) {}

  void update(platform::gui::Context& context) override {
    // One clock reading serves both the poll and the drawing, so both judge anything that depends
    // on time at the same moment.
    const auto now = Clock::now();
    app_.poll(now);
    context.request_repaint_after(REPAINT_PERIOD);
    draw_window(app_, faces_, now);
  }

 private:
  App app_;
  platform::gui::Faces faces_;
};

platform::base::Expected<std::unique_ptr<platform::gui::Application>, std::string> create(
    platform::gui::Context&, const platform::gui::Faces& faces) {
  ImGui::StyleColorsDark();
  return std::make_unique<Window>(App::create(platform::process::current_executable()), faces);
}

}  // namespace

int run_window(platform::gui::FaceSource face) {
  return platform::gui::run_native("Ostrel Kestry", platform::gui::WindowOptions{}, std::move(face), create);
}

int main() {
  const std::filesystem::path font = platform::gui::system_font_path();
  // The loader holds its own copy of the path and so does not depend on this local variable.
  return run_window({font.string(), [font] { return platform::gui::load_face_atlas(font); }});
}

}  // namespace ostrel_app
