#include "ostrel_test_server/server.hpp"
#include "ostrel_test_server/test_pki.hpp"
#include "platform/gui/testing/x_display.hpp"
#include "platform/testing/wait.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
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

  const auto online = [](const gui_testing::Screenshot& shot) {
    return gui_testing::count_pixels_near(shot, ONLINE_GREEN, 12) > 40;
  };
  const auto shot = watch(display->name(), online);
  gui_testing::write_png(shot, fs::path(TEST_OUTPUT_DIR) / "launcher-online.png");
  EXPECT_TRUE(online(shot)) << launcher->standard_error();
  // The side panel's heading is drawn in sand.
  EXPECT_GT(gui_testing::count_pixels_near(shot, SAND, 12), 20u);

  launcher->send_signal(SIGTERM);
  EXPECT_EQ(launcher->wait_for(20), 0) << launcher->standard_error();
}

}  // namespace launcher_window_test
