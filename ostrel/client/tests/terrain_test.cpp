/*
 * Exercises the environment's terrain code from manifest text to streamed tiles, with real files
 * on disk. Three layers build on each other: parsers and grid readers are called directly,
 * SetupWorld runs `setup` alone over plain stores, and TerrainApp runs `setup` and `stream_tiles`
 * with a real asset server. Faulty inputs are made by editing the small set's manifest text, which
 * ManifestRoot then places in a temporary root that links the remaining terrain folders. The
 * Terrain resource carries the result from `setup` to `stream_tiles`, so most checks read it back
 * along with the log records.
 */
#include "ostrel_client/environment/environment_plugin.hpp"
#include "ostrel_client/environment/terrain_grid.hpp"
#include "ostrel_client/environment/terrain_manifest.hpp"
#include "ostrel_client/environment/terrain_setup.hpp"
#include "ostrel_client/environment/water_material.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_color/color.hpp>
#include <kelvra_ecs/entity/name.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_gltf/gltf_plugin.hpp>
#include <kelvra_mesh/skinning.hpp>
#include <kelvra_pbr/extended_material.hpp>
#include <kelvra_pbr/pbr_material/bind_group.hpp>
#include <kelvra_pbr/pbr_material/standard_material.hpp>
#include <kelvra_pbr/reflect/mesh_material.hpp>
#include <kelvra_pbr/reflect/standard_material.hpp>
#include <kelvra_scene/scene.hpp>
#include <kelvra_scene/scene_plugin.hpp>
#include <kelvra_time/time.hpp>
#include <kelvra_transform/plugins.hpp>
#include <platform/json/value.hpp>
#include <platform/log/log.hpp>
#include <platform/testing/temp_folder.hpp>
#include <platform/testing/wait.hpp>
#include "ostrel_client/environment/terrain_stream.hpp"
#include "scene_app.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace terrain_test {

using namespace ostrel_client::environment;
namespace fs = std::filesystem;

// ManifestRoot makes symbolic links into this folder, so the path has to be absolute: a relative
// link target would be resolved from the link's own folder.
const fs::path SMALL = OSTREL_SMALL_ASSETS;

