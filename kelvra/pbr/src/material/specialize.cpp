// Material pipeline specialization: the specializer's descriptor and the per-view, per-entity
// system that keeps `SpecializedMaterialPipelineCache` current.

#include "kelvra_pbr/material/specialize.hpp"

#include "kelvra_pbr/material/labels.hpp"
#include "kelvra_pbr/render/mesh_pipeline.hpp"

#include <kelvra_mesh/components.hpp>
#include <kelvra_shader/shader_def_val.hpp>

#include <platform/base/hash.hpp>
#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kelvra_pbr::material {

namespace {

constexpr std::string_view SPECIALIZE_LOG_TARGET = "kelvra_pbr::material";
// Groups 0 to 2 belong to the view, the binding arrays and the mesh. The shader definition and the
// position of the layout both come from this constant, so the two cannot drift apart.
constexpr std::uint32_t MATERIAL_BIND_GROUP_INDEX = 3;

using kelvra_pbr::render::mesh::MeshPipelineKey;
using kelvra_render::render_resource::RenderPipelineDescriptor;
using kelvra_render::render_resource::SpecializedMeshPipelineError;

// The fragment stage is optional, and a descriptor without one gets the definition in its vertex
// stage only.
void add_def_to_stages(RenderPipelineDescriptor& descriptor, const kelvra_shader::ShaderDefVal& def) {
  descriptor.vertex.shader_defs.push_back(def);
  if (descriptor.fragment) descriptor.fragment->shader_defs.push_back(def);
}

}  // namespace

// Starts from the mesh pipeline's descriptor and lays the material's parts over it: shaders, bind
// group layout, then the material's own hook. The order matters, since the hook receives a
// descriptor that is already filled in and may change any of it. An error from the mesh pipeline
// or the hook goes back to the caller in place of a descriptor.
platform::base::Expected<RenderPipelineDescriptor, SpecializedMeshPipelineError> MaterialPipelineSpecializer::specialize(
    const Key& key, const kelvra_mesh::MeshVertexBufferLayoutRef& layout) const {
  auto built = pipeline->mesh_pipeline.specialize(key.mesh_key, layout);
  if (!built) return built;
  RenderPipelineDescriptor& descriptor = *built;

  add_def_to_stages(descriptor, kelvra_shader::ShaderDefVal::UInt("MATERIAL_BIND_GROUP", MATERIAL_BIND_GROUP_INDEX));
  // A material without its own vertex shader keeps the one the mesh pipeline chose. The fragment
  // shader below follows the same rule.
  if (auto vertex = properties->get_shader(MaterialVertexShader{}.intern())) descriptor.vertex.shader = std::move(*vertex);
  if (auto fragment = properties->get_shader(MaterialFragmentShader{}.intern())) {
    if (!descriptor.fragment) platform::base::panic("the mesh pipeline's descriptor has no fragment stage");
    descriptor.fragment->shader = std::move(*fragment);
  }
  if (!properties->material_layout) platform::base::panic("a prepared material has no bind group layout");
  // Inserting at index 3 needs at least three layouts in front. With exactly three, the material's
  // layout lands at the end; with more, the later ones move up by one.
  if (descriptor.layout.size() < MATERIAL_BIND_GROUP_INDEX) {
    platform::base::panic("the mesh pipeline's descriptor lacks the view, binding-array and mesh groups");
  }
  descriptor.layout.insert(descriptor.layout.begin() + MATERIAL_BIND_GROUP_INDEX, *properties->material_layout);

  // The hook is optional. It runs after the shaders and the layout are in place, so what it sets
  // is not overwritten by them.
  if (properties->specialize != nullptr) {
    auto hooked = properties->specialize(*pipeline, descriptor, layout, key);
    if (!hooked) return platform::base::Unexpected(std::move(hooked).error());
  }
  // Added after the hook, so the definition is present even if the hook replaced the list of
  // shader definitions.
  if (properties->bindless) add_def_to_stages(descriptor, kelvra_shader::ShaderDefVal::Bool("BINDLESS", true));
  return built;
}

