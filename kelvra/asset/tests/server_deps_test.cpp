#include "server_support.hpp"

#include <kelvra_asset/event.hpp>
#include <kelvra_asset/folder.hpp>
#include <kelvra_asset/server/info.hpp>
#include <kelvra_asset/server/loaders.hpp>

#include <algorithm>
#include <chrono>
#include <thread>

namespace kelvra_asset::server_deps_test {
// A second loader of Text, claiming "dat".
struct SecondTextLoader : server_support::TextLoader {
  SecondTextLoader() { exts = {"dat"}; }
};

// Claims "drop" files and acts on their words in order:
//   "load p"   starts a nested load of the Text at p (a dependency of the file)
//   "label l"  asks for the handle of the file's sub-asset l (a dependency too), never adding it
//   "add l"    adds the Text sub-asset l, with its label as text
//   "drop"     lets go of the handles it holds
//   "wait"     waits at its latch
// It lets go of every handle before it ends: nothing the asset holds names a dependency.
struct DroppingLoader {
  using Asset = server_support::Text;
  using Settings = std::monostate;
  using Error = server_support::TextError;

  std::vector<std::string_view> exts{"drop"};
  std::shared_ptr<server_support::Gate> latch = std::make_shared<server_support::Gate>();
  std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);

  [[nodiscard]] std::span<const std::string_view> extensions() const { return exts; }

  kelvra_tasks::Async<platform::base::Expected<Asset, Error>> load(io::Reader& reader, const std::monostate&,
                                                                   LoadContext& context) const {
    runs->fetch_add(1);
    std::vector<std::uint8_t> bytes;
    auto reading = reader.read_to_end(bytes);
    auto read = co_await std::move(reading);
    if (!read) co_return platform::base::Unexpected(Error{read.error().to_string()});
    const std::string text(bytes.begin(), bytes.end());
    std::istringstream words(text);
    std::vector<UntypedHandle> handles;
    for (std::string word; words >> word;) {
      if (word == "drop") {
        handles.clear();
      } else if (word == "wait") {
        auto waiting = server_support::GateFuture(latch);
        co_await std::move(waiting);
      } else {
        std::string name;
        words >> name;
        if (word == "load") handles.push_back(context.loader().load<Asset>(AssetPath::from_string(name)).untyped());
        if (word == "label") handles.push_back(context.get_label_handle<Asset>(name).untyped());
        if (word == "add") context.add_labeled_asset(name, Asset{name, {}});
      }
    }
    handles.clear();
    co_return Asset{text, {}};
  }
};
}  // namespace kelvra_asset::server_deps_test

inline constexpr kelvra_reflect::NamedPath SECOND_TEXT_LOADER_PATH =
    KELVRA_NAMED_PATH("kelvra_asset::server_deps_test", "SecondTextLoader");
template <>
struct kelvra_reflect::TypePath<kelvra_asset::server_deps_test::SecondTextLoader>
    : kelvra_reflect::NamedTypePath<SECOND_TEXT_LOADER_PATH> {};
inline constexpr kelvra_reflect::NamedPath DROPPING_LOADER_PATH =
    KELVRA_NAMED_PATH("kelvra_asset::server_deps_test", "DroppingLoader");
template <>
struct kelvra_reflect::TypePath<kelvra_asset::server_deps_test::DroppingLoader>
    : kelvra_reflect::NamedTypePath<DROPPING_LOADER_PATH> {};