std::string small_manifest() {
  // A file that cannot be opened gives an empty string here; the edits built on it then report
  // their `from` text as absent. Binary mode keeps the bytes as they are, which the exact text
  // matches rely on.
  std::ifstream in(SMALL / TERRAIN_MANIFEST_FILE, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The first tile of the small set, as its manifest writes it.
const std::string FIRST_TILE =
    R"({"id":"t_c00_r00","boundsXZ":[-768.0,-1536.0,-512.0,-1280.0],"file":"tiles/t_c00_r00.glb",)"
    R"("position":[-768.0,0.0,-1536.0],"roads":[]})";

// `text` with its first `from` replaced by `to`; the test fails when `from` is absent.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  // EXPECT and not ASSERT, because an ASSERT needs a function returning void. The test therefore
  // goes on, and the next line has to guard the replacement: `replace` at npos would throw
  // std::out_of_range.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string first_tile_as(const std::string& tile) { return replaced(small_manifest(), FIRST_TILE, tile); }
// Edits FIRST_TILE on its own and then swaps the edited tile into the manifest. A text that other
// tiles share, such as `"roads":[]`, is thus changed in tile 0 alone, and both steps fail the test
// when their text is not found.
std::string in_first_tile(const std::string& from, const std::string& to) {
  return first_tile_as(replaced(FIRST_TILE, from, to));
}

// A world holding what `setup` reads and writes, the stores plain, and the system itself.
struct SetupWorld {
  // The system reads its folder from AssetRoot and the grid image, water mesh and material go into
  // the three stores, so all of them are inserted before the first run. No asset server is needed
  // at this level.
  explicit SetupWorld(const fs::path& root) {
    world.insert_resource(AssetRoot{root});
    world.insert_resource(Terrain{});
    world.insert_resource(kelvra_asset::Assets<kelvra_image::Image>());
    world.insert_resource(kelvra_asset::Assets<kelvra_mesh::Mesh>());
    world.insert_resource(kelvra_asset::Assets<WaterMaterial>());
    system.initialize(world);
  }
  // The records `setup` wrote.
  std::vector<platform::log::Record> run() {
    // The capture has to exist before the system runs, or its records would be lost. They are
    // returned by value and so outlive the capture, which ends with this function.
    platform::log::CaptureLogs logs;
    EXPECT_TRUE(system.run(world));
    return logs.records();
  }
  const Terrain& terrain() { return world.resource<Terrain>(); }
  // Looks at the stores as well as the Terrain resource: an image or mesh added before a later
  // step failed would stay behind in its store even though Terrain holds no handle to it.
  bool no_terrain() {
    const Terrain& t = terrain();
    return t.tiles.empty() && !t.water_material && !t.water_mesh &&
           world.resource<kelvra_asset::Assets<WaterMaterial>>().len() == 0 &&
           world.resource<kelvra_asset::Assets<kelvra_image::Image>>().len() == 0 &&
           world.resource<kelvra_asset::Assets<kelvra_mesh::Mesh>>().len() == 0;
  }

  kelvra_ecs::World world;
  // A non-static member cannot be declared `auto`, so decltype names the system's type from the
  // same expression that creates it.
  decltype(kelvra_ecs::into_system<&setup>()) system = kelvra_ecs::into_system<&setup>();
};

// An asset root whose grids and scene folders are the small set's, with a manifest of its own.
struct ManifestRoot {
  // The `terrain` folder itself is real and only three folders below it are links. The manifest,
  // and files a test adds under a new folder such as `terrain/broken`, therefore land in the
  // temporary root. Writing below `terrain/tiles`, `terrain/roads` or `terrain/bathymetry` would
  // go through a link and change the shared small set.
  explicit ManifestRoot(const std::string& manifest) {
    fs::create_directories(fs::path(folder.path()) / "terrain");
    for (const char* part : {"terrain/bathymetry", "terrain/tiles", "terrain/roads"})
      fs::create_directory_symlink(SMALL / part, fs::path(folder.path()) / part);
    folder.write(TERRAIN_MANIFEST_FILE, manifest);
  }
  platform::testing::TempFolder folder{"ostrel-terrain"};
};

TEST(EnvironmentTerrain, BadTerrainDataLogsOneRecordAndLeavesNoTerrain) {
  const std::string all = small_manifest();
  const std::string second_tile_start = R"({"id":"t_c01_r00")";
  const std::string without_first = replaced(all, FIRST_TILE + ",", "");
  // The added tile gets an id of its own, so that the count of 97 is what is wrong and not a
  // repeated id. The closing quote in the search text ties the match to the id, since the file
  // path continues with `.glb`.
  const std::string with_97 =
      replaced(all, FIRST_TILE, FIRST_TILE + "," + replaced(FIRST_TILE, "t_c00_r00\"", "extra\""));
  // How a failure of one tile names it, before the check's own text.
  const std::string first = R"(tile 0 "t_c00_r00": )";
  // The form of `text` chooses how it is compared. Starting with a capital "Missing " it is the
  // whole message after the prefix, without the manifest's path; ending in a space it is only the
  // beginning of the message. `tile` stays empty when the failure is not tied to one tile. Several
  // rows hold two faults to pin the order of checks: the repeated id of tile 1 is reported before
  // its bound of -512.5, and the absent road of tile 0 before the absent own scene of tile 1.
  const struct {
    const char* name;
    std::string manifest;
    std::string text;
    std::string tile;  // the tile named, for a check of one tile
  } cases[] = {
      {"revision", replaced(all, "did12-E-plus05-roads", "did12-E-plus04-roads"),
       "unsupported terrain revision/units", ""},
      {"units", replaced(all, R"("metres")", R"("meters")"), "unsupported terrain revision/units", ""},
      {"not an object", "[]", "unsupported terrain revision/units", ""},
      {"shape with fractions", replaced(all, "[1025,1537]", "[1025.0,1537.0]"),
       "unsupported terrain grid/datum", ""},
      {"spacing 2.0", replaced(all, R"("spacing_m":2)", R"("spacing_m":2.0)"),
       "unsupported terrain grid/datum", ""},
      {"origin positive", replaced(all, "[-768,-1536]", "[768,-1536]"), "unsupported terrain grid/datum", ""},
      {"datum", replaced(all, R"("water_z_m":0)", R"("water_z_m":1)"), "unsupported terrain grid/datum", ""},
      {"no metadata", replaced(all, R"("metadata")", R"("meta")"), "unsupported terrain grid/datum", ""},
      {"no tiles", replaced(all, R"("tiles":)", R"("tile":)"), "missing tiles", ""},
      {"tiles an object",
       R"({"revision":"did12-E-plus05-roads","units":"metres","metadata":{"shape_rows_columns":[1025,1537],)"
       R"("site_origin_xy_m":[-768,-1536],"spacing_m":2,"water_z_m":0},"tiles":{}})",
       "missing tiles", ""},
      {"95 tiles", without_first, "expected 96 terrain tiles", ""},
      {"97 tiles", with_97, "expected 96 terrain tiles", ""},
      {"tile not an object", first_tile_as("7"), "missing id", "tile 0: "},
      {"id a number", in_first_tile(R"("t_c00_r00")", "3"), "missing id", "tile 0: "},
      {"duplicate before bad bounds",
       replaced(all, second_tile_start + R"(,"boundsXZ":[-512.0)", R"({"id":"t_c00_r00","boundsXZ":[-512.5)"),
       "duplicate tile", R"(tile 1 "t_c00_r00": )"},
      {"no bounds", in_first_tile(R"("boundsXZ")", R"("bounds")"), "missing bounds", first},
      {"three bounds", in_first_tile("[-768.0,-1536.0,-512.0,-1280.0]", "[-768.0,-1536.0,-512.0]"),
       "invalid bounds", first},
      {"bound a string", in_first_tile("[-768.0,-1536.0,", R"([-768.0,"-1536",)"), "invalid bounds", first},
      {"255 deep", in_first_tile("-1280.0]", "-1281.0]"), "invalid tile size", first},
      {"bound beyond 32 bits",
       in_first_tile("[-768.0,-1536.0,-512.0,-1280.0]", "[-1e39,-1536.0,1e39,-1280.0]"), "invalid tile size",
       first},
      {"file a number", in_first_tile(R"("tiles/t_c00_r00.glb")", "5"), "missing tile path", first},
      {"upper-case extension", in_first_tile("t_c00_r00.glb", "a.GLB"), "invalid tile path", first},
      {"parent step", in_first_tile("tiles/t_c00_r00.glb", "x/../a.glb"), "invalid tile path", first},
      {"two dots", in_first_tile("tiles/t_c00_r00.glb", "a..b.glb"), "invalid tile path", first},
      {"absolute", in_first_tile("tiles/t_c00_r00.glb", "/a.glb"), "invalid tile path", first},
      {"three bytes", in_first_tile("tiles/t_c00_r00.glb", "glb"), "invalid tile path", first},
      {"no position", in_first_tile(R"("position")", R"("place")"), "missing position", first},
      {"two coordinates", in_first_tile("[-768.0,0.0,-1536.0]", "[-768.0,0.0]"), "invalid position", first},
      {"coordinate a string", in_first_tile("[-768.0,0.0,-1536.0]", R"([-768.0,"0",-1536.0])"),
       "invalid coordinate", first},
      {"coordinate beyond 32 bits", in_first_tile("[-768.0,0.0,-1536.0]", "[-768.0,1e39,-1536.0]"),
       "invalid coordinate", first},
      {"no roads", in_first_tile(R"("roads":[])", R"("road":[])"), "missing roads", first},
      {"road without position", in_first_tile(R"("roads":[])", R"("roads":[{"file":"roads/r.glb"}])"),
       "missing position", first},
      {"road beyond 32 bits",
       in_first_tile(R"("roads":[])", R"("roads":[{"file":"roads/r.glb","position":[0,0,-3.5e38]}])"),
       "invalid coordinate", first},
      {"4 bytes pass, then are missing", in_first_tile("tiles/t_c00_r00.glb", ".glb"), "Missing terrain/.glb",
       ""},
      {"first absent, own scene before roads",
       replaced(
           in_first_tile(R"("roads":[])", R"("roads":[{"file":"roads/absent_0.glb","position":[0,0,0]}])"),
           "tiles/t_c01_r00.glb", "tiles/absent_1.glb"),
       "Missing terrain/roads/absent_0.glb", ""},
      {"truncated", all.substr(0, all.size() / 2), "EOF while parsing ", ""},
  };
  // Some rows sit right at a limit. "255 deep" runs from z -1536 to -1281, one metre short of 256.
  // The values 1e39 and -3.5e38 are valid JSON numbers but exceed the largest 32-bit float, about
  // 3.4e38. The path `.glb` passes the path check and is refused only because no such file exists.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManifestRoot root(c.manifest);
    SetupWorld t(root.folder.path());
    const std::vector<platform::log::Record> records = t.run();
    // An ASSERT here leaves the whole test, so the remaining cases do not run; without it, a run
    // that logged nothing would make records[0] read past the end.
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].level, platform::log::Level::Error);
    EXPECT_EQ(records[0].target, "ostrel_client::environment");
    // A failed check names the manifest; a missing scene names itself.
    const std::string expected =
        "Did12 environment unavailable: " +
        (c.text.starts_with("Missing ") ? c.text
                                        : (root.folder / TERRAIN_MANIFEST_FILE) + ": " + c.tile + c.text);
    EXPECT_TRUE(records[0].message.starts_with(expected)) << records[0].message;
    // Only the "truncated" row ends in a space, as the parser's own detail follows its text. The
    // other rows must match to the last character. `back()` needs a non-empty text in each row.
    if (c.text.back() != ' ') {
      EXPECT_EQ(records[0].message, expected);
    }
    EXPECT_TRUE(t.no_terrain());
  }
}

