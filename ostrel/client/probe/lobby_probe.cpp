// The client's app as `main` builds it, on the window of the X display it is started under, without
// a server: once every scene it waits for is loaded and the terrain around the walker is present
// and loaded, it takes the engine's screenshot of the primary window every few frames until two in
// a row are equal (every pipeline, GPU asset and nearby tree of the view has arrived), writes the
// last one as an RGB PNG and exits. The water's phase is pinned at 0 after its animation, so that
// the picture holds still. The tests run it under a private X
// server, since a process has one event loop.
//
//   ostrel_client_lobby_probe <asset root> <server address> <png> [deck]
//
// With "deck" the walker stands on the deck outside the entrance (0, 10.41, -305), looking along +z
// over the bayou, instead of at its start in the lobby.
//
// Prints "first update after T ms", "loaded after N updates, T ms" (both counted from the start of
// `main`) and "captured W x H after N screenshots". Exit code 0 when the
// picture is written, 2 for bad arguments, 3 when no two equal screenshots came within the update
// limit, 4 when the picture could not be written, 6 when no Vulkan device can be made.

#include "ostrel_client/client_app.hpp"
#include "ostrel_client/environment/terrain.hpp"
#include "ostrel_client/environment/terrain_stream.hpp"
#include "ostrel_client/environment/water.hpp"
#include "ostrel_client/environment/water_material.hpp"
#include "ostrel_client/world.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/message/message_param.hpp>
#include <kelvra_ecs/observer/observer_component.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_render/view/window/screenshot.hpp>
#include <kelvra_time/time.hpp>
#include <kelvra_transform/transform.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/base/program.hpp"
#include "platform/gui/testing/x_display.hpp"
#include "platform/testing/gpu.hpp"
#include "platform/testing/gpu_leak_suppressions.hpp"