namespace kelvra_asset::server_deps_test {

using namespace server_support;
using StateKind = AssetLoadState::Kind;

struct Expected {
  StateKind state;
  StateKind deps;
  StateKind rec;
};

void expect_states(const TestApp& t, const Handle<Text>& handle, Expected want, std::string_view what) {
  const auto states = t.server().get_load_states(handle.id());
  ASSERT_TRUE(states.has_value()) << what;
  EXPECT_EQ(states->state.kind(), want.state) << what << " itself";
  EXPECT_EQ(states->deps_state.kind(), want.deps) << what << " direct dependencies";
  EXPECT_EQ(states->rec_deps_state.kind(), want.rec) << what << " all dependencies";
}

// The live Text handle of `path`, if any.
std::optional<Handle<Text>> path_handle(const TestApp& t, std::string_view path) {
  for (UntypedHandle& handle : t.server().get_handles_untyped(AssetPath::parse(path))) {
    if (handle.type_id() == kelvra_reflect::type_id_of<Text>()) return std::move(handle).typed<Text>();
  }
  return std::nullopt;
}

// The ids that got LoadedWithDependencies, in message order.
std::vector<AssetId<Text>> loaded_with_dependencies(Collected<AssetEvent<Text>>& events, const TestApp& t) {
  std::vector<AssetId<Text>> out;
  for (const auto& event : events.read(t.app)) {
    if (event.kind == AssetEventKind::LoadedWithDependencies) out.push_back(event.id);
  }
  return out;
}

TEST(AssetServerDependencies, AChainIsLoadedWithDependenciesOnlyOnceItsLastLinkLoads) {
  TempFolder folder;
  folder.write("a.txt", "deps b.txt");
  folder.write("b.txt", "deps c.txt");
  folder.write("c.txt", "wait");
  TestApp t(folder);
  Collected<AssetEvent<Text>> events;
  const Handle<Text> a = t.server().load<Text>("a.txt");

  ASSERT_TRUE(run_until(t.app, [&] { return t.text_loader.gate->waiting.load() == 1 && t.text(a) != nullptr; }));
  run_frames(t.app, 3);
  const Handle<Text> b_handle = path_handle(t, "b.txt").value();
  const Handle<Text> c_handle = path_handle(t, "c.txt").value();
  // a's direct dependency b is loaded itself; c, below it, is not.
  expect_states(t, a, {StateKind::Loaded, StateKind::Loaded, StateKind::Loading}, "a");
  expect_states(t, b_handle, {StateKind::Loaded, StateKind::Loading, StateKind::Loading}, "b");
  expect_states(t, c_handle, {StateKind::Loading, StateKind::Loading, StateKind::Loading}, "c");
  EXPECT_TRUE(loaded_with_dependencies(events, t).empty());

  t.text_loader.gate->release();
  ASSERT_TRUE(run_until(t.app, [&] { return t.server().is_loaded_with_dependencies(a.id()); }));
  for (const auto* h : {&a, &b_handle, &c_handle}) expect_states(t, *h, {StateKind::Loaded, StateKind::Loaded, StateKind::Loaded}, "chain");
  // The last link first, then each asset that waited on it.
  EXPECT_EQ(loaded_with_dependencies(events, t), (std::vector{c_handle.id(), b_handle.id(), a.id()}));
}

TEST(AssetServerDependencies, TwoAssetsWaitingOnOneAreBothToldWhenItLoads) {
  TempFolder folder;
  folder.write("a.txt", "deps shared.txt");
  folder.write("b.txt", "deps shared.txt");
  folder.write("shared.txt", "wait");
  TestApp t(folder);
  const Handle<Text> a = t.server().load<Text>("a.txt");
  const Handle<Text> b = t.server().load<Text>("b.txt");
  // The shared file's load runs on a pool thread: wait until it holds at its gate.
  ASSERT_TRUE(run_until(t.app, [&] {
    return t.text(a) != nullptr && t.text(b) != nullptr && t.text_loader.gate->waiting.load() == 1;
  }));
  run_frames(t.app, 3);
  EXPECT_FALSE(t.server().is_loaded_with_dependencies(a.id()));
  EXPECT_FALSE(t.server().is_loaded_with_dependencies(b.id()));
  // One load of the shared file serves both: a, b and shared.txt ran once each.
  EXPECT_EQ(t.text_loader.gate->waiting.load(), 1);
  EXPECT_EQ(t.text_loader.runs->load(), 3);

  t.text_loader.gate->release();
  ASSERT_TRUE(run_until(t.app, [&] {
    return t.server().is_loaded_with_dependencies(a.id()) && t.server().is_loaded_with_dependencies(b.id());
  }));
  EXPECT_EQ(t.text_loader.runs->load(), 3);
}

TEST(AssetServerDependencies, AFailureDeepInAChainFailsTheDependencyStatesAbove) {
  TempFolder folder;
  folder.write("a.txt", "deps b.txt");
  folder.write("b.txt", "deps c.txt");
  folder.write("c.txt", "fail");
  TestApp t(folder);
  const Handle<Text> a = t.server().load<Text>("a.txt");
  ASSERT_TRUE(run_until(t.app, [&] {
    const auto states = t.server().get_load_states(a.id());
    return states && states->rec_deps_state.is_final();
  }));
  const Handle<Text> b = path_handle(t, "b.txt").value();
  const Handle<Text> c = path_handle(t, "c.txt").value();
  expect_states(t, c, {StateKind::Failed, StateKind::Failed, StateKind::Failed}, "c");
  expect_states(t, b, {StateKind::Loaded, StateKind::Failed, StateKind::Failed}, "b");
  // a's only direct dependency, b, did load.
  expect_states(t, a, {StateKind::Loaded, StateKind::Loaded, StateKind::Failed}, "a");
  const auto a_states = *t.server().get_load_states(a.id());
  const auto c_states = *t.server().get_load_states(c.id());
  // The failure carries the error of the asset that failed.
  EXPECT_EQ(a_states.rec_deps_state.error(), c_states.state.error());
  EXPECT_FALSE(t.server().is_loaded_with_dependencies(a.id()));
}

TEST(AssetServerDependencies, ADependencyAlreadyLoadedCountsAtOnce) {
  TempFolder folder;
  folder.write("leaf.txt", "leaf");
  folder.write("top.txt", "deps leaf.txt");
  TestApp t(folder);
  const Handle<Text> leaf = t.server().load<Text>("leaf.txt");
  ASSERT_TRUE(run_until(t.app, [&] { return t.server().is_loaded_with_dependencies(leaf.id()); }));
  const Handle<Text> top = t.server().load<Text>("top.txt");
  ASSERT_TRUE(run_until(t.app, [&] { return t.server().is_loaded_with_dependencies(top.id()); }));
  EXPECT_EQ(t.text(top)->held.size(), 1u);
  EXPECT_EQ(t.text(top)->held.front().id(), leaf.id().untyped());
}

TEST(AssetServerDependencies, AnUnknownIdIsNotLoaded) {
  TempFolder folder;
  TestApp t(folder);
  const AssetId<Text> unknown(AssetIndex{0, 12345});
  EXPECT_FALSE(t.server().is_loaded_with_dependencies(unknown));
  EXPECT_FALSE(t.server().get_load_states(unknown).has_value());
}

// ---------------------------------------------------------------- dependencies the loader let go of

// The states of the Text known under `path`, read without making a handle (which would keep the
// asset alive); nothing once it is forgotten.
std::optional<AssetLoadStates> states_at(const TestApp& t, std::string_view path) {
  return t.server().read_infos([&](const AssetInfos& infos) -> std::optional<AssetLoadStates> {
    for (const UntypedAssetId& id : infos.get_path_ids(AssetPath::parse(path))) {
      if (const AssetInfo* info = infos.get(id)) {
        return AssetLoadStates{info->state, info->deps_state, info->rec_deps_state};
      }
    }
    return std::nullopt;
  });
}

std::size_t record_count(const TestApp& t) {
  return t.server().read_infos([](const AssetInfos& infos) { return infos.len(); });
}

// The test App with the dropping loader as well.
struct DropApp {
  explicit DropApp(const TempFolder& folder) : t(folder) { register_asset_loader(t.app, dropping); }
  TestApp t;
  DroppingLoader dropping;
};

// A loader that starts loads of its dependencies and lets go of their handles never leaves its
// asset waiting for them: whichever comes first, the drop being taken in, the asset's result or the
// dependency's end, the asset gets loaded with its dependencies, and a dependency still loading is
// forgotten. The orders race, so each case runs many times; under `taskset -c 0` the IO pool has
// one thread. In the latched cases the loader waits after letting go until a frame has passed, so
// the drop comes before the asset's result.
TEST(AssetServerDependencies, DependenciesTheLoaderLetGoOfHoldNoParent) {
  TempFolder folder;
  folder.write("slow.txt", "wait");
  folder.write("quick.txt", "quick");
  struct Case {
    const char* name;
    const char* text;
    bool latched;
  };
  const Case cases[] = {
      {"still loading", "load slow.txt", false},
      {"loading quickly", "load quick.txt", false},
      {"never loaded (a label never added)", "label Never", false},
      {"all of them", "load slow.txt label Never load quick.txt", false},
      {"still loading, dropped a frame before the result", "load slow.txt drop wait", true},
      {"never loaded, dropped a frame before the result", "label Never drop wait", true},
  };
  for (int round = 0; round < 12; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", round " << round);
      folder.write("parent.drop", c.text);
      DropApp d(folder);
      Collected<AssetEvent<Text>> events;
      const Handle<Text> parent = d.t.server().load<Text>("parent.drop");
      if (c.latched) {
        ASSERT_TRUE(run_until(d.t.app, [&] { return d.dropping.latch->waiting.load() == 1; }));
        // The drop was sent before the loader reached its latch: this frame takes it in.
        d.t.app.update();
        d.dropping.latch->release();
      }
      bool announced = false;
      ASSERT_TRUE(run_until(d.t.app, [&] {
        for (const AssetId<Text>& id : loaded_with_dependencies(events, d.t)) announced |= id == parent.id();
        return announced && d.t.server().is_loaded_with_dependencies(parent.id());
      }));
      // Everything the loader let go of is forgotten, the slow dependency too, whose gate stays
      // shut: only the parent's own record is left.
      ASSERT_TRUE(run_until(d.t.app, [&] { return record_count(d.t) == 1; }));
      EXPECT_TRUE(states_at(d.t, "parent.drop").has_value());
    }
  }
}

