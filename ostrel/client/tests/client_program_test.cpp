// The built client program: its refusal to start without its asset files (exact messages on
// standard error, exit status 1), a whole run under a private X server that ends with status 0
// once the X server asks its window to close, and the runs that end with status 1 and their reason
// on standard error: a world scene that cannot load, no GPU, and too few descriptors. A world
// file that is a FIFO is refused at once: the window draws and closes when asked, or the client
// ends with the file's path and kind.

#include "window_run.hpp"

#include "platform/gui/testing/x_display.hpp"
#include "platform/gui/testing/x_windows.hpp"
#include "platform/testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace client_program_test {

namespace fs = std::filesystem;
namespace gui_testing = platform::gui::testing;
namespace window_run = ostrel_client::window_run;
using namespace std::chrono_literals;

constexpr const char* LOBBY = "kestry/public-lobby-12.glb";
constexpr const char* GAMING = "gaming/kestry-gaming.glb";
constexpr const char* AVATAR = "avatars/body/lorvin-human-vbnd-v01.glb";
constexpr const char* AVATAR_MESSAGE =
    "Missing native avatar asset: avatars/body/lorvin-human-vbnd-v01.glb\n";

// `text` with each "{}" replaced by `folder`.
std::string with_folder(std::string text, const std::string& folder) {
  for (std::size_t at = text.find("{}"); at != std::string::npos; at = text.find("{}", at + folder.size()))
    text.replace(at, 2, folder);
  return text;
}

// The three variables unset in this process, so that a child sees only what a test gives it.
class ClientProgram : public ::testing::Test {
 protected:
  // Why a run with a window cannot happen here; none when the X server and the driver are there.
  static std::optional<std::string> no_window_run() {
    if (!gui_testing::VirtualDisplay::is_installed()) return "Xvfb is not installed (package xvfb)";
    if (!fs::exists(window_run::VULKAN_DRIVER_FILE)) return "the software Vulkan driver is not installed";
    return std::nullopt;
  }

  // A client's environment on `display`: the root, a local port nothing listens on, the report in
  // `folder`.
  static std::map<std::string, std::string> client_environment(const std::string& display,
                                                               const std::string& folder,
                                                               const std::string& root) {
    auto environment = window_run::window_run_environment(display, folder);
    environment["OSTREL_NATIVE_ASSETS"] = root;
    environment["OSTREL_SERVER_URL"] =
        "ws://127.0.0.1:" + std::to_string(window_run::closed_local_port()) + "/ws";
    environment["OSTREL_BENCHMARK_REPORT"] = (fs::path(folder) / "fps.json").string();
    return environment;
  }

