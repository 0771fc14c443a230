// The scene loader: its identity towards the asset system, loads of scene files through a real App
// with the asset plugin, the errors of failed loads, and the registry lock it takes.

#include "kelvra_scene/scene_loader.hpp"
#include "kelvra_scene/components.hpp"
#include "kelvra_scene/dynamic_scene.hpp"
#include "kelvra_scene/scene_plugin.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/event.hpp>
#include <kelvra_asset/io/reader.hpp>
#include <kelvra_asset/loader.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_asset/testing/await_load.hpp>
#include <kelvra_ecs/entity/name.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/type/type_info.hpp>
#include <kelvra_tasks/future.hpp>

#include <platform/base/concat.hpp>
#include <platform/testing/panic_text.hpp>
#include <platform/testing/temp_folder.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace scene_loader_test {

using kelvra_asset::AssetPath;
using kelvra_asset::Handle;
using kelvra_asset::IoError;
using kelvra_asset::IoErrorKind;
using kelvra_scene::DynamicScene;
using kelvra_scene::SceneLoader;
using kelvra_scene::SceneLoaderError;
using platform::testing::TempFolder;

// Feeds small texts to the scene loader and checks the scene or the exact error that comes back.
// SceneApp writes files into a temporary folder and loads them through the asset server,
// ScriptedReader feeds an erased loader directly so that a read can fail on cue, and some tests
// call read() on bare bytes. Loaded scenes are compared as the one-line text made by shape(),
// failures by their message with line and column. Each test builds its own App or World, so no
// state passes from one test to the next.
constexpr std::string_view HALL = R"(// the hall and its lamp
Scene(
  resources: {},
  entities: {
    4294967295: Entity(components: {
      "kelvra_ecs::name::Name": "hall",
      "kelvra_transform::components::transform::Transform": (translation: (0.0, 2.0, 0.0)),
    }),
    4294967294: (components: {
      "kelvra_ecs::hierarchy::ChildOf": (4294967295),
      "kelvra_camera::visibility::Visibility": Hidden,
    }),
  },
)
)";

// The conversion from char to std::uint8_t works modulo 256, so a raw byte such as 0xff arrives as
// 255 even where char is signed.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// "4294967295: Name Transform | 4294967294: ChildOf Visibility" (no resources in these scenes).
std::string shape(const DynamicScene& scene) {
  // Entities and components are written in the order the scene stores them, so comparing this text
  // checks the order too. An entity without components still gives its id and a colon; a scene
  // without entities gives an empty string.
  std::string out;
  for (const auto& entity : scene.entities) {
    out += (out.empty() ? "" : " | ") + std::to_string(entity.entity.to_u64()) + ":";
    for (const auto& component : entity.components) {
      const kelvra_reflect::TypeInfo* info = component.as_ref().get_represented_type_info();
      // A component without type info shows as a question mark, which makes the comparison fail
      // instead of dereferencing null.
      out += platform::base::concat(" ", info != nullptr ? info->ty().short_path() : "?");
    }
  }
  return out;
}

// What shape() gives for HALL: type names without their module paths, and no field values, so a
// match does not prove that Hidden or the translation was read. In HALL the first entity is
// written with the struct name Entity and the second without it; a match shows that both spellings
// are accepted.
constexpr std::string_view HALL_SHAPE = "4294967295: Name Transform | 4294967294: ChildOf Visibility";

// A file's bytes, or an I/O error once they are read.
class ScriptedReader final : public kelvra_asset::io::Reader {
 public:
  explicit ScriptedReader(std::string_view text, std::optional<IoError> error = std::nullopt)
      : text_(text), error_(std::move(error)) {}
  // Never returns pending, so block_on needs no wake-up. Each call copies what fits: 14 bytes of
  // text read with a 10-byte buffer give 10, then 4, then 0 for the end of the file, or the error
  // if one was set.
  kelvra_tasks::Poll<kelvra_asset::io::IoResult<std::size_t>> poll_read(
      kelvra_tasks::Context&, std::span<std::uint8_t> buffer) override {
    using Result = kelvra_asset::io::IoResult<std::size_t>;
    // Tested before the copy, because at the end the count would be 0 and look like a normal end
    // of file. The stored error is copied out, so a further read fails in the same way.
    if (at_ == text_.size() && error_) return Result(platform::base::Unexpected(*error_));
    const std::size_t count = std::min(buffer.size(), text_.size() - at_);
    std::copy_n(text_.begin() + static_cast<std::ptrdiff_t>(at_), count, buffer.begin());
    at_ += count;
    return Result(count);
  }
  kelvra_tasks::Poll<kelvra_asset::io::IoResult<std::uint64_t>> poll_seek_forward(
      kelvra_tasks::Context&, std::uint64_t offset) override {
    // A seek beyond the text stops at its end. The value returned is the new position from the
    // start, not the distance moved.
    at_ = std::min<std::size_t>(text_.size(), at_ + offset);
    return kelvra_asset::io::IoResult<std::uint64_t>(at_);
  }

