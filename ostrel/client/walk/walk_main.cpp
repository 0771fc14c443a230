// The walking client end to end, on a private X server and the software Vulkan driver.
//
//   ostrel_client_walk          the walk (spawn, walk, door, walkers and mouse look, with the golden
//                               pictures spawn.png, walk.png and door-open.png), then Join from the
//                               launcher
//   ostrel_client_walk report   the client program on real time writes its benchmark report
//
// The walk runs in a child process of this program (a process has one event loop, and the leak
// checker's and the driver's settings must be there from its start). Exit code 0 when every check
// passed, 1 on a failure, 77 when the X server or the software driver is missing.

#include "walk_run.hpp"

#include "../tests/window_run.hpp"

#include "ostrel_app/app.hpp"
#include "ostrel_test_server/server.hpp"
#include "platform/base/program.hpp"
#include "platform/fs/read_file.hpp"
#include "platform/gui/testing/x_display.hpp"
#include "platform/gui/testing/x_windows.hpp"
#include "platform/json/value.hpp"
#include "platform/testing/temp_folder.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <stdlib.h>

namespace ostrel_client_walk {

namespace {

namespace fs = std::filesystem;
namespace gui_testing = platform::gui::testing;
namespace window_run = ostrel_client::window_run;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int SKIPPED = 77;
// The largest benchmark report read: the client writes some hundred bytes.
constexpr std::size_t MAX_REPORT_BYTES = std::size_t{1} << 20;
constexpr int NO_VULKAN_EXIT = 6;
constexpr const char* TITLE_PREFIX = "Ostrel Kestry \xC2\xB7 ";
// The walk's child process may take this long: about 350 frames and the small set's loading on the
// software rasteriser under the sanitizers, on as few as two cores.
constexpr double WALK_SECONDS = 840.0;

int failed(const std::string& why) {
  std::printf("FAILED: %s\n", why.c_str());
  return 1;
}

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Whether windows can be tested here; the reason when not.
std::optional<std::string> missing_tools() {
  if (!gui_testing::VirtualDisplay::is_installed()) return "Xvfb is not installed (package xvfb)";
  if (!fs::exists(window_run::VULKAN_DRIVER_FILE)) return "the software Vulkan driver is not installed";
  return std::nullopt;
}

// Polls `done` every 100 ms for at most `limit`.
template <class Done>
bool poll_until(Done&& done, std::chrono::milliseconds limit) {
  for (const auto end = Clock::now() + limit; Clock::now() < end; std::this_thread::sleep_for(100ms))
    if (done()) return true;
  return done();
}

// The launcher's Join with the private test server: the client it starts maps its window, titled
// "Ostrel Kestry · ..." and soon "Connected", and greets the server.
int join(const gui_testing::VirtualDisplay& display, const fs::path& folder) {
  ostrel_test_server::Options options;
  options.walkers = ostrel_test_server::Walkers::Still;
  const auto server = ostrel_test_server::Server::start(options);
  // The launcher gives the client its own environment and three variables of its own.
  for (const auto& [name, value] : window_run::window_run_environment(display.name(), folder))
    setenv(name.c_str(), value.c_str(), 1);
  setenv("OSTREL_CLIENT_PATH", OSTREL_CLIENT_PATH, 1);
  setenv("TMPDIR", folder.c_str(), 1);

  ostrel_app::App launcher;
  launcher.use_local_server = true;
  launcher.local_port = server->port();
  launcher.start_game();
  if (!launcher.game) return failed("Join started no game: " + launcher.status_message);
  const int pid = launcher.game->pid();
  say("ok: Join started the client (" + launcher.status_message + ")");
  const auto stop_client = [&launcher, pid] {
    if (launcher.game && poll_until([&] { auto ended = launcher.game->try_wait(); return !ended || ended->has_value(); }, 30s))
      return;
    kill(pid, SIGKILL);
    (void)poll_until([&] { auto ended = launcher.game->try_wait(); return !ended || ended->has_value(); }, 10s);
  };

  gui_testing::XWindows x(display.name());
  if (!x.connected()) return failed("cannot open the display");
  std::optional<unsigned long> window;
  if (!poll_until([&] { return (window = x.find_titled(TITLE_PREFIX)) && x.mapped(*window); }, 180s)) {
    kill(pid, SIGKILL);
    stop_client();
    return failed("the joined client's window did not map");
  }
  say("ok: the joined client's window maps, titled \"" + x.title_of(*window) + "\"");
  const bool connected =
      poll_until([&] { return x.title_of(*window).find("Connected") != std::string::npos; }, 120s);
  const std::string title = x.title_of(*window);
  const bool greeted = server->wait_for(
      [](const std::vector<ostrel_test_server::Frame>& frames) {
        return std::any_of(frames.begin(), frames.end(), [](const ostrel_test_server::Frame& frame) {
          return frame.text.find("\"type\":\"hello\"") != std::string::npos;
        });
      },
      30s);
  x.request_close(*window);
  stop_client();
  if (!connected) return failed("the joined client's title never showed \"Connected\": \"" + title + "\"");
  say("ok: the joined client's title shows \"Connected\": \"" + title + "\"");
  if (!greeted) return failed("the server saw no hello from the joined client");
  say("ok: the server saw the joined client's hello");
  return 0;
}

int walk(const fs::path& self) {
  if (const auto missing = missing_tools()) {
    say("skipped: " + *missing);
    return SKIPPED;
  }
  auto display = gui_testing::VirtualDisplay::start();
  if (!display) return failed(display.error());
  const platform::testing::TempFolder folder("ostrel-client-walk");
  const fs::path out = OSTREL_WALK_OUTPUT;
  std::error_code ignored;
  fs::create_directories(out, ignored);

  const auto start = Clock::now();
  auto environment = window_run::window_run_environment(display->name(), folder.path());
  auto child = gui_testing::ChildProcess::spawn(
      self, {"--inside", display->name(), OSTREL_SMALL_ASSETS, OSTREL_WALK_GOLDEN, out.string()}, environment);
  if (!child) return failed(child.error());
  const auto code = child->wait_for(WALK_SECONDS);
  std::fputs(child->standard_output().c_str(), stdout);
  std::fputs(child->standard_error().c_str(), stderr);
  if (code == NO_VULKAN_EXIT) {
    say("skipped: no Vulkan 1.3 driver");
    return SKIPPED;
  }
  if (!code) return failed("the walk did not end within " + std::to_string(WALK_SECONDS) + " s");
  if (*code != 0) return failed("the walk ended with " + std::to_string(*code));
  say("walk: " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count()) +
      " s");
  const auto join_start = Clock::now();
  const int joined = join(*display, folder.path());
  say("join: " +
      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - join_start).count()) + " s");
  return joined;
}

