#include "server_support.hpp"

#include <kelvra_asset/io/memory.hpp>
#include <kelvra_asset/io/source.hpp>
#include <kelvra_asset/server/info.hpp>
#include <kelvra_asset/testing/gated_reader.hpp>

#include <condition_variable>
#include <variant>

namespace kelvra_asset::server_stop_test {

using namespace server_support;

// The load of a ".hold" file holds its IO thread, inside its poll, until the test releases it;
// then it asks for "late.txt" as a dependency and ends.
struct Hold {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  std::atomic<bool> entered{false};
  std::atomic<bool> finished{false};

  void release() {
    {
      const std::lock_guard lock(mutex);
      released = true;
    }
    changed.notify_all();
  }
};

struct HoldLoader {
  using Asset = Text;
  using Settings = std::monostate;
  using Error = TextError;

  std::vector<std::string_view> exts{"hold"};
  std::shared_ptr<Hold> hold;
  [[nodiscard]] std::span<const std::string_view> extensions() const { return exts; }

  kelvra_tasks::Async<platform::base::Expected<Text, TextError>> load(io::Reader&, const std::monostate&,
                                                                      LoadContext& context) const {
    hold->entered = true;
    {
      std::unique_lock lock(hold->mutex);
      hold->changed.wait_for(lock, std::chrono::seconds(30), [&] { return hold->released; });
    }
    Text out;
    out.held.push_back(context.loader().load<Text>(AssetPath::from_string("late.txt")).untyped());
    hold->finished = true;
    co_return out;
  }
};

}  // namespace kelvra_asset::server_stop_test

inline constexpr kelvra_reflect::NamedPath HOLDLOADER_PATH =
    KELVRA_NAMED_PATH("kelvra_asset::server_stop_test", "HoldLoader");
template <>
struct kelvra_reflect::TypePath<kelvra_asset::server_stop_test::HoldLoader>
    : kelvra_reflect::NamedTypePath<HOLDLOADER_PATH> {};

namespace kelvra_asset::server_stop_test {

// Dropping the app while its loads are in flight, each at another point: one reading a file whose
// read is never let through, loaders waiting mid-way (a load, a folder load's file, a reload) and a
// loader running on an IO thread that, let go as the drop begins, asks for another asset. The drop
// returns having ended them all: the running poll finished, every waiting future was destroyed,
// and nothing of the app (its loaders, its sources) is left on the IO pool.
TEST(AssetServerStop, DroppingTheAppEndsEveryLoadItStartedBeforeTheDropReturns) {
  TempFolder folder;
  folder.write("wait.txt", "wait");
  folder.write("dir/slow.txt", "wait");
  folder.write("held.hold", "");
  folder.write("late.txt", "late");
  const io::memory::Dir dir;
  dir.insert_asset("never.txt", io::memory::DataBytes(std::make_shared<const std::vector<std::uint8_t>>(3, 'x')));
  auto read_gate = std::make_shared<testing::ReadGate>();
  TextLoader text;
  const std::shared_ptr<Gate> gate = text.gate;
  const auto hold = std::make_shared<Hold>();

  auto app = std::make_unique<kelvra_app::App>();
  app->world().get_resource_or_init<io::source::AssetSourceBuilders>().insert(
      CowText::from_static("gated"), io::source::AssetSourceBuilder().with_reader([dir, read_gate] {
        return testing::gated_reader(io::erase_reader(io::memory::MemoryAssetReader(dir)), read_gate);
      }));
  AssetPlugin plugin;
  plugin.asset_folder = folder.path();
  app->add_plugins(kelvra_app::TaskPoolPlugin{}, std::move(plugin));
  init_asset<Text>(*app);
  init_asset<LoadedFolder>(*app);
  register_asset_loader(*app, std::move(text));
  register_asset_loader(*app, HoldLoader{{"hold"}, hold});
  // Runs as the drop begins, before the asset server's stop.
  app->add_background_stop([hold] { hold->release(); });

  {
    const AssetServer& server = app->world().resource<AssetServer>();
    const Handle<Text> never = server.load<Text>("gated://never.txt");
    const Handle<Text> waiting = server.load<Text>("wait.txt");
    const Handle<LoadedFolder> folder_load = server.load_folder(AssetPath::parse("dir"));
    server.reload(AssetPath::parse("wait.txt"));
    ASSERT_TRUE(run_until(*app, [&] { return gate->waiting.load() == 3; }));
    const Handle<Text> held = server.load<Text>("held.hold");
    ASSERT_TRUE(run_until(*app, [&] { return hold->entered.load(); }));
    EXPECT_EQ(gate->dropped.load(), 0);
  }

  app.reset();

  EXPECT_TRUE(hold->finished.load());
  EXPECT_EQ(gate->dropped.load(), 3);
  EXPECT_EQ(read_gate.use_count(), 1);
  EXPECT_EQ(gate.use_count(), 1);
  EXPECT_EQ(hold.use_count(), 1);
}

TEST(AssetServerStop, ARequestAfterTheStopStartsNoTask) {
  TempFolder folder;
  folder.write("a.txt", "one");
  TestApp t(folder);
  const Handle<Text> before = t.server().load<Text>("a.txt");
  ASSERT_TRUE(run_until(t.app, [&] { return t.text(before) != nullptr; }));

  t.server().stop_tasks();
  const Handle<Text> after = t.server().load<Text>("b.txt");
  t.server().reload(AssetPath::parse("a.txt"));
  EXPECT_FALSE(t.server().read_infos([&](const AssetInfos& infos) { return infos.has_load_task(after.id().untyped()); }));
  run_frames(t.app, 5);
  EXPECT_EQ(t.text_loader.runs->load(), 1);
  EXPECT_EQ(t.server().get_load_states(after.id())->state, AssetLoadState::loading());
}

}  // namespace kelvra_asset::server_stop_test
