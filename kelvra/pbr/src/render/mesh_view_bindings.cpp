/*
 * Builds the bind group layouts for mesh views, one set for each combination of view features. The
 * MeshPipelineViewLayouts constructor asks the device how it can bind the cluster and visibility
 * range buffers, then walks the values of MeshViewLayoutIndex in order. For each value
 * layout_entries lists the bindings, from which a main, a binding array and an empty layout are
 * created. The results sit in one shared, constant vector at the position given by the index bits.
 * Bind groups made for these layouts must use the same binding numbers and resource kinds.
 */
#include "kelvra_pbr/render/mesh_view_bindings.hpp"

#include "kelvra_pbr/cluster.hpp"
#include "kelvra_pbr/light_probe/binding_arrays.hpp"

#include <kelvra_core_pipeline/oit/resolve.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/settings/render_resources.hpp>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace kelvra_pbr::render::mesh_view_bindings {

namespace gpu = platform::gpu;

namespace {

using gpu::BindGroupLayoutEntry;
using gpu::BindingType;
using gpu::SamplerBindingType;
using gpu::ShaderStages;
using gpu::TextureSampleType;
using gpu::TextureViewDimension;

// The position of a suffix is the number of the index bit it stands for, so this order has to
// follow the flag order of MeshViewLayoutIndex. A new flag needs a suffix here, or the labels of
// two layouts become equal.
constexpr std::array<std::string_view, 6> LABEL_SUFFIXES = {"_multisampled", "_depth", "_normal",
                                                            "_motion",       "_deferred", "_oit"};

// `type` without a dynamic offset and with the minimum binding size `bytes`.
BindingType sized(BindingType type, std::uint64_t bytes) {
  // The type is a by-value copy, so the caller's supported type can be reused for several bindings
  // with different sizes.
  type.has_dynamic_offset = false;
  type.min_binding_size = bytes;
  return type;
}

// The dynamic offset lets one buffer hold the records of several views, with the record picked
// when the group is set. Setting the main group therefore takes an offset for each binding made
// here.
BindingType dynamic_uniform(std::uint64_t bytes) { return BindingType::uniform_buffer(true, bytes); }

BindingType texture(TextureSampleType samples, TextureViewDimension dimension, bool multisampled = false) {
  return BindingType::texture(samples, dimension, multisampled);
}

}  // namespace

platform::gpu::BindingType visibility_ranges_binding(platform::gpu::BindingType supported) {
  // A uniform binding is sized for the block of ranges as a whole, while the other form needs room
  // for just one range, since a storage array may have a length known only at run time.
  return sized(supported, supported.kind == gpu::BindingKind::UniformBuffer ? VISIBILITY_RANGES_UNIFORM_BYTES
                                                                            : VISIBILITY_RANGE_BYTES);
}

std::string MeshViewLayoutIndex::label() const {
  std::string label = "mesh_view_layout";
  for (std::size_t bit = 0; bit < LABEL_SUFFIXES.size(); ++bit) {
    // Bits are tested from the lowest up. Example: bits 0b000011 give
    // "mesh_view_layout_multisampled_depth".
    if ((bits >> bit) & 1U) label += LABEL_SUFFIXES[bit];
  }
  return label;
}