 private:
  std::string text_;
  std::optional<IoError> error_;
  std::size_t at_ = 0;
};

// An App with the task pools, the asset plugin over a temporary folder and the scene plugin (which
// registers the scene loader made from the App's world).
struct SceneApp {
  // The folder has to be set before the asset plugin is moved into the app. ScenePlugin comes last
  // because its build needs the AssetServer that AssetPlugin provides.
  SceneApp() {
    kelvra_asset::AssetPlugin assets;
    assets.asset_folder = folder.path();
    app.add_plugins(kelvra_app::TaskPoolPlugin{}, std::move(assets), kelvra_scene::ScenePlugin{});
  }

  [[nodiscard]] const kelvra_asset::AssetServer& server() const {
    return app.world().resource<kelvra_asset::AssetServer>();
  }

  // The shape of the scene at `path` once stored, or the text of its load failure and the
  // loader's error.
  struct Outcome {
    // Empty together with error if the load came to no outcome, which load() has then already
    // reported as a test failure.
    std::optional<std::string> shape;
    std::optional<std::string> error;
    // Comes from the same failure as error, but typed, so that a test can tell a parse error from
    // an I/O error.
    std::optional<SceneLoaderError> loader_error;
  };
  Outcome load(std::string_view path) {
    const Handle<DynamicScene> handle = server().load<DynamicScene>(AssetPath::parse(path).into_owned());
    Outcome out;
    // The callbacks write into out, which outlives the call. The scene is turned into text inside
    // its callback, so no reference to it is kept. The function called there is the free shape(),
    // since the member of Outcome is not in scope here.
    const bool done = kelvra_asset::testing::await_load(
        app, handle, [&](const DynamicScene& scene) { out.shape = shape(scene); },
        [&](const kelvra_asset::AssetLoadError& error) {
          out.error = error.to_string();
          out.loader_error = kelvra_asset::testing::loader_error_of<SceneLoaderError>(error);
        });
    // Non-fatal, because the fatal ASSERT macros return without a value and cannot be used in a
    // function that returns an Outcome.
    if (!done) ADD_FAILURE() << "no outcome for " << path;
    return out;
  }

  // Declared before app and therefore destroyed after it, so the app never outlives the folder its
  // asset plugin points to.
  TempFolder folder{"kelvra-scene-loader"};
  kelvra_app::App app;
};

TEST(SceneLoader, IdentityTowardsTheAssetSystem) {
  SceneApp t;
  // A second loader made from the same world, beside the one the plugin registered, so that its
  // identity can be asked through the type-erased interface.
  const kelvra_asset::ErasedAssetLoaderOf<SceneLoader> erased{SceneLoader(t.app.world())};
  EXPECT_EQ(erased.type_name(), "kelvra_scene::scene_loader::SceneLoader");
  EXPECT_EQ(erased.asset_type_name(), "kelvra_scene::dynamic_scene::DynamicScene");
  EXPECT_EQ(erased.type_id(), kelvra_reflect::type_id_of<SceneLoader>());
  EXPECT_EQ(erased.asset_type_id(), kelvra_reflect::type_id_of<DynamicScene>());
  const std::vector<std::string_view> extensions(erased.extensions().begin(), erased.extensions().end());
  // Extensions carry no leading dot, and scn.ron is an entry of its own.
  EXPECT_EQ(extensions, (std::vector<std::string_view>{"scn", "scn.ron"}));
  // The loader shares the App's registry.
  EXPECT_EQ(erased.get().type_registry(),
            t.app.world().resource<kelvra_ecs::reflect::AppTypeRegistry>().registry);

  // The whole text is compared, down to indentation and trailing commas. The type name in it is
  // the string by which a meta file selects this loader, as the one for hall.level does in the
  // next test.
  const std::vector<std::uint8_t> meta = erased.default_meta()->serialize();
  EXPECT_EQ(std::string(meta.begin(), meta.end()),
            "(\n    meta_format_version: \"1.0\",\n    asset: Load(\n        loader: "
            "\"kelvra_scene::scene_loader::SceneLoader\",\n        settings: (),\n    ),\n)");
}