TEST(EnvironmentTerrain, ManifestGivesTilesInFileOrder) {
  const auto tiles = parse_terrain_manifest(small_manifest());
  ASSERT_TRUE(tiles.has_value()) << tiles.error();
  ASSERT_EQ(tiles->size(), 96U);
  const Tile& first = (*tiles)[0];
  EXPECT_EQ(first.id, "t_c00_r00");
  // The order is west, north, east and south edge, that is x, z, x, z: -768 + 256 = -512 and -1536
  // + 256 = -1280. The tile's own scene is placed at the first two values.
  EXPECT_EQ(first.bounds, (std::array<float, 4>{-768.0F, -1536.0F, -512.0F, -1280.0F}));
  ASSERT_EQ(first.scenes.size(), 1U) << "an empty roads array gives the own scene alone";
  EXPECT_EQ(first.scenes[0], (Placement{"terrain/tiles/t_c00_r00.glb", {-768.0F, 0.0F, -1536.0F}}));
  // Index 7 is a tile with one road. Its own scene comes first and the road after it, an order the
  // streaming tests rely on when they take handle 0 as the ground and handle 1 as the road. Paths
  // in the manifest are relative to `terrain/`, which the parser puts in front.
  const Tile& roads = (*tiles)[7];
  ASSERT_EQ(roads.scenes.size(), 2U);
  EXPECT_EQ(roads.scenes[0].file, "terrain/tiles/t_c07_r00.glb");
  EXPECT_EQ(roads.scenes[1].file, "terrain/roads/t_c07_r00_0.glb");

  // The placement on its own: a.glb and the 4 bytes .glb pass, every number kind is a coordinate.
  for (const char* file : {"a.glb", ".glb"}) {
    // The three coordinates are written as an integer, a negative integer and a number with an
    // exponent, so a parser accepting only one JSON number form would fail here.
    const auto object =
        platform::json::parse(std::string(R"({"file":")") + file + R"(","position":[1,-2,3e0]})");
    ASSERT_TRUE(object.has_value());
    const auto placed = placement(*object);
    ASSERT_TRUE(placed.has_value()) << placed.error();
    EXPECT_EQ(*placed, (Placement{std::string("terrain/") + file, {1.0F, -2.0F, 3.0F}}));
  }
}

TEST(EnvironmentTerrain, UnreadableManifestGivesTheFileSystemText) {
  platform::testing::TempFolder empty("ostrel-terrain");
  SetupWorld t(empty.path());
  const auto records = t.run();
  ASSERT_EQ(records.size(), 1U);
  // The read failure names the manifest's path itself, so the path appears once, after "cannot
  // read", and not again as the prefix that failed checks get.
  EXPECT_EQ(records[0].message, "Did12 environment unavailable: cannot read " +
                                    (empty / TERRAIN_MANIFEST_FILE) + ": No such file or directory");
  EXPECT_TRUE(t.no_terrain());
}

// Height and validity bytes of a grid whose every cell is (height 0, code 1), with `edit` applied.
struct Grids {
  std::vector<std::uint8_t> heights = std::vector<std::uint8_t>(TERRAIN_HEIGHT_BYTES, 0);
  std::vector<std::uint8_t> validity = std::vector<std::uint8_t>(TERRAIN_VALIDITY_BYTES, 1);
  // `cell` counts row by row and indexes both arrays: the height takes the four bytes from cell *
  // 4, the code the single byte at `cell`. The index is not checked, so it must stay below 1537 *
  // 1025 = 1,575,425. memcpy writes the float's bytes without assuming that the byte vector is
  // aligned for floats.
  void set(std::size_t cell, float height, std::uint8_t code) {
    std::memcpy(heights.data() + cell * 4, &height, 4);
    validity[cell] = code;
  }
};

std::array<float, 2> texel_at(const std::vector<std::uint8_t>& texels, std::size_t x, std::size_t y) {
  std::array<float, 2> out{};
  // A texel is two 32-bit floats, height then validity, 8 bytes in all, stored row by row. For the
  // last cell, x 1536 and y 1024, the offset is (1024 * 1537 + 1536) * 8 = 12,603,392, the final 8
  // bytes of the 12,603,400.
  std::memcpy(out.data(), texels.data() + (y * TERRAIN_GRID_COLUMNS + x) * 8, 8);
  return out;
}

TEST(EnvironmentTerrain, GridTexels) {
  Grids grids;
  const float inf = std::numeric_limits<float>::infinity();
  grids.set(0, 1.5F, 2);
  grids.set(1, 1.5F, 0);
  grids.set(2, 1.5F, 4);
  grids.set(3, std::numeric_limits<float>::quiet_NaN(), 1);
  grids.set(4, inf, 1);
  grids.set(5, -inf, 3);
  grids.set(6, -2.25F, 3);
  grids.set(7, 1.5F, 255);
  // With 1537 columns in a row, cell 1537 is the first one of the second row; a transposed grid
  // would put its height somewhere else.
  grids.set(1537, 7.0F, 1);
  const auto texels = terrain_grid_texels(grids.heights, grids.validity);
  ASSERT_TRUE(texels.has_value()) << texels.error();
  ASSERT_EQ(texels->size(), 12'603'400U);
  // Codes 1, 2 and 3 become validity 1 and codes 0, 4 and 255 become 0, while the height is kept
  // in both cases. A height that is NaN or infinite gives 0 for both values even under a valid
  // code, so cells 3 to 5 read {0, 0} although their codes are 1, 1 and 3.
  const std::array<float, 2> expected[] = {{1.5F, 1.0F}, {1.5F, 0.0F}, {1.5F, 0.0F},   {0.0F, 0.0F},
                                           {0.0F, 0.0F}, {0.0F, 0.0F}, {-2.25F, 1.0F}, {1.5F, 0.0F}};
  for (std::size_t cell = 0; cell < std::size(expected); ++cell) {
    EXPECT_EQ(texel_at(*texels, cell, 0), expected[cell]) << "cell " << cell;
  }
  // The second row's first cell.
  EXPECT_EQ(texel_at(*texels, 0, 1), (std::array<float, 2>{7.0F, 1.0F}));
  EXPECT_EQ(texel_at(*texels, 1536, 1024), (std::array<float, 2>{0.0F, 1.0F}));

  const struct {
    std::size_t heights;
    std::size_t validity;
  } sizes[] = {{TERRAIN_HEIGHT_BYTES - 4, TERRAIN_VALIDITY_BYTES},
               {TERRAIN_HEIGHT_BYTES, TERRAIN_VALIDITY_BYTES + 1},
               {TERRAIN_HEIGHT_BYTES + 1, TERRAIN_VALIDITY_BYTES},
               {0, 0}};
  for (const auto& size : sizes) {
    // This shrinks and grows the same arrays the texel checks used, so the loop has to stay behind
    // them. The last pair, two empty arrays, agrees with itself and is still refused: the sizes
    // are compared with the fixed grid, not just with each other.
    grids.heights.resize(size.heights);
    grids.validity.resize(size.validity);
    const auto refused = terrain_grid_texels(grids.heights, grids.validity);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Unexpected terrain grid dimensions");
  }
}

TEST(EnvironmentTerrain, GridFilesInOrderEachFailureNamingItsFile) {
  // The height file is read first: a missing one is reported though the validity file is a folder.
  platform::testing::TempFolder root("ostrel-terrain");
  const std::string heights = root / TERRAIN_HEIGHT_FILE;
  const std::string validity = root / TERRAIN_VALIDITY_FILE;
  fs::create_directories(root / TERRAIN_VALIDITY_FILE);
  auto read = read_terrain_grids(root.path());
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), "cannot read " + heights + ": No such file or directory");
  // Sixteen bytes are far too few for the height grid, yet the error expected next is the validity
  // file's read failure. Both files are thus read before either size is judged.
  root.write(TERRAIN_HEIGHT_FILE, std::string(16, '\0'));
  read = read_terrain_grids(root.path());
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), "cannot read " + validity + ": a folder, not a regular file");
  // A height file past the bound (sparse: nothing is written) is refused before it is read.
  fs::resize_file(heights, TERRAIN_MAX_FILE_BYTES + 1);
  read = read_terrain_grids(root.path());
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), "cannot read " + heights + ": larger than " + std::to_string(TERRAIN_MAX_FILE_BYTES) + " bytes");
  // Back to a short height file, so that the size bound no longer stops the read and the dimension
  // checks are reached.
  root.write(TERRAIN_HEIGHT_FILE, std::string(16, '\0'));
  // Both sizes off: the height file is named; then only the validity file's.
  fs::remove(root / TERRAIN_VALIDITY_FILE);
  root.write(TERRAIN_VALIDITY_FILE, std::string(4, '\1'));
  read = read_terrain_grids(root.path());
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), heights + ": Unexpected terrain grid dimensions");
  // Now the height file has its exact size and only the four validity bytes are wrong, which moves
  // the blame to the second file.
  root.write(TERRAIN_HEIGHT_FILE, std::string(TERRAIN_HEIGHT_BYTES, '\0'));
  read = read_terrain_grids(root.path());
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), validity + ": Unexpected terrain grid dimensions");
}

