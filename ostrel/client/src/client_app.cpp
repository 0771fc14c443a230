#include "ostrel_client/client_app.hpp"

#include "client_systems.hpp"
#include "ostrel_client/benchmark.hpp"
#include "ostrel_client/environment/asset_root.hpp"
#include "ostrel_client/environment/environment_plugin.hpp"
#include "ostrel_client/hud.hpp"
#include "ostrel_client/network.hpp"
#include "ostrel_client/remotes.hpp"
#include "ostrel_client/world.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_camera/clear_color/clear_color.hpp>
#include <kelvra_color/color.hpp>
#include <kelvra_diagnostic/frame_time_diagnostics_plugin.hpp>
#include <kelvra_internal/default_plugins.hpp>
#include <kelvra_light/ambient_light.hpp>
#include <kelvra_window/window/window.hpp>
#include <kelvra_window/window_plugin.hpp>
#include <platform/base/escape.hpp>
#include <platform/base/utf8.hpp>
#include <platform/fs/read_file.hpp>

#include <fmt/format.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

namespace ostrel_client {

namespace fs = std::filesystem;

namespace {

// The frame-time diagnostics: 120 measurements kept, and the exponential smoothing whose weight
// matches a 120-frame moving average.
constexpr std::size_t START_FPS_HISTORY = 120;
constexpr double START_FPS_SMOOTHING = 2.0 / 121.0;

constexpr kelvra_color::Srgba START_CLEAR_COLOUR{0.045F, 0.085F, 0.1F, 1.0F};
constexpr kelvra_color::Srgba START_AMBIENT_COLOUR{0.65F, 0.73F, 0.8F, 1.0F};
constexpr float START_AMBIENT_BRIGHTNESS = 800.0F;

// The title until the first status update replaces it.
constexpr const char* START_TITLE = "Ostrel Kestry \u00B7 Connecting";

kelvra_window::window::Window client_primary_window() {
  kelvra_window::window::Window window;
  window.title = START_TITLE;
  window.resolution.set_physical_resolution(1280, 720);
  window.resolution.set_scale_factor_override(1.0F);
  window.resolution.set_scale_factor(1.0F);
  window.present_mode = kelvra_window::window::PresentMode::AutoVsync;
  return window;
}

// Whether a file the client needs is a regular file it can read: none when it is; an empty reason
// when it is missing (no such file, or a folder on its way is not a folder); the system's reason
// when it, or the folder it is in, is there but cannot be read.
std::optional<std::string> client_file_problem(const fs::path& root, std::string_view relative) {
  const fs::path file = root / relative;
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
    return error.message();
  if (!fs::is_regular_file(status)) return std::string();
  // Opened the checked way: a file that turned into a FIFO since its status was taken is not
  // waited on, and counts as missing as any other file that is not a regular one.
  const auto checked = platform::fs::check_file(file);
  if (checked) return std::nullopt;
  if (checked.error().kind != platform::fs::FileErrorKind::System) return std::string();
  return checked.error().reason;
}

// How many of the descriptor numbers below `soft` are taken: a new descriptor takes the lowest free
// number, and an open fails once none below the limit is free, so one inherited above it takes
// nothing. Read from /proc/self/fd, the listing's own descriptor left out; when it cannot be listed
// (no descriptor is left for the listing, or there is no /proc) each number is asked instead.
std::size_t client_taken_below(std::size_t soft) {
  std::size_t taken = 0;
  if (DIR* listing = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
      char* end = nullptr;
      const unsigned long fd = std::strtoul(entry->d_name, &end, 10);
      if (end == entry->d_name || *end != '\0' || static_cast<int>(fd) == own) continue;
      if (fd < soft) ++taken;
    }
    ::closedir(listing);
    return taken;
  }
  for (std::size_t fd = 0; fd < std::min<std::size_t>(soft, std::size_t{1} << 16); ++fd)
    if (::fcntl(static_cast<int>(fd), F_GETFD) != -1) ++taken;
  return taken;
}

}  // namespace