TEST(SceneLoader, LoadsSceneFilesByExtensionOrByMeta) {
  SceneApp t;
  t.folder.write("rooms/hall.scn", HALL);
  t.folder.write("rooms/hall.scn.ron", HALL);
  // The extension level is not one the loader lists, so this file reaches it through the meta file
  // beside it.
  t.folder.write("levels/hall.level", HALL);
  t.folder.write(
      "levels/hall.level.meta",
      "(meta_format_version: \"1.0\", asset: Load(loader: \"kelvra_scene::scene_loader::SceneLoader\", "
      "settings: ()))");
  for (const std::string_view path : {"rooms/hall.scn", "rooms/hall.scn.ron", "levels/hall.level"}) {
    SCOPED_TRACE(path);
    const SceneApp::Outcome outcome = t.load(path);
    EXPECT_EQ(outcome.error, std::nullopt);
    EXPECT_EQ(outcome.shape, std::optional<std::string>(HALL_SHAPE));
  }
}

// Both sides of the hierarchy come from the file: the writer runs no relationship hooks.
TEST(SceneLoader, ALoadedFileSpawnsUnderItsRoot) {
  SceneApp t;
  t.folder.write("rooms/hall.scn.ron", R"(Scene(
  resources: {},
  entities: {
    4294967295: (components: {
      "kelvra_ecs::name::Name": "hall",
      "kelvra_ecs::hierarchy::Children": ([4294967294]),
    }),
    4294967294: (components: {
      "kelvra_ecs::name::Name": "lamp",
      "kelvra_ecs::hierarchy::ChildOf": (4294967295),
    }),
  },
))");
  // Waiting for the load here means that the single update below finds the scene already stored.
  ASSERT_EQ(t.load("rooms/hall.scn.ron").error, std::nullopt);
  const Handle<DynamicScene> handle = t.server().load<DynamicScene>(AssetPath::parse("rooms/hall.scn.ron").into_owned());
  kelvra_ecs::World& world = t.app.world();
  const kelvra_ecs::Entity holder = world.spawn(kelvra_scene::DynamicSceneRoot{handle}).id();
  t.app.update();

  const kelvra_ecs::Children* roots = world.get<kelvra_ecs::Children>(holder);
  ASSERT_NE(roots, nullptr);
  // One child and not two: the lamp has a parent within the scene, so only the hall is placed
  // under the holder.
  ASSERT_EQ(roots->len(), 1u);
  // Found by following the links from the holder, because the ids in the file are not the ids of
  // the spawned entities.
  const kelvra_ecs::Entity hall = (*roots)[0];
  EXPECT_EQ(world.get<kelvra_ecs::Name>(hall)->as_str(), "hall");
  const kelvra_ecs::Children* lamps = world.get<kelvra_ecs::Children>(hall);
  ASSERT_NE(lamps, nullptr);
  ASSERT_EQ(lamps->len(), 1u);
  EXPECT_EQ(world.get<kelvra_ecs::Name>((*lamps)[0])->as_str(), "lamp");
  // The file says 4294967295 here; equality with hall shows that the reference was mapped to the
  // spawned entity.
  EXPECT_EQ(world.get<kelvra_ecs::ChildOf>((*lamps)[0])->parent(), hall);
}

TEST(SceneLoader, FailedLoadsReportThePositionedParseError) {
  struct Row {
    std::string file;
    std::string text;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"empty.scn", "", "Could not parse ron: 1:1: Expected opening `(` for struct `Scene`"},
      {"zero.scn", "(\n  resources: {},\n  entities: {0: (components: {})},\n)",
       "Could not parse ron: 3:14: Attempting to deserialize an invalid entity."},
      {"latin1.scn", "(resources: {}, entities: {}) // caf\xe9", "Could not parse ron: 1:37: invalid UTF-8"},
      {"primitive.scn", "(resources: {}, entities: {4294967295: (components: {\"f32\": 1.0})})",
       "Could not parse ron: 1:54: scene contains the unregistered component `f32`. consider adding the "
       "component "
       "reflection data to the type's registration (`ReflectComponent`) and registering the type"},
      {"unknown.scn.ron", "(resources: {\"game::Nothing\": ()}, entities: {})",
       "Could not parse ron: 1:14: no registration found for `game::Nothing` (stack: )"},
  };
  SceneApp t;
  for (const Row& row : rows) t.folder.write(row.file, row.text);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const SceneApp::Outcome outcome = t.load(row.file);
    EXPECT_EQ(outcome.shape, std::nullopt);
    // An ASSERT leaves the whole test, so a row that fails here keeps the later rows from running.
    // It has to be fatal because the optional is dereferenced next.
    ASSERT_TRUE(outcome.loader_error);
    ASSERT_NE(outcome.loader_error->parse(), nullptr);
    EXPECT_EQ(outcome.loader_error->to_string(), row.error);
    ASSERT_TRUE(outcome.error);
    // The asset system wraps the loader's message in its own text, so only the part from the
    // loader name onwards is matched.
    EXPECT_NE(
        outcome.error->find("with asset loader 'kelvra_scene::scene_loader::SceneLoader': " + row.error),
        std::string::npos)
        << *outcome.error;
  }
}

