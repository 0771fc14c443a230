#include "headless_gui.hpp"
#include "ostrel_app/preferences.hpp"
#include "ostrel_test_server/server.hpp"
#include "ostrel_test_server/test_pki.hpp"
#include "platform/gui/testing/held_face.hpp"
#include "platform/gui/testing/x_display.hpp"
#include "platform/gui/testing/x_windows.hpp"
#include "platform/testing/wait.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace launcher_window_test {

namespace fs = std::filesystem;
namespace gui_testing = platform::gui::testing;
using namespace std::chrono_literals;

constexpr gui_testing::Rgb ONLINE_GREEN{119, 207, 165};
constexpr gui_testing::Rgb SAND{222, 193, 132};

// Polls the screen every 100 ms until `done` holds for a screenshot or the wait's time limit passed;
// gives the last screenshot. The launcher and the X server are processes of their own.
template <class Done>
gui_testing::Screenshot watch(const std::string& display, Done done) {
  gui_testing::Screenshot shot = gui_testing::capture(display);
  (void)platform::testing::step_until(
      [&] {
        std::this_thread::sleep_for(100ms);
        shot = gui_testing::capture(display);
      },
      [&] { return done(shot); });
  return shot;
}

// The status word "Online" in its green.
bool shows_online(const gui_testing::Screenshot& shot) {
  return gui_testing::count_pixels_near(shot, ONLINE_GREEN, 12) > 40;
}

// SIGTERM, as a session's end sends it, closes the launcher with status 0.
void expect_clean_end(gui_testing::ChildProcess& launcher) {
  launcher.send_signal(SIGTERM);
  EXPECT_EQ(launcher.wait_for(20), 0) << launcher.standard_error();
}

// The launcher from a package folder, with a published server over HTTPS that its test authority
// vouches for: the window comes up, checks the server and shows it Online in green on the Play tab.
TEST(LauncherWindow, ShowsAPublishedServerOnline) {
  if (!gui_testing::VirtualDisplay::is_installed()) GTEST_SKIP() << "Xvfb is not installed";
  auto display = gui_testing::VirtualDisplay::start();
  ASSERT_TRUE(display.has_value()) << display.error();

  const auto pki = ostrel_test_server::make_test_pki({"localhost", "127.0.0.1"});
  ostrel_test_server::Options options;
  options.scripted_players = 0;
  options.record_frames = false;
  options.tls = ostrel_test_server::Tls{pki.chain_pem, pki.key_pem};
  const auto server = ostrel_test_server::Server::start(options);

  const kestry_test::Package package;
  const kestry_test::TempFolder home;
  fs::copy_file(OSTREL_APP_PATH, package.executable());
  package.write("connection.json", R"({"schemaVersion": 1, "serverUrl": "https://localhost:)" +
                                       std::to_string(server->port()) + R"("})");
  kestry_test::write_file(home.path() / "ca.pem", pki.ca_pem);

  auto environment = gui_testing::window_environment(display->name());
  environment["HOME"] = home.path().string();
  environment["SSL_CERT_FILE"] = (home.path() / "ca.pem").string();
  auto launcher = gui_testing::ChildProcess::spawn(package.executable(), {}, environment);
  ASSERT_TRUE(launcher.has_value()) << launcher.error();

  const auto shot = watch(display->name(), shows_online);
  gui_testing::write_png(shot, fs::path(TEST_OUTPUT_DIR) / "launcher-online.png");
  EXPECT_TRUE(shows_online(shot)) << launcher->standard_error();
  // The side panel's heading is drawn in sand.
  EXPECT_GT(gui_testing::count_pixels_near(shot, SAND, 12), 20u);
  expect_clean_end(*launcher);
}