TEST(EnvironmentTerrain, SetupOverTheSmallSet) {
  SetupWorld t(SMALL);
  const auto records = t.run();
  // `records[0]` is evaluated only when the expectation fails, and then there is at least one
  // record; with an empty vector the streamed part is skipped.
  EXPECT_TRUE(records.empty()) << records[0].message;
  const Terrain& terrain = t.terrain();
  ASSERT_EQ(terrain.tiles.size(), 96U);
  // The optionals are dereferenced below, so the test must stop here if either handle is unset.
  ASSERT_TRUE(terrain.water_material && terrain.water_mesh);

  const auto* material =
      t.world.resource<kelvra_asset::Assets<WaterMaterial>>().get(terrain.water_material->id());
  ASSERT_NE(material, nullptr);
  const auto* colour = material->base.base_color.get_if<kelvra_color::Srgba>();
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(*colour, (kelvra_color::Srgba{0.025F, 0.065F, 0.055F, 1.0F}));
  EXPECT_EQ(material->base.perceptual_roughness, 0.2F);
  const kelvra_pbr::pbr_material::StandardMaterial defaults;
  EXPECT_EQ(material->base.metallic, defaults.metallic);
  EXPECT_EQ(material->base.reflectance, defaults.reflectance);
  EXPECT_EQ(material->base.bind_group_data(), defaults.bind_group_data())
      << "opaque, back faces culled, lit, fogged";
  EXPECT_EQ(material->extension.phase, (vecmath::Vec4{0.0F, 0.0F, 0.0F, 0.0F}));

  const auto& images = t.world.resource<kelvra_asset::Assets<kelvra_image::Image>>();
  ASSERT_EQ(images.len(), 1U);
  const kelvra_image::Image* grid = images.get(material->extension.height_validity.id());
  ASSERT_NE(grid, nullptr);
  const auto& texture = grid->texture_descriptor;
  // Width is the column count and height the row count, the reverse of the manifest's
  // `shape_rows_columns` of [1025,1537]. At 8 bytes per Rg32Float texel this gives the 12,603,400
  // bytes checked below.
  EXPECT_EQ(texture.size, (platform::gpu::Extent3d{1537, 1025, 1}));
  EXPECT_EQ(texture.dimension, platform::gpu::TextureDimension::D2);
  EXPECT_EQ(texture.format, platform::gpu::TextureFormat::Rg32Float);
  ASSERT_TRUE(grid->data.has_value());
  EXPECT_EQ(grid->data->size(), 12'603'400U);
  EXPECT_EQ(grid->asset_usage, kelvra_asset::RenderAssetUsages::RENDER_WORLD);
  // The small set is flat at -0.5 m.
  std::array<float, 2> corner{};
  std::memcpy(corner.data(), grid->data->data(), 8);
  EXPECT_EQ(corner[0], -0.5F);

  const kelvra_mesh::Mesh* plane =
      t.world.resource<kelvra_asset::Assets<kelvra_mesh::Mesh>>().get(terrain.water_mesh->id());
  ASSERT_NE(plane, nullptr);
  EXPECT_EQ(plane->count_vertices(), 4U);
  const auto positions = plane->attribute(kelvra_mesh::Mesh::ATTRIBUTE_POSITION)->as_float3();
  ASSERT_TRUE(positions.has_value());
  // Corners at plus and minus 128 m make a 256 m square centred on the origin, the size of one
  // tile. The mesh is flat at y 0, since one mesh is shared and the place and water level come
  // from the transform of each plane entity.
  for (const auto& p : *positions) {
    EXPECT_EQ(std::abs(p[0]), 128.0F);
    EXPECT_EQ(p[1], 0.0F);
    EXPECT_EQ(std::abs(p[2]), 128.0F);
  }
}

