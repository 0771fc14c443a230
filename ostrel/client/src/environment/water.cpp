/*
 * Supplies the GPU side of the water material: its shader, the layout of its two bindings and the
 * bind group that fills them. The bindings are a height grid texture and a small uniform holding
 * `phase`. `animate_water` writes the elapsed time into `phase.x`, and the bind group copies the
 * vector's current value into a buffer whenever it is built.
 */
#include "ostrel_client/environment/water.hpp"

#include "ostrel_client/environment/terrain.hpp"
#include "ostrel_client/environment/water_material.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_pbr/material/plugin.hpp>
#include <kelvra_render/render_resource/as_bind_group.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_shader/shader.hpp>

#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

namespace ostrel_client::environment {

namespace {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;

}  // namespace

kelvra_shader::ShaderRef VedevEdedu::fragment_shader() {
  return kelvra_shader::ShaderRef::from_static(WATER_SHADER_PATH);
}

// Must agree with `unprepared_bind_group` on binding numbers and resource kinds. The grid is
// declared unfilterable and comes without a sampler, so a shader reads it texel by texel.
std::vector<gpu::BindGroupLayoutEntry> VedevEdedu::layout_entries(
    const kelvra_render::renderer::RenderDevice&, bool) {
  return {
      {WATER_GRID_BINDING, gpu::ShaderStages::VERTEX_FRAGMENT,
       gpu::BindingType::texture(gpu::TextureSampleType::UnfilterableFloat, gpu::TextureViewDimension::D2,
                                 false),
       std::nullopt},
      {WATER_PHASE_BINDING, gpu::ShaderStages::VERTEX_FRAGMENT | gpu::ShaderStages::COMPUTE,
       gpu::BindingType::uniform_buffer(false, WATER_PHASE_SIZE), std::nullopt},
  };
}

platform::base::Expected<rr::UnpreparedBindGroup, rr::AsBindGroupError> VedevEdedu::unprepared_bind_group(
    const rr::BindGroupLayout&, const kelvra_render::renderer::RenderDevice& device,
    WaterBindGroupParam& param, bool) const {
  // The grid image reaches the GPU some frames after start-up; until then the material waits.
  const kelvra_render::texture::GpuImage* grid = param.images().get(height_validity.id());
  if (grid == nullptr)
    return platform::base::Unexpected(rr::AsBindGroupError{rr::AsBindGroupError::NotGenerated{}});

  // Stops the build if the field and the uniform size declared in the layout ever drift apart.
  static_assert(sizeof(phase) == WATER_PHASE_SIZE);
  const std::array<float, 4> components{phase.x, phase.y, phase.z, phase.w};
  std::array<std::uint8_t, WATER_PHASE_SIZE> bytes{};
  std::memcpy(bytes.data(), components.data(), bytes.size());
  // A new buffer for each bind group, holding the phase as it was at this moment; later changes to
  // the field do not reach it.
  rr::Buffer buffer = or_panic(device.create_buffer_with_data(
      {std::nullopt, std::span<const std::uint8_t>(bytes), gpu::BufferUsages::UNIFORM}));

  rr::UnpreparedBindGroup group;
  group.bindings.reserve(2);
  group.bindings.push_back({WATER_GRID_BINDING, grid->texture_view});
  group.bindings.push_back({WATER_PHASE_BINDING, std::move(buffer)});
  return group;
}

void add_water_material(kelvra_app::App& app) {
  app.add_plugins(kelvra_pbr::material::MaterialPlugin<WaterMaterial>{});
}

void animate_water(kelvra_ecs::Res<kelvra_time::Time<>> time, kelvra_ecs::Res<Terrain> terrain,
                   kelvra_ecs::ResMut<kelvra_asset::Assets<WaterMaterial>> materials) {
  // Neither a terrain without water nor a material absent from the store is an error: the frame
  // simply passes without an update.
  if (!terrain->water_material) return;
  WaterMaterial* material = materials->get_mut(terrain->water_material->id());
  if (material == nullptr) return;
  // The absolute time is stored, not a step added, so skipped frames cause no drift. The other
  // three components keep their values.
  material->extension.phase.x = time->elapsed_secs();
}

}  // namespace ostrel_client::environment
