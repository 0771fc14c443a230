/*
 * Collects clustered decals and light textures into one list of GPU records and tells the cluster
 * code where each record lies. In the extract schedule, extract_decals rebuilds
 * RenderClusteredDecals from nothing. During rendering, prepare_decals publishes the record
 * indices to the shared cluster object map, and upload_decals copies the records, in the same
 * order, to the GPU buffer. An index is thus valid only for the list of the current frame. Light
 * code can ask light_decal_index for the record of a light's texture. The functions for bind group
 * layouts and entries yield nothing here.
 */
#include "kelvra_pbr/decal/clustered.hpp"

#include "kelvra_pbr/cluster.hpp"

#include "decal/clustered.wgsl.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/error.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/sync_component.hpp>

#include <limits>
#include <utility>

namespace kelvra_pbr::decal::clustered {

namespace {

using kelvra_camera::primitives::CubemapLayout;
using kelvra_ecs::into_configs;
using kelvra_ecs::into_system;
using kelvra_render::RenderSystems;

// The tag is the enumerator's numeric value, so reordering the enumeration changes what is written
// into the records.
std::uint32_t point_light_texture_tag(CubemapLayout layout) noexcept {
  return static_cast<std::uint32_t>(layout);
}

// The map from render entity to clusterable-object index in `meta`; none for a resource that
// keeps no such map.
template <class Meta>
kelvra_ecs::EntityHashMap<std::size_t>* decal_index_map_of(Meta& meta) noexcept {
  // The check has to sit in a template: for a type without the member the first branch is then
  // dropped instead of failing to compile.
  if constexpr (requires { meta.index_by_entity; }) {
    return &meta.index_by_entity;
  } else {
    return nullptr;
  }
}

}  // namespace

// Copies the record index of every queried entity that has one into the map and reports whether
// anything was written. Entries of other entities stay as they are. The result lets prepare_decals
// set the change mark only when needed.
bool publish_decal_indices(RenderDecalEntitiesQuery& decals, const RenderClusteredDecals& render_decals,
                           kelvra_ecs::EntityHashMap<std::size_t>& index_by_entity) {
  if (render_decals.entity_decal_indices.empty()) return false;
  bool published = false;
  for (const kelvra_ecs::Entity entity : decals.iter()) {
    const auto found = render_decals.entity_decal_indices.find(entity);
    // An entity may match the query and still have no record, for instance because extract_decals
    // left it out as invisible.
    if (found == render_decals.entity_decal_indices.end()) continue;
    index_by_entity.insert_or_assign(entity, found->second);
    published = true;
  }
  return published;
}

// The four containers refer to each other by position, so they have to be emptied together.
void RenderClusteredDecals::clear() {
  image_ids.clear();
  image_binding_indices.clear();
  decal_records.clear();
  entity_decal_indices.clear();
}

// Adds one record and remembers its index under the entity. Images are shared: adding images A, B,
// A gives the binding indices 0, 1, 0 but the record indices 0, 1, 2.
void RenderClusteredDecals::add(kelvra_ecs::Entity entity, const kelvra_asset::AssetId<kelvra_image::image::Image>& image,
                                const kelvra_transform::GlobalTransform& transform, std::uint32_t tag) {
  // The candidate index is the size before the push, which is the place a new image is about to
  // take. For a known image try_emplace changes nothing and returns the slot it already has.
  const auto [slot, inserted] =
      image_binding_indices.try_emplace(image, static_cast<std::uint32_t>(image_ids.size()));
  if (inserted) image_ids.push_back(image);
  const std::size_t decal_index = decal_records.size();
  // No test for a singular transform: a zero scale gives whatever the inversion yields.
  decal_records.push_back(RenderClusteredDecal{transform.affine().inverse().to_mat4(), slot->second, tag, 0, 0});
  // If an entity is added twice, say as a decal and as a textured light, the later index wins and
  // the earlier record stays in the list without an entry.
  entity_decal_indices.insert_or_assign(entity, decal_index);
}

// A missing resource, a light without a record and an index too large for 32 bits all give
// NO_DECAL_INDEX, so callers have one value to test for.
std::uint32_t light_decal_index(const RenderClusteredDecals* decals, kelvra_ecs::Entity light) {
  if (decals == nullptr) return NO_DECAL_INDEX;
  const auto found = decals->entity_decal_indices.find(light);
  if (found == decals->entity_decal_indices.end()) return NO_DECAL_INDEX;
  if (found->second > std::numeric_limits<std::uint32_t>::max()) return NO_DECAL_INDEX;
  return static_cast<std::uint32_t>(found->second);
}

std::optional<RenderViewClusteredDecalBindGroupEntries> RenderViewClusteredDecalBindGroupEntries::get(
    const RenderClusteredDecals&, const DecalsBuffer&,
    const kelvra_render::render_asset::RenderAssets<kelvra_render::texture::gpu_image::GpuImage>&,
    const kelvra_render::texture::fallback_image::FallbackImage&, const kelvra_render::renderer::RenderDevice& device,
    const kelvra_render::renderer::RenderAdapter& adapter) {
  // The path that binds decals is not built: no device here can use it.
  static_cast<void>(clustered_decals_are_usable(device, adapter));
  // Returning nothing agrees with get_bind_group_layout_entries, which also yields no entries. The
  // two have to change together, since a bind group must match its layout.
  return std::nullopt;
}

std::optional<std::array<platform::gpu::BindGroupLayoutEntry, 3>> get_bind_group_layout_entries(
    const kelvra_render::renderer::RenderDevice& device, const kelvra_render::renderer::RenderAdapter& adapter) {
  static_cast<void>(clustered_decals_are_usable(device, adapter));
  return std::nullopt;
}

std::string_view clustered_decal_shader_source() noexcept {
  return {reinterpret_cast<const char*>(kestry_embedded::decal_clustered_wgsl.data()),
          kestry_embedded::decal_clustered_wgsl.size()};
}

void extract_decals(kelvra_render::Extract<ExtractDecalsQuery> decals,
                    kelvra_render::Extract<ExtractSpotLightTexturesQuery> spot_light_textures,
                    kelvra_render::Extract<ExtractPointLightTexturesQuery> point_light_textures,
                    kelvra_render::Extract<ExtractDirectionalLightTexturesQuery> directional_light_textures,
                    kelvra_ecs::ResMut<RenderClusteredDecals> render_decals) {
  // The list is rebuilt on every run, so hidden or removed entities drop out by not being added
  // again. Decals go first, then spot, point and directional lights, which fixes the record
  // indices: with 3 visible decals the first textured spot light gets index 3.
  RenderClusteredDecals& out = *render_decals;
  out.clear();
  for (auto&& [render_entity, decal, transform, visibility] : decals->iter()) {
    if (!visibility.get()) continue;
    out.add(render_entity.id(), decal.image.id(), transform, decal.tag);
  }
  for (auto&& [render_entity, texture, transform, visibility] : spot_light_textures->iter()) {
    if (!visibility.get()) continue;
    // Spot light textures have no variant to tell apart, so their tag is 0.
    out.add(render_entity.id(), texture.image.id(), transform, 0);
  }
  for (auto&& [render_entity, texture, transform, visibility] : point_light_textures->iter()) {
    if (!visibility.get()) continue;
    out.add(render_entity.id(), texture.image.id(), transform, point_light_texture_tag(texture.cubemap_layout));
  }
  for (auto&& [render_entity, texture, transform, visibility] : directional_light_textures->iter()) {
    if (!visibility.get()) continue;
    // For directional lights the tag is a flag: 1 repeats the texture as tiles, 0 does not.
    out.add(render_entity.id(), texture.image.id(), transform, texture.tiled ? 1U : 0U);
  }
}

void extract_clustered_decal(kelvra_ecs::Commands commands, kelvra_ecs::Local<std::size_t> previous_len,
                             kelvra_render::Extract<ExtractClusteredDecalCopiesQuery> decals) {
  // The components are gathered first and inserted as one batch. The number copied last time
  // serves as the size to reserve; it is only a hint, and a wrong one costs at most a reallocation
  // or some unused room.
  std::vector<std::pair<kelvra_ecs::Entity, kelvra_light::ClusteredDecal>> copies;
  copies.reserve(*previous_len);
  for (auto&& [render_entity, decal] : decals->iter()) copies.emplace_back(render_entity.id(), decal);
  *previous_len = copies.size();
  // A component already on the render entity is replaced, so changes in the main world come
  // through. Errors of the command go to the warning handler.
  commands.queue_handled(kelvra_ecs::command::insert_batch<kelvra_light::ClusteredDecal>(
                             std::move(copies), kelvra_ecs::InsertPolicy::ReplaceExisting),
                         &kelvra_ecs::error::handler::warn);
}

void prepare_decals(RenderDecalEntitiesQuery decals,
                    kelvra_ecs::ResMut<cluster::GlobalClusterableObjectMeta> global_clusterable_object_meta,
                    kelvra_ecs::Res<RenderClusteredDecals> render_decals) {
  // Written without the change mark first, so that a frame that publishes nothing leaves the
  // resource unchanged.
  auto* index_by_entity = decal_index_map_of(global_clusterable_object_meta.bypass_change_detection());
  // A resource type without an index map has nothing to publish to.
  if (index_by_entity == nullptr) return;
  if (publish_decal_indices(decals, *render_decals, *index_by_entity)) global_clusterable_object_meta.set_changed();
}

void upload_decals(kelvra_ecs::Res<RenderClusteredDecals> render_decals, kelvra_ecs::ResMut<DecalsBuffer> decals_buffer,
                   kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                   kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> queue) {
  auto& buffer = decals_buffer->buffer;
  // The buffer is refilled in record order, so the index published for an entity is also its
  // position in the buffer.
  buffer.clear();
  for (const RenderClusteredDecal& record : render_decals->decal_records) buffer.push(record);
  // Never empty, so the buffer exists from the first frame on.
  if (buffer.is_empty()) buffer.push(RenderClusteredDecal{});
  buffer.write_buffer(*device, *queue);
}

void ClusteredDecalPlugin::build(kelvra_app::App& app) {
  ClusteredDecalShaderHandle kept{
      kelvra_render::embed_and_load_shader(app, SHADER_NAMESPACE, SHADER_FILE_NAME, clustered_decal_shader_source())};
  // Stored as a resource so that the shader handle lives as long as the main world keeps it.
  app.world().insert_resource(std::move(kept));
  app.add_plugins(kelvra_render::sync_component::SyncComponentPlugin<kelvra_light::ClusteredDecal>());

  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  // Without a render app the shader and the component sync are still set up, but no render system
  // is added.
  if (render_app == nullptr) return;
  render_app->init_resource<DecalsBuffer>();
  render_app->init_resource<RenderClusteredDecals>();
  render_app->add_systems(kelvra_render::ExtractSchedule{},
                          kelvra_ecs::group(into_configs(into_system<&extract_decals>()),
                                            into_configs(into_system<&extract_clustered_decal>())));
  // The light preparation, which fills the cluster object map before this, is ordered ahead of it
  // when it joins the set.
  render_app->add_systems(
      kelvra_render::Render{},
      kelvra_ecs::group(
          into_configs(into_system<&prepare_decals>()).in_set(RenderSystems(RenderSystems::ManageViews)),
          into_configs(into_system<&upload_decals>()).in_set(RenderSystems(RenderSystems::PrepareResources))));
}

}  // namespace kelvra_pbr::decal::clustered
