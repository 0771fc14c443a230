// The client's frame cost with walking players in view: the client's app as `main` builds it, on a
// window of the X display named by DISPLAY and the software Vulkan driver, against an in-process
// server with `walkers` walking walkers on the lobby floor, on real time.
//
//   ostrel_client_frames <assets> <walkers> <frames> <report>
//
// Once the world has loaded, every walker's avatar is animated and the streaming has settled, it
// measures `frames` frames: each frame's CPU time summed over the main thread, the render thread and
// the task pools' threads, read from their thread clocks at the end of the main thread's frame (the
// driver's rasteriser threads and the network thread are left out). It then runs on until the
// client's own benchmark report is written to `report`, and prints one line "frames {...}" with the
// figures as JSON. Exit code 0 when measured, 1 on a failure, 6 without a Vulkan device.

#include "ostrel_client/avatar.hpp"
#include "ostrel_client/client_app.hpp"
#include "ostrel_client/environment/terrain.hpp"
#include "ostrel_client/environment/terrain_stream.hpp"
#include "ostrel_client/environment/vegetation.hpp"
#include "ostrel_client/world.hpp"
#include "ostrel_test_server/server.hpp"

#include <platform/fs/read_file.hpp>

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/message/message_param.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_window/window/components.hpp>
#include <kelvra_window/window/window.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "platform/base/program.hpp"
#include "platform/gui/testing/x_windows.hpp"
#include "platform/testing/gpu.hpp"

namespace {

// The largest benchmark report read: the client writes some hundred bytes.
constexpr std::size_t MAX_REPORT_BYTES = std::size_t{1} << 20;

namespace fs = std::filesystem;
namespace environment = ostrel_client::environment;

constexpr const char* TITLE_PREFIX = "Ostrel Kestry \xC2\xB7 ";
constexpr const char* LOADING_HINT = " \xC2\xB7 Loading assets";
// Frames between everything being in place and the first measured frame: the streaming's passes
// and the first walking clips settle.
constexpr int SETTLE_FRAMES = 180;
// The most real time the run may take before it gives up.
constexpr double LIMIT_SECONDS = 1800.0;

enum class Role { Main, Render, Pool, Other };

struct Thread {
  pid_t tid = 0;
  std::string name;
  Role role = Role::Other;
  std::int64_t last_ns = 0;
};

std::atomic<pid_t> render_tid{0};

// Remembers which thread runs the render world's schedule: the one its exclusive systems run on.
void note_render_thread(kelvra_ecs::World&) { render_tid.store(gettid(), std::memory_order_relaxed); }

std::int64_t thread_cpu_ns(pid_t tid) {
  // The kernel's clock id of one thread's scheduled CPU time.
  const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3U) | 6U);
  timespec now{};
  if (clock_gettime(clock, &now) != 0) return -1;
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::string thread_name(pid_t tid) {
  std::string name =
      platform::fs::read_file("/proc/self/task/" + std::to_string(tid) + "/comm", 64).value_or(std::string());
  if (const std::size_t end = name.find('\n'); end != std::string::npos) name.resize(end);
  return name;
}

Role role_of(pid_t tid, std::string_view name) {
  if (tid == getpid()) return Role::Main;
  if (tid == render_tid.load(std::memory_order_relaxed)) return Role::Render;
  for (std::string_view pool : {"Compute Task", "Async Compute", "IO Task"})
    if (name.starts_with(pool)) return Role::Pool;
  return Role::Other;
}

std::vector<Thread> list_threads() {
  std::vector<Thread> threads;
  DIR* folder = opendir("/proc/self/task");
  if (folder == nullptr) return threads;
  while (const dirent* entry = readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    Thread thread;
    thread.tid = static_cast<pid_t>(std::atoi(entry->d_name));
    thread.name = thread_name(thread.tid);
    thread.role = role_of(thread.tid, thread.name);
    thread.last_ns = thread_cpu_ns(thread.tid);
    threads.push_back(std::move(thread));
  }
  closedir(folder);
  return threads;
}