std::optional<std::string> descriptor_shortage_message() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  const auto soft = static_cast<std::size_t>(limit.rlim_cur);
  const std::size_t taken = client_taken_below(soft);
  const std::size_t free = soft > taken ? soft - taken : 0;
  if (free >= CLIENT_OWN_DESCRIPTORS) return std::nullopt;
  return fmt::format(
      "The open-files limit ({}) leaves {} descriptors free, below the {} the client needs; raise it with "
      "ulimit -n\n",
      soft, free, CLIENT_OWN_DESCRIPTORS);
}

std::optional<std::string> environment_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  if (!platform::base::is_utf8(text)) return std::nullopt;
  return text;
}

fs::path default_asset_root() { return fs::path(OSTREL_DEFAULT_ASSET_ROOT); }

fs::path default_report_path() {
  std::error_code error;
  fs::path folder = fs::temp_directory_path(error);
  if (error || folder.empty()) folder = "/tmp";
  return folder / DEFAULT_REPORT_NAME;
}

ClientSettings settings_from_environment() {
  ClientSettings settings;
  auto root = environment_text(ASSET_ROOT_VARIABLE);
  settings.asset_root = root ? fs::path(std::move(*root)) : default_asset_root();
  settings.server_address =
      environment_text(SERVER_ADDRESS_VARIABLE).value_or(std::string(DEFAULT_SERVER_ADDRESS));
  auto report = environment_text(BENCHMARK_REPORT_VARIABLE);
  settings.report_path = report ? fs::path(std::move(*report)) : default_report_path();
  return settings;
}

fs::path resolve_asset_root(const fs::path& root) {
  if (root.is_absolute()) return root;
  std::error_code error;
  fs::path working = fs::current_path(error);
  if (error) return root;
  return root.empty() ? working : working / root;
}

std::optional<std::string> missing_asset_message(const fs::path& resolved_root, const fs::path& shown_root) {
  const auto unreadable = [&](std::string_view relative, const std::string& reason) {
    return fmt::format("Cannot read the kestry assets in {:?}: {}: {}\n", shown_root.string(), relative,
                       platform::base::escaped(reason));
  };
  for (const std::string_view scene : {LOBBY_SCENE_FILE, GAMING_SCENE_FILE}) {
    if (const auto problem = client_file_problem(resolved_root, scene)) {
      if (problem->empty()) return fmt::format("Missing frozen kestry assets: {:?}\n", shown_root.string());
      return unreadable(scene, *problem);
    }
  }
  if (const auto problem = client_file_problem(resolved_root, AVATAR_MODEL_FILE)) {
    if (problem->empty()) return "Missing native avatar asset: " + std::string(AVATAR_MODEL_FILE) + "\n";
    return unreadable(AVATAR_MODEL_FILE, *problem);
  }
  return std::nullopt;
}

kelvra_app::App build_app(const ClientSettings& settings) {
  kelvra_app::App app;
  app.insert_resource(environment::AssetRoot{settings.asset_root});
  // The connection attempt runs while the plugins are built and the window opens.
  app.insert_resource(Network::start(settings.server_address));
  app.init_resource<Remotes>();
  app.init_resource<HudClock>();
  app.init_resource<LoadedScenes>();
  Benchmark benchmark;
  benchmark.report_path = settings.report_path;
  app.insert_resource(std::move(benchmark));
  app.insert_resource(kelvra_camera::clear_color::ClearColor{START_CLEAR_COLOUR});
  app.insert_resource(kelvra_light::AmbientLight{START_AMBIENT_COLOUR, START_AMBIENT_BRIGHTNESS, true});

  kelvra_asset::AssetPlugin assets;
  assets.asset_folder = settings.asset_root.string();
  kelvra_window::WindowPlugin windows;
  windows.primary_window_settings = client_primary_window();
  kelvra_app::PluginGroupBuilder plugins = kelvra_internal::DefaultPlugins().set(std::move(assets));
  plugins.set(std::move(windows));
  app.add_plugins(std::move(plugins));
  app.add_plugins(kelvra_diagnostic::FrameTimeDiagnosticsPlugin(START_FPS_HISTORY, START_FPS_SMOOTHING));
  app.add_plugins(environment::EnvironmentPlugin{});

  add_client_systems(app);
  return app;
}

}  // namespace ostrel_client