// A dependency that ended before the loader let go of it leaves its outcome in the asset's
// dependency states: loaded, or failed with its error.
TEST(AssetServerDependencies, ADependencyThatEndedBeforeItsDropKeepsItsOutcome) {
  TempFolder folder;
  folder.write("quick.txt", "quick");
  folder.write("broken.txt", "fail");
  struct Case {
    const char* dependency;
    StateKind want;
  };
  for (const Case& c : {Case{"quick.txt", StateKind::Loaded}, Case{"broken.txt", StateKind::Failed}}) {
    SCOPED_TRACE(c.dependency);
    folder.write("parent.drop", std::string("load ") + c.dependency + " wait");
    DropApp d(folder);
    const Handle<Text> parent = d.t.server().load<Text>("parent.drop");
    // The loader holds the handle at its latch until the dependency's end is taken in.
    ASSERT_TRUE(run_until(d.t.app, [&] {
      const auto states = states_at(d.t, c.dependency);
      return d.dropping.latch->waiting.load() == 1 && states && states->state.is_final();
    }));
    d.dropping.latch->release();
    ASSERT_TRUE(run_until(d.t.app, [&] {
      const auto states = d.t.server().get_load_states(parent.id());
      return states && states->state.is_loaded() && states->rec_deps_state.is_final();
    }));
    expect_states(d.t, parent, {StateKind::Loaded, c.want, c.want}, "parent");
    if (c.want == StateKind::Failed) {
      EXPECT_EQ(d.t.server().get_load_states(parent.id())->deps_state.error()->kind(),
                AssetLoadError::Kind::AssetLoaderError);
    }
  }
}