struct Sample {
  std::int64_t main = 0, render = 0, pools = 0;
  [[nodiscard]] std::int64_t total() const { return main + render + pools; }
};

struct Run {
  fs::path report;
  std::size_t walkers = 0;
  int frames = 0;
  std::optional<platform::gui::testing::XWindows> x;
  int frame = 0;
  int settled_for = 0;
  std::vector<Thread> threads;
  std::vector<Sample> samples;
  std::optional<std::string> failure;
  bool done = false;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};
Run run;

bool ready(const kelvra_asset::AssetServer& server, const ostrel_client::LoadedScenes& scenes,
           const environment::Terrain& terrain, const kelvra_window::window::Window& window, std::size_t actors,
           std::size_t walking) {
  if (!window.focused || window.title.find("Connected") == std::string::npos ||
      window.title.find(LOADING_HINT) != std::string::npos)
    return false;
  if (!ostrel_client::world_loaded(server, scenes) || terrain.loaded.empty()) return false;
  for (const auto& [id, present] : terrain.loaded)
    if (environment::tile_loading(server, present.second)) return false;
  return actors == run.walkers && walking == run.walkers;
}

void measure(kelvra_ecs::NonSendMarker, kelvra_ecs::MessageWriter<kelvra_app::AppExit> exit,
             kelvra_ecs::Res<kelvra_asset::AssetServer> server, kelvra_ecs::Res<ostrel_client::LoadedScenes> scenes,
             kelvra_ecs::Res<environment::Terrain> terrain,
             kelvra_ecs::Query<const kelvra_window::window::Window&, kelvra_ecs::With<kelvra_window::window::PrimaryWindow>>
                 windows,
             kelvra_ecs::Query<const ostrel_client::avatar::AnimatedActor&> actors) {
  ++run.frame;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - run.start).count();
  if (!run.failure && seconds > LIMIT_SECONDS) run.failure = "not done within " + std::to_string(LIMIT_SECONDS) + " s";
  if (run.failure || run.done) {
    exit.write(kelvra_app::AppExit::from_code(static_cast<std::uint8_t>(run.failure ? 1 : 0)));
    return;
  }
  auto window = windows.single();
  if (!window) return;
  // No window manager: the program gives its window the focus, as a click would.
  if (!(*window).get().focused && run.frame % 30 == 1)
    if (const auto found = run.x->find_titled(TITLE_PREFIX)) run.x->focus(*found);

  if (static_cast<int>(run.samples.size()) < run.frames) {
    if (run.threads.empty()) {
      std::size_t count = 0, walking = 0;
      actors.for_each([&](const ostrel_client::avatar::AnimatedActor& actor) {
        ++count;
        if (actor.walking) ++walking;
      });
      if (!ready(*server, *scenes, *terrain, (*window).get(), count, walking)) {
        run.settled_for = 0;
        return;
      }
      if (++run.settled_for < SETTLE_FRAMES) return;
      run.threads = list_threads();
      return;
    }
    Sample sample;
    for (Thread& thread : run.threads) {
      const std::int64_t now = thread_cpu_ns(thread.tid);
      if (now < 0) continue;  // a thread that has ended
      const std::int64_t spent = now - thread.last_ns;
      thread.last_ns = now;
      if (thread.role == Role::Main) sample.main += spent;
      if (thread.role == Role::Render) sample.render += spent;
      if (thread.role == Role::Pool) sample.pools += spent;
    }
    run.samples.push_back(sample);
    return;
  }
  // Measured: waits for the client's report, which it writes once it has sampled for 30 s.
  const std::string text = platform::fs::read_file(run.report, MAX_REPORT_BYTES).value_or(std::string());
  if (!text.empty() && nlohmann::json::accept(text)) run.done = true;
}