// The launcher with OSTREL_TEST_CONNECTION_PORT at a local server: it checks that server at once and
// shows it Online without the player ticking the test connection, so Join can reach it.
TEST(LauncherWindow, TestConnectionPortFromTheEnvironmentShowsTheLocalServerOnline) {
  if (!gui_testing::VirtualDisplay::is_installed()) GTEST_SKIP() << "Xvfb is not installed";
  auto display = gui_testing::VirtualDisplay::start();
  ASSERT_TRUE(display.has_value()) << display.error();
  ostrel_test_server::Options options;
  options.scripted_players = 0;
  options.record_frames = false;
  const auto server = ostrel_test_server::Server::start(options);

  const kestry_test::TempFolder home;
  auto environment = gui_testing::window_environment(display->name());
  environment["HOME"] = home.path().string();
  environment["OSTREL_TEST_CONNECTION_PORT"] = std::to_string(server->port());
  auto launcher = gui_testing::ChildProcess::spawn(OSTREL_APP_PATH, {}, environment);
  ASSERT_TRUE(launcher.has_value()) << launcher.error();

  EXPECT_TRUE(shows_online(watch(display->name(), shows_online))) << launcher->standard_error();
  expect_clean_end(*launcher);
}

// Without a display the launcher says why and ends with status 1 at once, whether no driver is
// named or X11 is, instead of running on with no window to show.
TEST(LauncherWindow, WithoutADisplayItSaysWhyAndEnds) {
  const kestry_test::TempFolder home;
  for (const char* driver : {"", "x11"}) {
    auto environment = gui_testing::window_environment("");
    environment["HOME"] = home.path().string();
    environment["SDL_VIDEODRIVER"] = driver;
    environment["WAYLAND_DISPLAY"] = "";
    auto launcher = gui_testing::ChildProcess::spawn(OSTREL_APP_PATH, {}, environment);
    ASSERT_TRUE(launcher.has_value()) << launcher.error();
    EXPECT_EQ(launcher->wait_for(static_cast<double>(platform::testing::WAIT_LIMIT.count())), 1) << driver;
    EXPECT_NE(launcher->standard_error().find("cannot open a display: DISPLAY is not set"), std::string::npos)
        << driver << ": " << launcher->standard_error();
  }
}

// While the launcher's face is still loading (held there for ever), a SIGTERM and a user's close each
// end the launcher with 0 at once, without waiting for the work; no window maps.
TEST(LauncherWindow, WhileTheFaceLoadsACloseOrATerminateEndsTheLauncherAtOnce) {
  if (!gui_testing::VirtualDisplay::is_installed()) GTEST_SKIP() << "Xvfb is not installed";
  auto display = gui_testing::VirtualDisplay::start();
  ASSERT_TRUE(display.has_value()) << display.error();
  gui_testing::XWindows x(display->name());
  ASSERT_TRUE(x.connected());
  gui_testing::MapWatcher watcher(display->name());
  ASSERT_TRUE(watcher.connected());
  const kestry_test::TempFolder home;
  auto environment = gui_testing::window_environment(display->name());
  environment["HOME"] = home.path().string();
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "close" : "terminate");
    auto launcher = gui_testing::ChildProcess::spawn(OSTREL_APP_HELD_FACE_PATH, {}, environment);
    ASSERT_TRUE(launcher.has_value()) << launcher.error();
    std::optional<unsigned long> window;
    ASSERT_TRUE(platform::testing::wait_until([&] {
      return launcher->standard_output().find(gui_testing::LOADING_THE_FACE) != std::string::npos &&
             (window = x.find_titled("Ostrel Kestry")).has_value();
    })) << launcher->standard_error();
    if (close) {
      x.request_close(*window);
    } else {
      launcher->send_signal(SIGTERM);
    }
    EXPECT_EQ(launcher->wait_for(static_cast<double>(platform::testing::WAIT_LIMIT.count())), 0)
        << launcher->standard_error();
    EXPECT_EQ(launcher->standard_error().find("Error"), std::string::npos) << launcher->standard_error();
  }
  EXPECT_EQ(watcher.maps_seen(), 0);
}