// An asset dropped while its loader waits lets go of the dependencies that loader asked for; one
// dropped after it loaded leaves no waiter behind on a dependency that lives on.
TEST(AssetServerDependencies, ADroppedParentLeavesNothingBehind) {
  TempFolder folder;
  folder.write("slow.txt", "wait");
  folder.write("parent.drop", "load slow.txt label Never wait");
  folder.write("holder.txt", "deps slow.txt");
  {
    DropApp d(folder);
    std::optional<Handle<Text>> parent = d.t.server().load<Text>("parent.drop");
    ASSERT_TRUE(run_until(d.t.app, [&] {
      return d.dropping.latch->waiting.load() == 1 && states_at(d.t, "slow.txt").has_value();
    }));
    parent.reset();
    ASSERT_TRUE(run_until(d.t.app, [&] { return record_count(d.t) == 0; }));
    EXPECT_EQ(d.dropping.latch->dropped.load(), 1) << "the parent's load still waits at its latch";
  }
  TestApp t(folder);
  const Handle<Text> slow = t.server().load<Text>("slow.txt");
  std::optional<Handle<Text>> holder = t.server().load<Text>("holder.txt");
  const AssetId<Text> holder_id = holder->id();
  ASSERT_TRUE(run_until(t.app, [&] { return t.text(*holder) != nullptr; }));
  const auto waiters_of_slow = [&] {
    return t.server().read_infos([&](const AssetInfos& infos) {
      const AssetInfo* info = infos.get(slow.id().untyped());
      return info->waiting_for_load.size() + info->waiting_for_rec_load.size();
    });
  };
  EXPECT_EQ(waiters_of_slow(), 2U);
  holder.reset();
  ASSERT_TRUE(run_until(t.app, [&] { return !t.server().get_load_states(holder_id).has_value(); }));
  EXPECT_EQ(waiters_of_slow(), 0U);
  t.text_loader.gate->release();
  ASSERT_TRUE(run_until(t.app, [&] { return t.server().is_loaded_with_dependencies(slow.id()); }));
}

// A dependency asked for again after the loader let go of it: before the drop is taken in it is
// the same asset, which the parent waits for; after, a new one that loads anew.
TEST(AssetServerDependencies, ADependencyRequestedAgainAfterItsDropLoads) {
  TempFolder folder;
  folder.write("slow.txt", "wait");
  {
    folder.write("parent.drop", "load slow.txt");
    DropApp d(folder);
    const Handle<Text> parent = d.t.server().load<Text>("parent.drop");
    ASSERT_TRUE(run_until(d.t.app, [&] {
      return d.t.server().is_loaded_with_dependencies(parent.id()) && !states_at(d.t, "slow.txt");
    }));
    const Handle<Text> again = d.t.server().load<Text>("slow.txt");
    d.t.text_loader.gate->release();
    ASSERT_TRUE(run_until(d.t.app, [&] { return d.t.server().is_loaded_with_dependencies(again.id()); }));
    EXPECT_EQ(d.t.text(again)->text, "wait");
  }
  folder.write("parent.drop", "load slow.txt wait");
  DropApp d(folder);
  const Handle<Text> parent = d.t.server().load<Text>("parent.drop");
  ASSERT_TRUE(run_until(d.t.app, [&] {
    return d.dropping.latch->waiting.load() == 1 && states_at(d.t, "slow.txt").has_value();
  }));
  const Handle<Text> kept = d.t.server().load<Text>("slow.txt");
  d.dropping.latch->release();
  ASSERT_TRUE(run_until(d.t.app, [&] { return d.t.text(parent) != nullptr; }));
  run_frames(d.t.app, 5);
  expect_states(d.t, parent, {StateKind::Loaded, StateKind::Loading, StateKind::Loading}, "parent");
  d.t.text_loader.gate->release();
  ASSERT_TRUE(run_until(d.t.app, [&] { return d.t.server().is_loaded_with_dependencies(parent.id()); }));
  EXPECT_TRUE(d.t.server().is_loaded_with_dependencies(kept.id()));
}

TEST(AssetServerLabels, LabelledSubAssetsLoadWithTheirFileAndAMissingLabelFailsItsOwnHandle) {
  TempFolder folder;
  folder.write("pack.txt", "labels Left Right");
  folder.write("broken.txt", "fail");
  TestApp t(folder);
  Collected<UntypedAssetLoadFailedEvent> failures;

  const Handle<Text> left = t.server().load<Text>("pack.txt#Left");
  const Handle<Text> right = t.server().load<Text>("pack.txt#Right");
  const Handle<Text> whole = t.server().load<Text>("pack.txt");
  ASSERT_TRUE(run_until(t.app, [&] {
    return t.server().is_loaded_with_dependencies(left.id()) && t.server().is_loaded_with_dependencies(right.id()) &&
           t.server().is_loaded_with_dependencies(whole.id());
  }));
  EXPECT_EQ(t.text(left)->text, "Left");
  EXPECT_EQ(t.text(right)->text, "Right");
  EXPECT_EQ(t.text(whole)->text, "labels Left Right");

  // A label the file does not have: the requested handle is told, not left loading.
  const Handle<Text> missing = t.server().load<Text>("pack.txt#Middle");
  // A labelled request of a file whose loader fails: the same.
  const Handle<Text> of_broken = t.server().load<Text>("broken.txt#Any");
  std::optional<AssetLoadError> missing_error;
  std::optional<AssetLoadError> broken_error;
  ASSERT_TRUE(run_until(t.app, [&] {
    for (auto& f : failures.read(t.app)) {
      if (f.id == missing.id().untyped()) missing_error = f.error;
      if (f.id == of_broken.id().untyped()) broken_error = f.error;
    }
    return missing_error && broken_error;
  }));
  EXPECT_EQ(missing_error->kind(), AssetLoadError::Kind::MissingLabel);
  EXPECT_TRUE(missing_error->to_string().starts_with(
      "The file at 'pack.txt' does not contain the labeled asset 'Middle'; it contains the following 2 assets: "))
      << missing_error->to_string();
  EXPECT_EQ(broken_error->kind(), AssetLoadError::Kind::AssetLoaderError);
  EXPECT_EQ(t.server().get_load_states(missing.id())->state.kind(), StateKind::Failed);
  // The file itself stays loaded, not left loading by the request for the missing label.
  ASSERT_TRUE(run_until(t.app, [&] { return t.server().is_loaded_with_dependencies(whole.id()); }));
  EXPECT_EQ(t.text(whole)->text, "labels Left Right");
  EXPECT_EQ(t.server().get_load_states(of_broken.id())->state.kind(), StateKind::Failed);
}