// The report's members, in the ascending key order it is written in.
constexpr const char* REPORT_MEMBERS[] = {"averageFps", "comparisonToWeb", "debugBuild",    "engine",  "frames",
                                          "height",     "msaaSamples",     "p95FrameMs",    "sampleSeconds",
                                          "scene",      "vsync",           "warmupSeconds", "width"};

std::string check_report(const std::string& text) {
  const auto value = platform::json::parse(text);
  if (!value) return "the report is no JSON: " + platform::json::to_string(value.error());
  const auto members = value->as_object();
  if (!members.has_value()) return "the report is no object";
  const auto list = *members;
  if (list.size() != std::size(REPORT_MEMBERS)) return std::to_string(list.size()) + " members, not 13";
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].name != REPORT_MEMBERS[i])
      return "member " + std::to_string(i) + " is \"" + list[i].name + "\", not \"" + REPORT_MEMBERS[i] + "\"";
  const auto number = [&value](const char* name) {
    const auto found = value->find(name)->as_number();
    return found.has_value() ? std::optional<double>((*found).d) : std::nullopt;
  };
  const auto fps = number("averageFps"), frames = number("frames"), seconds = number("sampleSeconds");
  if (!fps || !frames || !seconds || *frames < 1.0 || *seconds < 30.0)
    return "averageFps, frames or sampleSeconds missing or out of range";
  if (std::abs(*fps - *frames / *seconds) > 1e-9 * std::max(1.0, *fps))
    return "averageFps " + std::to_string(*fps) + " is not frames / sampleSeconds";
  if (number("width") != 1280.0 || number("height") != 720.0) return "the window is not 1280 x 720";
  if (number("warmupSeconds") != 10.0 || number("msaaSamples") != 4.0) return "warmupSeconds or msaaSamples wrong";
  const auto web = value->find("comparisonToWeb")->as_string();
  if (!web.has_value() || *web != "NOT_CHECKED") return "comparisonToWeb is not \"NOT_CHECKED\"";
  const bool* vsync = value->find("vsync")->as_bool();
  if (vsync == nullptr || !*vsync) return "vsync is not true";
  return "";
}