  void SetUp() override {
    for (const char* name : {"OSTREL_NATIVE_ASSETS", "OSTREL_SERVER_URL", "OSTREL_BENCHMARK_REPORT"}) {
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

// Every way the start-up finds a file missing or unreadable; each run in a folder of empty files
// (the checks only look whether they are there and open), with that folder as the working directory.
TEST_F(ClientProgram, RefusesToStartWithoutItsAssetFiles) {
  const struct {
    const char* name;
    const char* root;  // "{}" is the folder
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::vector<std::pair<std::string, std::string>> links;  // link, its target
    const char* message;                                     // "{}" is the folder
    std::vector<std::string> arguments;
  } cases[] = {
      {"no root folder", "{}/assets", {}, {}, {}, "Missing frozen kestry assets: \"{}/assets\"\n", {}},
      {"lobby missing",
       "{}/assets",
       {std::string("assets/") + GAMING, std::string("assets/") + AVATAR},
       {},
       {},
       "Missing frozen kestry assets: \"{}/assets\"\n",
       {}},
      {"gaming room missing",
       "{}/assets",
       {std::string("assets/") + LOBBY, std::string("assets/") + AVATAR},
       {},
       {},
       "Missing frozen kestry assets: \"{}/assets\"\n",
       {}},
      {"avatar missing, arguments ignored",
       "{}/assets",
       {std::string("assets/") + LOBBY, std::string("assets/") + GAMING, std::string("full/") + LOBBY,
        std::string("full/") + GAMING, std::string("full/") + AVATAR},
       {},
       {},
       AVATAR_MESSAGE,
       {"--assets", "{}/full", "OSTREL_NATIVE_ASSETS={}/full"}},
      {"lobby and avatar missing: the lobby decides",
       "{}/assets",
       {std::string("assets/") + GAMING},
       {},
       {},
       "Missing frozen kestry assets: \"{}/assets\"\n",
       {}},
      {"a folder of the lobby's name",
       "{}/assets",
       {std::string("assets/") + GAMING, std::string("assets/") + AVATAR},
       {std::string("assets/") + LOBBY},
       {},
       "Missing frozen kestry assets: \"{}/assets\"\n",
       {}},
      {"a link to the lobby is followed",
       "{}/assets",
       {"lobby.glb", std::string("assets/") + GAMING},
       {"assets/kestry"},
       {{std::string("assets/") + LOBBY, "{}/lobby.glb"}},
       AVATAR_MESSAGE,
       {}},
      {"a dangling link is missing",
       "{}/assets",
       {std::string("assets/") + GAMING, std::string("assets/") + AVATAR},
       {"assets/kestry"},
       {{std::string("assets/") + LOBBY, "{}/gone.glb"}},
       "Missing frozen kestry assets: \"{}/assets\"\n",
       {}},
      {"empty root: below the working directory", "", {LOBBY, GAMING}, {}, {}, AVATAR_MESSAGE, {}},
      {"empty root, nothing there", "", {}, {}, {}, "Missing frozen kestry assets: \"\"\n", {}},
      {"relative root: below the working directory",
       "game",
       {std::string("game/") + LOBBY, std::string("game/") + GAMING},
       {},
       {},
       AVATAR_MESSAGE,
       {}},
      {"relative root shown as given",
       "./game/",
       {},
       {},
       {},
       "Missing frozen kestry assets: \"./game/\"\n",
       {}},
      {"a root that is a loop of links: there, but cannot be read",
       "{}/assets",
       {},
       {},
       {{"assets", "{}/assets"}},
       "Cannot read the kestry assets in \"{}/assets\": kestry/public-lobby-12.glb: Too many levels of symbolic links\n",
       {}},
      {"a gaming room that is a loop of links",
       "{}/assets",
       {std::string("assets/") + LOBBY},
       {"assets/gaming"},
       {{std::string("assets/") + GAMING, std::string("{}/assets/") + GAMING}},
       "Cannot read the kestry assets in \"{}/assets\": gaming/kestry-gaming.glb: Too many levels of symbolic links\n",
       {}},
      {"a root that would break the line",
       "{}/new\nline \"quoted\"",
       {},
       {},
       {},
       "Missing frozen kestry assets: \"{}/new\\nline \\\"quoted\\\"\"\n",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::testing::TempFolder folder("ostrel-client-start");
    ASSERT_FALSE(folder.path().empty());
    for (const std::string& file : c.files) folder.write(file, std::string_view());
    for (const std::string& made : c.folders) fs::create_directories(folder / made);
    for (const auto& [link, target] : c.links)
      fs::create_symlink(with_folder(target, folder.path()), folder / link);

    // The shell enters the folder and becomes the client, so the client's working directory is it.
    std::vector<std::string> arguments = {"-c", "cd \"$1\" || exit 99; shift; exec \"$@\"", "sh",
                                          folder.path(), OSTREL_CLIENT_PATH};
    for (const std::string& argument : c.arguments) arguments.push_back(with_folder(argument, folder.path()));
    auto client = gui_testing::ChildProcess::spawn(
        "/bin/sh", arguments, {{"OSTREL_NATIVE_ASSETS", with_folder(c.root, folder.path())}});
    ASSERT_TRUE(client.has_value()) << client.error();
    EXPECT_EQ(client->wait_for(60), 1);
    EXPECT_EQ(client->standard_error(), with_folder(c.message, folder.path()));
    EXPECT_EQ(client->standard_output(), "");
  }
}

// With all files present the client runs until its window is closed, and then ends with status 0.
// Its asset root is set but not UTF-8, so it counts as unset: the client takes the full set beside
// it (a root taken as given would be missing and end the run at once with status 1).
TEST_F(ClientProgram, RunsUntilItsWindowIsClosedThenEndsWithStatusZero) {
  if (const auto why = no_window_run()) GTEST_SKIP() << *why;
  auto display = gui_testing::VirtualDisplay::start();
  ASSERT_TRUE(display.has_value()) << display.error();
  const platform::testing::TempFolder folder("ostrel-client-run");

  const auto environment = client_environment(display->name(), folder.path(), "assets\xFF");
  auto client = gui_testing::ChildProcess::spawn(OSTREL_CLIENT_PATH, {}, environment);
  ASSERT_TRUE(client.has_value()) << client.error();

  gui_testing::XWindows x(display->name());
  ASSERT_TRUE(x.connected());
  std::optional<unsigned long> window;
  for (const auto end = std::chrono::steady_clock::now() + 120s;
       !window && !client->has_exited() && std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(100ms))
    window = x.find_titled("Ostrel Kestry \xC2\xB7 ");
  ASSERT_TRUE(window.has_value()) << "no client window came up\n" << client->standard_error();
  EXPECT_FALSE(client->has_exited());

  x.request_close(*window);
  EXPECT_EQ(client->wait_for(60), 0) << client->standard_error();
  EXPECT_EQ(client->standard_error().find("Missing"), std::string::npos) << client->standard_error();
}

// How often `line` occurs in `text`.
std::size_t occurrences(const std::string& text, const std::string& line) {
  std::size_t count = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size()))
    ++count;
  return count;
}

// A connection that ends in the client's first moments (an address of the wrong scheme, an empty
// one, a port nothing listens on) says why on standard error, once: the network
// thread runs before the log is set up, and its warning waits for the log. The title shows the end
// first; the window is then closed and the client ends with status 0.
TEST_F(ClientProgram, AConnectionThatEndsAtOnceIsOnStandardError) {
  if (const auto why = no_window_run()) GTEST_SKIP() << *why;
  auto display = gui_testing::VirtualDisplay::start();
  ASSERT_TRUE(display.has_value()) << display.error();
  const platform::testing::TempFolder folder("ostrel-client-offline");
  const std::string refused = "ws://127.0.0.1:" + std::to_string(window_run::closed_local_port()) + "/ws";
  const struct {
    std::string address;
    const char* reason;
  } cases[] = {
      {"http://127.0.0.1:8787/ws", "Secure public server connection required"},
      {"", "Invalid server address"},
      {refused, "Connection refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto environment = client_environment(display->name(), folder.path(), OSTREL_SMALL_ASSETS);
    environment["OSTREL_SERVER_URL"] = c.address;
    auto client = gui_testing::ChildProcess::spawn(OSTREL_CLIENT_PATH, {}, environment);
    ASSERT_TRUE(client.has_value()) << client.error();
    gui_testing::XWindows x(display->name());
    ASSERT_TRUE(x.connected());
    const std::string title = "Ostrel Kestry \xC2\xB7 Offline: " + std::string(c.reason);
    std::optional<unsigned long> window;
    for (const auto end = std::chrono::steady_clock::now() + 120s;
         !window && !client->has_exited() && std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(100ms))
      window = x.find_titled(title);
    ASSERT_TRUE(window.has_value()) << "no offline window came up\n" << client->standard_error();
    x.request_close(*window);
    EXPECT_EQ(client->wait_for(60), 0) << client->standard_error();
    const std::string line = "ostrel_client::network: Offline: " + std::string(c.reason) + "\n";
    EXPECT_EQ(occurrences(client->standard_error(), line), 1U) << client->standard_error();
  }
}

// The small asset set seen through links, but for one file that is cut short to `keep` bytes: each
// folder on its way is a real folder whose other entries link to the small set's.
void mirror_cutting_one(const fs::path& from, const fs::path& to, const fs::path& cut, std::size_t keep) {
  fs::create_directories(to);
  const std::string first = cut.begin()->string();
  for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
    const std::string name = entry.path().filename().string();
    if (name != first) {
      fs::create_symlink(entry.path(), to / name);
    } else if (std::distance(cut.begin(), cut.end()) > 1) {
      mirror_cutting_one(entry.path(), to / name, cut.lexically_relative(first), keep);
    } else {
      std::ifstream whole(entry.path(), std::ios::binary);
      std::string head(keep, '\0');
      whole.read(head.data(), static_cast<std::streamsize>(keep));
      head.resize(static_cast<std::size_t>(whole.gcount()));
      std::ofstream(to / name, std::ios::binary) << head;
    }
  }
}

// A scene the world needs that cannot load ends the run as a missing file ends the start-up: its
// path and the loader's reason on standard error, once, and exit status 1, instead of a title that
// says "Loading assets" for ever.
TEST_F(ClientProgram, EndsWithTheReasonWhenAWorldSceneCannotLoad) {
  if (const auto why = no_window_run()) GTEST_SKIP() << *why;
  auto display = gui_testing::VirtualDisplay::start();
  ASSERT_TRUE(display.has_value()) << display.error();
  const struct {
    const char* file;
    std::size_t keep;
    const char* reason;
  } cases[] = {
      {LOBBY, 10000, "invalid glTF file: GLB header: length 19492 past the end (10000 bytes)"},
      {AVATAR, 0, "invalid glTF file: GLB header: truncated (0 of 12 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const platform::testing::TempFolder folder("ostrel-client-scene");
    const fs::path root = fs::path(folder.path()) / "assets";
    mirror_cutting_one(OSTREL_SMALL_ASSETS, root, c.file, c.keep);

    const auto environment = client_environment(display->name(), folder.path(), root.string());
    auto client = gui_testing::ChildProcess::spawn(OSTREL_CLIENT_PATH, {}, environment);
    ASSERT_TRUE(client.has_value()) << client.error();
    EXPECT_EQ(client->wait_for(120), 1) << client->standard_error();
    const std::string line =
        "Cannot load scene \"" + (root / c.file).string() + "\": " + std::string(c.reason) + "\n";
    EXPECT_EQ(occurrences(client->standard_error(), line), 1U) << client->standard_error();
  }
}

// The small asset set seen through links, but for one file, which is a FIFO nothing writes to: its
// open would wait for ever if it were not refused.
void mirror_with_fifo(const fs::path& from, const fs::path& to, const fs::path& fifo) {
  fs::create_directories(to);
  const std::string first = fifo.begin()->string();
  for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
    const std::string name = entry.path().filename().string();
    if (name != first) {
      fs::create_symlink(entry.path(), to / name);
    } else if (std::distance(fifo.begin(), fifo.end()) > 1) {
      mirror_with_fifo(entry.path(), to / name, fifo.lexically_relative(first));
    } else {
      ASSERT_EQ(::mkfifo((to / name).c_str(), 0644), 0) << (to / name);
    }
  }
}

// A file of the world, a FIFO in its place, for each reader of them (the vegetation's, the terrain's,
// which reads the manifest and both grids alike, and the asset reader's): the client's own readers
// say the file's path and kind and go on, the window draws its frames (its title follows the connection's
// end) and closes at once when asked; a scene of the world, which the asset reader reads, ends the
// run with its path and kind.
TEST_F(ClientProgram, AWorldFileThatIsAFifoIsRefusedAtOnceAndTheClientDrawsOrEndsWithItsReason) {
  if (const auto why = no_window_run()) GTEST_SKIP() << *why;
  auto display = gui_testing::VirtualDisplay::start();
  ASSERT_TRUE(display.has_value()) << display.error();
  const std::string offline = "Ostrel Kestry \xC2\xB7 Offline: Connection refused";
  const struct {
    const char* file;
    const char* line;  // "{}" is the FIFO's path
    bool draws;        // false: the run ends with status 1
  } cases[] = {
      {"swamp-trees/did12-placements.json",
       "ostrel_client::environment::vegetation: Did12 vegetation unavailable: cannot read {}: a FIFO, not a "
       "regular file\n",
       true},
      {"terrain/bathymetry/height.bin",
       "ostrel_client::environment: Did12 environment unavailable: cannot read {}: a FIFO, not a regular file\n",
       true},
      {"kestry/public-exterior-12-0.glb", "Cannot load scene \"{}\": ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const platform::testing::TempFolder folder("ostrel-client-fifo");
    const fs::path root = fs::path(folder.path()) / "assets";
    mirror_with_fifo(OSTREL_SMALL_ASSETS, root, c.file);
    const std::string line = with_folder(c.line, (root / c.file).string());

    const auto environment = client_environment(display->name(), folder.path(), root.string());
    auto client = gui_testing::ChildProcess::spawn(OSTREL_CLIENT_PATH, {}, environment);
    ASSERT_TRUE(client.has_value()) << client.error();
    if (!c.draws) {
      EXPECT_EQ(client->wait_for(120), 1) << client->standard_error();
      const std::string error = client->standard_error();
      const std::size_t at = error.find(line);
      ASSERT_NE(at, std::string::npos) << error;
      EXPECT_NE(error.find("FIFO", at), std::string::npos) << error;
      continue;
    }
    gui_testing::XWindows x(display->name());
    ASSERT_TRUE(x.connected());
    std::optional<unsigned long> window;
    for (const auto end = std::chrono::steady_clock::now() + 120s;
         !window && !client->has_exited() && std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(100ms))
      window = x.find_titled(offline);
    ASSERT_TRUE(window.has_value()) << "no window drew the connection's end\n" << client->standard_error();
    x.request_close(*window);
    EXPECT_EQ(client->wait_for(60), 0) << client->standard_error();
    EXPECT_EQ(occurrences(client->standard_error(), line), 1U) << client->standard_error();
  }
}

// Below the descriptors it needs the client ends at once with the open-files limit as its reason,
// whatever would have failed first (the GPU driver, the display, the connection or an asset file).
TEST_F(ClientProgram, TooFewDescriptorsEndTheClientNamingTheOpenFilesLimit) {
  for (const int limit : {8, 12, 15}) {
    SCOPED_TRACE(limit);
    const platform::testing::TempFolder folder("ostrel-client-descriptors");
    auto environment = client_environment(":0", folder.path(), OSTREL_SMALL_ASSETS);
    auto client = gui_testing::ChildProcess::spawn(
        "/bin/sh", {"-c", "ulimit -n \"$1\" && exec \"$2\"", "sh", std::to_string(limit), OSTREL_CLIENT_PATH},
        environment);
    ASSERT_TRUE(client.has_value()) << client.error();
    EXPECT_EQ(client->wait_for(60), 1) << client->standard_error();
    const std::string error = client->standard_error();
    EXPECT_TRUE(error.starts_with("The open-files limit (" + std::to_string(limit) + ") leaves ")) << error;
    EXPECT_TRUE(error.ends_with(" descriptors free, below the 13 the client needs; raise it with ulimit -n\n"))
        << error;
    EXPECT_EQ(occurrences(error, "\n"), 1U) << error;
  }
}

// Without a Vulkan driver the engine's panic ends the client: its message once, in the program's
// own words, and exit status 1 rather than the runtime's abort.
TEST_F(ClientProgram, NoGpuEndsWithThePanicsMessageOnceAndStatusOne) {
  if (!gui_testing::VirtualDisplay::is_installed()) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
  auto display = gui_testing::VirtualDisplay::start();
  ASSERT_TRUE(display.has_value()) << display.error();
  const platform::testing::TempFolder folder("ostrel-client-no-gpu");

  auto environment = client_environment(display->name(), folder.path(), OSTREL_SMALL_ASSETS);
  environment["VK_ICD_FILENAMES"] = folder / "no-such-driver.json";
  auto client = gui_testing::ChildProcess::spawn(OSTREL_CLIENT_PATH, {}, environment);
  ASSERT_TRUE(client.has_value()) << client.error();
  EXPECT_EQ(client->wait_for(120), 1) << client->standard_error();
  const std::string error = client->standard_error();
  EXPECT_EQ(occurrences(error, "Unable to find a GPU! Make sure you have installed required drivers!"), 1U)
      << error;
  EXPECT_EQ(occurrences(error,
                        "ostrel-client: Unable to find a GPU! Make sure you have installed required "
                        "drivers!\n"),
            1U)
      << error;
  EXPECT_EQ(error.find("terminate called"), std::string::npos) << error;
}

}  // namespace client_program_test
