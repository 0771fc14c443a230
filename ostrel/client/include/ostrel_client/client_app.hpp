#pragma once

// The client's start-up, shared by `main` and the tests: what it reads from the environment, the
// asset files it refuses to start without, and the one function that builds the app.
//
// `main` runs it in one pass, inside `platform::base::run_program`: `settings_from_environment`,
// `resolve_asset_root` on the root as given, `missing_asset_message` and then
// `descriptor_shortage_message` (exit status 1 when either answers a message), then `build_app` with the resolved root and `App::run`, whose exit code becomes the
// process's.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra_app {
class App;
}  // namespace kelvra_app

namespace ostrel_client {

// The variables the launcher sets for the client it starts.
inline constexpr const char* ASSET_ROOT_VARIABLE = "OSTREL_NATIVE_ASSETS";
inline constexpr const char* SERVER_ADDRESS_VARIABLE = "OSTREL_SERVER_URL";
inline constexpr const char* BENCHMARK_REPORT_VARIABLE = "OSTREL_BENCHMARK_REPORT";

// The default report's file name, in the system's temporary folder.
inline constexpr std::string_view DEFAULT_REPORT_NAME = "ostrel-client-native-fps.json";

// The files that must exist below the asset root, in the order they are looked for.
inline constexpr std::string_view LOBBY_SCENE_FILE = "kestry/public-lobby-12.glb";
inline constexpr std::string_view GAMING_SCENE_FILE = "gaming/kestry-gaming.glb";
inline constexpr std::string_view AVATAR_MODEL_FILE = "avatars/body/lorvin-human-vbnd-v01.glb";

// How the client is started.
struct ClientSettings {
  // The folder below which every asset file lies.
  std::filesystem::path asset_root;
  // The game server's WebSocket address, not examined here: the network thread checks it.
  std::string server_address;
  // Where the benchmark report goes.
  std::filesystem::path report_path;
};

// The value of the environment variable `name` when it is set and valid UTF-8, unchanged (an empty
// value included); none otherwise.
[[nodiscard]] std::optional<std::string> environment_text(const char* name);

// The asset folder generated beside the program at build time (an absolute path).
[[nodiscard]] std::filesystem::path default_asset_root();
// `DEFAULT_REPORT_NAME` in the system's temporary folder ("/tmp" when none can be found).
[[nodiscard]] std::filesystem::path default_report_path();

// The three variables, each in place of its default when `environment_text` answers it. The
// asset root is as given, possibly relative or empty.
[[nodiscard]] ClientSettings settings_from_environment();

// `root` made absolute against the working directory; the empty root is the working directory
// itself. An absolute root, or any root when the working directory cannot be read, is unchanged.
// The client does this once, before the file checks, so that the checks, `AssetRoot` and the
// asset server (which would take a relative folder below the program's own) see one folder.
[[nodiscard]] std::filesystem::path resolve_asset_root(const std::filesystem::path& root);

// Looks for the three files below `resolved_root` in order; the first one that is not a regular
// file (symbolic links followed; a folder of that name is missing) gives the line for standard
// error, with its line feed:
// - the lobby or gaming-room scene: "Missing frozen kestry assets: " and `shown_root`, the root as
//   it was given, in double quotes (so that an empty root shows), with quotes, backslashes and
//   characters that do not print escaped;
// - the avatar model: "Missing native avatar asset: " and its path relative to the root;
// - a file of the three, or a folder on its way, that is there but cannot be read (no permission,
//   a loop of links): "Cannot read the kestry assets in ", `shown_root` quoted as above, ": ", the
//   file's path relative to the root, ": " and the system's reason.
// None when all three are there and readable.
[[nodiscard]] std::optional<std::string> missing_asset_message(const std::filesystem::path& resolved_root,
                                                               const std::filesystem::path& shown_root);

// The descriptors the client opens of its own, at the most it holds at once: the X display's
// connection, the window system's wake-up pipe, the network thread's event loop (an epoll, an event
// and a timer descriptor) and its connection, the GPU driver's, and the asset files the asset
// reader reads, one at a time at the least. Measured as the lowest limit at which the client,
// started with its three standard streams open, loads the world from a test server and draws (16),
// less those three: at one fewer some run ends on an asset file.
inline constexpr std::size_t CLIENT_OWN_DESCRIPTORS = 13;

// Below the descriptors the client needs, the first open to fail would be any of them: the GPU
// driver's, the display's, the connection's or an asset file's, each saying something else. Checked
// at the start instead, where the reason can be told: "The open-files limit (<soft limit>) leaves
// <free> descriptors free, below the <CLIENT_OWN_DESCRIPTORS> the client needs; raise it with
// ulimit -n" and a line feed, where the free ones are the numbers below the soft limit that no
// descriptor open at start takes. None when enough are free.
[[nodiscard]] std::optional<std::string> descriptor_shortage_message();

// The client's app, ready to run: `AssetRoot`, the started `Network`, `Remotes`, `HudClock` and
// `LoadedScenes` (unless present), `Benchmark` with the report path, `ClearColor`, `AmbientLight`,
// the default plugins with the asset folder at the root and the 1280 x 720 primary window titled
// "Ostrel Kestry · Connecting", the frame-time diagnostics, and the client's systems. The network
// thread starts here, before any plugin. `settings.asset_root` is used as it is: pass the
// resolved one.
[[nodiscard]] kelvra_app::App build_app(const ClientSettings& settings);

}  // namespace ostrel_client