// Lists the bindings of one view layout. Numbers 4 and 7 are not used, and an optional binding
// that is absent leaves a gap instead of moving the later ones, so a number keeps its meaning
// across layouts. mesh_view_bind_group_entries fills the same numbers and has to change together
// with this list.
MeshViewLayoutEntries layout_entries(const BindingType& clustered, const BindingType& visibility_ranges,
                                     MeshViewLayoutIndex index, const kelvra_render::renderer::RenderDevice& device,
                                     const kelvra_render::renderer::RenderAdapter& adapter) {
  MeshViewLayoutEntries entries;
  auto& main = entries.main;
  // An upper bound: the numbers 0 to 28 without 4 and 7 make at most 27 entries, so the vector
  // does not grow while it is filled.
  main.reserve(29);
  // Bindings are visible to the fragment stage unless a call says otherwise. A resource that
  // vertex code reads needs its stage passed explicitly.
  const auto add = [&main](std::uint32_t binding, BindingType type,
                           ShaderStages visibility = ShaderStages::FRAGMENT) {
    main.push_back(BindGroupLayoutEntry{binding, visibility, std::move(type), std::nullopt});
  };
  const bool multisampled = index.contains(MeshViewLayoutIndex::MULTISAMPLED);

  add(0, dynamic_uniform(VIEW_UNIFORM_BYTES), ShaderStages::VERTEX_FRAGMENT);
  add(1, dynamic_uniform(LIGHTS_UNIFORM_BYTES));
  add(2, texture(TextureSampleType::Depth, TextureViewDimension::CubeArray));
  add(3, BindingType::sampler_binding(SamplerBindingType::Comparison));
  add(5, texture(TextureSampleType::Depth, TextureViewDimension::D2Array));
  add(6, BindingType::sampler_binding(SamplerBindingType::Comparison));
  // The cluster buffers' sizes follow their records in the form the device binds them in.
  add(8, sized(clustered, cluster::GpuClusterableObjectBuffer::min_binding_size(clustered)));
  add(9, sized(clustered, cluster::ViewClusterBindings::index_lists_min_size(clustered)));
  add(10, sized(clustered, cluster::ViewClusterBindings::offsets_and_counts_min_size(clustered)));
  add(11, BindingType::uniform_buffer(false, GLOBALS_UNIFORM_BYTES), ShaderStages::VERTEX_FRAGMENT);
  add(12, dynamic_uniform(FOG_UNIFORM_BYTES));
  add(13, dynamic_uniform(LIGHT_PROBES_UNIFORM_BYTES));
  // The one entry here that the fragment stage cannot see.
  add(14, visibility_ranges_binding(visibility_ranges), ShaderStages::VERTEX);
  add(15, dynamic_uniform(SSR_SETTINGS_UNIFORM_BYTES));
  // Always present, even for views without ambient occlusion; the group side then binds a fallback
  // texture, which spares an index bit for this feature.
  add(16, texture(TextureSampleType::UnfilterableFloat, TextureViewDimension::D2));
  add(17, dynamic_uniform(ENVIRONMENT_MAP_UNIFORM_BYTES));
  add(18, texture(TextureSampleType::Float, TextureViewDimension::D3));
  add(19, BindingType::sampler_binding(SamplerBindingType::Filtering));
  // Bindings 20 to 23 follow the prepass textures a view has. The first three take over the
  // multisampling of the view, so the same prepass needs another layout once the sample count goes
  // above one.
  if (index.contains(MeshViewLayoutIndex::DEPTH_PREPASS)) {
    add(20, texture(TextureSampleType::Depth, TextureViewDimension::D2, multisampled));
  }
  if (index.contains(MeshViewLayoutIndex::NORMAL_PREPASS)) {
    add(21, texture(TextureSampleType::UnfilterableFloat, TextureViewDimension::D2, multisampled));
  }
  if (index.contains(MeshViewLayoutIndex::MOTION_VECTOR_PREPASS)) {
    add(22, texture(TextureSampleType::UnfilterableFloat, TextureViewDimension::D2, multisampled));
  }
  if (index.contains(MeshViewLayoutIndex::DEFERRED_PREPASS)) {
    // An integer texture that is declared single-sampled, whether or not the multisampled bit is
    // set.
    add(23, texture(TextureSampleType::Uint, TextureViewDimension::D2));
  }
  add(24, texture(TextureSampleType::Float, TextureViewDimension::D2));
  add(25, BindingType::sampler_binding(SamplerBindingType::Filtering));
  // The index bit alone is not enough. On a device without support, the layouts with and without
  // the bit have the same main entries and differ in their labels.
  if (index.contains(MeshViewLayoutIndex::OIT_ENABLED) &&
      kelvra_core_pipeline::oit::resolve::is_oit_supported(adapter, device, false)) {
    add(26, BindingType::storage_buffer(false));
    add(27, BindingType::storage_buffer(false));
    add(28, dynamic_uniform(OIT_SETTINGS_UNIFORM_BYTES));
  }

  // A count turns a binding into an array of that many textures; without one it is a single
  // texture. The group side has to make the same choice from the same device and adapter.
  const std::optional<std::uint32_t> probes = light_probe::binding_arrays_are_usable(device, adapter)
                                                  ? std::optional<std::uint32_t>(MAX_VIEW_LIGHT_PROBES)
                                                  : std::nullopt;
  const auto probe_entry = [&](std::uint32_t binding, BindingType type, std::optional<std::uint32_t> count) {
    entries.binding_array.push_back(BindGroupLayoutEntry{binding, ShaderStages::FRAGMENT, std::move(type), count});
  };
  entries.binding_array.reserve(5);
  probe_entry(0, texture(TextureSampleType::Float, TextureViewDimension::Cube), probes);
  probe_entry(1, texture(TextureSampleType::Float, TextureViewDimension::Cube), probes);
  // Samplers get no count even when the textures are arrays, so one sampler serves the whole
  // array.
  probe_entry(2, BindingType::sampler_binding(SamplerBindingType::Filtering), std::nullopt);
  probe_entry(3, texture(TextureSampleType::Float, TextureViewDimension::D3), probes);
  probe_entry(4, BindingType::sampler_binding(SamplerBindingType::Filtering), std::nullopt);
  // Clustered decals are never usable here, so group 1 has no decal bindings.
  return entries;
}

