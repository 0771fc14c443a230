#include "panels.hpp"

#include "platform/gui/fonts.hpp"
#include "platform/gui/system_font.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

#include <chrono>
#include <optional>
#include <thread>

namespace panels_test {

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
  // Each state shows or hides other parts: nothing published and idle; the test connection on with a
  // check running and a release to download; a published server with a saved package and a game.
  App idle;
  App checking;
  checking.world = ostrel_app::World::Checking;
  checking.use_local_server = true;
  checking.confirm_reset = true;
  checking.status_check = ostrel_app::make_channel<ostrel_app::StatusResult>().second;
  checking.update_config =
      ostrel_app::updater::Config{*platform::url::Url::parse("https://u.test/e.json"), {}};
  checking.release = ostrel_app::updater::Release{"1.4.0", {}, 3, 0};
  App published;
  published.world = ostrel_app::World::Online;
  published.last_status = ostrel_app::Clock::now();
  published.server = *platform::url::Url::parse("https://play.test/");
  published.release = checking.release;
  published.saved_package = "/tmp/Ostrel-Kestry.zip";
  published.preferences_message = "Preferences saved. Computing stays off.";
  published.game = platform::process::Child::spawn("/bin/true", {}).value();
  for (App* app : {&idle, &checking, &published}) {
    for (unsigned tab = 0; tab <= 5; ++tab) {
      SCOPED_TRACE(tab);
      app->tab = tab;
      // The toolkit needs a frame to learn sizes before the next lays out in full.
      gui.frame(*app);
      EXPECT_GT(gui.frame(*app), 0);
    }
  }
  // Reap the stand-in game.
  while (!published.game->try_wait().value_or(std::optional<platform::process::ExitStatus>())) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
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

}  // namespace panels_test