namespace lobby_probe {

namespace gui_testing = platform::gui::testing;
using kelvra_render::view::window::screenshot::Screenshot;
using kelvra_render::view::window::screenshot::ScreenshotCaptured;

// Frames and game seconds (more than two streaming passes) at least between two screenshots, and
// the most updates a run may take.
constexpr int SCREENSHOT_PERIOD = 16;
constexpr double SCREENSHOT_SECONDS = 0.6;
constexpr int UPDATE_LIMIT = 3000;

// What the frames share with the screenshots' observer.
struct Run {
  std::chrono::steady_clock::time_point start;
  std::filesystem::path png;
  int updates = 0;
  std::optional<int> loaded_at;
  bool waiting = false;  // a screenshot is asked for and has not arrived
  int asked_at = 0;
  double asked_seconds = 0.0;
  int screenshots = 0;
  std::optional<gui_testing::Screenshot> previous;
  std::optional<int> written;  // the exit code once the picture is handled
};
Run run;

// The captured image as RGB rows: 8-bit RGBA or BGRA texels, alpha dropped.
gui_testing::Screenshot rgb_of(const kelvra_image::Image& image) {
  gui_testing::Screenshot shot;
  shot.width = static_cast<int>(image.texture_descriptor.size.width);
  shot.height = static_cast<int>(image.texture_descriptor.size.height);
  const auto format = image.texture_descriptor.format;
  const bool bgra = format == platform::gpu::TextureFormat::Bgra8Unorm ||
                    format == platform::gpu::TextureFormat::Bgra8UnormSrgb;
  if (!image.data) return shot;
  const auto& data = *image.data;
  for (std::size_t texel = 0; texel * 4 + 3 < data.size(); ++texel) {
    const std::uint8_t* p = data.data() + texel * 4;
    shot.rgb.insert(shot.rgb.end(), {bgra ? p[2] : p[0], p[1], bgra ? p[0] : p[2]});
  }
  return shot;
}

// Writes `shot` aside and renames it, so that the file is whole once it is there.
int write_picture(const gui_testing::Screenshot& shot) {
  const std::filesystem::path part = run.png.string() + ".part";
  std::error_code error;
  const bool done =
      gui_testing::write_png(shot, part) && (std::filesystem::rename(part, run.png, error), !error);
  return done ? 0 : 4;
}

void captured(kelvra_ecs::On<ScreenshotCaptured> event) {
  run.waiting = false;
  ++run.screenshots;
  gui_testing::Screenshot shot = rgb_of(event->image);
  const bool whole = shot.width > 0 && shot.rgb.size() == static_cast<std::size_t>(shot.width) *
                                                              static_cast<std::size_t>(shot.height) * 3;
  if (!whole) return;
  if (run.previous && run.previous->width == shot.width && run.previous->rgb == shot.rgb) {
    std::printf("captured %d x %d after %d screenshots\n", shot.width, shot.height, run.screenshots);
    std::fflush(stdout);
    run.written = write_picture(shot);
    return;
  }
  run.previous = std::move(shot);
}

namespace environment = ostrel_client::environment;

// Whether the tiles the streaming wants around the walker's start are all present and none of them
// is still loading.
// Where the walker stands: its start in the lobby, or on the deck.
vecmath::Vec3 walker_at{0.0F, 10.57F, -344.0F};

bool terrain_settled(const kelvra_asset::AssetServer& server, const environment::Terrain& terrain) {
  const auto wanted = environment::selected(vecmath::Vec2(walker_at.x, walker_at.z), terrain.tiles);
  if (terrain.loaded.size() != wanted.size()) return false;
  for (const auto& [id, present] : terrain.loaded)
    if (environment::tile_loading(server, present.second)) return false;
  return true;
}

// Puts the walker where the run wants it, before the first streaming pass.
void place_walker(
    kelvra_ecs::Query<kelvra_ecs::Mut<kelvra_transform::Transform>, kelvra_ecs::With<ostrel_client::Walker>>
        walkers) {
  for (auto transform : walkers.iter()) transform->translation = walker_at;
}

// Holds the water's phase at 0 after its animation wrote it.
void pin_water(kelvra_ecs::Res<environment::Terrain> terrain,
               kelvra_ecs::ResMut<kelvra_asset::Assets<environment::WaterMaterial>> materials) {
  if (!terrain->water_material) return;
  if (auto* material = materials->get_mut(terrain->water_material->id())) material->extension.phase = {};
}

void drive(kelvra_ecs::Commands commands, kelvra_ecs::MessageWriter<kelvra_app::AppExit> exit,
           kelvra_ecs::Res<kelvra_asset::AssetServer> server,
           kelvra_ecs::Res<ostrel_client::LoadedScenes> scenes, kelvra_ecs::Res<environment::Terrain> terrain,
           kelvra_ecs::Res<kelvra_time::Time<>> time) {
  const auto since_start = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - run.start)
        .count();
  };
  if (++run.updates == 1) {
    std::printf("first update after %lld ms\n", static_cast<long long>(since_start()));
    std::fflush(stdout);
  }
  if (run.written) {
    exit.write(kelvra_app::AppExit::from_code(static_cast<std::uint8_t>(*run.written)));
    return;
  }
  if (run.updates > UPDATE_LIMIT) {
    std::printf("no two equal screenshots in %d updates\n", UPDATE_LIMIT);
    exit.write(kelvra_app::AppExit::from_code(3));
    return;
  }
  if (!run.loaded_at) {
    if (!ostrel_client::world_loaded(*server, *scenes) || !terrain_settled(*server, *terrain)) return;
    run.loaded_at = run.updates;
    std::printf("loaded after %d updates, %lld ms\n", run.updates, static_cast<long long>(since_start()));
    std::fflush(stdout);
  }
  const double now = time->elapsed_secs_f64();
  if (run.waiting || (run.screenshots > 0 && (run.updates - run.asked_at < SCREENSHOT_PERIOD ||
                                              now - run.asked_seconds < SCREENSHOT_SECONDS)))
    return;
  run.waiting = true;
  run.asked_at = run.updates;
  run.asked_seconds = now;
  commands.spawn(Screenshot::primary_window()).observe(kelvra_ecs::into_system<&captured>());
}

}  // namespace lobby_probe

namespace {

int probe(int argc, char** argv) {
  using namespace lobby_probe;
  run.start = std::chrono::steady_clock::now();
  const bool deck = argc == 5 && std::string(argv[4]) == "deck";
  if (argc != 4 && !deck) {
    std::fprintf(stderr, "usage: ostrel_client_lobby_probe <asset root> <server address> <png> [deck]\n");
    return 2;
  }
  run.png = argv[3];
  // Points the loader at the software rasteriser and keeps its library loaded for the leak checker.
  if (!platform::testing::vulkan_device()) {
    std::printf("no Vulkan 1.3 driver\n");
    return 6;
  }
  ostrel_client::ClientSettings settings;
  settings.asset_root = ostrel_client::resolve_asset_root(argv[1]);
  settings.server_address = argv[2];
  settings.report_path = std::filesystem::path(argv[3]).replace_extension(".fps.json");
  kelvra_app::App app = ostrel_client::build_app(settings);
  app.add_systems(kelvra_app::Update{}, kelvra_ecs::into_system<&drive>());
  if (deck) {
    walker_at = vecmath::Vec3(0.0F, 10.41F, -305.0F);
    app.add_systems(kelvra_app::PostStartup{}, kelvra_ecs::into_system<&place_walker>());
  }
  app.add_systems(kelvra_app::Update{},
                  kelvra_ecs::into_configs(kelvra_ecs::into_system<&pin_water>())
                      .after(kelvra_ecs::system_type_set<&environment::animate_water>()));
  const kelvra_app::AppExit exit = app.run();
  return exit.code;
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::run_program("ostrel_client_lobby_probe", [&] { return probe(argc, argv); });
}