// Turns the alpha mode into pipeline key bits. Premultiplied and Add share one blend state, and a
// mode not named here adds no bits. Alpha to coverage depends on the view: a field of 2, meaning 4
// samples, gives the coverage bits, while a field of 0 falls back to discarding as Mask does.
MeshPipelineKey alpha_mode_pipeline_key(const kelvra_render::AlphaMode& alpha_mode, MeshPipelineKey view_key) noexcept {
  using kelvra_render::AlphaMode;
  return std::visit(
      [view_key](const auto& mode) -> MeshPipelineKey {
        using Mode = std::decay_t<decltype(mode)>;
        if constexpr (std::is_same_v<Mode, AlphaMode::Mask>) {
          return MeshPipelineKey(MeshPipelineKey::MAY_DISCARD);
        } else if constexpr (std::is_same_v<Mode, AlphaMode::Blend>) {
          return MeshPipelineKey(MeshPipelineKey::BLEND_ALPHA);
        } else if constexpr (std::is_same_v<Mode, AlphaMode::Premultiplied> || std::is_same_v<Mode, AlphaMode::Add>) {
          return MeshPipelineKey(MeshPipelineKey::BLEND_PREMULTIPLIED_ALPHA);
        } else if constexpr (std::is_same_v<Mode, AlphaMode::AlphaToCoverage>) {
          // The MSAA field holds log2 of the sample count: 0 is a single sample.
          return MeshPipelineKey(view_key.msaa_field() == 0 ? MeshPipelineKey::MAY_DISCARD
                                                            : MeshPipelineKey::BLEND_ALPHA_TO_COVERAGE);
        } else if constexpr (std::is_same_v<Mode, AlphaMode::Multiply>) {
          return MeshPipelineKey(MeshPipelineKey::BLEND_MULTIPLY);
        } else {
          return MeshPipelineKey(MeshPipelineKey::NONE);
        }
      },
      static_cast<const AlphaMode::variant&>(alpha_mode));
}

// Joins the bits of the view, the mesh, the material and its alpha mode, then adds those that
// depend on the instance. A null lightmap or visibility range means the entity has none. Two
// entities whose keys come out equal can share a pipeline, so anything that changes the shader or
// its state must show up here.
MeshPipelineKey material_mesh_key(MeshPipelineKey view_key, std::uint64_t render_mesh_key_bits,
                                  const MaterialProperties& properties, const lightmap::RenderLightmap* lightmap,
                                  const kelvra_render::view::visibility::range::RenderVisibilityEntityInfo* visibility_range,
                                  std::uint8_t instance_flags) noexcept {
  MeshPipelineKey key = view_key | MeshPipelineKey(render_mesh_key_bits) | properties.mesh_pipeline_key_bits |
                        alpha_mode_pipeline_key(properties.alpha_mode, view_key);
  // The bicubic bit is set only together with LIGHTMAPPED, so an entity without a lightmap does
  // not split off a variant of its own.
  if (lightmap != nullptr) {
    key |= MeshPipelineKey::LIGHTMAPPED;
    if (lightmap->bicubic_sampling) key |= MeshPipelineKey::LIGHTMAP_BICUBIC_SAMPLING;
  }
  // An abrupt range switches without a fade, so it needs no dithering variant.
  if (visibility_range != nullptr && !visibility_range->is_abrupt) key |= MeshPipelineKey::VISIBILITY_RANGE_DITHER;
  // Without motion vectors the previous-frame bits would only split pipelines that are otherwise
  // the same. The mask drops every other shifted flag: instance flags of 9 (bits 0 and 3) become
  // bits 15 and 18, and only 18 is kept. The flags are widened before the shift, as 8 bits could
  // not hold the result.
  if (view_key.contains(MeshPipelineKey::MOTION_VECTOR_PREPASS)) {
    // Instance flag bits 3 and 4 (previous skin, previous morph) land on key bits 18 and 19.
    key |= (MeshPipelineKey::Bits{instance_flags} << 15) &
           (MeshPipelineKey::HAS_PREVIOUS_SKIN | MeshPipelineKey::HAS_PREVIOUS_MORPH);
  }
  return key;
}