// The plugin over the least an app needs for the water material's plugin: task pools and assets.
void add_environment(kelvra_app::App& app) {
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  app.add_plugins(EnvironmentPlugin{});
}

TEST(EnvironmentTerrain, PluginKeepsATerrainAlreadyThere) {
  kelvra_app::App app;
  Terrain before;
  before.countdown = 7.5F;
  before.tiles.push_back(Tile{"kept", {}, {0.0F, 0.0F, 256.0F, 256.0F}});
  app.insert_resource(std::move(before));
  add_environment(app);
  // No frame has been run, so `setup` has not touched the resource: what is read here is what
  // adding the plugin left. The countdown of 7.5 differs from the 0 of a fresh Terrain, which
  // makes an overwrite visible.
  const Terrain& after = app.world().resource<Terrain>();
  EXPECT_EQ(after.countdown, 7.5F);
  ASSERT_EQ(after.tiles.size(), 1U);
  EXPECT_EQ(after.tiles[0].id, "kept");

  kelvra_app::App fresh;
  add_environment(fresh);
  EXPECT_TRUE(fresh.world().resource<Terrain>().tiles.empty());
  EXPECT_EQ(fresh.world().resource<Terrain>().countdown, 0.0F);
}

// In an app that runs, bad terrain data is one error record and no tiles, frame after frame.
TEST(EnvironmentTerrain, BadTerrainInARunningAppIsOneRecordAndTheAppGoesOn) {
  const ManifestRoot root(replaced(small_manifest(), "did12-E-plus05-roads", "did12-E-plus04-roads"));
  kelvra_app::App app;
  kelvra_asset::AssetPlugin assets;
  assets.asset_folder = root.folder.path();
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, std::move(assets), kelvra_gltf::GltfPlugin{});
  kelvra_asset::init_asset<kelvra_mesh::SkinnedMeshInverseBindposes>(app);
  kelvra_asset::init_asset<kelvra_image::Image>(app);
  kelvra_asset::init_asset<kelvra_pbr::pbr_material::StandardMaterial>(app);
  kelvra_asset::init_asset<kelvra_mesh::Mesh>(app);
  app.add_plugins(kelvra_scene::ScenePlugin{}, kelvra_transform::TransformPlugin{});
  app.world().insert_resource(kelvra_time::Time<>{});
  app.insert_resource(AssetRoot{root.folder.path()});
  app.add_plugins(EnvironmentPlugin{});
  // Streaming makes a pass only when there is exactly one walker. Without this entity the empty
  // `loaded` map below would prove nothing about the bad manifest.
  app.world().spawn(kelvra_ecs::bundle(kelvra_transform::Transform::from_xyz(0.0F, 10.57F, -344.0F),
                                       ostrel_client::Walker{}));
  app.finish();
  app.cleanup();
  // The capture starts before the first update, because `setup` logs its record during the frames.
  platform::log::CaptureLogs logs;
  for (int frame = 0; frame < 8; ++frame) app.update();
  std::size_t unavailable = 0;
  // Other parts of the app may log too, so records are filtered by target. A count of 1 after
  // eight frames shows that the failure is not reported again per frame.
  for (const platform::log::Record& record : logs.records())
    if (record.target == "ostrel_client::environment") {
      EXPECT_EQ(record.message, "Did12 environment unavailable: " + (root.folder / TERRAIN_MANIFEST_FILE) +
                                    ": unsupported terrain revision/units");
      ++unavailable;
    }
  EXPECT_EQ(unavailable, 1U);
  const Terrain& terrain = app.world().resource<Terrain>();
  EXPECT_TRUE(terrain.tiles.empty());
  EXPECT_TRUE(terrain.loaded.empty());
  EXPECT_FALSE(terrain.water_material.has_value());
}