// Labelled requests of a file made while one load of it is under way share that load: the file is
// read once, so a change made to one of its sub-assets is not undone by a later read. A label the
// file lacks still fails its own request.
TEST(AssetServerLabels, RequestsWhileTheFileLoadsShareOneRead) {
  TempFolder folder;
  folder.write("pack.txt", "labels Left Right");
  TestApp t(folder);
  Collected<AssetEvent<Text>> events;
  Collected<UntypedAssetLoadFailedEvent> failures;
  const Handle<Text> left = t.server().load<Text>("pack.txt#Left");
  const Handle<Text> right = t.server().load<Text>("pack.txt#Right");
  const Handle<Text> middle = t.server().load<Text>("pack.txt#Middle");
  std::optional<AssetLoadError> middle_error;
  std::size_t left_added = 0;
  std::size_t left_modified = 0;
  const auto count = [&] {
    for (const auto& event : events.read(t.app)) {
      if (event.id != left.id()) continue;
      if (event.kind == AssetEventKind::Added) ++left_added;
      if (event.kind == AssetEventKind::Modified) ++left_modified;
    }
    for (auto& f : failures.read(t.app))
      if (f.id == middle.id().untyped()) middle_error = f.error;
  };
  ASSERT_TRUE(run_until(t.app, [&] {
    count();
    return t.server().is_loaded_with_dependencies(left.id()) && t.server().is_loaded_with_dependencies(right.id()) &&
           middle_error.has_value();
  }));
  for (int frame = 0; frame < 20; ++frame) {
    t.app.update();
    count();
  }
  EXPECT_EQ(t.text(left)->text, "Left");
  EXPECT_EQ(t.text(right)->text, "Right");
  EXPECT_EQ(left_added, 1U);
  EXPECT_EQ(left_modified, 0U) << "the file was read again, replacing its sub-assets";
  EXPECT_EQ(middle_error->kind(), AssetLoadError::Kind::MissingLabel);
  EXPECT_EQ(t.server().get_load_states(middle.id())->state.kind(), StateKind::Failed);
}

// A labelled request made after the file's read ended, but before the world took in its result,
// still shares that read.
TEST(AssetServerLabels, RequestBeforeTheReadIsTakenInSharesIt) {
  TempFolder folder;
  folder.write("pack.txt", "labels Left Right");
  TestApp t(folder);
  Collected<AssetEvent<Text>> events;
  const Handle<Text> left = t.server().load<Text>("pack.txt#Left");
  ASSERT_TRUE(platform::testing::wait_until([&] { return t.text_loader.runs->load() != 0; }));
  ASSERT_EQ(t.text_loader.runs->load(), 1);
  // The task ends right after its loader; nothing has updated the app yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const Handle<Text> right = t.server().load<Text>("pack.txt#Right");
  std::size_t left_modified = 0;
  ASSERT_TRUE(run_until(t.app, [&] {
    for (const auto& event : events.read(t.app))
      if (event.id == left.id() && event.kind == AssetEventKind::Modified) ++left_modified;
    return t.server().is_loaded_with_dependencies(left.id()) && t.server().is_loaded_with_dependencies(right.id());
  }));
  EXPECT_EQ(t.text_loader.runs->load(), 1) << "the file was read again";
  EXPECT_EQ(left_modified, 0U);
  EXPECT_EQ(t.text(right)->text, "Right");
}

