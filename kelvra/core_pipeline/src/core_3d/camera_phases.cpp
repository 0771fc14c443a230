/*
 * Prepares the render phases of active 3D cameras for each frame and adjusts camera settings that
 * deferred rendering, occlusion culling and OIT depend on. The two extraction systems walk the
 * cameras, file phases under a key made from the camera entity, collect the keys seen, and finally
 * drop the phases of views that were not seen. Both take the instance build mode from the same
 * helper, so a camera's main and prepass phases agree on it. The other two systems edit components
 * in place: one turns MSAA off on deferred views, the other adds a depth texture usage.
 */
#include "kelvra_core_pipeline/core_3d/camera_phases.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <platform/base/panic.hpp>
#include <platform/gpu/format.hpp>
#include <platform/log/log.hpp>

#include "kelvra_core_pipeline/core_3d/graph.hpp"

namespace kelvra_core_pipeline::core_3d {

namespace camera_phases {

constexpr std::string_view LOG_TARGET = "kelvra_core_pipeline::core_3d";

using kelvra_render::batching::GpuPreprocessingLevel;
using kelvra_render::render_phase::InstanceBuildMode;

// Translates the supported preprocessing level into the most capable build mode it permits.
// WithCulling leaves the switch and takes the final return.
InstanceBuildMode highest_mode(kelvra_render::batching::GpuPreprocessingSupport support) noexcept {
  switch (support.max_level) {
    case GpuPreprocessingLevel::Off:
      return InstanceBuildMode::CpuBuilt;
    case GpuPreprocessingLevel::WithoutCulling:
      return InstanceBuildMode::GpuBuilt;
    case GpuPreprocessingLevel::WithCulling:
      break;
  }
  return InstanceBuildMode::GpuBuiltCulled;
}

// Names a camera that gets no 3D phases for want of `missing`, once while that stays so; `still`
// collects the cameras named in this run.
void name_left_out(kelvra_ecs::Entity camera, std::string_view missing, const CamerasLeftOut3d& named,
                   CamerasLeftOut3d& still) {
  // The camera is recorded before the early return below, so that the next run still knows it was
  // named. A camera lacking Tonemapping for 100 runs is warned about once; if it is whole for one
  // run it drops out of `still`, and a later loss is reported again. A change in what is missing
  // also warns anew.
  still.insert_or_assign(camera, missing);
  const auto found = named.find(camera);
  if (found != named.end() && found->second == missing) return;
  platform::log::warn(LOG_TARGET, "Camera {} has no {} and is left out of the frame", camera, missing);
}

}  // namespace camera_phases

// The placeholder and the 0 are the same for every key made here, so the camera entity alone tells
// them apart. Phase lookups for a view succeed only with an equal key.
kelvra_render::RetainedViewEntity camera_view_key(kelvra_ecs::Entity camera) noexcept {
  return kelvra_render::RetainedViewEntity{kelvra_render::sync_world::MainEntity{camera}, kelvra_ecs::PLACEHOLDER, 0};
}

kelvra_render::render_phase::InstanceBuildMode camera_instance_build_mode(
    kelvra_render::batching::GpuPreprocessingSupport support, bool no_indirect_drawing) noexcept {
  using kelvra_render::render_phase::InstanceBuildMode;
  const InstanceBuildMode wanted = no_indirect_drawing ? InstanceBuildMode::GpuBuilt : InstanceBuildMode::GpuBuiltCulled;
  // Taking the minimum relies on the enumerators being ordered CpuBuilt, GpuBuilt, GpuBuiltCulled;
  // reordering them would change the result silently. With culling supported but indirect drawing
  // off, GpuBuiltCulled and GpuBuilt give GpuBuilt. With support Off the answer is CpuBuilt
  // whatever the flag says.
  return std::min(camera_phases::highest_mode(support), wanted);
}

void extract_core_3d_camera_phases(
    kelvra_ecs::ResMut<kelvra_render::render_phase::ViewBinnedRenderPhases<Opaque3d>> opaque_3d_phases,
    kelvra_ecs::ResMut<kelvra_render::render_phase::ViewBinnedRenderPhases<AlphaMask3d>> alpha_mask_3d_phases,
    kelvra_ecs::ResMut<kelvra_render::render_phase::ViewSortedRenderPhases<Transmissive3d>> transmissive_3d_phases,
    kelvra_ecs::ResMut<kelvra_render::render_phase::ViewSortedRenderPhases<Transparent3d>> transparent_3d_phases,
    kelvra_render::Extract<Core3dCameraQuery> cameras, kelvra_ecs::Local<LiveViews> live_entities,
    kelvra_ecs::Res<kelvra_render::batching::GpuPreprocessingSupport> gpu_preprocessing_support,
    kelvra_ecs::Local<CamerasLeftOut3d> named) {
  // This set persists between runs. A key left from the last one would keep the phases of a
  // vanished camera alive through the retain calls at the end.
  live_entities->clear();
  CamerasLeftOut3d still;
  for (auto [entity, camera, no_indirect_drawing, camera_3d, tonemapping, render_graph] : cameras->iter()) {
    if (!camera.is_active) continue;
    if (!camera_3d || !tonemapping) [[unlikely]] {
      // A camera without Camera3d is worth a warning only when it runs the Core3d graph, since
      // cameras of other graphs have no need of it. One that lacks both components is reported for
      // Camera3d alone.
      if (!camera_3d && render_graph != nullptr && render_graph->label() == graph::Core3d{}.intern()) {
        camera_phases::name_left_out(entity, "Camera3d", *named, still);
      } else if (camera_3d) {
        camera_phases::name_left_out(entity, "Tonemapping", *named, still);
      }
      continue;
    }
    const auto mode = camera_instance_build_mode(*gpu_preprocessing_support, no_indirect_drawing);
    const kelvra_render::RetainedViewEntity key = camera_view_key(entity);
    // Binned phases are told how instances are built this frame; the sorted ones are simply
    // created or emptied.
    opaque_3d_phases->prepare_for_new_frame(key, mode);
    alpha_mask_3d_phases->prepare_for_new_frame(key, mode);
    transmissive_3d_phases->insert_or_clear(key);
    transparent_3d_phases->insert_or_clear(key);
    live_entities->insert(key);
  }
  // The record is replaced, not merged, so cameras that were repaired, deactivated or despawned
  // are forgotten. When both maps are empty there is nothing to store and the write is skipped.
  if (!named->empty() || !still.empty()) *named = std::move(still);
  // Views not reached above, whether inactive, left out or despawned, lose their phases here.
  opaque_3d_phases->retain_views(*live_entities);
  alpha_mask_3d_phases->retain_views(*live_entities);
  transmissive_3d_phases->retain_views(*live_entities);
  transparent_3d_phases->retain_views(*live_entities);
}

void extract_camera_prepass_phase(
    kelvra_ecs::Commands commands,
    kelvra_ecs::ResMut<kelvra_render::render_phase::ViewBinnedRenderPhases<prepass::Opaque3dPrepass>>
        opaque_3d_prepass_phases,
    kelvra_ecs::ResMut<kelvra_render::render_phase::ViewBinnedRenderPhases<prepass::AlphaMask3dPrepass>>
        alpha_mask_3d_prepass_phases,
    kelvra_ecs::ResMut<kelvra_render::render_phase::ViewBinnedRenderPhases<deferred::Opaque3dDeferred>>
        opaque_3d_deferred_phases,
    kelvra_ecs::ResMut<kelvra_render::render_phase::ViewBinnedRenderPhases<deferred::AlphaMask3dDeferred>>
        alpha_mask_3d_deferred_phases,
    kelvra_render::Extract<PrepassCameraQuery> cameras, kelvra_ecs::Local<LiveViews> live_entities,
    kelvra_ecs::Res<kelvra_render::batching::GpuPreprocessingSupport> gpu_preprocessing_support) {
  live_entities->clear();
  for (auto [entity, render_entity, camera, no_indirect_drawing, depth_prepass, normal_prepass,
             motion_vector_prepass, deferred_prepass] : cameras->iter()) {
    if (!camera.is_active) continue;
    const auto mode = camera_instance_build_mode(*gpu_preprocessing_support, no_indirect_drawing);
    const kelvra_render::RetainedViewEntity key = camera_view_key(entity);

    // Depth, normal and motion vector prepasses share one pair of phases, so any one of them is
    // enough to need it.
    if (depth_prepass || normal_prepass || motion_vector_prepass) {
      opaque_3d_prepass_phases->prepare_for_new_frame(key, mode);
      alpha_mask_3d_prepass_phases->prepare_for_new_frame(key, mode);
    } else {
      // Removal has to be explicit: the camera is still active and its key enters live_entities
      // below, so retain_views would keep phases from a prepass that has since been switched off.
      opaque_3d_prepass_phases->remove(key);
      alpha_mask_3d_prepass_phases->remove(key);
    }
    if (deferred_prepass) {
      opaque_3d_deferred_phases->prepare_for_new_frame(key, mode);
      alpha_mask_3d_deferred_phases->prepare_for_new_frame(key, mode);
    } else {
      opaque_3d_deferred_phases->remove(key);
      alpha_mask_3d_deferred_phases->remove(key);
    }
    live_entities->insert(key);

    auto found = commands.get_entity(render_entity.id());
    // The markers are put on the camera's render-world entity, so a camera without one breaks a
    // precondition and stops the program.
    if (!found) platform::base::panic("Camera entity wasn't synced.");
    kelvra_ecs::EntityCommands& view = *found;
    // Each marker is inserted or removed on every run for an active camera, so the render entity
    // follows prepasses being turned off as well as on.
    if (depth_prepass) view.insert(prepass::DepthPrepass{}); else view.remove<prepass::DepthPrepass>();
    if (normal_prepass) view.insert(prepass::NormalPrepass{}); else view.remove<prepass::NormalPrepass>();
    if (motion_vector_prepass) {
      view.insert(prepass::MotionVectorPrepass{});
    } else {
      view.remove<prepass::MotionVectorPrepass>();
    }
    if (deferred_prepass) view.insert(prepass::DeferredPrepass{}); else view.remove<prepass::DeferredPrepass>();
  }
  opaque_3d_prepass_phases->retain_views(*live_entities);
  alpha_mask_3d_prepass_phases->retain_views(*live_entities);
  opaque_3d_deferred_phases->retain_views(*live_entities);
  alpha_mask_3d_deferred_phases->retain_views(*live_entities);
}

void check_msaa(kelvra_ecs::Query<kelvra_ecs::Mut<kelvra_render::view::Msaa>,
                                  std::tuple<kelvra_ecs::With<kelvra_camera::camera::Camera>,
                                             kelvra_ecs::With<prepass::DeferredPrepass>>>
                    deferred_views) {
  for (kelvra_ecs::Mut<kelvra_render::view::Msaa> msaa : deferred_views.iter()) {
    // Reading through a const view avoids the mutable access that would flag the component as
    // changed. Once a view is Off it is passed over, so the warning returns only if MSAA is
    // switched on again.
    if (*std::as_const(msaa) == kelvra_render::view::Msaa::Off) continue;
    platform::log::warn(camera_phases::LOG_TARGET, "MSAA is incompatible with deferred rendering and has been disabled.");
    *msaa = kelvra_render::view::Msaa::Off;
  }
}

void configure_occlusion_culling_view_targets(DepthSampledViewsQuery view_targets) {
  using platform::gpu::TextureUsages;
  for (auto [camera_3d, culled, direct, oit] : view_targets.iter()) {
    // The depth pyramid needs occlusion culling together with indirect drawing; a view that draws
    // directly counts only if it uses OIT.
    const bool pyramid = culled && !direct;
    if (!pyramid && !oit) continue;
    const TextureUsages usages =
        platform::gpu::texture_usages_from_bits_truncate(std::as_const(camera_3d)->depth_texture_usages.field0);
    // An OIT view is written only when it lacks the bit.
    if (!pyramid && contains(usages, TextureUsages::TEXTURE_BINDING)) continue;
    // The new bit is added to the usages already set, so a depth texture that was a render
    // attachment stays one and can also be bound for sampling.
    camera_3d->depth_texture_usages =
        kelvra_camera::Camera3dDepthTextureUsage::from_usages(usages | TextureUsages::TEXTURE_BINDING);
  }
}

// The four builders from here on attach no ordering or run condition, so whoever adds the systems
// to a schedule must supply what they need.
kelvra_ecs::SystemConfigs extract_core_3d_camera_phases_system() {
  return kelvra_ecs::into_configs(kelvra_ecs::into_system<&extract_core_3d_camera_phases>());
}

kelvra_ecs::SystemConfigs extract_camera_prepass_phase_system() {
  return kelvra_ecs::into_configs(kelvra_ecs::into_system<&extract_camera_prepass_phase>());
}

kelvra_ecs::SystemConfigs check_msaa_system() { return kelvra_ecs::into_configs(kelvra_ecs::into_system<&check_msaa>()); }

kelvra_ecs::SystemConfigs configure_occlusion_culling_view_targets_system() {
  return kelvra_ecs::into_configs(kelvra_ecs::into_system<&configure_occlusion_culling_view_targets>());
}

}  // namespace kelvra_core_pipeline::core_3d