// Setup and streaming over `root` with the real asset server and glTF import, without window or
// renderer; the clock moves a streaming period per frame, so every frame makes a pass. The walker stands at
// the camera's start.
struct TerrainApp {
  explicit TerrainApp(const fs::path& root) {
    ostrel_client::scene_app::add_scene_plugins(app, root, ostrel_client::scene_app::Animation::Off);
    app.world().insert_resource(kelvra_asset::Assets<WaterMaterial>());
    app.insert_resource(AssetRoot{root});
    app.init_resource<Terrain>();
    app.add_systems(kelvra_app::Startup{}, kelvra_ecs::into_system<&setup>());
    // The clock moves in PreUpdate, ahead of `stream_tiles` in Update, so the 250 ms count in the
    // same frame and use up the 0.25 s countdown.
    app.add_systems(kelvra_app::PreUpdate{},
                    kelvra_ecs::into_system([](kelvra_ecs::ResMut<kelvra_time::Time<>> time) {
                      time->advance_clock(platform::base::Duration::from_millis(250));
                    }));
    app.add_systems(kelvra_app::Update{}, kelvra_ecs::into_system<&stream_tiles>());
    walker = app.world()
                 .spawn(kelvra_ecs::bundle(kelvra_transform::Transform::from_xyz(0.0F, 10.57F, -344.0F),
                                           ostrel_client::Walker{}))
                 .id();
    app.finish();
    app.cleanup();
  }
  const Terrain& terrain() { return app.world().resource<Terrain>(); }
  const kelvra_asset::AssetServer& server() { return app.world().resource<kelvra_asset::AssetServer>(); }
  // Frames, 1 ms apart, until `done` holds; false when the wait's time limit passed first. Tiles
  // load on the IO task pool.
  template <class F>
  bool run_until(F done) {
    const auto step = [&] {
      app.update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    // One frame runs before `done` is first asked, so Startup has filled Terrain by then. The
    // pause of 1 ms in each step leaves the loading threads time to work.
    step();
    return platform::testing::step_until(step, done);
  }
  // Every wanted tile present and settled.
  bool streamed() {
    const Terrain& t = terrain();
    const vecmath::Vec3 at = app.world().get<kelvra_transform::Transform>(walker)->translation;
    // The check for an empty map matters when setup failed: no tiles wanted and none loaded would
    // otherwise compare equal and pass as streamed. A map entry holds the root entity and the
    // scene handles, hence `second.second`. A scene that failed to load does not count as loading,
    // so its tile can still settle.
    return t.loaded.size() == selected({at.x, at.z}, t.tiles).size() && !t.loaded.empty() &&
           std::ranges::none_of(
               t.loaded, [&](const auto& entry) { return tile_loading(server(), entry.second.second); });
  }
  kelvra_app::App app;
  kelvra_ecs::Entity walker;
};

TEST(EnvironmentTerrain, BothSetsLoadEveryTileAndRoadScene) {
  for (const fs::path& root : {fs::path(OSTREL_SMALL_ASSETS), fs::path(OSTREL_FULL_ASSETS)}) {
    SCOPED_TRACE(root.string());
    // The manifest is read directly because `setup` has not run yet when the loads are requested.
    // It also covers scenes out of the walker's range, which streaming would not ask for.
    const auto tiles = read_terrain_manifest(root);
    ASSERT_TRUE(tiles.has_value()) << tiles.error();
    TerrainApp t(root);
    std::vector<kelvra_asset::Handle<kelvra_scene::scene::Scene>> handles;
    for (const Tile& tile : *tiles)
      for (const Placement& scene : tile.scenes)
        handles.push_back(t.server().load<kelvra_scene::scene::Scene>(scene.file + "#Scene0"));
    const auto loaded = [&] {
      return std::ranges::all_of(
          handles, [&](const auto& h) { return t.server().is_loaded_with_dependencies(h.id()); });
    };
    const auto failed = [&] {
      // Ends the wait as soon as one scene or dependency fails instead of using up the time limit;
      // the check after the wait then tells the two outcomes apart. A handle without load states
      // counts as not failed.
      return std::ranges::any_of(handles, [&](const auto& h) {
        const auto states = t.server().get_load_states(h.id());
        return states && (states->state.is_failed() || states->rec_deps_state.is_failed());
      });
    };
    ASSERT_TRUE(t.run_until([&] { return loaded() || failed(); }));
    EXPECT_TRUE(loaded());
  }
}

TEST(EnvironmentTerrain, FullSetStreamsTheSixteenNearest) {
  TerrainApp t(OSTREL_FULL_ASSETS);
  // The outcome is kept and asserted only after the loop below, so that a timeout first lists the
  // scenes that did not finish and their dependency state.
  const bool streamed = t.run_until([&] { return t.streamed(); });
  const Terrain& terrain = t.terrain();
  ASSERT_EQ(terrain.tiles.size(), 96U);
  for (const auto& [id, entry] : terrain.loaded)
    for (const auto& handle : entry.second)
      if (!t.server().is_loaded_with_dependencies(handle.id()))
        ADD_FAILURE() << id << " " << handle.path()->to_string() << " "
                      << t.server().get_load_states(handle.id())->rec_deps_state.debug_string();
  ASSERT_TRUE(streamed) << terrain.loaded.size();
  std::vector<std::string> wanted;
  for (const Tile& tile : selected({0.0F, -344.0F}, terrain.tiles)) wanted.push_back(tile.id);
  std::vector<std::string> present;
  for (const auto& [id, entry] : terrain.loaded) {
    present.push_back(id);
    EXPECT_EQ(t.app.world().get<kelvra_ecs::Name>(entry.first)->as_str(), "Did12 " + id);
    for (const auto& handle : entry.second) EXPECT_TRUE(t.server().is_loaded_with_dependencies(handle.id()));
  }
  // `selected` returns tiles by distance and the map has an order of its own, so both id lists are
  // sorted before they are compared.
  std::ranges::sort(wanted);
  std::ranges::sort(present);
  EXPECT_EQ(present, wanted);
}

TEST(EnvironmentTerrain, FailedRoadSceneKeepsGroundAndWater) {
  // The first tile gets a road whose file is there but is no glTF file.
  ManifestRoot root(
      in_first_tile(R"("roads":[])", R"("roads":[{"file":"broken/road.glb","position":[0,0,0]}])"));
  // The file has to exist, since `setup` refuses the whole terrain when a listed scene is absent.
  // Its content is what makes the import fail later, during streaming.
  root.folder.write("terrain/broken/road.glb", std::string("not a glb"));
  TerrainApp t(root.folder.path());
  // Walk to the first tile: it and its neighbours settle although its road never loads.
  auto& world = t.app.world();
  // Moved before the first frame, so no pass is made from the starting place. The point (-700,
  // -1500) lies inside the first tile, x -768 to -512 and z -1536 to -1280, which puts that tile
  // at distance 0.
  world.get_mut<kelvra_transform::Transform>(t.walker)->translation = vecmath::Vec3{-700.0F, 0.0F, -1500.0F};
  ASSERT_TRUE(t.run_until([&] { return t.streamed(); }));
  const auto& [ground_root, handles] = t.terrain().loaded.at("t_c00_r00");
  ASSERT_EQ(handles.size(), 2U);
  EXPECT_TRUE(t.server().is_loaded_with_dependencies(handles[0].id()));
  EXPECT_TRUE(t.server().get_load_states(handles[1].id())->state.is_failed());
  EXPECT_TRUE(world.get_entity(ground_root).has_value());
  std::size_t planes = 0;
  for (const kelvra_ecs::Archetype& archetype : world.archetypes()) {
    for (const kelvra_ecs::ArchetypeEntity& entry : archetype.entities()) {
      const auto* name = world.get<kelvra_ecs::Name>(entry.entity);
      const auto* parent = world.get<kelvra_ecs::ChildOf>(entry.entity);
      // Neighbouring tiles have planes of the same name, so the parent decides which plane belongs
      // to this tile.
      if (name != nullptr && parent != nullptr && name->as_str() == WATER_PLANE_NAME &&
          parent->parent() == ground_root)
        ++planes;
    }
  }
  EXPECT_EQ(planes, 1U);
}

// A binary glTF file of one triangle whose material's texture is an image file that is not there:
// the file and its scene load, the scene's dependencies fail.
std::string glb_with_missing_texture() {
  // The geometry is embedded as a data URI, 3 vertices of 3 floats of 4 bytes being the 36 bytes
  // declared, so the image is the only thing that cannot be found.
  std::string json = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
                     R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"material":0}]}],)"
                     R"("materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],)"
                     R"("textures":[{"source":0}],"images":[{"uri":"missing.png"}],)"
                     R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",)"
                     R"("min":[0,0,0],"max":[1,0,1]}],"bufferViews":[{"buffer":0,"byteLength":36}],)"
                     R"("buffers":[{"byteLength":36,"uri":"data:application/octet-stream;base64,)"
                     R"(AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAAAAAAIA/"}]})";
  // Chunks of a binary glTF file must end on a multiple of 4 bytes, and a JSON chunk is filled up
  // with spaces. A length of 701 becomes 704, while 704 stays. This has to come before the lengths
  // are written into the header.
  json.resize((json.size() + 3) / 4 * 4, ' ');
  const auto u32 = [](std::uint32_t value) {
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
  };
  // The total length counts the 12-byte file header and the 8-byte chunk header, hence 20, plus
  // the padded JSON. No binary chunk follows.
  return "glTF" + u32(2) + u32(static_cast<std::uint32_t>(20 + json.size())) +
         u32(static_cast<std::uint32_t>(json.size())) + "JSON" + json;
}

