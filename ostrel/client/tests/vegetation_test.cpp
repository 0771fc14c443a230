/*
 * Checks the planting reader `parse` and the start-up system `setup` against JSON texts built from
 * small string helpers. `tree` makes one object, `trees` repeats it into an array and `planting`
 * wraps that array in the top-level members, so a case spells out just the part it changes. The
 * reader tests call `parse` directly; the set-up test writes a planting and empty model files to a
 * temporary folder, runs the system once and compares the captured log and the `Vegetation`
 * resource. The small asset set supplies the accepted planting for both.
 */
#include "ostrel_client/environment/vegetation.hpp"

#include "environment/vegetation/vegetation_systems.hpp"
#include "idle_asset_server.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_scene/scene.hpp>
#include <platform/base/concat.hpp>
#include <platform/json/value.hpp>
#include <platform/log/log.hpp>
#include <platform/testing/temp_folder.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace vegetation_test {

using namespace ostrel_client::environment;
using namespace ostrel_client::environment::vegetation;
namespace fs = std::filesystem;

// A planting text with the given top-level members in front of "trees".
std::string planting(std::string_view trees,
                     std::string_view head = R"("revision":"did12-E-plus05-roads",)"
                                             R"("units":"metres","frame":"world-Y-up",)") {
  // Doubled braces are fmt's escape for literal ones. Nothing is put between `head` and "trees",
  // so a non-empty `head` must end in its own comma. Neither argument is checked, which lets a
  // case paste in malformed JSON.
  return fmt::format("{{{}\"trees\":{}}}", head, trees);
}

// One tree object; an empty field is left out.
std::string tree(std::string_view position = "[1,2,3]", std::string_view variant = "0",
                 std::string_view yaw = "0.5", std::string_view scale = "1") {
  // Each argument is a raw JSON fragment, so a text value must bring its own quotes. Present
  // members are collected first so that commas fall only between them: `tree("")` gives
  // {"variant":0,"yaw":0.5,"scale":1}.
  std::vector<std::string> members;
  if (!position.empty()) members.push_back(fmt::format("\"position\":{}", position));
  if (!variant.empty()) members.push_back(fmt::format("\"variant\":{}", variant));
  if (!yaw.empty()) members.push_back(fmt::format("\"yaw\":{}", yaw));
  if (!scale.empty()) members.push_back(fmt::format("\"scale\":{}", scale));
  return fmt::format("{{{}}}", fmt::join(members, ","));
}

// An array of `count` copies of `one`, with `second` in place of the second when given.
std::string trees(std::size_t count, const std::string& one = tree(), const std::string& second = {}) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    // `trees(3, a, b)` gives [a,b,a]. With a count of 1 `second` is never reached, and a count of
    // 0 gives [].
    out += i == 1 && !second.empty() ? second : one;
  }
  return out + "]";
}

// A file that cannot be opened comes back as an empty string, not as an error, so a caller that
// depends on the content has to check it.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The set-up test writes its own planting at this same relative path below a temporary root.
const fs::path SMALL_PLANTING = fs::path(OSTREL_SMALL_ASSETS) / "swamp-trees/did12-placements.json";

// `name` only labels the case in failure output; `message` is compared in full.
struct Refusal {
  const char* name;
  std::string text;
  // Empty: the JSON reader's own message for the text.
  std::string message;
};

