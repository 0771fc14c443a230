/*
 * Brings the rotation of each camera's environment map to the GPU in two steps. Extraction puts a
 * uniform on the camera's render-world twin, and preparation later writes the uniforms into one
 * shared buffer and gives every view its offset there.
 */
#include "kelvra_pbr/light_probe/environment_map_uniform.hpp"

#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <platform/base/panic.hpp>

namespace kelvra_pbr::light_probe {

vecmath::Mat4 environment_map_transform(const vecmath::Quat& rotation) {
  return vecmath::Mat4::from_quat(rotation).inverse();
}

void gather_environment_map_uniform(kelvra_render::Extract<EnvironmentMapCameraQuery> cameras,
                                    kelvra_ecs::Commands commands) {
  for (auto [render_entity, environment_map_light] : cameras->iter()) {
    // A camera without a map still gets a uniform, the identity, which also replaces the rotation
    // of a map it had before.
    const EnvironmentMapUniform uniform{environment_map_light != nullptr
                                            ? environment_map_transform(environment_map_light->rotation)
                                            : vecmath::Mat4::IDENTITY};
    auto twin = commands.get_entity(render_entity.id());
    if (!twin) platform::base::panic("Environment map light entity wasn't synced.");
    twin->insert(uniform);
  }
}

void prepare_environment_uniform_buffer(kelvra_ecs::Commands commands, EnvironmentMapViewQuery views,
                                        kelvra_ecs::ResMut<EnvironmentMapUniformBuffer> environment_uniform_buffer,
                                        kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
                                        kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> render_queue) {
  // The writer wants its element count up front, so the views are walked twice. Views without a
  // uniform are counted too, which makes the count an upper bound.
  std::uint64_t view_count = 0;
  for (auto item : views.iter()) {
    (void)item;
    ++view_count;
  }
  auto writer = environment_uniform_buffer->buffer.get_writer(view_count, *render_device, *render_queue);
  // Without a writer no offsets are inserted in this run.
  if (!writer) return;
  for (auto [entity, uniform] : views.iter()) {
    // A view without a uniform gets offset 0, the start of the buffer.
    const std::uint32_t offset = uniform != nullptr ? writer->write(*uniform) : 0;
    commands.entity(entity).insert(ViewEnvironmentMapUniformOffset{offset});
  }
}

}  // namespace kelvra_pbr::light_probe
