// The launcher's way to its first frame: the shell opening its window on a private X server, the
// system face read, tried and built into the font atlas, and one frame drawn with it; the window
// closes after that frame. Each iteration is a whole start of the shell.
#include "platform/gui/fonts.hpp"
#include "platform/gui/shell.hpp"
#include "platform/gui/system_font.hpp"
#include "platform/gui/testing/x_display.hpp"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace first_frame_bench {

class OneFrame final : public platform::gui::Application {
 public:
  void update(platform::gui::Context& context) override {
    ImGui::Begin("Ostrel Kestry");
    ImGui::Text("Shared world \xE2\x80\x93 Online \xE2\x80\xA6");
    ImGui::End();
    context.request_close();
  }
};

int first_frame(const std::filesystem::path& font) {
  return platform::gui::run_native(
      "First frame", platform::gui::WindowOptions{},
      {font.string(), [font] { return platform::gui::load_face_atlas(font); }},
      [](platform::gui::Context&, const platform::gui::Faces&)
          -> platform::base::Expected<std::unique_ptr<platform::gui::Application>, std::string> {
        return std::make_unique<OneFrame>();
      });
}

void BM_FirstFrameWithTheSystemFace(benchmark::State& state) {
  static std::optional<platform::gui::testing::VirtualDisplay> display;
  if (!display) {
    auto started = platform::gui::testing::VirtualDisplay::start();
    if (!started) {
      state.SkipWithError(started.error().c_str());
      return;
    }
    display.emplace(std::move(*started));
  }
  for (const auto& [name, value] : platform::gui::testing::window_environment(display->name()))
    ::setenv(name.c_str(), value.c_str(), 1);
  const std::filesystem::path font = platform::gui::system_font_path();
  for (auto _ : state) {
    if (first_frame(font) != 0) state.SkipWithError("the shell did not end with 0");
  }
}
BENCHMARK(BM_FirstFrameWithTheSystemFace)->Unit(benchmark::kMillisecond);

}  // namespace first_frame_bench
