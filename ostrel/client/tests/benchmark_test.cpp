#include "ostrel_client/benchmark.hpp"
#include "ostrel_client/world.hpp"

#include "idle_asset_server.hpp"

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_scene/scene.hpp>
#include <platform/base/concat.hpp>
#include <platform/testing/death_test.hpp>
#include <platform/testing/temp_folder.hpp>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

namespace benchmark_test {

using namespace ostrel_client;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_window::window::PrimaryWindow;
using kelvra_window::window::Window;
using platform::base::Duration;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A world with what `benchmark` reads: the idle asset server, the start-up scenes (one never
// loaded when asked), one focused 1600 x 900 primary window, and the measurement writing into a
// temporary folder.
class BenchmarkWorld {
 public:
  explicit BenchmarkWorld(std::optional<std::filesystem::path> report) {
    world_.insert_resource(ostrel_client::idle_assets::idle_asset_server());
    world_.insert_resource(LoadedScenes{});
    world_.insert_resource(kelvra_time::Time<kelvra_time::real::Real>());
    Benchmark benchmark;
    benchmark.report_path = std::move(report);
    world_.insert_resource(std::move(benchmark));
    Window window;
    window.resolution.physical_width = 1600;
    window.resolution.physical_height = 900;
    window_ = world_.spawn(kelvra_ecs::bundle(window, PrimaryWindow{})).id();
    system_.initialize(world_);
  }

  const Benchmark& state() { return world_.resource<Benchmark>(); }
  void focus(bool focused) { world_.entity_mut(window_).get_mut<Window>()->focused = focused; }
  // A start-up scene the idle server never loads, so the world counts as loading.
  void unload() { world_.resource_mut<LoadedScenes>().handles.emplace_back(); }
  void reload() { world_.resource_mut<LoadedScenes>().handles.clear(); }
  Entity window() const { return window_; }
  World& world() { return world_; }

  // One frame of `seconds` of real time (whole milliseconds).
  void frame(double seconds) {
    world_.resource_mut<kelvra_time::Time<kelvra_time::real::Real>>().advance_clock(
        Duration::from_millis(static_cast<std::uint64_t>(std::llround(seconds * 1000.0))));
    system_.run(world_);
  }
  // Frames of one second each until `seconds` have passed (whole seconds only).
  void frames(int seconds) {
    for (int i = 0; i < seconds; ++i) frame(1.0);
  }

 private:
  World world_;
  Entity window_;
  decltype(kelvra_ecs::into_system<&benchmark>()) system_ = kelvra_ecs::into_system<&benchmark>();
};

TEST(ClientBenchmark, WaitingWarmingAndSampling) {
  platform::testing::TempFolder folder;
  const std::filesystem::path report = std::filesystem::path(folder.path()) / "report.json";

  // No report path: never runs.
  BenchmarkWorld inactive(std::nullopt);
  inactive.frame(20.0);
  EXPECT_EQ(inactive.state().warmup_seconds, 0.0);

  BenchmarkWorld b(report);
  // A scene not loaded, or the window without the focus: reset every frame.
  b.unload();
  b.frames(3);
  EXPECT_EQ(b.state().warmup_seconds, 0.0);
  b.reload();
  b.focus(false);
  b.frames(3);
  EXPECT_EQ(b.state().warmup_seconds, 0.0);
  b.focus(true);

  // Warming: 9 s are not enough; a 12 s frame ends the warm-up and is the first sample.
  b.frames(9);
  EXPECT_EQ(b.state().warmup_seconds, 9.0);
  EXPECT_TRUE(b.state().frame_times.empty());
  b.frame(12.0);
  EXPECT_EQ(b.state().warmup_seconds, 21.0);
  EXPECT_EQ(b.state().sample_seconds, 12.0);
  EXPECT_EQ(b.state().frame_times, std::vector<double>{12.0});

  // A scene that goes away while sampling discards everything.
  b.unload();
  b.frame(1.0);
  EXPECT_EQ(b.state().warmup_seconds, 0.0);
  EXPECT_EQ(b.state().sample_seconds, 0.0);
  EXPECT_TRUE(b.state().frame_times.empty());
  EXPECT_FALSE(std::filesystem::exists(report));
}

TEST(ClientBenchmark, FocusLostAfterTwentyFiveSecondsStartsAgainAndExactlyThirtyWrites) {
  platform::testing::TempFolder folder;
  const std::filesystem::path report = std::filesystem::path(folder.path()) / "report.json";
  BenchmarkWorld b(report);
  b.frames(10);  // the tenth second is the first sample
  b.frames(24);
  EXPECT_EQ(b.state().sample_seconds, 25.0);
  b.focus(false);
  b.frame(1.0);
  EXPECT_EQ(b.state().sample_seconds, 0.0);
  EXPECT_TRUE(b.state().frame_times.empty());
  b.focus(true);

  // A further 10 s warm-up and 30 s of samples: the frame bringing the samples to exactly 30.0
  // writes.
  b.frames(10);
  b.frames(19);
  EXPECT_EQ(b.state().sample_seconds, 20.0);
  ::testing::internal::CaptureStderr();
  b.frame(10.0);
  EXPECT_TRUE(::testing::internal::GetCapturedStderr().starts_with("Native benchmark saved: {"));
  EXPECT_EQ(b.state().sample_seconds, 30.0);
  EXPECT_TRUE(b.state().done);
  EXPECT_TRUE(std::filesystem::exists(report));

  // Written: nothing moves any more.
  std::filesystem::remove(report);
  b.frames(40);
  EXPECT_EQ(b.state().frame_times.size(), 21U);
  EXPECT_FALSE(std::filesystem::exists(report));
}

TEST(ClientBenchmark, PercentileIndex) {
  EXPECT_EQ(benchmark_p95_index(1800), 1710U);
  EXPECT_EQ(benchmark_p95_index(10), 9U);
  EXPECT_EQ(benchmark_p95_index(1), 0U);
  EXPECT_EQ(benchmark_p95_index(20), 19U);
  EXPECT_EQ(benchmark_p95_index(21), 19U);
}

TEST(ClientBenchmark, ReportFileAndLine) {
  platform::testing::TempFolder folder;
  const std::filesystem::path report = std::filesystem::path(folder.path()) / "report.json";
  BenchmarkWorld b(report);
  b.frames(9);
  // Ten samples, the last the largest: the p95 entry is the largest (index 9 of 10).
  for (int i = 0; i < 9; ++i) b.frame(2.5);
  ::testing::internal::CaptureStderr();
  b.frame(7.5);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(b.state().done);

  const std::string debug = BENCHMARK_DEBUG_BUILD ? "true" : "false";
  const std::string engine = std::string(BENCHMARK_ENGINE);
  EXPECT_EQ(read_file(report),
            "{\n"
            "  \"averageFps\": 0.3333333333333333,\n"
            "  \"comparisonToWeb\": \"NOT_CHECKED\",\n"
            "  \"debugBuild\": " +
                debug +
                ",\n"
                "  \"engine\": \"" +
                engine +
                "\",\n"
                "  \"frames\": 10,\n"
                "  \"height\": 900,\n"
                "  \"msaaSamples\": 4,\n"
                "  \"p95FrameMs\": 7500.0,\n"
                "  \"sampleSeconds\": 30.0,\n"
                "  \"scene\": \"frozen Step 2 lobby and exterior, stationary lobby spawn facing entrance\",\n"
                "  \"vsync\": true,\n"
                "  \"warmupSeconds\": 10,\n"
                "  \"width\": 1600\n"
                "}");
  EXPECT_EQ(printed,
            "Native benchmark saved: {\"averageFps\":0.3333333333333333,\"comparisonToWeb\":\"NOT_CHECKED\","
            "\"debugBuild\":" +
                debug + ",\"engine\":\"" + engine +
                "\",\"frames\":10,\"height\":900,"
                "\"msaaSamples\":4,\"p95FrameMs\":7500.0,\"sampleSeconds\":30.0,\"scene\":\"frozen Step 2 "
                "lobby and exterior, stationary lobby spawn facing entrance\",\"vsync\":true,"
                "\"warmupSeconds\":10,\"width\":1600}\n");
}

// Whatever stands at the report's path, the frame that writes it never waits: a path that cannot
// take the report is named with its reason once, never tried again, and the client goes on.
TEST(ClientBenchmark, FailedWriteIsReportedOnceWithItsPathAndNeverRetried) {
  platform::testing::TempFolder folder;
  const std::filesystem::path root(folder.path());
  const std::string fifo = root / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  std::filesystem::create_directory(root / "folder");
  const std::string socket_path = root / "socket";
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  std::filesystem::create_symlink("/dev/full", root / "full");

  const struct {
    std::filesystem::path report;
    const char* reason;
  } rows[] = {
      {root / "missing" / "report.json", "No such file or directory"},
      {fifo, "a FIFO, not a regular file"},
      {socket_path, "a socket, not a regular file"},
      {root / "folder", "a folder, not a regular file"},
      {root / "full", "a character device, not a regular file"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.report);
    BenchmarkWorld b(row.report);
    b.frames(10);
    ::testing::internal::CaptureStderr();
    b.frames(29);
    EXPECT_TRUE(b.state().done);
    b.frames(60);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "Benchmark write failed: " + row.report.string() + ": " + row.reason + "\n");
  }
  EXPECT_FALSE(std::filesystem::exists(root / "missing"));
  ::close(listening);
}

using ClientBenchmarkDeathTest = platform::testing::IsolatedTest;

// A report write that fails midway (a file-size limit, as a full disk fails it) names the path and
// the reason, and the report that was there stays whole, with no temporary beside it. The limit is
// the child's alone.
TEST_F(ClientBenchmarkDeathTest, AWriteThatFailsMidwayKeepsTheOldReport) {
  platform::testing::TempFolder folder;
  const std::filesystem::path report = std::filesystem::path(folder.path()) / "report.json";
  const std::string old_report = "{\"frames\": 1}";
  folder.write("report.json", old_report);
  const auto write_under_a_limit = [&] {
    std::signal(SIGXFSZ, SIG_IGN);
    // Room for the captured line, not for the report of some 400 bytes.
    const rlimit limit{200, 200};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) platform::testing::child_fail("setrlimit");
    BenchmarkWorld b(report);
    ::testing::internal::CaptureStderr();
    b.frames(40);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    std::fputs(printed.c_str(), stderr);
    if (!b.state().done) platform::testing::child_fail("not written");
    if (printed != platform::base::concat("Benchmark write failed: ", report.native(), ": File too large\n"))
      platform::testing::child_fail("not the path and the reason");
    std::ifstream in(report, std::ios::binary);
    if (std::string(std::istreambuf_iterator<char>(in), {}) != old_report) platform::testing::child_fail("report changed");
    if (std::distance(std::filesystem::directory_iterator(folder.path()), {}) != 1)
      platform::testing::child_fail("a temporary was left");
    std::_Exit(0);
  };
  // The child, run anew, has a folder of its own: it checks the whole line itself.
  EXPECT_EXIT(write_under_a_limit(), ::testing::ExitedWithCode(0),
              "Benchmark write failed: /.*/report\\.json: File too large\n");
}

TEST(ClientBenchmark, SkippedWithoutOnePrimaryWindow) {
  platform::testing::TempFolder folder;
  BenchmarkWorld b(std::filesystem::path(folder.path()) / "report.json");
  b.frames(4);
  const Entity second = b.world().spawn(kelvra_ecs::bundle(Window{}, PrimaryWindow{})).id();
  b.frames(4);
  EXPECT_EQ(b.state().warmup_seconds, 4.0) << "two primary windows: skipped, state kept";
  b.world().despawn(second);
  b.world().despawn(b.window());
  b.frames(4);
  EXPECT_EQ(b.state().warmup_seconds, 4.0) << "no primary window: skipped, state kept";
}

}  // namespace benchmark_test
