#include "panels.hpp"
#include "headless_gui.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace panels_test {

using ostrel_app::App;

using Headless = kestry_test::HeadlessGui;
using kestry_test::glyphs_of;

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

// An unreadable preferences file is named on the Machines tab with the reader's reason, and only
// there, until a save keeps it aside.
TEST(LauncherPanels, MachinesTabSaysWhenTheSavedPreferencesCouldNotBeRead) {
  Headless gui;
  ASSERT_TRUE(gui.ready());
  App app;
  app.preferences_unreadable = "missing key \"intensity\"";
  const std::u32string line = glyphs_of(app.unreadable_preferences_text());
  for (unsigned tab = 0; tab <= 4; ++tab) {
    SCOPED_TRACE(tab);
    app.tab = tab;
    gui.frame(app);
    const std::u32string shown = gui.drawn_text(app);
    EXPECT_NE(shown.find(glyphs_of("Machines")), std::u32string::npos);
    EXPECT_EQ(shown.find(line) != std::u32string::npos, tab == ostrel_app::MachinesTab);
  }
  app.tab = ostrel_app::MachinesTab;
  EXPECT_NE(gui.drawn_text(app).find(glyphs_of("Save preferences")), std::u32string::npos);
  app.preferences_unreadable.reset();
  gui.frame(app);
  EXPECT_EQ(gui.drawn_text(app).find(glyphs_of("could not be read")), std::u32string::npos);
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
