#pragma once

// Clustered decals, module kelvra_pbr::decal::clustered.
//
// A clustered decal projects an image through a box (-0.5 to 0.5 on every axis of the decal's own
// space) onto the surfaces inside it. Decals reach fragments through the view's cluster lists,
// after the lights and light probes of each cluster. The light textures of spot, point and
// directional lights share the decals' record format and image table.
//
// Clustered decals are never usable on the devices this renderer targets
// (`clustered_decals_are_usable` is always false): no layout or bind-group entries are made for
// them, the cluster assignment leaves them out and "clustered.wgsl" returns the base colour as it
// is. The records are still extracted, published to the cluster object map and uploaded every
// frame, and the light preparation still finds the record indices of light textures.

#include <kelvra_app/plugin.hpp>
#include <kelvra_asset/handle.hpp>
#include <kelvra_asset/id.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_light/cluster/components.hpp>
#include <kelvra_light/directional_light.hpp>
#include <kelvra_light/point_light.hpp>
#include <kelvra_light/spot_light.hpp>
#include <kelvra_render/extract_param.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/render_resource/buffer_vec.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/texture/fallback_image.hpp>
#include <kelvra_render/texture/gpu_image.hpp>
#include <kelvra_shader/shader.hpp>
#include <kelvra_transform/global_transform.hpp>
#include <platform/base/hash.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/vecmath/mat.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

namespace kelvra_render::render_resource {
class Buffer;
class Sampler;
class TextureView;
}  // namespace kelvra_render::render_resource

namespace kelvra_render::renderer {
class RenderAdapter;
class RenderDevice;
class RenderQueue;
}  // namespace kelvra_render::renderer

namespace kelvra_pbr::cluster {
struct GlobalClusterableObjectMeta;
}  // namespace kelvra_pbr::cluster

namespace kelvra_pbr::decal::clustered {

// The module path the shader library is embedded under, and its file name: the embedded path is
// "kelvra_pbr/decal/clustered.wgsl" and the import path "kelvra_pbr::decal::clustered".
inline constexpr std::string_view SHADER_NAMESPACE = "kelvra_pbr::decal::clustered";
inline constexpr std::string_view SHADER_FILE_NAME = "clustered.wgsl";

// The decal index a light without a texture record gets.
inline constexpr std::uint32_t NO_DECAL_INDEX = 0xFFFFFFFFU;

// Whether clustered decals can be bound and drawn: never on the devices this renderer targets,
// whatever the device's binding-array support.
[[nodiscard]] constexpr bool clustered_decals_are_usable(
    const kelvra_render::renderer::RenderDevice&, const kelvra_render::renderer::RenderAdapter&) noexcept {
  return false;
}

// The GPU record of one decal or light texture (`ClusteredDecal` of the mesh view types): 80
// bytes, 16-byte aligned.
struct alignas(16) RenderClusteredDecal {
  // Takes a world position (w = 1) into the decal's box space: the inverse of the world transform.
  vecmath::Mat4 local_from_world = vecmath::Mat4::IDENTITY;
  // Binding index of the record's image in the frame's image table.
  std::uint32_t image_index = 0;
  // A decal's own tag; for light textures the spot 0, the point cube layout's ordinal, the
  // directional 1 when tiled.
  std::uint32_t tag = 0;
  std::uint32_t pad_a = 0;
  std::uint32_t pad_b = 0;

  friend bool operator==(const RenderClusteredDecal&, const RenderClusteredDecal&) = default;
};
static_assert(sizeof(RenderClusteredDecal) == 80 && alignof(RenderClusteredDecal) == 16);

// Render-world resource: this frame's decal and light-texture records and their images, rebuilt by
// every extraction. Indices hold for one frame.
struct RenderClusteredDecals {
  // The distinct images of the frame's records, in order of first use; the position is the
  // image's binding index.
  std::vector<kelvra_asset::AssetId<kelvra_image::image::Image>> image_ids;
  // The inverse of `image_ids`.
  platform::base::HashMap<kelvra_asset::AssetId<kelvra_image::image::Image>, std::uint32_t> image_binding_indices;
  // The records; the position is the decal index.
  std::vector<RenderClusteredDecal> decal_records;
  // The record of each render entity that has one (the last one added for it).
  kelvra_ecs::EntityHashMap<std::size_t> entity_decal_indices;