MeshPipelineViewLayouts MeshPipelineViewLayouts::from_world(kelvra_ecs::World& world) {
  return MeshPipelineViewLayouts(world.resource<kelvra_render::renderer::RenderDevice>(),
                                 world.resource<kelvra_render::renderer::RenderAdapter>());
}

MeshPipelineViewLayouts::MeshPipelineViewLayouts(const kelvra_render::renderer::RenderDevice& device,
                                                 const kelvra_render::renderer::RenderAdapter& adapter) {
  // The two kinds are asked for separately, each with its own storage buffer count, so one buffer
  // set may be bound as storage while the other is uniform.
  const BindingType clustered = device.get_supported_read_only_binding_type(CLUSTERED_FORWARD_STORAGE_BUFFER_COUNT);
  const BindingType visibility_ranges =
      device.get_supported_read_only_binding_type(VISIBILITY_RANGES_STORAGE_BUFFER_COUNT);
  // Both arguments are taken by value and moved into the descriptor, so callers can hand over the
  // entry lists without a copy.
  const auto create = [&device](std::string label, std::vector<BindGroupLayoutEntry> entries) {
    gpu::BindGroupLayoutDescriptor descriptor;
    descriptor.label = std::move(label);
    descriptor.entries = std::move(entries);
    return kelvra_render::render_resource::BindGroupLayout(device.gpu_device().create_bind_group_layout(descriptor));
  };
  std::vector<MeshPipelineViewLayout> layouts;
  layouts.reserve(MeshViewLayoutIndex::COUNT);
  // Layouts are pushed in the order of their bits, which makes the position in the vector equal to
  // the index value. Skipping a combination would shift the ones after it. The counter is wider
  // than the 8-bit index, so it can reach COUNT and end the loop.
  for (std::size_t bits = 0; bits < MeshViewLayoutIndex::COUNT; ++bits) {
    const MeshViewLayoutIndex index{static_cast<std::uint8_t>(bits)};
    MeshViewLayoutEntries entries = layout_entries(clustered, visibility_ranges, index, device, adapter);
    std::string label = index.label();
    // The label is copied for the main layout because the next two names are built from it. The
    // third layout has no entries.
    layouts.push_back(MeshPipelineViewLayout{
        create(label, std::move(entries.main)),
        create(label + "_binding_array", std::move(entries.binding_array)),
        create(label + "_empty", {}),
    });
  }
  // Copies of the pointer share this one vector, and const keeps a holder from changing the
  // layouts under the others.
  layouts_ = std::make_shared<const std::vector<MeshPipelineViewLayout>>(std::move(layouts));
}

}  // namespace kelvra_pbr::render::mesh_view_bindings
