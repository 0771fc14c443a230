/*
 * Defines the bind group layouts for mesh data and fills bind groups that match them. The
 * descriptors are listed in a fixed order, create turns them into device layouts by position, and
 * each bind group method then pairs one stored layout with its resources. Both sides must agree on
 * binding numbers, window sizes and buffer kind, so the skin helpers base their choice on the same
 * device query. Every layout starts from the same model entry; skins, morph data or lightmaps are
 * added to it.
 */
#include "kelvra_pbr/render/mesh_layouts.hpp"

#include "kelvra_pbr/light_probe/binding_arrays.hpp"
#include "kelvra_pbr/lightmap.hpp"
#include "kelvra_pbr/render/mesh_records.hpp"
#include "kelvra_pbr/render/skin.hpp"

#include <kelvra_render/render_resource/buffer.hpp>
#include <kelvra_render/render_resource/texture.hpp>
#include <kelvra_render/renderer/render_device.hpp>

#include <optional>
#include <string>
#include <utility>

namespace kelvra_pbr::render::mesh {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
using kelvra_render::renderer::RenderDevice;

namespace {

using gpu::BindGroupLayoutEntry;
using gpu::BindingType;
using gpu::ShaderStages;

// One per-instance record: the least a uniform binding 0 must cover.
constexpr std::uint64_t MESH_UNIFORM_MIN_BINDING_BYTES = sizeof(MeshUniform);
// Stops the build when the record changes size, since shader code reading these bytes would have
// to change too. 176 is 11 * 16, which keeps the 16-byte stride that uniform arrays need.
static_assert(MESH_UNIFORM_MIN_BINDING_BYTES == 176);

// Describes one joint buffer slot, used for both the current and the previous skin. The minimum
// size is one joint window in either mode; only the buffer kind differs, and it has to match the
// device answer that skin_binding gets.
BindGroupLayoutEntry skin_entry(std::uint32_t binding, bool uniform_skins) {
  BindingType type = uniform_skins ? BindingType::uniform_buffer(true, JOINT_BUFFER_WINDOW_BYTES)
                                   : BindingType::storage_buffer(true, false, JOINT_BUFFER_WINDOW_BYTES);
  return {binding, ShaderStages::VERTEX, type, std::nullopt};
}

// Weights use a uniform buffer on every device, so unlike skin_entry this needs no mode flag. The
// binding number is a parameter because current and previous weights have the same shape.
BindGroupLayoutEntry weights_entry(std::uint32_t binding) {
  return {binding, ShaderStages::VERTEX, BindingType::uniform_buffer(true, MORPH_WEIGHTS_WINDOW_BYTES), std::nullopt};
}

// The texture is declared unfilterable and no sampler goes with it, so the shader has to load
// texels by coordinate. There is no previous-frame counterpart: motion layouts add old weights and
// reuse the same targets.
BindGroupLayoutEntry targets_entry() {
  return {mesh_binding::TARGETS, ShaderStages::VERTEX,
          BindingType::texture(gpu::TextureSampleType::UnfilterableFloat, gpu::TextureViewDimension::D3, false),
          std::nullopt};
}

// Binding 0 again for every layout: the device limit is read each time.
std::vector<BindGroupLayoutEntry> with_model(const RenderDevice& device, std::vector<BindGroupLayoutEntry> rest) {
  std::vector<BindGroupLayoutEntry> entries;
  entries.reserve(rest.size() + 1);
  // An empty rest still yields this entry, which is how the model-only layout is made.
  entries.push_back(model_layout_entry(device));
  for (auto& entry : rest) entries.push_back(std::move(entry));
  return entries;
}

// A joint buffer's binding: one window in uniform mode, else the whole buffer.
gpu::BindingResource skin_binding(const RenderDevice& device, const rr::Buffer& buffer) {
  // Asked again here instead of being passed in, so that the binding follows the same rule as the
  // layout entry made for this device.
  const bool uniform_skins = skin::skins_use_uniform_buffers(device);
  // An empty size binds from offset 0 to the end of the buffer. Uniform bindings have a much
  // tighter size limit, so they expose a single window.
  return gpu::BufferBinding{buffer.value(), 0,
                            uniform_skins ? std::optional<std::uint64_t>(JOINT_BUFFER_WINDOW_BYTES) : std::nullopt};
}

// Binds one window from offset 0, so the buffer must be at least MORPH_WEIGHTS_WINDOW_BYTES long
// or the bind group is rejected.
gpu::BindingResource weights_binding(const rr::Buffer& buffer) {
  return gpu::BufferBinding{buffer.value(), 0, MORPH_WEIGHTS_WINDOW_BYTES};
}

// Shared last step of the bind group methods. Entries are matched to the layout by binding number,
// not by their place in the list, but the set of numbers must be exactly the layout's. The label
// is copied, so the view need not outlive the call.
rr::BindGroup make_bind_group(const RenderDevice& device, std::string_view label, const rr::BindGroupLayout& layout,
                              std::vector<gpu::BindGroupEntry> entries) {
  gpu::BindGroupDescriptor descriptor;
  descriptor.label = std::string(label);
  descriptor.layout = layout.value;
  descriptor.entries = std::move(entries);
  return rr::BindGroup(device.gpu_device().create_bind_group(descriptor));
}

}  // namespace

// A device that allows 0 storage buffers per stage gets a uniform buffer of at least one 176-byte
// record; with a limit of 1 or more it gets a storage buffer with no stated minimum. Both stages
// see the entry, while the skin and morph entries are for the vertex stage alone.
BindGroupLayoutEntry model_layout_entry(const RenderDevice& device) {
  const BindingType type = device.limits().max_storage_buffers_per_shader_stage == 0
                               ? BindingType::uniform_buffer(true, MESH_UNIFORM_MIN_BINDING_BYTES)
                               : BindingType::storage_buffer(true, false, std::nullopt);
  return {mesh_binding::MODEL, ShaderStages::VERTEX_FRAGMENT, type, std::nullopt};
}

// The array order is a contract with create, which reads it by index: 0 model only, 1 lightmapped,
// 2 and 3 skinned without and with motion, 4 and 5 morphed likewise, 6 and 7 both combined
// likewise. All elements have one type, so swapping two still compiles and gives a mesh the wrong
// layout.
std::array<gpu::BindGroupLayoutDescriptor, 8> MeshLayouts::descriptors(
    const RenderDevice& device, const kelvra_render::renderer::RenderAdapter& adapter) {
  const auto descriptor = [](std::string_view label, std::vector<BindGroupLayoutEntry> entries) {
    return gpu::BindGroupLayoutDescriptor{std::string(label), std::move(entries)};
  };
  gpu::BindGroupLayoutDescriptor model_only = descriptor("mesh_layout", with_model(device, {}));
  // When binding arrays are usable, the texture and sampler entries become arrays of
  // LIGHTMAPS_PER_BINDING_ARRAY; an empty count declares a single resource each. The flag passed
  // to lightmapped_bind_group has to follow the same answer.
  const bool arrays = light_probe::binding_arrays_are_usable(device, adapter);
  const std::optional<std::uint32_t> lightmap_count =
      arrays ? std::optional<std::uint32_t>(LIGHTMAPS_PER_BINDING_ARRAY) : std::nullopt;
  gpu::BindGroupLayoutDescriptor lightmapped = descriptor(
      "lightmapped_mesh_layout",
      with_model(device, {{mesh_binding::LIGHTMAPS_TEXTURE_VIEW, ShaderStages::FRAGMENT,
                           BindingType::texture(gpu::TextureSampleType::Float, gpu::TextureViewDimension::D2, false),
                           lightmap_count},
                          {mesh_binding::LIGHTMAPS_SAMPLER, ShaderStages::FRAGMENT,
                           BindingType::sampler_binding(gpu::SamplerBindingType::Filtering), lightmap_count}}));
  // Queried once and captured by value, so the current and previous skin entries in all the
  // layouts below have the same buffer kind.
  const bool uniform_skins = skin::skins_use_uniform_buffers(device);
  const auto skin_at = [uniform_skins](std::uint32_t binding) { return skin_entry(binding, uniform_skins); };
  return {
      std::move(model_only),
      std::move(lightmapped),
      descriptor("skinned_mesh_layout", with_model(device, {skin_at(mesh_binding::SKIN)})),
      descriptor("skinned_motion_mesh_layout",
                 with_model(device, {skin_at(mesh_binding::SKIN), skin_at(mesh_binding::PREVIOUS_SKIN)})),
      descriptor("morphed_mesh_layout", with_model(device, {weights_entry(mesh_binding::WEIGHTS), targets_entry()})),
      // The motion variant shares the plain morphed layout's label.
      descriptor("morphed_mesh_layout", with_model(device, {weights_entry(mesh_binding::WEIGHTS), targets_entry(),
                                                            weights_entry(mesh_binding::PREVIOUS_WEIGHTS)})),
      descriptor("morphed_skinned_mesh_layout",
                 with_model(device, {skin_at(mesh_binding::SKIN), weights_entry(mesh_binding::WEIGHTS),
                                     targets_entry()})),
      descriptor("morphed_skinned_motion_mesh_layout",
                 with_model(device, {skin_at(mesh_binding::SKIN), weights_entry(mesh_binding::WEIGHTS),
                                     targets_entry(), skin_at(mesh_binding::PREVIOUS_SKIN),
                                     weights_entry(mesh_binding::PREVIOUS_WEIGHTS)})),
  };
}

// Creates the device objects from the descriptors. The braces fill MeshLayouts by position, so its
// field order must stay in step with the array; reordering the fields alone would mislabel layouts
// without a compile error.
MeshLayouts MeshLayouts::create(const RenderDevice& device, const kelvra_render::renderer::RenderAdapter& adapter) {
  auto made = descriptors(device, adapter);
  const auto layout = [&device](const gpu::BindGroupLayoutDescriptor& descriptor) {
    return rr::BindGroupLayout(device.gpu_device().create_bind_group_layout(descriptor));
  };
  return MeshLayouts{layout(made[0]), layout(made[1]), layout(made[2]), layout(made[3]),
                     layout(made[4]), layout(made[5]), layout(made[6]), layout(made[7])};
}

// The caller supplies the model resource, which must fit the kind that model_layout_entry picked
// for this device. The same holds for the other bind group methods.
rr::BindGroup MeshLayouts::model_only_bind_group(const RenderDevice& device,
                                                 const gpu::BindingResource& model) const {
  return make_bind_group(device, "model_only_mesh_bind_group", model_only, {{mesh_binding::MODEL, model}});
}

// Fills the lightmap bindings in one of two shapes: whole arrays taken from the slab, or one view
// and one sampler. bindless_lightmaps must agree with the count used when the layout was built,
// because an array resource does not fit a single-resource entry or the reverse.
rr::BindGroup MeshLayouts::lightmapped_bind_group(const RenderDevice& device, const gpu::BindingResource& model,
                                                  const lightmap::LightmapSlab& slab, bool bindless_lightmaps) const {
  std::vector<gpu::BindGroupEntry> entries{{mesh_binding::MODEL, model}};
  if (bindless_lightmaps) {
    auto [views, samplers] = slab.build_binding_arrays();
    // The slab hands out pointers to wrappers, while the entry needs platform handles. Both loops
    // keep the order, so view i and sampler i remain a pair.
    std::vector<gpu::TextureView> gpu_views;
    gpu_views.reserve(views.size());
    for (const auto* view : views) gpu_views.push_back(view->value());
    std::vector<gpu::Sampler> gpu_samplers;
    gpu_samplers.reserve(samplers.size());
    for (const auto* sampler : samplers) gpu_samplers.push_back(sampler->value());
    entries.push_back({mesh_binding::LIGHTMAPS_TEXTURE_VIEW, std::move(gpu_views)});
    entries.push_back({mesh_binding::LIGHTMAPS_SAMPLER, std::move(gpu_samplers)});
  } else {
    // Without arrays only the first slot is bound, so the slab must hold at least one slot.
    const auto& image = slab.slots.front().prepared_image;
    entries.push_back({mesh_binding::LIGHTMAPS_TEXTURE_VIEW, image.texture_view.value()});
    entries.push_back({mesh_binding::LIGHTMAPS_SAMPLER, image.sampler.value()});
  }
  return make_bind_group(device, "lightmapped_mesh_bind_group", lightmapped, std::move(entries));
}

rr::BindGroup MeshLayouts::skinned_bind_group(const RenderDevice& device, const gpu::BindingResource& model,
                                              const rr::Buffer& current_skin) const {
  return make_bind_group(device, "skinned_mesh_bind_group", skinned,
                         {{mesh_binding::MODEL, model}, {mesh_binding::SKIN, skin_binding(device, current_skin)}});
}

// Adds last frame's joints beside the current ones. The two buffers have the same type and the
// same window, so swapping the arguments compiles but reverses the motion.
rr::BindGroup MeshLayouts::skinned_motion_bind_group(const RenderDevice& device, const gpu::BindingResource& model,
                                                     const rr::Buffer& current_skin,
                                                     const rr::Buffer& prev_skin) const {
  return make_bind_group(device, "skinned_motion_mesh_bind_group", skinned_motion,
                         {{mesh_binding::MODEL, model},
                          {mesh_binding::SKIN, skin_binding(device, current_skin)},
                          {mesh_binding::PREVIOUS_SKIN, skin_binding(device, prev_skin)}});
}

rr::BindGroup MeshLayouts::morphed_bind_group(const RenderDevice& device, const gpu::BindingResource& model,
                                              const rr::Buffer& current_weights,
                                              const rr::TextureView& targets) const {
  return make_bind_group(device, "morphed_mesh_bind_group", morphed,
                         {{mesh_binding::MODEL, model},
                          {mesh_binding::WEIGHTS, weights_binding(current_weights)},
                          {mesh_binding::TARGETS, targets.value()}});
}

// The same targets serve both frames; only the weights are bound twice. This group's label names
// the motion variant even though its layout's label does not.
rr::BindGroup MeshLayouts::morphed_motion_bind_group(const RenderDevice& device, const gpu::BindingResource& model,
                                                     const rr::Buffer& current_weights, const rr::TextureView& targets,
                                                     const rr::Buffer& prev_weights) const {
  return make_bind_group(device, "morphed_motion_mesh_bind_group", morphed_motion,
                         {{mesh_binding::MODEL, model},
                          {mesh_binding::WEIGHTS, weights_binding(current_weights)},
                          {mesh_binding::TARGETS, targets.value()},
                          {mesh_binding::PREVIOUS_WEIGHTS, weights_binding(prev_weights)}});
}

rr::BindGroup MeshLayouts::morphed_skinned_bind_group(const RenderDevice& device, const gpu::BindingResource& model,
                                                      const rr::Buffer& current_skin,
                                                      const rr::Buffer& current_weights,
                                                      const rr::TextureView& targets) const {
  return make_bind_group(device, "morphed_skinned_mesh_bind_group", morphed_skinned,
                         {{mesh_binding::MODEL, model},
                          {mesh_binding::SKIN, skin_binding(device, current_skin)},
                          {mesh_binding::WEIGHTS, weights_binding(current_weights)},
                          {mesh_binding::TARGETS, targets.value()}});
}

// The fullest variant, with six entries. Four parameters share the type rr::Buffer, in the order
// skin, weights, previous skin, previous weights, so the compiler will not catch a mix-up between
// them.
rr::BindGroup MeshLayouts::morphed_skinned_motion_bind_group(
    const RenderDevice& device, const gpu::BindingResource& model, const rr::Buffer& current_skin,
    const rr::Buffer& current_weights, const rr::TextureView& targets, const rr::Buffer& prev_skin,
    const rr::Buffer& prev_weights) const {
  return make_bind_group(device, "morphed_skinned_motion_mesh_bind_group", morphed_skinned_motion,
                         {{mesh_binding::MODEL, model},
                          {mesh_binding::SKIN, skin_binding(device, current_skin)},
                          {mesh_binding::WEIGHTS, weights_binding(current_weights)},
                          {mesh_binding::TARGETS, targets.value()},
                          {mesh_binding::PREVIOUS_SKIN, skin_binding(device, prev_skin)},
                          {mesh_binding::PREVIOUS_WEIGHTS, weights_binding(prev_weights)}});
}

}  // namespace kelvra_pbr::render::mesh