  // Empties all four members, keeping their storage.
  void clear();
  // Adds the record of render entity `entity` with the image `image`, the world transform
  // `transform` and `tag`, entering the image into the table on its first use; the entity's entry
  // points at the new record afterwards.
  void add(kelvra_ecs::Entity entity, const kelvra_asset::AssetId<kelvra_image::image::Image>& image,
           const kelvra_transform::GlobalTransform& transform, std::uint32_t tag);
};

// The decal index the light preparation gives the light with render entity `light`: its record's
// index, or NO_DECAL_INDEX without the resource, without an entry or for an index beyond 32 bits.
[[nodiscard]] std::uint32_t light_decal_index(const RenderClusteredDecals* decals, kelvra_ecs::Entity light);

// Render-world resource: every record of the frame in one storage buffer, position = decal index.
// No GPU buffer before the first upload; the buffer grows to fit and never shrinks.
struct DecalsBuffer {
  kelvra_render::render_resource::RawBufferVec<RenderClusteredDecal> buffer{platform::gpu::BufferUsages::STORAGE};
};

// Group 1, bindings 5 to 7 of one view: the decal buffer, the decal textures and their sampler.
// Borrows all it holds, for as long as the view's bind group is being built.
struct RenderViewClusteredDecalBindGroupEntries {
  // Binding 5, bound whole from offset 0.
  const kelvra_render::render_resource::Buffer* decal_buffer = nullptr;
  // Binding 6: the binding array of decal images, slot i showing image i of `image_ids`.
  std::vector<const kelvra_render::render_resource::TextureView*> texture_views;
  // Binding 7: the sampler of every decal image.
  const kelvra_render::render_resource::Sampler* sampler = nullptr;