TEST(ClientVegetation, PlantingReaderRefusesEachFaultWithItsMessage) {
  const std::string unsupported = "Unsupported planting frame/revision";
  const std::string small = read_file(SMALL_PLANTING);
  // Two cases below cut this text in half and append to it. From an unreadable file they would
  // become "" and "x", still be refused, and no longer test a damaged planting.
  ASSERT_GT(small.size(), 100U);
  // The number's written form matters for a variant: 1.0, 1e0 and -0 are refused though their
  // values are whole. 1e39 fits a double but exceeds the largest float, about 3.4e38, so the
  // planting reader refuses it, while 1e400 already fails in the JSON reader. Scale range is
  // judged after the trees' shape: with scale 0 in the first tree and two coordinates in the
  // second, the position error is reported.
  const std::vector<Refusal> cases{
      {"frame Z up",
       planting(trees(1), R"("revision":"did12-E-plus05-roads","units":"metres","frame":"world-Z-up",)"),
       unsupported},
      {"array at the top", platform::base::concat("[", planting(trees(1)), "]"), unsupported},
      {"revision missing", planting(trees(1), R"("units":"metres","frame":"world-Y-up",)"), unsupported},
      {"units a number",
       planting(trees(1), R"("revision":"did12-E-plus05-roads","units":1,"frame":"world-Y-up",)"),
       unsupported},
      {"revision in capitals",
       planting(trees(1), R"("revision":"DID12-E-plus05-roads","units":"metres","frame":"world-Y-up",)"),
       unsupported},
      {"no trees", R"({"revision":"did12-E-plus05-roads","units":"metres","frame":"world-Y-up"})",
       "Missing trees"},
      {"trees an object", planting(tree()), "Missing trees"},
      {"two coordinates", planting(trees(1, tree("[1,2]"))), "Invalid tree position"},
      {"position missing", planting(trees(1, tree(""))), "Invalid tree position"},
      {"a tree that is a number", planting("[1]"), "Invalid tree position"},
      {"variant 3", planting(trees(1, tree("[1,2,3]", "3"))), "Invalid tree variant"},
      {"variant 1.0", planting(trees(1, tree("[1,2,3]", "1.0"))), "Invalid tree variant"},
      {"variant 1e0", planting(trees(1, tree("[1,2,3]", "1e0"))), "Invalid tree variant"},
      {"variant -0", planting(trees(1, tree("[1,2,3]", "-0"))), "Invalid tree variant"},
      {"variant a text", planting(trees(1, tree("[1,2,3]", "\"1\""))), "Invalid tree variant"},
      {"third coordinate a text", planting(trees(1, tree(R"([1,2,"3"])"))), "Invalid tree coordinate"},
      {"yaw 1e39", planting(trees(1, tree("[1,2,3]", "0", "1e39"))), "Invalid tree coordinate"},
      {"x -1e39", planting(trees(1, tree("[-1e39,2,3]"))), "Invalid tree coordinate"},
      {"scale missing", planting(trees(1, tree("[1,2,3]", "0", "0.5", ""))), "Invalid tree coordinate"},
      {"yaw null", planting(trees(1, tree("[1,2,3]", "0", "null"))), "Invalid tree coordinate"},
      {"empty planting", planting("[]"), "Invalid planting data"},
      {"scale 0", planting(trees(1, tree("[1,2,3]", "0", "0.5", "0"))), "Invalid planting data"},
      {"scale -1", planting(trees(1, tree("[1,2,3]", "0", "0.5", "-1"))), "Invalid planting data"},
      {"scale above 3", planting(trees(1, tree("[1,2,3]", "0", "0.5", "3.001"))), "Invalid planting data"},
      {"4097 trees", planting(trees(4097)), "Invalid planting data"},
      // Every tree is checked before the count.
      {"4097 trees, the second of variant 3", planting(trees(4097, tree(), tree("[1,2,3]", "3"))),
       "Invalid tree variant"},
      {"the first fault decides", planting(trees(2, tree("[1,2,3]", "0", "0.5", "0"), tree("[1]"))),
       "Invalid tree position"},
      {"not JSON", "swamp", ""},
      {"empty file", "", ""},
      {"cut short", small.substr(0, small.size() / 2), ""},
      {"text after the value", small + "x", ""},
      {"a number beyond doubles", planting(trees(1, tree("[1e400,2,3]"))), ""},
      {"bytes that are not UTF-8", planting(trees(1), "\"revision\":\"\xff\","), ""},
      {"nested beyond the limit", std::string(100000, '['), ""},
  };
  for (const Refusal& refusal : cases) {
    SCOPED_TRACE(refusal.name);
    const auto read = parse(refusal.text);
    // Has to stop the test here, because `read.error()` below needs a failed result.
    ASSERT_FALSE(read.has_value());
    if (refusal.message.empty()) {
      // The expected text comes from running the JSON reader on the same input, so a rewording
      // there does not break this test; what is pinned is that `parse` passes the message on
      // unchanged.
      const auto json = platform::json::parse(refusal.text);
      ASSERT_FALSE(json.has_value());
      EXPECT_EQ(read.error(), platform::json::to_string(json.error()));
    } else {
      EXPECT_EQ(read.error(), refusal.message);
    }
  }
}