// A labelled request for a label that the loaded file does not have fails from what the file's
// load gave, without reading it again: a read would put the file's sub-assets back over the ones
// the app changed. Whether or not the file's own asset is still held.
TEST(AssetServerLabels, AMissingLabelOfALoadedFileFailsWithoutReadingItAgain) {
  TempFolder folder;
  folder.write("pack.txt", "labels Left Right");
  for (const bool hold_file : {false, true}) {
    SCOPED_TRACE(hold_file ? "file held" : "only the sub-asset held");
    TestApp t(folder);
    std::optional<Handle<Text>> file;
    if (hold_file) file = t.server().load<Text>("pack.txt");
    const Handle<Text> left = t.server().load<Text>("pack.txt#Left");
    ASSERT_TRUE(run_until(t.app, [&] { return t.loaded(left) && (!file || t.loaded(*file)); }));
    t.app.world().resource_mut<Assets<Text>>().get_mut(left)->text = "tinted";

    const Handle<Text> middle = t.server().load<Text>("pack.txt#Middle");
    const std::optional<AssetLoadError> error = failure_of(t, middle.id().untyped());
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->to_string(),
              "The file at 'pack.txt' does not contain the labeled asset 'Middle'; it contains the following 2 "
              "assets: 'Left', 'Right'");
    const AssetLoadState state = t.server().get_load_states(middle.id())->state;
    ASSERT_TRUE(state.is_failed());
    EXPECT_EQ(state.error()->kind(), AssetLoadError::Kind::MissingLabel);
    run_frames(t.app, 5);
    EXPECT_EQ(t.text(left)->text, "tinted");
    EXPECT_EQ(t.text_loader.runs->load(), 1) << "the file was read again";
  }
}

