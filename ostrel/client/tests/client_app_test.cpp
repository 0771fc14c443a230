// The client's start-up in-process: what it reads from the environment, the root it resolves, and
// the app it builds (examined, never run: no frame needs a GPU here).

#include "ostrel_client/client_app.hpp"
#include "ostrel_client/benchmark.hpp"
#include "ostrel_client/environment/asset_root.hpp"
#include "ostrel_client/hud.hpp"
#include "ostrel_client/network.hpp"
#include "ostrel_client/remotes.hpp"
#include "ostrel_client/world.hpp"

#include <gtest/gtest.h>
#include <kelvra_app/app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_camera/clear_color/clear_color.hpp>
#include <kelvra_diagnostic/frame_time_diagnostics_plugin.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_state.hpp>
#include <kelvra_light/ambient_light.hpp>
#include <kelvra_window/window/components.hpp>
#include <kelvra_window/window/window.hpp>
#include <kelvra_window/window_plugin.hpp>
#include <platform/testing/temp_folder.hpp>
#include <platform/testing/wait.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace client_app_test {

namespace fs = std::filesystem;
using namespace ostrel_client;

// Sets (a value) or unsets (none) environment variables for one scope, restoring them after.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// A set value is taken as it is, an empty one included; an unset one, or one that is not UTF-8
// (a stray byte, an overlong form, a surrogate), gives way to the default.
TEST(ClientStartUp, ReadsTheThreeVariablesOrTheirDefaults) {
  const platform::testing::TempFolder temporary("ostrel-client-tmpdir");
  const struct {
    const char* name;
    std::optional<std::string> value;  // for all three variables; none: unset
    bool defaults;
  } cases[] = {
      {"unset", std::nullopt, true},
      {"stray byte", std::string("assets\xFF"), true},
      {"overlong slash", std::string("\xC0\xAF"), true},
      {"surrogate", std::string("\xED\xA0\x80"), true},
      {"truncated sequence", std::string("ws://\xE2\x82"), true},
      {"empty", std::string(), false},
      {"spaces kept", std::string(" some where \t"), false},
      {"UTF-8 kept", std::string("/srv/d\xC3\xA9j\xC3\xA0 vu/"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedEnvironment environment({{ASSET_ROOT_VARIABLE, c.value},
                                         {SERVER_ADDRESS_VARIABLE, c.value},
                                         {BENCHMARK_REPORT_VARIABLE, c.value},
                                         {"TMPDIR", temporary.path()}});
    const ClientSettings settings = settings_from_environment();
    if (c.defaults) {
      EXPECT_EQ(settings.asset_root, default_asset_root());
      EXPECT_EQ(settings.server_address, "ws://127.0.0.1:8787/ws");
      EXPECT_EQ(settings.report_path, fs::path(temporary.path()) / "ostrel-client-native-fps.json");
    } else {
      EXPECT_EQ(settings.asset_root.string(), *c.value);
      EXPECT_EQ(settings.server_address, *c.value);
      EXPECT_EQ(settings.report_path.string(), *c.value);
    }
  }
}

// The built-in root is the full asset set generated beside the program.
TEST(ClientStartUp, DefaultRootIsTheGeneratedSetBesideTheProgram) {
  const fs::path root = default_asset_root();
  EXPECT_TRUE(root.is_absolute()) << root;
  EXPECT_EQ(root, fs::path(OSTREL_CLIENT_FOLDER) / "assets");
  EXPECT_FALSE(missing_asset_message(root, root).has_value());
}

TEST(ClientStartUp, ResolvesARelativeRootAgainstTheWorkingDirectoryOnce) {
  const fs::path working = fs::current_path();
  EXPECT_EQ(resolve_asset_root(""), working);
  EXPECT_EQ(resolve_asset_root("game/assets"), working / "game/assets");
  EXPECT_EQ(resolve_asset_root("../up"), working / "../up");
  EXPECT_EQ(resolve_asset_root("/srv/assets"), fs::path("/srv/assets"));
  // A resolved root stays as it is.
  EXPECT_EQ(resolve_asset_root(resolve_asset_root("game")), working / "game");
}

template <class T>
const T& resource_of(kelvra_app::App& app) {
  const T* value = app.world().get_resource<T>();
  EXPECT_NE(value, nullptr);
  static const T none{};
  return value != nullptr ? *value : none;
}

// The app as `main` runs it, from a test root (the small set) and an address that is no URL, so
// that the network thread ends at once without connecting. The renderer gets the recording null
// back end: the app is only examined.
TEST(ClientStartUp, BuildsTheAppWithTheClientsResourcesPluginsAndWindow) {
  const ScopedEnvironment environment({{"SDL_VIDEODRIVER", "dummy"}, {"GPU_BACKEND", "noop"}});
  const platform::testing::TempFolder report_folder("ostrel-client-report");
  ClientSettings settings;
  settings.asset_root = OSTREL_SMALL_ASSETS;
  settings.server_address = "not a server";
  settings.report_path = fs::path(report_folder.path()) / "fps.json";
  ASSERT_TRUE(settings.asset_root.is_absolute());

  kelvra_app::App app = build_app(settings);

  EXPECT_EQ(resource_of<environment::AssetRoot>(app).path, settings.asset_root);
  EXPECT_TRUE(resource_of<Remotes>(app).by_id.empty());
  EXPECT_EQ(resource_of<HudClock>(app).seconds, 0.0F);
  EXPECT_TRUE(resource_of<LoadedScenes>(app).handles.empty());
  const Benchmark& benchmark = resource_of<Benchmark>(app);
  EXPECT_EQ(benchmark.report_path, settings.report_path);
  EXPECT_FALSE(benchmark.done);
  EXPECT_EQ(benchmark.warmup_seconds, 0.0);
  EXPECT_EQ(benchmark.sample_seconds, 0.0);
  EXPECT_TRUE(benchmark.frame_times.empty());
  EXPECT_EQ(resource_of<kelvra_camera::clear_color::ClearColor>(app).field0,
            kelvra_color::Color(kelvra_color::Srgba{0.045F, 0.085F, 0.1F, 1.0F}));
  const auto& ambient = resource_of<kelvra_light::AmbientLight>(app);
  EXPECT_EQ(ambient.color, kelvra_color::Color(kelvra_color::Srgba{0.65F, 0.73F, 0.8F, 1.0F}));
  EXPECT_EQ(ambient.brightness, 800.0F);
  EXPECT_TRUE(ambient.affects_lightmapped_meshes);

  // The network thread runs on the address given.
  const Network* network = app.world().get_resource<Network>();
  ASSERT_NE(network, nullptr);
  (void)platform::testing::wait_until([&] { return network->state()->lock()->status != "Connecting"; });
  EXPECT_EQ(network->state()->lock()->status, "Offline: Invalid server address");

  // The asset server reads from the root itself, every other asset setting at its default.
  const auto assets = app.get_added_plugins<kelvra_asset::AssetPlugin>();
  ASSERT_EQ(assets.size(), 1U);
  EXPECT_EQ(assets[0]->asset_folder, settings.asset_root.string());
  const kelvra_asset::AssetPlugin default_assets;
  EXPECT_EQ(assets[0]->processed_asset_folder, default_assets.processed_asset_folder);
  EXPECT_EQ(assets[0]->read_mode, default_assets.read_mode);
  EXPECT_EQ(assets[0]->watch_override, default_assets.watch_override);
  EXPECT_EQ(assets[0]->unapproved_paths, default_assets.unapproved_paths);

  const auto windows = app.get_added_plugins<kelvra_window::WindowPlugin>();
  ASSERT_EQ(windows.size(), 1U);
  EXPECT_EQ(windows[0]->exit_policy, kelvra_window::WindowExitPolicy::WhenAllClosed);
  EXPECT_TRUE(windows[0]->close_windows_on_request);
  EXPECT_TRUE(windows[0]->primary_cursor_settings.has_value());
  kelvra_ecs::QueryState<kelvra_ecs::Entity, kelvra_ecs::With<kelvra_window::window::PrimaryWindow>> primary(
      app.world());
  const auto entity = primary.query(app.world()).single();
  ASSERT_TRUE(entity.has_value());
  const auto* window = app.world().get<kelvra_window::window::Window>(*entity);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->title, "Ostrel Kestry \xC2\xB7 Connecting");
  kelvra_window::window::WindowResolution resolution;
  resolution.physical_width = 1280;
  resolution.physical_height = 720;
  resolution.scale_factor_override = 1.0F;
  resolution.scale_factor = 1.0F;
  EXPECT_EQ(window->resolution, resolution);
  EXPECT_EQ(window->present_mode, kelvra_window::window::PresentMode::AutoVsync);
  const kelvra_window::window::Window default_window;
  EXPECT_EQ(window->resizable, default_window.resizable);
  EXPECT_EQ(window->decorations, default_window.decorations);

  const auto diagnostics = app.get_added_plugins<kelvra_diagnostic::FrameTimeDiagnosticsPlugin>();
  ASSERT_EQ(diagnostics.size(), 1U);
  EXPECT_EQ(diagnostics[0]->history_limit, 120U);
  EXPECT_EQ(diagnostics[0]->smoothing_factor, 0.01652892561983471);
}

}  // namespace client_app_test