// The client program as the launcher starts it, focused, on real time: once loaded it gathers 10 s
// of warm-up and 30 s of samples and writes the report.
int report() {
  if (const auto missing = missing_tools()) {
    say("skipped: " + *missing);
    return SKIPPED;
  }
  auto display = gui_testing::VirtualDisplay::start();
  if (!display) return failed(display.error());
  const platform::testing::TempFolder folder("ostrel-client-report");
  const fs::path path = folder / "fps.json";
  auto environment = window_run::window_run_environment(display->name(), folder.path());
  environment["OSTREL_NATIVE_ASSETS"] = OSTREL_SMALL_ASSETS;
  environment["OSTREL_BENCHMARK_REPORT"] = path.string();
  environment["OSTREL_SERVER_URL"] = "ws://127.0.0.1:" + std::to_string(window_run::closed_local_port()) + "/ws";
  const auto start = Clock::now();
  auto client = gui_testing::ChildProcess::spawn(OSTREL_CLIENT_PATH, {}, environment);
  if (!client) return failed(client.error());

  gui_testing::XWindows x(display->name());
  if (!x.connected()) return failed("cannot open the display");
  std::optional<unsigned long> window;
  if (!poll_until([&] { return client->has_exited() || (window = x.find_titled(TITLE_PREFIX)); }, 180s) || !window)
    return failed("no client window came up\n" + client->standard_error());
  // No window manager: the focus is given once the window is mapped, and again while waiting in
  // case the first request came before the map.
  // The client's standard output is a file, so its "Native benchmark saved" line may stay in its
  // buffer: the report itself says when it is written, once it reads as a whole JSON document.
  int polls = 0;
  std::string text;
  const bool written = poll_until(
      [&] {
        if (polls++ % 20 == 0 && x.mapped(*window)) x.focus(*window);
        text = platform::fs::read_file(path, MAX_REPORT_BYTES).value_or(std::string());
        return client->has_exited() || (!text.empty() && platform::json::parse(text).has_value());
      },
      300s);
  const auto loaded_and_sampled = Clock::now();
  x.request_close(*window);
  const auto code = client->wait_for(60);
  say(client->standard_output());
  if (!written || text.empty()) return failed("no report was written\n" + client->standard_error());
  say(text);
  if (const std::string wrong = check_report(text); !wrong.empty()) return failed(wrong);
  say("ok: the report has its 13 members in key order; averageFps = frames / sampleSeconds");
  if (code != 0)
    return failed("the client ended with " + (code ? std::to_string(*code) : std::string("nothing")) +
                  " after its window closed");
  say("report: written after " +
      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(loaded_and_sampled - start).count()) + " s");
  return 0;
}

}  // namespace

}  // namespace ostrel_client_walk

namespace {

int walk_program(int argc, char** argv) {
  using namespace ostrel_client_walk;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 5 && arguments[0] == "--inside") {
    const char* update = std::getenv("KESTRY_UPDATE_GOLDEN");
    return run_walk({arguments[1], arguments[2], arguments[3], arguments[4], update != nullptr && std::string(update) == "1"});
  }
  if (arguments.empty()) return walk(fs::read_symlink("/proc/self/exe"));
  if (arguments.size() == 1 && arguments[0] == "report") return report();
  std::fprintf(stderr, "usage: ostrel_client_walk [report]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::run_program("ostrel_client_walk", [&] { return walk_program(argc, argv); });
}