// A label counts as the file's own once a context of the load added it, or while a sub-asset of
// it loaded before is held; a handle that was only asked for does not make it one.
TEST(AssetServerLabels, OnlyAddedOrLoadedLabelsAreTheFilesOwn) {
  TempFolder folder;
  folder.write("pack.txt", "labels Left Right");
  TestApp t(folder);
  const Handle<Text> left = t.server().load<Text>("pack.txt#Left");
  ASSERT_TRUE(run_until(t.app, [&] { return t.loaded(left); }));
  const Handle<Text> elsewhere = t.server().get_or_create_path_handle<Text>(AssetPath::parse("pack.txt#Elsewhere"));
  const Handle<Text> missing = t.server().load<Text>("pack.txt#Missing");
  ASSERT_TRUE(failure_of(t, missing.id().untyped()).has_value());

  LoadContext context(t.server(), AssetPath::parse("pack.txt"), true, false);
  LoadContext sub = context.begin_labeled_asset();
  const Handle<Text> asked = context.get_label_handle<Text>("Asked");
  (void)sub.add_labeled_asset("Added", Text{"added", {}});
  struct Case {
    const char* label;
    bool has;
  };
  const Case cases[] = {
      {"Left", true},        // loaded before, held
      {"Right", false},      // loaded before, held by nobody
      {"Added", true},       // added in another context of the load
      {"Asked", false},      // a handle from `get_label_handle` only
      {"Elsewhere", false},  // a handle made elsewhere, nothing loaded
      {"Missing", false},    // a labelled request that failed
      {"Never", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(context.has_labeled_asset(c.label), c.has) << c.label;
    EXPECT_EQ(sub.has_labeled_asset(c.label), c.has) << c.label << " (sub-context)";
  }
  // Asking for the handle of an added label is the same asset, and it stays the file's own.
  EXPECT_TRUE(context.has_labeled_asset("Added"));
  EXPECT_EQ(context.get_label_handle<Text>("Added").id().untyped(),
            sub.parts_by_label().begin()->second.label_handle.id());
}

// A sub-asset built in a context of its own may add sub-assets there: they are the file's labels as
// much as the ones added at the top. Each can be asked for whether the file's own asset is held,
// only another sub-asset is, or nothing is (the file is read again then), and the error of a label
// the file lacks lists them all.
TEST(AssetServerLabels, LabelsAddedInsideASubAssetAreTheFilesOwnInEveryState) {
  TempFolder folder;
  folder.write("pack.txt", "nested Outer Inner Deep");
  enum class Held { File, OtherSubAsset, Nothing };
  const std::pair<Held, const char*> states[] = {{Held::File, "file held"},
                                                 {Held::OtherSubAsset, "only another sub-asset held"},
                                                 {Held::Nothing, "nothing held"}};
  for (const auto& state : states) {
    const Held held = state.first;
    for (const char* label : {"Outer", "Inner", "Deep"}) {
      SCOPED_TRACE(std::string(state.second) + ", asking for " + label);
      TestApp t(folder);
      const std::string other = std::string_view(label) == "Outer" ? "Deep" : "Outer";
      std::optional<Handle<Text>> kept =
          held == Held::File ? t.server().load<Text>("pack.txt") : t.server().load<Text>("pack.txt#" + other);
      ASSERT_TRUE(run_until(t.app, [&] { return t.loaded(*kept); }));
      if (held == Held::Nothing) {
        kept.reset();
        ASSERT_TRUE(run_until(t.app, [&] { return !states_at(t, "pack.txt#" + other).has_value(); }));
      }
      // The file's own asset is gone from the bookkeeping unless it is held, and the asked-for one,
      // which nothing holds, is gone too.
      const std::string path = "pack.txt#" + std::string(label);
      ASSERT_TRUE(run_until(t.app, [&] {
        return (held == Held::File || !states_at(t, "pack.txt").has_value()) &&
               !states_at(t, path).has_value();
      }));

      const Handle<Text> asked = t.server().load<Text>(path);
      ASSERT_TRUE(run_until(t.app, [&] {
        return t.loaded(asked) || t.server().get_load_states(asked.id())->state.is_failed();
      }));
      ASSERT_NE(t.text(asked), nullptr) << t.server().get_load_states(asked.id())->state.debug_string();
      EXPECT_EQ(t.text(asked)->text, label);

      const Handle<Text> missing = t.server().load<Text>("pack.txt#Middle");
      const std::optional<AssetLoadError> error = failure_of(t, missing.id().untyped());
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(
          error->to_string(),
          "The file at 'pack.txt' does not contain the labeled asset 'Middle'; it contains the following 3 "
          "assets: 'Deep', 'Inner', 'Outer'");
    }
  }
}

// A labelled request that waits for a load of its file under way, when that load is dropped before
// it ends (its own request went away), loads the file on its own instead of failing.
TEST(AssetServerLabels, ARequestWaitingForADroppedLoadOfItsFileLoadsOnItsOwn) {
  TempFolder folder;
  folder.write("pack.drop", "wait add A add B");
  DropApp d(folder);
  std::optional<Handle<Text>> a = d.t.server().load<Text>("pack.drop#A");
  ASSERT_TRUE(run_until(d.t.app, [&] { return d.dropping.latch->waiting.load() == 1; }));
  const Handle<Text> b = d.t.server().load<Text>("pack.drop#B");
  a.reset();
  // The load of A is dropped at the latch; B's own load reaches it next.
  ASSERT_TRUE(run_until(d.t.app, [&] { return d.dropping.latch->dropped.load() == 1; }));
  ASSERT_TRUE(run_until(d.t.app, [&] { return d.dropping.latch->waiting.load() == 2; }));
  EXPECT_EQ(d.t.server().get_load_states(b.id())->state.kind(), StateKind::Loading);
  d.dropping.latch->release();
  ASSERT_TRUE(run_until(d.t.app, [&] { return d.t.server().is_loaded_with_dependencies(b.id()); }));
  EXPECT_EQ(d.t.text(b)->text, "B");
  EXPECT_EQ(d.dropping.runs->load(), 2);
}

TEST(AssetServerReadBytes, ALoaderReadsOtherFilesButNotUnapprovedOnes) {
  TempFolder folder;
  folder.write("other.txt", "other bytes");
  folder.write("reads.txt", "read other.txt");
  folder.write("up.txt", "read ../../etc/passwd");
  folder.write("root.txt", "read /etc/passwd");
  TestApp t(folder);

  const Handle<Text> reads = t.server().load<Text>("reads.txt");
  ASSERT_TRUE(run_until(t.app, [&] { return t.text(reads) != nullptr; }));
  EXPECT_EQ(t.text(reads)->text, "other bytes");

  for (const char* name : {"up.txt", "root.txt"}) {
    const Handle<Text> handle = t.server().load<Text>(AssetPath::parse(name));
    const std::optional<AssetLoadError> error = failure_of(t, handle.id().untyped());
    ASSERT_TRUE(error.has_value()) << name;
    const std::string text = error->to_string();
    EXPECT_NE(text.find(std::string("Asset path ") + (name[0] == 'u' ? "../../etc/passwd" : "/etc/passwd") +
                        " is unapproved. See UnapprovedPathMode for details."),
              std::string::npos)
        << text;
  }
}

// The paths of a folder's handles, in its order.
std::vector<std::string> folder_paths(const TestApp& t, const Handle<LoadedFolder>& folder) {
  std::vector<std::string> out;
  for (const UntypedHandle& handle : t.app.world().resource<Assets<LoadedFolder>>().get(folder)->file_handles) {
    out.push_back(handle.path() != nullptr ? handle.path()->to_string() : "?");
  }
  return out;
}

TEST(AssetServerFolders, AFolderLoadsEveryFileBelowIt) {
  TempFolder folder;
  folder.write("f/a.txt", "a");
  folder.write("f/sub/b.txt", "b");
  folder.write("f/sub/deeper/c.bin", "ccc");
  folder.write("f/skipped.txt", "x");
  folder.write("f/skipped.txt.meta",
               "(meta_format_version: \"1.0\", asset: Load(loader: \"no::Such\", settings: ()))");
  fs::create_directories(fs::path(folder.path()) / "empty" / "inner");
  folder.write("g/a.txt", "a");
  folder.write("g/notes.unknown", "no loader claims this");
  folder.write("file.txt", "a file, not a folder");
  TestApp t(folder);

  const Handle<LoadedFolder> loaded = t.server().load_folder(AssetPath::parse("f"));
  ASSERT_TRUE(run_until(t.app, [&] { return t.server().is_loaded_with_dependencies(loaded.id()); }));
  std::vector<std::string> paths = folder_paths(t, loaded);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"f/a.txt", "f/sub/b.txt", "f/sub/deeper/c.bin"}));
  // Every file in it is loaded by then.
  for (const UntypedHandle& handle : t.app.world().resource<Assets<LoadedFolder>>().get(loaded)->file_handles) {
    EXPECT_TRUE(t.server().is_loaded_with_dependencies(handle.id()));
  }

  // A folder without loadable files, and a path that names a file, give empty folders.
  for (const char* path : {"empty", "file.txt"}) {
    const Handle<LoadedFolder> none = t.server().load_folder(AssetPath::parse(path));
    ASSERT_TRUE(run_until(t.app, [&] { return t.server().is_loaded_with_dependencies(none.id()); })) << path;
    EXPECT_TRUE(folder_paths(t, none).empty()) << path;
  }

  // A file no loader claims fails the whole folder.
  const Handle<LoadedFolder> unclaimed = t.server().load_folder(AssetPath::parse("g"));
  const std::optional<AssetLoadError> failure = failure_of(t, unclaimed.id().untyped());
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->to_string(),
            "Could not find an asset loader matching: Loader Name: None; Asset Type: None; Extension: None; Path: "
            "Some(\"g/notes.unknown\");");
}

