/*
 * Loads the terrain at start-up and prepares what the water planes of all tiles share. The
 * manifest and the grids are read first; then the grid becomes an image, the image goes into a
 * single water material, and one plane mesh is built. Terrain keeps the tile list and the two
 * handles, from which streaming later spawns its entities. A failure is logged and does not stop
 * the app.
 */
#include "ostrel_client/environment/terrain_setup.hpp"
#include "ostrel_client/environment/water_material.hpp"

#include "ostrel_client/environment/terrain_grid.hpp"
#include "ostrel_client/environment/terrain_manifest.hpp"

#include <kelvra_color/color.hpp>
#include <kelvra_mesh/primitives/dim3/plane.hpp>
#include <kelvra_pbr/extended_material.hpp>
#include <kelvra_pbr/pbr_material/bind_group.hpp>
#include <kelvra_pbr/pbr_material/standard_material.hpp>
#include <platform/log/escaped.hpp>
#include <platform/log/log.hpp>

#include <utility>

namespace ostrel_client::environment {

namespace {

constexpr kelvra_color::Srgba WATER_BASE_COLOUR{0.025F, 0.065F, 0.055F, 1.0F};
constexpr float WATER_ROUGHNESS = 0.2F;

WaterMaterial setup_water_material(kelvra_asset::Handle<kelvra_image::Image> grid) {
  kelvra_pbr::pbr_material::StandardMaterial base;
  base.base_color = WATER_BASE_COLOUR;
  base.perceptual_roughness = WATER_ROUGHNESS;
  return WaterMaterial{std::move(base), VedevEdedu{vecmath::Vec4{0.0F, 0.0F, 0.0F, 0.0F}, std::move(grid)}};
}

}  // namespace

// Takes the buffer made by terrain_grid_texels: Rg32Float is two 32-bit floats, 8 bytes a texel,
// with the height in red and the validity flag in green. The width is the column count, so cells
// are expected row by row.
kelvra_image::Image terrain_grid_image(std::vector<std::uint8_t> texels) {
  return kelvra_image::Image::new_image(platform::gpu::Extent3d{TERRAIN_GRID_COLUMNS, TERRAIN_GRID_ROWS, 1},
                                        platform::gpu::TextureDimension::D2, std::move(texels),
                                        platform::gpu::TextureFormat::Rg32Float,
                                        kelvra_asset::RenderAssetUsages::RENDER_WORLD);
}

// One undivided square serves all tiles; water_plane_transform moves it to the centre of each.
kelvra_mesh::Mesh water_plane_mesh() {
  kelvra_mesh::PlaneMeshBuilder builder;
  builder.plane.half_size = vecmath::Vec2{WATER_PLANE_HALF_SIZE, WATER_PLANE_HALF_SIZE};
  builder.subdivisions = 0;
  return builder.build();
}

void setup_water(std::vector<std::uint8_t> texels, Terrain& terrain,
                 kelvra_asset::Assets<kelvra_image::Image>& images,
                 kelvra_asset::Assets<WaterMaterial>& materials,
                 kelvra_asset::Assets<kelvra_mesh::Mesh>& meshes) {
  // The image is added before the material because the material has to hold its handle.
  kelvra_asset::Handle<kelvra_image::Image> grid = images.add(terrain_grid_image(std::move(texels)));
  terrain.water_material = materials.add(setup_water_material(std::move(grid)));
  terrain.water_mesh = meshes.add(water_plane_mesh());
}

platform::base::Expected<void, std::string> start_terrain(const std::filesystem::path& root, Terrain& terrain,
                                                          kelvra_asset::Assets<kelvra_image::Image>& images,
                                                          kelvra_asset::Assets<WaterMaterial>& materials,
                                                          kelvra_asset::Assets<kelvra_mesh::Mesh>& meshes) {
  // Both reads must succeed before Terrain or the asset stores are touched, so a failure in either
  // leaves them as they were and never gives tiles without water handles.
  auto tiles = read_terrain_manifest(root);
  if (!tiles) return platform::base::Unexpected(std::move(tiles.error()));
  auto texels = read_terrain_grids(root);
  if (!texels) return platform::base::Unexpected(std::move(texels.error()));
  terrain.tiles = std::move(*tiles);
  setup_water(std::move(*texels), terrain, images, materials, meshes);
  return {};
}

void setup(kelvra_ecs::Res<AssetRoot> root, kelvra_ecs::ResMut<Terrain> terrain,
           kelvra_ecs::ResMut<kelvra_asset::Assets<kelvra_image::Image>> images,
           kelvra_ecs::ResMut<kelvra_asset::Assets<kelvra_mesh::Mesh>> meshes,
           kelvra_ecs::ResMut<kelvra_asset::Assets<WaterMaterial>> materials) {
  auto started = start_terrain(root->path, *terrain, *images, *materials, *meshes);
  // After a failure the tile list is still the one Terrain started with. The message can contain
  // paths and ids taken from the manifest, hence the escaping.
  if (!started)
    platform::log::error(ENVIRONMENT_LOG_TARGET, "Did12 environment unavailable: {}",
                         platform::log::escaped(started.error()));
}

}  // namespace ostrel_client::environment
