#pragma once

// The render-world systems of the lightmaps, module kelvra_pbr::lightmap.
//
// - `init_render_lightmaps` (`RenderStartup`): queues an empty `RenderLightmaps` whose slab size
//   follows the device's binding-array test.
// - `extract_lightmaps` (`ExtractSchedule`, after `MeshExtractionSystems`), in three passes:
//   1. every main-world entity whose `ViewVisibility` or `Lightmap` changed and that is visible and
//      holds no slot yet gets one, pending on its image;
//   2. every entity that lost its `Lightmap` since the last run gives its slot back, unless it
//      matches the first pass's query again (removed and inserted in one frame keeps the slot);
//   3. every pending slot whose image is prepared stores it; the others wait for a later frame.
//   An entity that holds a slot is passed over after one lookup, whatever changed.

#include "kelvra_pbr/lightmap.hpp"

#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/component/removed_components_param.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_render/extract_param.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/texture/fallback_image.hpp>
#include <kelvra_render/texture/gpu_image.hpp>

#include <tuple>

namespace kelvra_render::renderer {
class RenderAdapter;
class RenderDevice;
}  // namespace kelvra_render::renderer

namespace kelvra_pbr::lightmap {

// Main-world entities whose visibility or lightmap changed since the extraction's last run.
using ChangedLightmapsQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_camera::visibility::ViewVisibility&,
                                 const Lightmap&>,
                      kelvra_ecs::Or<kelvra_ecs::Changed<kelvra_camera::visibility::ViewVisibility>,
                                     kelvra_ecs::Changed<Lightmap>>>;

void init_render_lightmaps(kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                           kelvra_ecs::Res<kelvra_render::renderer::RenderAdapter> adapter);

void extract_lightmaps(
    kelvra_ecs::ResMut<RenderLightmaps> render_lightmaps, kelvra_render::Extract<ChangedLightmapsQuery> changed_lightmaps,
    kelvra_render::Extract<kelvra_ecs::RemovedComponents<Lightmap>> removed_lightmaps,
    kelvra_ecs::Res<kelvra_render::render_asset::RenderAssets<kelvra_render::texture::GpuImage>> images,
    kelvra_ecs::Res<kelvra_render::texture::fallback_image::FallbackImage> fallback_images);

}  // namespace kelvra_pbr::lightmap