TEST(SceneLoader, LoadsHandOverTheSceneAloneOrTheReadError) {
  SceneApp t;
  const kelvra_asset::ErasedAssetLoaderOf<SceneLoader> erased{SceneLoader(t.app.world())};
  const auto meta = erased.default_meta();
  // Bypasses the server's file access, so the given reader alone decides which bytes and errors
  // arrive. The context is moved into load(), hence a new one for each call; block_on returns only
  // when the load is done, so the reader may be borrowed.
  auto load = [&](ScriptedReader& reader) {
    kelvra_asset::LoadContext context(t.server(), AssetPath::parse("rooms/hall.scn").into_owned(), false,
                                      false);
    return kelvra_tasks::block_on(erased.load(reader, *meta, std::move(context)));
  };

  ScriptedReader hall(HALL);
  auto loaded = load(hall);
  ASSERT_TRUE(loaded);
  ASSERT_NE(loaded->get<DynamicScene>(), nullptr);
  EXPECT_EQ(shape(*loaded->get<DynamicScene>()), HALL_SHAPE);
  EXPECT_TRUE(loaded->dependency_ids.empty());
  EXPECT_TRUE(loaded->loader_file_hashes.empty());
  EXPECT_TRUE(loaded->parts_by_label.empty());

  const IoError io(IoErrorKind::InvalidData, "the disk is unwell");
  // The text is cut short as well and would not parse. Getting the I/O error back shows that a
  // failed read takes precedence over what was read before it.
  ScriptedReader broken("(resources: {}", io);
  auto failed = load(broken);
  ASSERT_FALSE(failed);
  const auto* error = failed.error().downcast_ref<SceneLoaderError>();
  ASSERT_NE(error, nullptr);
  ASSERT_NE(error->io(), nullptr);
  EXPECT_EQ(*error->io(), io);
  EXPECT_EQ(failed.error().error().to_string(),
            "Error while trying to read the scene file: the disk is unwell");
}

TEST(SceneLoader, ErrorTexts) {
  const IoError io(IoErrorKind::NotFound, "gone");
  EXPECT_EQ(SceneLoaderError::Io(io).to_string(),
            "Error while trying to read the scene file: " + io.to_string());
  EXPECT_EQ(SceneLoaderError::Io(io).debug_string(), "Io(" + io.debug_string() + ")");

  SceneApp t;
  const auto parsed = SceneLoader(t.app.world()).read(bytes_of("(\n  )"));
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().to_string(),
            "Could not parse ron: 2:3: Unexpected missing field named `resources` in `Scene`");
  EXPECT_EQ(parsed.error().debug_string(),
            "SpannedParseError(MissingField at 2:3: Unexpected missing field named `resources` in `Scene`)");
}

// Text the reader refuses as a whole fails while a writer holds the registry: the load never waits
// for the lock.
TEST(SceneLoader, WholeTextFaultsFailBeforeTheRegistryIsLocked) {
  SceneApp t;
  const SceneLoader loader(t.app.world());
  // The valid text before 0xff is 29 characters long, which gives column 30. The extension name
  // follows the ten characters of the opening attribute, which gives column 11.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"(resources: {}, entities: {})\xff", "Could not parse ron: 1:30: invalid UTF-8"},
      {"#![enable(everything)]\n(resources: {}, entities: {})",
       "Could not parse ron: 1:11: unknown extension `everything`"},
  };
  for (const auto& [text, expected] : rows) {
    SCOPED_TRACE(expected);
    // Held in an optional so that it can be released before the end of the loop body.
    std::optional<kelvra_reflect::TypeRegistryArc::WriteGuard> writer(loader.type_registry().write());
    // The async policy forces a separate thread. A deferred call would not start until get(),
    // after the lock is gone, and wait_for would never report ready.
    auto reading = std::async(std::launch::async, [&, text = text] { return loader.read(bytes_of(text)); });
    const bool finished = reading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Must come before get(): if the load does wait for the lock, releasing it lets the thread
    // finish, and the test fails on finished instead of hanging.
    writer.reset();
    EXPECT_TRUE(finished);
    const auto result = reading.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), expected);
  }
}

TEST(SceneLoader, NeedsTheAppTypeRegistry) {
  kelvra_ecs::World world;
  const std::string missing =
      platform::testing::panic_text([&] { (void)world.resource<kelvra_ecs::reflect::AppTypeRegistry>(); });
  // Without this check the comparison below would also pass if neither call panicked.
  ASSERT_NE(missing, "<no panic>");
  EXPECT_EQ(platform::testing::panic_text([&] { (void)SceneLoader::from_world(world); }), missing);
}

}  // namespace scene_loader_test