double mean_us(const std::vector<Sample>& samples, std::int64_t (*part)(const Sample&)) {
  double sum = 0.0;
  for (const Sample& sample : samples) sum += static_cast<double>(part(sample));
  return samples.empty() ? 0.0 : sum / static_cast<double>(samples.size()) / 1000.0;
}

void print_figures() {
  std::vector<std::int64_t> totals;
  for (const Sample& sample : run.samples) totals.push_back(sample.total());
  std::sort(totals.begin(), totals.end());
  const std::size_t p95 = totals.empty() ? 0 : (totals.size() * 95 + 99) / 100 - 1;
  nlohmann::json figures;
  figures["walkers"] = run.walkers;
  figures["frames"] = run.samples.size();
  figures["cpu_mean_us"] = mean_us(run.samples, [](const Sample& s) { return s.total(); });
  figures["cpu_p95_us"] = totals.empty() ? 0.0 : static_cast<double>(totals[p95]) / 1000.0;
  figures["main_mean_us"] = mean_us(run.samples, [](const Sample& s) { return s.main; });
  figures["render_mean_us"] = mean_us(run.samples, [](const Sample& s) { return s.render; });
  figures["pools_mean_us"] = mean_us(run.samples, [](const Sample& s) { return s.pools; });
  nlohmann::json threads = nlohmann::json::array();
  for (const Thread& thread : run.threads) {
    const char* role = thread.role == Role::Main     ? "main"
                       : thread.role == Role::Render ? "render"
                       : thread.role == Role::Pool   ? "pool"
                                                     : "left out";
    threads.push_back(thread.name + " (" + role + ")");
  }
  figures["threads"] = threads;
  const std::string text = platform::fs::read_file(run.report, MAX_REPORT_BYTES).value_or(std::string());
  const nlohmann::json report = nlohmann::json::parse(text, nullptr, false);
  if (report.is_object()) {
    figures["averageFps"] = report.value("averageFps", 0.0);
    figures["p95FrameMs"] = report.value("p95FrameMs", 0.0);
  }
  std::printf("frames %s\n", figures.dump().c_str());
  std::fflush(stdout);
}

int measure_frames(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: ostrel_client_frames <assets> <walkers> <frames> <report>\n");
    return 2;
  }
  run.walkers = static_cast<std::size_t>(std::strtoul(argv[2], nullptr, 10));
  run.frames = std::atoi(argv[3]);
  run.report = argv[4];
  std::error_code ignored;
  fs::remove(run.report, ignored);
  if (!platform::testing::vulkan_device()) {
    std::printf("no Vulkan 1.3 driver\n");
    return 6;
  }
  const char* display = std::getenv("DISPLAY");
  run.x.emplace(display != nullptr ? display : "");
  if (!run.x->connected()) {
    std::printf("cannot open the display\n");
    return 1;
  }
  ostrel_test_server::Options options;
  options.scripted_players = static_cast<int>(run.walkers);
  options.walkers = ostrel_test_server::Walkers::Walk;
  options.record_frames = false;
  const auto server = ostrel_test_server::Server::start(options);

  ostrel_client::ClientSettings settings;
  settings.asset_root = ostrel_client::resolve_asset_root(argv[1]);
  settings.server_address = server->ws_url();
  settings.report_path = run.report;
  int code = 1;
  {
    kelvra_app::App app = ostrel_client::build_app(settings);
    app.get_sub_app_mut(kelvra_render::RenderApp{})
        ->add_systems(kelvra_render::Render{}, kelvra_ecs::into_system<&note_render_thread>());
    app.add_systems(kelvra_app::Last{}, kelvra_ecs::into_system<&measure>());
    const kelvra_app::AppExit exit = app.run();
    code = run.done && !run.failure ? 0 : 1;
    if (run.failure) std::printf("FAILED: %s\n", run.failure->c_str());
    if (!run.done && !run.failure) std::printf("the app ended (code %d) before it was measured\n", exit.code);
  }
  if (code == 0) print_figures();
  run.x.reset();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::run_program("ostrel_client_frames", [&] { return measure_frames(argc, argv); });
}