TEST(ClientVegetation, PlantingReaderKeepsTreesInFileOrderAsFloats) {
  // Integers, fractions and exponents alike; other keys are ignored; scale 3 and variant 2 pass.
  const std::string text = planting(
      platform::base::concat("[", tree("[10,0,-4]", "2", "-0", "3"), ",",
                             tree("[0.1,1e2,-2.5E-1]", "1", "1e38", "0.1"), "]"),
      R"("frame":"world-Y-up","comment":[1,{"x":2}],"revision":"did12-E-plus05-roads","units":"metres",)");
  const auto read = parse(text);
  ASSERT_TRUE(read.has_value()) << read.error();
  ASSERT_EQ(read->size(), 2U);
  // The expected values follow the order variant, position, yaw, scale, not the order of the keys
  // in the text.
  EXPECT_EQ((*read)[0], (Tree{2, {10.0F, 0.0F, -4.0F}, -0.0F, 3.0F}));
  // -0.0F and 0.0F compare equal, so the sign needs a check of its own. As a yaw -0 is accepted,
  // although the same text is refused as a variant.
  EXPECT_TRUE(std::signbit((*read)[0].yaw));
  // 1e2 becomes 100 and -2.5E-1 becomes -0.25; the yaw of 1e38 is large but still below the float
  // limit.
  EXPECT_EQ((*read)[1], (Tree{1, {0.1F, 100.0F, -0.25F}, 1e38F, 0.1F}));

  // The largest planting passes.
  const auto full = parse(planting(trees(MAX_TREES)));
  ASSERT_TRUE(full.has_value()) << full.error();
  EXPECT_EQ(full->size(), MAX_TREES);

  // The small asset set's dozen, the first as written in the file.
  const auto small = parse(read_file(SMALL_PLANTING));
  ASSERT_TRUE(small.has_value()) << small.error();
  ASSERT_EQ(small->size(), 12U);
  EXPECT_EQ((*small)[0], (Tree{2, {-142.53748F, -0.5F, -455.9517F}, -0.73495907F, 1.0418339F}));
}

// A world holding what `setup` reads, over `root`; the server loads nothing.
struct SetupWorld {
  // The resources have to be in the world before `run` initialises the system. `Vegetation` starts
  // in its default state, so whatever it holds afterwards came from `setup`.
  explicit SetupWorld(const std::string& root) {
    world.insert_resource(AssetRoot{root});
    world.insert_resource(ostrel_client::idle_assets::idle_asset_server());
    world.init_resource<Vegetation>();
  }

  std::vector<platform::log::Record> run() {
    // Capturing starts before the system is built, so a message logged during initialisation would
    // count too.
    platform::log::CaptureLogs logs;
    auto system = kelvra_ecs::into_system<&setup>();
    system.initialize(world);
    // The run itself must succeed even when set-up fails; such a failure shows only in the log and
    // in the empty resource.
    EXPECT_TRUE(system.run(world));
    return logs.records();
  }

  kelvra_ecs::World world;
};

// The nine model files as empty files, but for `absent`.
void write_models(const platform::testing::TempFolder& root, const std::string& absent = {}) {
  // An output stream does not create folders. This also makes the parent folder into which the
  // planting is written.
  fs::create_directories(root / "swamp-trees/models");
  for (std::size_t number = 1; number <= 3; ++number) {
    for (std::size_t level = 0; level < 3; ++level) {
      const std::string path = model_path(number, level);
      // `absent` must match the result of `model_path` character for character, otherwise all nine
      // files are written. Opening the stream is enough to create the file; the cases need it to
      // exist, not to hold a model.
      if (path != absent) std::ofstream(root / path) << "";
    }
  }
}

