#include "panels.hpp"

#include "platform/gui/fonts.hpp"
#include "platform/gui/system_font.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

namespace {

using ostrel_app::App;

// A toolkit context without a window: frames are laid out and rendered into draw lists only.
class Headless {
 public:
  Headless() : context_(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(940, 650);
    auto loaded = platform::gui::load_faces(platform::gui::system_font_path());
    EXPECT_TRUE(loaded.has_value()) << loaded.error();
    if (loaded) faces_ = *loaded;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  }
  ~Headless() { ImGui::DestroyContext(context_); }
  Headless(const Headless&) = delete;
  Headless& operator=(const Headless&) = delete;

  [[nodiscard]] bool ready() const { return faces_.body != nullptr; }

  // One frame of the whole window; the number of vertices drawn.
  int frame(App& app) {
    ImGui::NewFrame();
    ostrel_app::draw_window(app, faces_, ostrel_app::Clock::now());
    ImGui::Render();
    return ImGui::GetDrawData()->TotalVtxCount;
  }

 private:
  ImGuiContext* context_;
  platform::gui::Faces faces_{};
};

// Every tab, in every state that shows or hides parts of it, lays out and renders.
TEST(LauncherPanels, EveryTabInEveryStateDraws) {
  Headless gui;
  ASSERT_TRUE(gui.ready());
  App app;
  for (unsigned tab = 0; tab <= 5; ++tab) {
    SCOPED_TRACE(tab);
    app.tab = tab;
    for (int state = 0; state < 3; ++state) {
      app.world = state == 0 ? ostrel_app::World::Unpublished : ostrel_app::World::Online;
      app.use_local_server = state > 0;
      app.confirm_reset = state > 0;
      if (state == 2) {
        app.release = ostrel_app::updater::Release{"1.4.0", {}, 3, 0};
        app.saved_package = "/tmp/Ostrel-Kestry.zip";
        app.preferences_message = "Preferences saved. Computing stays off.";
      }
      // The toolkit needs a frame to learn sizes before the next lays out in full.
      gui.frame(app);
      EXPECT_GT(gui.frame(app), 0);
    }
  }
}

// The schedule editor leaves what it edits in range and neither orders nor merges the two times.
TEST(LauncherPanels, ScheduleEditorClampsWhatItShows) {
  Headless gui;
  ASSERT_TRUE(gui.ready());
  const std::pair<ostrel_protocol::Schedule, ostrel_protocol::Schedule> cases[] = {
      {{0, 1439, 0}, {0, 1439, 0}},
      {{64, 5, 5}, {64, 5, 5}},
      // The hour fields hold 0 to 23, so 33:20 and 25:00 come back as 23:20 and 23:00.
      {{0xFF, 2000, 1500}, {0x7F, 1400, 1380}},
  };
  for (const auto& [given, shown] : cases) {
    ostrel_protocol::Schedule value = given;
    ImGui::NewFrame();
    ImGui::Begin("editor");
    ostrel_app::schedule("Printer schedule", value);
    ImGui::End();
    ImGui::Render();
    EXPECT_EQ(value, shown);
  }
}

}  // namespace