// The launcher over a machines.json it cannot read: the Machines tab says so with the reader's
// reason, and the player's "Save preferences" keeps the unreadable file as machines.json.unreadable
// before it writes the new one. Clicks go where the same frame, laid out without a window, puts
// the tab and the button.
TEST(LauncherWindow, UnreadablePreferencesAreNamedAndKeptWhenThePlayerSaves) {
  if (!gui_testing::VirtualDisplay::is_installed()) GTEST_SKIP() << "Xvfb is not installed";
  auto display = gui_testing::VirtualDisplay::start();
  ASSERT_TRUE(display.has_value()) << display.error();

  const kestry_test::TempFolder home;
  const fs::path file = home.path() / "Library/Application Support/Quenlow/Ostrel Kestry/machines.json";
  const std::string broken = R"({"printers_on": false, "intensity": "low"})";
  fs::create_directories(file.parent_path());
  kestry_test::write_file(file, broken);

  // Where the launcher draws the Machines tab's label, and then its Save button, in window points.
  kestry_test::HeadlessGui layout;
  ASSERT_TRUE(layout.ready());
  ostrel_app::App shown;
  shown.preferences_unreadable = ostrel_app::preferences::read(file).problem;
  ASSERT_TRUE(shown.preferences_unreadable);
  layout.frame(shown);
  const auto tab = layout.where(shown, "Machines");
  shown.tab = ostrel_app::MachinesTab;
  layout.frame(shown);
  const auto line = layout.where(shown, "The saved preferences could not be read");
  const auto save = layout.where(shown, "Save preferences");
  ASSERT_TRUE(tab && line && save);

  auto environment = gui_testing::window_environment(display->name());
  environment["HOME"] = home.path().string();
  auto launcher = gui_testing::ChildProcess::spawn(OSTREL_APP_PATH, {}, environment);
  ASSERT_TRUE(launcher.has_value()) << launcher.error();
  gui_testing::XWindows x(display->name());
  ASSERT_TRUE(x.connected());
  std::optional<unsigned long> window;
  ASSERT_TRUE(
      platform::testing::wait_until([&] { return (window = x.find_titled("Ostrel Kestry")).has_value(); }));
  // A click at a point of the window, in the points the layout gives.
  const auto click = [&](const ImVec2& at) {
    const auto [screen_x, screen_y] =
        x.on_screen(*window, static_cast<int>(at.x) + 4, static_cast<int>(at.y) + 6);
    return x.click(screen_x, screen_y);
  };
  // The window is drawn once its side panel's sand heading shows.
  const auto drawn = [](const gui_testing::Screenshot& shot) {
    return gui_testing::count_pixels_near(shot, SAND, 12) > 20;
  };
  EXPECT_TRUE(drawn(watch(display->name(), drawn))) << launcher->standard_error();

  // The Machines tab: the line about the file, in sand, where the layout puts it (the Play tab has
  // no sand there).
  const std::pair<int, int> line_at =
      x.on_screen(*window, static_cast<int>(line->x), static_cast<int>(line->y));
  const auto line_shown = [&](const gui_testing::Screenshot& shot) {
    return gui_testing::count_pixels_near(shot, SAND, 40, {line_at.first, line_at.second, 300, 16}) > 60;
  };
  const auto machines = watch(display->name(), [&](const gui_testing::Screenshot& shot) {
    if (line_shown(shot)) return true;
    EXPECT_TRUE(click(*tab)) << "the X server has no test extension";
    return false;
  });
  gui_testing::write_png(machines, fs::path(TEST_OUTPUT_DIR) / "launcher-unreadable-preferences.png");
  ASSERT_TRUE(line_shown(machines)) << launcher->standard_error();
  EXPECT_EQ(kestry_test::read_file(file), broken) << "nothing is written before the player saves";

  const fs::path kept = file.parent_path() / "machines.json.unreadable";
  ASSERT_TRUE(platform::testing::wait_until([&] {
    if (fs::exists(kept)) return true;
    click(*save);
    std::this_thread::sleep_for(100ms);
    return fs::exists(kept);
  })) << launcher->standard_error();
  EXPECT_EQ(kestry_test::read_file(kept), broken);
  ASSERT_TRUE(platform::testing::wait_until([&] { return fs::exists(file); }));
  EXPECT_EQ(ostrel_app::preferences::read(file).problem, std::nullopt);

  expect_clean_end(*launcher);
}

}  // namespace launcher_window_test