  // The view's decal entries; none while clustered decals are not usable, so always none here.
  [[nodiscard]] static std::optional<RenderViewClusteredDecalBindGroupEntries> get(
      const RenderClusteredDecals& decals, const DecalsBuffer& buffer,
      const kelvra_render::render_asset::RenderAssets<kelvra_render::texture::gpu_image::GpuImage>& images,
      const kelvra_render::texture::fallback_image::FallbackImage& fallback_image,
      const kelvra_render::renderer::RenderDevice& device, const kelvra_render::renderer::RenderAdapter& adapter);
};

// The layout entries of group 1, bindings 5 to 7, for the mesh view layouts to append; none while
// clustered decals are not usable, so always none here.
[[nodiscard]] std::optional<std::array<platform::gpu::BindGroupLayoutEntry, 3>> get_bind_group_layout_entries(
    const kelvra_render::renderer::RenderDevice& device, const kelvra_render::renderer::RenderAdapter& adapter);

// The text of "clustered.wgsl" (import path kelvra_pbr::decal::clustered): the iterator over the
// decals that cover a fragment and `apply_decal_base_color`, both reading the decal bindings under
// CLUSTERED_DECALS_ARE_USABLE; without it `apply_decal_base_color` returns the colour it is given.
[[nodiscard]] std::string_view clustered_decal_shader_source() noexcept;

// Main-world resource: the handle of the shader library, kept for the whole run so that other
// shaders can import it.
struct ClusteredDecalShaderHandle {
  kelvra_asset::Handle<kelvra_shader::Shader> handle;
};

using ExtractDecalsQuery =
    kelvra_ecs::Query<std::tuple<const kelvra_render::sync_world::RenderEntity&, const kelvra_light::ClusteredDecal&,
                                 const kelvra_transform::GlobalTransform&,
                                 const kelvra_camera::visibility::ViewVisibility&>>;
using ExtractSpotLightTexturesQuery =
    kelvra_ecs::Query<std::tuple<const kelvra_render::sync_world::RenderEntity&, const kelvra_light::SpotLightTexture&,
                                 const kelvra_transform::GlobalTransform&,
                                 const kelvra_camera::visibility::ViewVisibility&>>;
using ExtractPointLightTexturesQuery =
    kelvra_ecs::Query<std::tuple<const kelvra_render::sync_world::RenderEntity&, const kelvra_light::PointLightTexture&,
                                 const kelvra_transform::GlobalTransform&,
                                 const kelvra_camera::visibility::ViewVisibility&>>;
using ExtractDirectionalLightTexturesQuery =
    kelvra_ecs::Query<std::tuple<const kelvra_render::sync_world::RenderEntity&, const kelvra_light::DirectionalLightTexture&,
                                 const kelvra_transform::GlobalTransform&,
                                 const kelvra_camera::visibility::ViewVisibility&>>;
using ExtractClusteredDecalCopiesQuery =
    kelvra_ecs::Query<std::tuple<const kelvra_render::sync_world::RenderEntity&, const kelvra_light::ClusteredDecal&>>;
using RenderDecalEntitiesQuery = kelvra_ecs::Query<kelvra_ecs::Entity, kelvra_ecs::With<kelvra_light::ClusteredDecal>>;

// ExtractSchedule: rebuilds `RenderClusteredDecals` from the visible decals, then the visible spot,
// point and directional light textures, in that order.
void extract_decals(kelvra_render::Extract<ExtractDecalsQuery> decals,
                    kelvra_render::Extract<ExtractSpotLightTexturesQuery> spot_light_textures,
                    kelvra_render::Extract<ExtractPointLightTexturesQuery> point_light_textures,
                    kelvra_render::Extract<ExtractDirectionalLightTexturesQuery> directional_light_textures,
                    kelvra_ecs::ResMut<RenderClusteredDecals> render_decals);

// ExtractSchedule: copies every decal component, visible or not, to its render twin in one batched
// insert; a twin that is gone is reported as a warning.
void extract_clustered_decal(kelvra_ecs::Commands commands, kelvra_ecs::Local<std::size_t> previous_len,
                             kelvra_render::Extract<ExtractClusteredDecalCopiesQuery> decals);

// Maps each of `decals` that has a record in `render_decals` to its decal index in
// `index_by_entity`, replacing an earlier value; whether any was mapped.
bool publish_decal_indices(RenderDecalEntitiesQuery& decals, const RenderClusteredDecals& render_decals,
                           kelvra_ecs::EntityHashMap<std::size_t>& index_by_entity);

// Render, ManageViews, after the light preparation: maps each render decal with a record to its
// decal index in the cluster object map.
void prepare_decals(RenderDecalEntitiesQuery decals,
                    kelvra_ecs::ResMut<cluster::GlobalClusterableObjectMeta> global_clusterable_object_meta,
                    kelvra_ecs::Res<RenderClusteredDecals> render_decals);

// Render, PrepareResources: uploads every record in order, or one default record when there are
// none, so a buffer exists from the first frame on.
void upload_decals(kelvra_ecs::Res<RenderClusteredDecals> render_decals, kelvra_ecs::ResMut<DecalsBuffer> decals_buffer,
                   kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                   kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> queue);

// Wires clustered decals into the app: embeds and loads the shader library (handle kept in
// `ClusteredDecalShaderHandle`), mirrors `ClusteredDecal` into the render world and, with a render
// sub-app, creates `DecalsBuffer` and `RenderClusteredDecals` and adds the four systems.
struct ClusteredDecalPlugin : kelvra_app::PluginBase<ClusteredDecalPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_pbr::decal::clustered