TEST(AssetServerFolders, AFolderOfAMissingSourceFails) {
  TempFolder folder;
  TestApp t(folder);
  const Handle<LoadedFolder> loaded = t.server().load_folder(AssetPath::parse("nowhere://f"));
  const std::optional<AssetLoadError> error = failure_of(t, loaded.id().untyped());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind(), AssetLoadError::Kind::MissingAssetSourceError);
  EXPECT_EQ(t.server().get_load_states(loaded.id())->state.kind(), StateKind::Failed);
}

// ---------------------------------------------------------------- the loader registry

std::string found_name(const AssetLoaders& loaders, std::optional<TypeId> type, std::optional<std::string_view> ext,
                       std::string_view path) {
  const AssetPath parsed = AssetPath::parse(path);
  const auto found = loaders.find(std::nullopt, type, ext, &parsed);
  if (!found) return "none";
  return std::string(found->ready_loader()->type_name());
}

template <class L>
std::shared_ptr<ErasedAssetLoader> erased(L loader) {
  return std::make_shared<ErasedAssetLoaderOf<L>>(std::move(loader));
}

TEST(AssetLoaderRegistry, TheLongestExtensionOfAPathThatALoaderClaimsWins) {
  AssetLoaders loaders;
  loaders.push(erased(BlobLoader{.exts = {"d"}}));
  loaders.push(erased(TextLoader{.exts = {"c.d"}}));
  const std::string text = "kelvra_asset::server_support::TextLoader";
  const std::string blob = "kelvra_asset::server_support::BlobLoader";
  struct Case {
    std::string_view path;
    std::optional<std::string_view> ext;
    std::string want;
  };
  const Case cases[] = {
      {"x.b.c.d", std::nullopt, text},  // tries b.c.d, c.d, d
      {"x.d", std::nullopt, blob},
      {"x.e", std::nullopt, "none"},
      {"x", std::nullopt, "none"},
      {"x.c.d", "d", blob},  // a given extension is tried first
  };
  for (const Case& c : cases) EXPECT_EQ(found_name(loaders, std::nullopt, c.ext, c.path), c.want) << c.path;

  // With an expected type, its only loader answers whatever the extension; a type with none answers nothing.
  EXPECT_EQ(found_name(loaders, kelvra_reflect::type_id_of<Blob>(), std::nullopt, "x.c.d"), blob);
  EXPECT_EQ(found_name(loaders, kelvra_reflect::type_id_of<LoadedFolder>(), std::nullopt, "x.d"), "none");
  // A labelled path may name a sub-asset of any type: the extension decides.
  EXPECT_EQ(found_name(loaders, kelvra_reflect::type_id_of<Blob>(), std::nullopt, "x.c.d#Label"), text);
}

TEST(AssetLoaderRegistry, AnExtensionClaimedTwiceGoesToTheNewestLoaderWithAWarning) {
  platform::log::CaptureLogs logs;
  AssetLoaders loaders;
  loaders.push(erased(BlobLoader{.exts = {"dat"}}));
  loaders.push(erased(TextLoader{.exts = {"dat"}}));
  // Loaders of different asset types may share an extension.
  EXPECT_TRUE(logs.records().empty());
  loaders.push(erased(server_deps_test::SecondTextLoader{}));
  EXPECT_EQ(found_name(loaders, std::nullopt, std::nullopt, "x.dat"),
            "kelvra_asset::server_deps_test::SecondTextLoader");
  EXPECT_TRUE(logged(logs, platform::log::Level::Warn,
                     "Duplicate AssetLoader registered for Asset type `kelvra_asset::server_support::Text` with "
                     "extensions `[\"dat\"]`. Loader must be specified in a .meta file in order to load assets of "
                     "this type with these extensions."));
  // By name, each one is still there.
  EXPECT_TRUE(loaders.get_by_name("kelvra_asset::server_support::TextLoader").has_value());
  EXPECT_FALSE(loaders.get_by_name("no::Such").has_value());
}

// ---------------------------------------------------------------- reload ancestry

TEST(AssetServerReloads, QueuingAncestorsOfACycleStops) {
  AssetInfos infos(true);
  const AssetPath a = AssetPath::parse("a.txt");
  const AssetPath b = AssetPath::parse("b.txt");
  const AssetPath c = AssetPath::parse("c.txt");
  infos.add_loader_input_dependent(a, b);
  infos.add_loader_input_dependent(b, c);
  infos.add_loader_input_dependent(c, a);
  platform::base::HashSet<AssetPath> queued;
  queue_ancestors(a, infos, queued);
  EXPECT_EQ(queued.size(), 3u);
  EXPECT_TRUE(queued.contains(b) && queued.contains(c));
}

}  // namespace kelvra_asset::server_deps_test