// Walks each view's visible meshes and stores a pipeline id for those whose entry is missing or
// out of date. A settled view is skipped whole, and otherwise the tick test skips single entities.
// The phases are only read, to find the views that draw; filing the items is left to
// `queue_material_meshes`.
void specialize_material_meshes(
    kelvra_ecs::Res<kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>> render_meshes,
    kelvra_ecs::Res<kelvra_render::erased_render_asset::ErasedRenderAssets<PreparedMaterial>>
        render_materials,
    kelvra_ecs::Res<kelvra_pbr::render::mesh::RenderMeshInstances> render_mesh_instances,
    kelvra_ecs::Res<RenderMaterialInstances> render_material_instances,
    kelvra_ecs::Res<lightmap::RenderLightmaps> render_lightmaps,
    kelvra_ecs::Res<kelvra_render::view::visibility::range::RenderVisibilityRanges> render_visibility_ranges,
    kelvra_ecs::Res<
        kelvra_render::render_phase::ViewBinnedRenderPhases<kelvra_core_pipeline::core_3d::Opaque3d>>
        opaque_phases,
    kelvra_ecs::Res<
        kelvra_render::render_phase::ViewBinnedRenderPhases<kelvra_core_pipeline::core_3d::AlphaMask3d>>
        alpha_mask_phases,
    kelvra_ecs::Res<
        kelvra_render::render_phase::ViewSortedRenderPhases<kelvra_core_pipeline::core_3d::Transmissive3d>>
        transmissive_phases,
    kelvra_ecs::Res<
        kelvra_render::render_phase::ViewSortedRenderPhases<kelvra_core_pipeline::core_3d::Transparent3d>>
        transparent_phases,
    MaterialSpecializeViewsQuery views,
    kelvra_ecs::Res<kelvra_pbr::render::mesh::ViewKeyCache> view_key_cache,
    kelvra_ecs::Res<EntitySpecializationTicks> entity_specialization_ticks,
    kelvra_ecs::Res<kelvra_pbr::render::mesh::ViewSpecializationTicks> view_specialization_ticks,
    kelvra_ecs::ResMut<SpecializedMaterialPipelineCache> specialized_material_pipeline_cache,
    kelvra_ecs::ResMut<MaterialMeshPipelines> pipelines, kelvra_ecs::Res<MaterialPipeline> pipeline,
    kelvra_ecs::Res<kelvra_render::render_resource::PipelineCache> pipeline_cache,
    kelvra_ecs::SystemChangeTick ticks, kelvra_ecs::Local<MaterialSpecializeMemo> memo) {
  // Stored with each new pipeline, this tick is what later runs compare with the entity's and the
  // view's ticks.
  const kelvra_ecs::Tick now = ticks.this_run();
  // Read through `get()`: the cache is marked changed only by a run that writes it, so that the
  // queueing can tell a frame in which no pipeline changed.
  const SpecializedMaterialPipelineCache& caches = specialized_material_pipeline_cache.get();
  // Each call marks the cache changed, so it must stay next to an actual write and not be used for
  // reading.
  const auto write_caches = [&]() -> SpecializedMaterialPipelineCache& {
    return specialized_material_pipeline_cache.get_mut();
  };
  MaterialMeshPipelines& mesh_pipelines = pipelines.get_mut();
  const auto& material_instances = render_material_instances->entity_materials;
  const auto& lightmaps = render_lightmaps->lightmap_by_entity;
  const kelvra_ecs::TypeId mesh_class = kelvra_ecs::type_id<kelvra_mesh::components::Mesh3d>();
  // Whether anything a settled view's entities depend on changed since the last run: a listing or
  // forgetting of entity ticks, or a cache entry taken out by another system.
  const bool inputs_changed =
      entity_specialization_ticks.is_changed() || specialized_material_pipeline_cache.is_changed();

  platform::base::HashSet<kelvra_render::RetainedViewEntity> seen_views;
  for (auto [extracted_view, visible_entities] : views.iter()) {
    const kelvra_render::RetainedViewEntity& retained = extracted_view.retained_view_entity;
    // Seen before any test, so that a view skipped this run keeps its cache.
    seen_views.insert(retained);

    // One phase is enough to specialize for the view, whereas the queueing asks for all four.
    if (!transparent_phases->phases.contains(retained) && !opaque_phases->phases.contains(retained) &&
        !alpha_mask_phases->phases.contains(retained) && !transmissive_phases->phases.contains(retained)) {
      continue;
    }
    const MeshPipelineKey* view_key = view_key_cache->get(retained);
    // A view without a mesh key yet is passed over, and its cached pipelines stay.
    if (view_key == nullptr) continue;
    const kelvra_ecs::Tick* view_tick = view_specialization_ticks->get(retained);
    // A key without a tick would leave no way to tell whether the view's pipelines are out of
    // date, so the two have to be recorded together.
    if (view_tick == nullptr) platform::base::panic("a view with a mesh pipeline key has no specialization tick");

    auto found_cache = caches.views.find(retained);
    // The entry is made even when nothing is visible, because the queueing leaves out a view that
    // has no cache entry.
    if (found_cache == caches.views.end()) found_cache = write_caches().views.try_emplace(retained).first;
    // This reference is used through the whole entity loop. It holds because no view is added to
    // or removed from the map until the next view's turn.
    const SpecializedMaterialViewPipelineCache& view_cache = found_cache->second;
    const auto write_view_cache = [&]() -> SpecializedMaterialViewPipelineCache& {
      return write_caches().views.find(retained)->second;
    };
    const bool has_depth_prepass = view_key->contains(MeshPipelineKey::DEPTH_PREPASS);
    // Clearing the mark once the prepass is present lets the warning appear again if the view
    // loses it later.
    if (has_depth_prepass && caches.warned_without_depth_prepass.contains(retained)) {
      write_caches().warned_without_depth_prepass.erase(retained);
    }
    const auto found_class = visible_entities.entities.find(mesh_class);
    if (found_class == visible_entities.entities.end()) continue;
    const std::vector<kelvra_render::view::visibility::VisibleEntityPair>& visible = found_class->second;

    MaterialSpecializeViewMemo& view_memo = memo->views[retained];
    // Only main entities are compared, since the cache is keyed by them. A changed render entity
    // alone does not bring the view back here, although the queueing does compare it.
    const bool same_visible =
        std::equal(visible.begin(), visible.end(), view_memo.visible.begin(), view_memo.visible.end(),
                   [](const auto& pair, kelvra_render::MainEntity main) { return pair.second == main; });
    // All four tests are needed: the last run found nothing to do, no entity tick or cache entry
    // changed since, the same entities are visible, and the view's own tick has not moved. If one
    // fails, the entities are tested one by one.
    if (view_memo.settled && !inputs_changed && same_visible && view_memo.view_tick == *view_tick) continue;
    if (!same_visible) {
      view_memo.visible.clear();
      view_memo.visible.reserve(visible.size());
      for (const auto& pair : visible) view_memo.visible.push_back(pair.second);
    }
    view_memo.view_tick = *view_tick;
    // Settled when every entity is found up to date: a run that changes nothing for any of them.
    bool settled = true;

    for (const auto& [render_entity, main_entity] : visible) {
      // An up-to-date entity is skipped whatever else it lacks, so the tick test comes first.
      const auto cached = view_cache.find(main_entity);
      // An entry is current only if it exists and neither the entity's ticks nor the view's tick
      // call for a new one.
      if (cached != view_cache.end() &&
          !entity_specialization_ticks->needs_specialization(main_entity, cached->second.first,
                                                             *view_tick, now)) {
        continue;
      }
      // Set before the look-ups, so an entity skipped because its mesh or material is not prepared
      // yet is tried again next run, without a new stamp.
      settled = false;

      const auto instance = material_instances.find(main_entity);
      if (instance == material_instances.end()) continue;
      const auto queue_data = render_mesh_instances->render_mesh_queue_data(main_entity);
      if (!queue_data) continue;

      const kelvra_render::mesh::RenderMesh* render_mesh = render_meshes->get(queue_data->shared->mesh_asset_id);
      if (render_mesh == nullptr) continue;
      const PreparedMaterial* material = render_materials->get(instance->second.material_id);
      if (material == nullptr) continue;
      const MaterialProperties& properties = *material->properties;
      if (properties.needs_depth_prepass && !has_depth_prepass) {
        // Its shaders cannot compose without the prepass depth: no pipeline, no draw here.
        if (view_cache.contains(main_entity)) write_view_cache().erase(main_entity);
        // One warning per view is enough. The mark lasts until the view gains the prepass or
        // disappears, so the log is not filled each frame.
        if (!caches.warned_without_depth_prepass.contains(retained)) {
          write_caches().warned_without_depth_prepass.insert(retained);
          platform::log::warn(SPECIALIZE_LOG_TARGET,
                              "a view without the depth prepass (`DepthPrepass`) skips the draws of the materials "
                              "that need it, such as forward decals");
        }
        continue;
      }

      const auto lightmap = lightmaps.find(main_entity);
      const MeshPipelineKey mesh_key =
          material_mesh_key(*view_key, render_mesh->key_bits, properties,
                            lightmap == lightmaps.end() ? nullptr : &lightmap->second,
                            render_visibility_ranges->get(main_entity), queue_data->shared->flags);
      // The material's type id is part of the key, so two material types whose own key data happen
      // to be equal do not share a pipeline.
      const ErasedMaterialPipelineKey key{mesh_key, properties.material_key, instance->second.material_id.type_id()};
      const MaterialPipelineSpecializer specializer{&*pipeline, material->properties};
      auto pipeline_id = mesh_pipelines.specialize(*pipeline_cache, specializer, key, render_mesh->layout);
      // The error is logged and no entry is written. An older entry, if there is one, stays with
      // its old tick, so the entity comes up for specialization again next run.
      if (!pipeline_id) {
        platform::log::error(SPECIALIZE_LOG_TARGET, "{}", pipeline_id.error().to_string());
        continue;
      }
      // The new tick travels with the id. The queueing passes it to the phase caches, which is how
      // a respecialized entity comes to be filed again.
      write_view_cache().insert_or_assign(main_entity, std::pair{now, *pipeline_id});
    }
    // Settling takes an extra run: the first specializes and leaves this false, the second finds
    // every entity current and sets it, and the third can skip the view.
    view_memo.settled = settled;
  }

  const auto unseen = [&seen_views](const auto& entry) { return !seen_views.contains(entry.first); };
  // The search comes first because `write_caches` marks the cache changed. Erasing without it
  // would make each frame look like a pipeline change, even with no view gone.
  if (std::any_of(caches.views.begin(), caches.views.end(), unseen)) {
    platform::base::erase_if(write_caches().views, unseen);
  }
  const auto unseen_view = [&seen_views](const auto& view) { return !seen_views.contains(view); };
  if (std::any_of(caches.warned_without_depth_prepass.begin(), caches.warned_without_depth_prepass.end(),
                  unseen_view)) {
    platform::base::erase_if(write_caches().warned_without_depth_prepass, unseen_view);
  }
  // The memo is local to this system and no other system watches it for changes, so it is pruned
  // without a test first.
  platform::base::erase_if(memo->views, unseen);
}

}  // namespace kelvra_pbr::material