TEST(EnvironmentTerrain, SceneWithAFailedDependencyKeepsItsTileLoading) {
  ManifestRoot root(
      in_first_tile(R"("roads":[])", R"("roads":[{"file":"broken/road.glb","position":[0,0,0]}])"));
  root.folder.write("terrain/broken/road.glb", glb_with_missing_texture());
  TerrainApp t(root.folder.path());
  auto& world = t.app.world();
  world.get_mut<kelvra_transform::Transform>(t.walker)->translation = vecmath::Vec3{-700.0F, 0.0F, -1500.0F};
  // Waits for the road scene itself to be loaded while its dependencies have failed. `streamed()`
  // would not do as the condition, because it stays false as long as this tile counts as loading.
  // The tile may not be spawned in the first frames, so it is looked up with `find`.
  const auto road_settled = [&] {
    const auto found = t.terrain().loaded.find("t_c00_r00");
    if (found == t.terrain().loaded.end() || found->second.second.size() != 2) return false;
    const auto states = t.server().get_load_states(found->second.second[1].id());
    return states && states->state.is_loaded() && states->rec_deps_state.is_failed();
  };
  ASSERT_TRUE(t.run_until(road_settled));
  // Passes later the tile still counts as loading, so it holds one of the two loading places.
  for (int pass = 0; pass < 8; ++pass) t.app.update();
  // Looked up after the extra passes, so the checks see the entry as streaming left it. In
  // contrast to a road whose own import fails, this one leaves the tile loading.
  const auto& [ground_root, handles] = t.terrain().loaded.at("t_c00_r00");
  EXPECT_TRUE(world.get_entity(ground_root).has_value());
  EXPECT_TRUE(tile_loading(t.server(), handles));
  EXPECT_FALSE(t.streamed());
}

}  // namespace terrain_test
