// A one-window program for the shell's tests. It fills its window with lines of green text in the
// large face.
//
//   gui_demo [FONT] [count | idle | hold [BUDGET_MS]]
//
// FONT replaces the system face (a missing file makes the creation fail). With "count" it asks for a
// frame every 250 ms, and after 1.5 s prints "frames: N" and closes its window. With "idle" it asks
// for nothing and prints "frames: N" when it ends. With "hold" the face's loading prints "loading
// the face" and then never ends, as a face too costly to draw would not, and the shell waits for it
// BUDGET_MS (default an hour).
#include "platform/base/program.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/shell.hpp"
#include "platform/gui/system_font.hpp"
#include "platform/gui/testing/held_face.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

using namespace std::chrono_literals;
using platform::gui::Context;

class Demo final : public platform::gui::Application {
 public:
  enum class Mode { Show, Count, Idle, Hold };

  Demo(platform::gui::Faces faces, Mode mode) : faces_(faces), mode_(mode) {}
  Demo(const Demo&) = delete;
  Demo& operator=(const Demo&) = delete;
  ~Demo() override {
    if (mode_ == Mode::Idle) {
      std::printf("frames: %d\n", frames_);
      std::fflush(stdout);
    }
  }

  void update(Context& context) override {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    ImGui::Begin("demo", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PushFont(faces_.large);
    for (int line = 0; line < 12; ++line) {
      ImGui::TextColored(ImVec4(119 / 255.0F, 207 / 255.0F, 165 / 255.0F, 1.0F),
                         "Shared world \xE2\x80\x93 Online \xE2\x80\xA6 MMMMWWWW");
    }
    ImGui::PopFont();
    ImGui::End();

    ++frames_;
    if (mode_ != Mode::Count) return;
    const auto now = std::chrono::steady_clock::now();
    if (!started_) started_ = now;
    if (now - *started_ >= 1500ms) {
      std::printf("frames: %d\n", frames_);
      std::fflush(stdout);
      context.request_close();
    }
    context.request_repaint_after(250ms);
  }

 private:
  platform::gui::Faces faces_;
  Mode mode_;
  int frames_ = 0;
  std::optional<std::chrono::steady_clock::time_point> started_;
};

int demo(int argc, char** argv) {
  const std::filesystem::path font =
      argc > 1 ? std::filesystem::path(argv[1]) : platform::gui::system_font_path();
  const std::string_view mode_name = argc > 2 ? argv[2] : "";
  const Demo::Mode mode = mode_name == "count"  ? Demo::Mode::Count
                          : mode_name == "idle" ? Demo::Mode::Idle
                          : mode_name == "hold" ? Demo::Mode::Hold
                                                : Demo::Mode::Show;
  platform::gui::WindowOptions options;
  platform::gui::FaceSource face{font.string(), [font] { return platform::gui::load_face_atlas(font); }};
  if (mode == Demo::Mode::Hold) {
    options.face_budget = argc > 3 ? std::chrono::milliseconds(std::atoi(argv[3])) : std::chrono::hours(1);
    face = platform::gui::testing::held_face(font.string());
  }
  return platform::gui::run_native(
      "Shell demo", options, std::move(face),
      [&](Context&, const platform::gui::Faces& faces)
          -> platform::base::Expected<std::unique_ptr<platform::gui::Application>, std::string> {
        ImGui::StyleColorsDark();
        return std::make_unique<Demo>(faces, mode);
      });
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::run_program("gui_demo", [&] { return demo(argc, argv); });
}
