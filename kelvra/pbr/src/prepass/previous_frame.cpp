#include "kelvra_pbr/prepass/previous_frame.hpp"

#include <cstddef>
#include <utility>
#include <vector>

#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_par_iter.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <platform/base/panic.hpp>

namespace kelvra_pbr::prepass {

using kelvra_core_pipeline::prepass::PreviousViewData;

PreviousViewData view_data_of(const vecmath::Affine3A& world_from_view, const vecmath::Mat4& clip_from_view) noexcept {
  PreviousViewData data;
  data.view_from_world = world_from_view.inverse().to_mat4();
  data.clip_from_view = clip_from_view;
  data.view_from_clip = clip_from_view.inverse();
  data.clip_from_world = clip_from_view * data.view_from_world;
  data.world_from_clip = world_from_view.to_mat4() * data.view_from_clip;
  return data;
}

void update_mesh_previous_global_transforms(kelvra_ecs::Commands commands, PreviousTransformViewsQuery views,
                                            NewMeshesQuery new_meshes, MeshPreviousTransformsQuery meshes) {
  bool any_active = false;
  for (const kelvra_camera::camera::Camera& camera : views.iter()) {
    if (camera.is_active) {
      any_active = true;
      break;
    }
  }
  if (!any_active) return;

  // One command for all new meshes; an entity gone by the time it applies is skipped silently.
  std::vector<std::pair<kelvra_ecs::Entity, PreviousGlobalTransform>> fresh;
  new_meshes.for_each([&fresh](kelvra_ecs::Entity entity, const kelvra_transform::GlobalTransform& transform) {
    fresh.emplace_back(entity, PreviousGlobalTransform{transform.affine()});
  });
  if (!fresh.empty()) commands.try_insert_batch(std::move(fresh));

  // Written (and so marked changed) only when it differs, so a static mesh keeps its change tick.
  meshes.par_iter().for_each(
      [](const kelvra_transform::GlobalTransform& transform, kelvra_ecs::Mut<PreviousGlobalTransform> previous) {
        (void)previous.set_if_neq(PreviousGlobalTransform{transform.affine()});
      });
}

void update_previous_view_data(kelvra_ecs::Commands commands, PreviousViewCamerasQuery cameras) {
  cameras.for_each([&commands](kelvra_ecs::Entity entity, const kelvra_camera::camera::Camera& camera,
                               const kelvra_transform::GlobalTransform& transform) {
    commands.entity(entity).try_insert(view_data_of(transform.affine(), camera.computed.clip_from_view));
  });
}

void extract_camera_previous_view_data(kelvra_ecs::Commands commands,
                                       kelvra_render::Extract<PreviousViewExtractQuery> cameras) {
  for (auto [render_entity, camera, previous] : cameras->iter()) {
    auto found = commands.get_entity(render_entity.id());
    if (!found) platform::base::panic("Camera entity wasn't synced.");
    if (!camera.is_active) {
      // A render entity gone before the removal applies is warned about.
      found->remove<PreviousViewData>();
    } else if (previous != nullptr) {
      found->insert(PreviousViewData(*previous));
    }
  }
}

void prepare_previous_view_uniforms(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> render_queue,
    kelvra_ecs::ResMut<kelvra_core_pipeline::prepass::PreviousViewUniforms> previous_view_uniforms,
    PreviousViewUploadQuery views) {
  std::size_t count = 0;
  views.for_each([&count](auto&&...) { ++count; });
  // Borrowed for writing every run, so the resource reads as changed every frame.
  auto writer = previous_view_uniforms->uniforms.get_writer(count, *render_device, *render_queue);
  if (!writer) return;

  std::vector<std::pair<kelvra_ecs::Entity, kelvra_core_pipeline::prepass::PreviousViewUniformOffset>> offsets;
  offsets.reserve(count);
  views.for_each([&](kelvra_ecs::Entity entity, const kelvra_render::view::ExtractedView& view,
                     const PreviousViewData* previous) {
    // Without data of its own the view is recorded as not having moved.
    const PreviousViewData data =
        previous != nullptr ? *previous : view_data_of(view.world_from_view.affine(), view.clip_from_view);
    offsets.emplace_back(entity, kelvra_core_pipeline::prepass::PreviousViewUniformOffset{writer->write(data)});
  });
  // One batch, replacing each view's offset of last frame; a vanished view goes to the default handler.
  commands.insert_batch(std::move(offsets));
  // The writer hands its bytes to the queue as it goes out of scope.
}

kelvra_ecs::SystemConfigs previous_frame_update_systems() {
  return kelvra_ecs::group(kelvra_ecs::into_system<&update_mesh_previous_global_transforms>(),
                           kelvra_ecs::into_system<&update_previous_view_data>());
}

kelvra_ecs::SystemConfigs extract_camera_previous_view_data_system() {
  return kelvra_ecs::into_configs(kelvra_ecs::into_system<&extract_camera_previous_view_data>());
}

kelvra_ecs::SystemConfigs prepare_previous_view_uniforms_system() {
  return kelvra_ecs::into_configs(kelvra_ecs::into_system<&prepare_previous_view_uniforms>());
}

}  // namespace kelvra_pbr::prepass
