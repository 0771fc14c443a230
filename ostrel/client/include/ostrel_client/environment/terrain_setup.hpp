#pragma once

// The environment's start-up: the terrain manifest and grids read and checked, then the grid
// image, the one water material and the one water plane mesh that every streamed tile shares.
// A failure is logged once and leaves `Terrain` as it was; the game goes on without terrain.

#include "ostrel_client/environment/asset_root.hpp"
#include "ostrel_client/environment/terrain.hpp"

#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <platform/base/expected.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel_client::environment {

inline constexpr std::string_view ENVIRONMENT_LOG_TARGET = "ostrel_client::environment";
// Every water plane lies this far below the datum.
inline constexpr float WATER_PLANE_HEIGHT = -0.24F;
inline constexpr float WATER_PLANE_HALF_SIZE = 128.0F;
inline constexpr std::string_view WATER_PLANE_NAME = "Did12 masked bayou water";

// The grid image over a texel buffer: 1537 × 1025, two 32-bit floats per texel, render world only.
[[nodiscard]] kelvra_image::Image terrain_grid_image(std::vector<std::uint8_t> texels);

// The plane every tile's water shares: facing +Y, 256 m square, one quad.
[[nodiscard]] kelvra_mesh::Mesh water_plane_mesh();

// Adds the grid image, the water material around it and the water plane mesh; stores both
// handles in `terrain`, dropping any earlier ones.
void setup_water(std::vector<std::uint8_t> texels, Terrain& terrain, kelvra_asset::Assets<kelvra_image::Image>& images,
                 kelvra_asset::Assets<WaterMaterial>& materials, kelvra_asset::Assets<kelvra_mesh::Mesh>& meshes);

// Every step of the start-up, checks first: `terrain` changes only once all of them passed.
[[nodiscard]] platform::base::Expected<void, std::string> start_terrain(
    const std::filesystem::path& root, Terrain& terrain, kelvra_asset::Assets<kelvra_image::Image>& images,
    kelvra_asset::Assets<WaterMaterial>& materials, kelvra_asset::Assets<kelvra_mesh::Mesh>& meshes);

// The `Startup` system: `start_terrain` below the asset root, its failure logged at error level as
// "Did12 environment unavailable: <text>".
void setup(kelvra_ecs::Res<AssetRoot> root, kelvra_ecs::ResMut<Terrain> terrain,
           kelvra_ecs::ResMut<kelvra_asset::Assets<kelvra_image::Image>> images,
           kelvra_ecs::ResMut<kelvra_asset::Assets<kelvra_mesh::Mesh>> meshes,
           kelvra_ecs::ResMut<kelvra_asset::Assets<WaterMaterial>> materials);

}  // namespace ostrel_client::environment