TEST(ClientVegetation, SetupFailureLogsOneErrorAndPlantsNothing) {
  struct Failure {
    const char* name;
    std::string planting;  // none: no file
    std::string absent_model;
    bool model_folder = false;  // the absent model is a folder instead
    std::string message;        // after the root folder's path is put in for {}
  };
  const std::string good = read_file(SMALL_PLANTING);
  // Planting faults come with all nine models and model faults with the good planting, so each
  // case has one cause of failure.
  const std::vector<Failure> cases{
      {"no planting file", "", "", false,
       "Did12 vegetation unavailable: cannot read {}/swamp-trees/did12-placements.json: No such file or "
       "directory"},
      {"planting refused", planting(trees(1), R"("revision":"did12-E-plus05-roads","units":"metres",)"), "",
       false,
       "Did12 vegetation unavailable: {}/swamp-trees/did12-placements.json: Unsupported planting "
       "frame/revision"},
      {"planting not JSON", "{", "", false,
       "Did12 vegetation unavailable: {}/swamp-trees/did12-placements.json: " +
           platform::json::to_string(platform::json::parse("{").error())},
      {"one model missing", good, "swamp-trees/models/cypress_02_lod1.glb", false,
       "Did12 vegetation missing: swamp-trees/models/cypress_02_lod1.glb"},
      {"a model that is a folder", good, "swamp-trees/models/cypress_03_lod2.glb", true,
       "Did12 vegetation missing: swamp-trees/models/cypress_03_lod2.glb"},
  };
  for (const Failure& failure : cases) {
    SCOPED_TRACE(failure.name);
    platform::testing::TempFolder root{"ostrel-vegetation"};
    write_models(root, failure.absent_model);
    // `write_models` skipped this path, so it is free for a folder. The path then exists, which
    // means a plain existence check in set-up would wrongly accept it.
    if (failure.model_folder) fs::create_directories(root / failure.absent_model);
    if (!failure.planting.empty())
      std::ofstream(root / "swamp-trees/did12-placements.json") << failure.planting;

    SetupWorld t(root.path());
    const auto records = t.run();
    // Exactly one record means set-up stops at its first failure; the check also guards the
    // indexing below.
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].level, platform::log::Level::Error);
    EXPECT_EQ(records[0].target, "ostrel_client::environment::vegetation");
    // The pattern is known only at run time, hence `fmt::runtime`. Messages without {} ignore the
    // argument, and any other brace in a message would be read as part of the pattern.
    EXPECT_EQ(records[0].message, fmt::format(fmt::runtime(failure.message), root.path()));
    const Vegetation& vegetation = t.world.resource<Vegetation>();
    // In the model cases the planting itself was readable, so this also shows that trees are not
    // kept when a model is missing.
    EXPECT_TRUE(vegetation.trees.empty());
    EXPECT_TRUE(vegetation.models.empty());
  }
}

TEST(ClientVegetation, PluginKeepsAVegetationTheWorldHolds) {
  kelvra_app::App app;
  Vegetation before;
  // The single tree and the countdown of 7 mark this resource, so that a replacement by the plugin
  // would show.
  before.trees.push_back(Tree{});
  before.countdown = 7.0F;
  // Must come before `add_plugins`: the test is about a resource that already exists when the
  // plugin is built. The app is never updated.
  app.insert_resource(std::move(before));
  app.add_plugins(VegetationPlugin{});
  EXPECT_TRUE(app.is_plugin_added("ostrel_client::environment::vegetation::VegetationPlugin"));
  const Vegetation& kept = app.world().resource<Vegetation>();
  EXPECT_EQ(kept.trees.size(), 1U);
  EXPECT_EQ(kept.countdown, 7.0F);
}

}  // namespace vegetation_test
