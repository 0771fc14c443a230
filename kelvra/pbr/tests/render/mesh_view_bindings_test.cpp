/*
 * Checks the bind group layouts of the mesh view: which binding numbers a layout index produces,
 * in what form, and whether layouts built from them are valid. entries_for passes a test device's
 * storage buffer support into layout_entries, and bindings and find pick the resulting lists
 * apart. Most tests use null devices whose limits and features they choose, so a case can sit on
 * either side of a threshold. The last two build the full set of layouts, one from world resources
 * and one on a Vulkan driver, and share one validity check.
 */
#include "kelvra_pbr/light_probe/binding_arrays.hpp"
#include "kelvra_pbr/render/mesh_view_bindings.hpp"

#include "render_device_support.hpp"

#include <kelvra_ecs/world/world.hpp>
#include <platform/testing/gpu.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvra_pbr::render::mesh_view_bindings {
namespace {

namespace gpu = platform::gpu;
using device_support::null_render_device;
using device_support::null_render_device_with_storage_buffers;
using device_support::TestRenderDevice;
using gpu::BindingKind;
using Index = MeshViewLayoutIndex;

// The device decides the buffer forms before the call: each of the two counts is turned into a
// uniform or a read-only storage binding, and layout_entries receives the answers. The entries
// come back by value, so callers may pass a temporary device.
MeshViewLayoutEntries entries_for(const TestRenderDevice& gpu, std::uint8_t bits) {
  return layout_entries(
      gpu.device.get_supported_read_only_binding_type(CLUSTERED_FORWARD_STORAGE_BUFFER_COUNT),
      gpu.device.get_supported_read_only_binding_type(VISIBILITY_RANGES_STORAGE_BUFFER_COUNT), Index{bits}, gpu.device,
      gpu.adapter);
}

std::vector<std::uint32_t> bindings(const std::vector<gpu::BindGroupLayoutEntry>& entries) {
  std::vector<std::uint32_t> out;
  for (const auto& entry : entries) out.push_back(entry.binding);
  return out;
}

// The pointer points into the vector that was passed in and lasts only as long as its contents do.
// Null means that no entry has that number, which the tests use to prove a binding absent.
const gpu::BindGroupLayoutEntry* find(const std::vector<gpu::BindGroupLayoutEntry>& entries, std::uint32_t binding) {
  const auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.binding == binding; });
  return it == entries.end() ? nullptr : &*it;
}

gpu::Features binding_array_features() {
  return gpu::Features(gpu::FeaturesNative::TEXTURE_BINDING_ARRAY |
                       gpu::FeaturesNative::SAMPLED_TEXTURE_AND_STORAGE_BUFFER_ARRAY_NON_UNIFORM_INDEXING);
}

// The full preset's limits, which have room for binding arrays, with `count` storage textures a stage.
gpu::Limits storage_textures(std::uint32_t count) {
  gpu::Limits limits = gpu::null::preset_limits(gpu::null::Preset::Full);
  limits.max_storage_textures_per_shader_stage = count;
  return limits;
}

// Label parts follow the bits from lowest to highest: 7 is binary 111, the three lowest bits, and
// gives multisampled, depth and normal. A cleared bit leaves no gap in the name, as the
// motion-only label shows.
TEST(MeshViewLayoutIndex, LabelsNameTheSetBitsInOrder) {
  EXPECT_EQ(Index{0}.label(), "mesh_view_layout");
  EXPECT_EQ(Index{7}.label(), "mesh_view_layout_multisampled_depth_normal");
  EXPECT_EQ(Index{Index::MOTION_VECTOR_PREPASS}.label(), "mesh_view_layout_motion");
  EXPECT_EQ(Index{63}.label(), "mesh_view_layout_multisampled_depth_normal_motion_deferred_oit");
}

TEST(BindingArraysAreUsable, NeedTwentyFourStorageTexturesAndBothFeatures) {
  using gpu::FeaturesNative;
  struct Case {
    std::uint32_t storage_textures;
    gpu::Features features;
    bool usable;
  };
  // The first two cases differ only in the count, 24 against 23, and so fix the threshold. The
  // last two have 64 textures, more than enough, but only one feature each, so neither feature can
  // stand in for the other.
  for (const Case c : {Case{24, binding_array_features(), true}, Case{23, binding_array_features(), false},
                       Case{64, gpu::Features(FeaturesNative::TEXTURE_BINDING_ARRAY), false},
                       Case{64,
                            gpu::Features(FeaturesNative::SAMPLED_TEXTURE_AND_STORAGE_BUFFER_ARRAY_NON_UNIFORM_INDEXING),
                            false}}) {
    // The local gpu hides the namespace alias in plain use, yet gpu::null still resolves, because
    // a name before :: is looked up only among namespaces, types and templates.
    const auto gpu = null_render_device(gpu::null::Preset::Full, c.features, storage_textures(c.storage_textures));
    EXPECT_EQ(light_probe::binding_arrays_are_usable(gpu.device, gpu.adapter), c.usable) << c.storage_textures;
  }
}

TEST(MeshViewLayoutEntries, IndexZeroHasTheTwentyAlwaysPresentBindings) {
  const auto gpu = null_render_device_with_storage_buffers(8);
  const auto entries = entries_for(gpu, 0);
  // The gaps are part of the check: 4 and 7 stay absent even with all bits set, 20 to 23 belong to
  // the prepass bits, and 26 onwards to the transparency bit.
  EXPECT_EQ(bindings(entries.main),
            (std::vector<std::uint32_t>{0, 1, 2, 3, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 24, 25}));
  EXPECT_EQ(bindings(entries.binding_array), (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));

  // The view and globals reach the vertex stage, the visibility ranges only it.
  EXPECT_EQ(find(entries.main, 0)->visibility, gpu::ShaderStages::VERTEX_FRAGMENT);
  EXPECT_EQ(find(entries.main, 11)->visibility, gpu::ShaderStages::VERTEX_FRAGMENT);
  EXPECT_EQ(find(entries.main, 14)->visibility, gpu::ShaderStages::VERTEX);
  EXPECT_EQ(find(entries.main, 1)->visibility, gpu::ShaderStages::FRAGMENT);

  const auto& view = find(entries.main, 0)->ty;
  EXPECT_TRUE(view.has_dynamic_offset);
  EXPECT_EQ(view.min_binding_size, VIEW_UNIFORM_BYTES);
  EXPECT_EQ(find(entries.main, 2)->ty.view_dimension, gpu::TextureViewDimension::CubeArray);
  EXPECT_EQ(find(entries.main, 3)->ty.sampler, gpu::SamplerBindingType::Comparison);
  EXPECT_EQ(find(entries.main, 5)->ty.view_dimension, gpu::TextureViewDimension::D2Array);
  EXPECT_FALSE(find(entries.main, 11)->ty.has_dynamic_offset);
  EXPECT_EQ(find(entries.main, 16)->ty.sample_type, gpu::TextureSampleType::UnfilterableFloat);
  EXPECT_EQ(find(entries.main, 18)->ty.view_dimension, gpu::TextureViewDimension::D3);
}

TEST(MeshViewLayoutEntries, IndexSixtyThreeHasTheOitBindingsOnlyWhereOitIsSupported) {
  const auto supported = entries_for(null_render_device_with_storage_buffers(8), 63);
  // The 20 fixed bindings, four prepass textures at 20 to 23 and three more from the transparency
  // bit make 27.
  EXPECT_EQ(supported.main.size(), 27U);
  EXPECT_EQ(find(supported.main, 4), nullptr);
  EXPECT_EQ(find(supported.main, 7), nullptr);
  EXPECT_FALSE(find(supported.main, 26)->ty.read_only);
  EXPECT_EQ(find(supported.main, 28)->ty.min_binding_size, OIT_SETTINGS_UNIFORM_BYTES);
  // Prepass textures follow the multisampling bit, except the G-buffer.
  for (const std::uint32_t binding : {20U, 21U, 22U}) EXPECT_TRUE(find(supported.main, binding)->ty.multisampled);
  EXPECT_FALSE(find(supported.main, 23)->ty.multisampled);
  EXPECT_EQ(find(supported.main, 23)->ty.sample_type, gpu::TextureSampleType::Uint);

  // The transparency bit is still set, but with one storage buffer its three entries are simply
  // left out: 27 - 3 = 24. The index alone therefore does not tell which bindings exist; the
  // device has a say too.
  const auto unsupported = entries_for(null_render_device_with_storage_buffers(1), 63);
  EXPECT_EQ(unsupported.main.size(), 24U);
  EXPECT_EQ(find(unsupported.main, 26), nullptr);
}

TEST(MeshViewLayoutEntries, EachPrepassBitAddsOnlyItsTexture) {
  const auto gpu = null_render_device_with_storage_buffers(8);
  for (const bool multisampled : {false, true}) {
    const auto entries = entries_for(gpu, Index::MOTION_VECTOR_PREPASS | (multisampled ? Index::MULTISAMPLED : 0));
    EXPECT_EQ(find(entries.main, 20), nullptr);
    EXPECT_EQ(find(entries.main, 21), nullptr);
    EXPECT_EQ(find(entries.main, 23), nullptr);
    ASSERT_NE(find(entries.main, 22), nullptr);
    EXPECT_EQ(find(entries.main, 22)->ty.multisampled, multisampled);
    EXPECT_TRUE(std::is_sorted(entries.main.begin(), entries.main.end(),
                               [](const auto& a, const auto& b) { return a.binding < b.binding; }));
  }
}

TEST(MeshViewLayoutEntries, StorageBufferLimitsChooseTheClusterAndRangeForms) {
  struct Case {
    std::uint32_t storage_buffers;
    BindingKind clustered;
    BindingKind ranges;
    std::uint64_t objects_min, lists_min, counts_min;
    // The shaders' declaration: the uniform array of 64 ranges, or one of the runtime array.
    std::uint64_t ranges_min;
  };
  // Three storage buffers are enough for the cluster data and four for the ranges as well, so 2, 3
  // and 4 cover each step. The uniform minimums are whole fixed arrays: 204 objects of 80 bytes
  // are 16320, and one more would pass 16384; 1024 vectors of 16 bytes are 16384; 64 ranges of 16
  // bytes are 1024. The storage minimums are a single element: 80, 4, 32 or 16 bytes.
  for (const Case c :
       {Case{2, BindingKind::UniformBuffer, BindingKind::UniformBuffer, 16320, 16384, 16384, 1024},
        Case{3, BindingKind::StorageBuffer, BindingKind::UniformBuffer, 80, 4, 32, 1024},
        Case{4, BindingKind::StorageBuffer, BindingKind::StorageBuffer, 80, 4, 32, 16}}) {
    const auto entries = entries_for(null_render_device_with_storage_buffers(c.storage_buffers), 0);
    for (const std::uint32_t binding : {8U, 9U, 10U}) {
      const auto& ty = find(entries.main, binding)->ty;
      EXPECT_EQ(ty.kind, c.clustered) << c.storage_buffers << " " << binding;
      EXPECT_FALSE(ty.has_dynamic_offset);
      if (ty.kind == BindingKind::StorageBuffer) {
        EXPECT_TRUE(ty.read_only);
      }
    }
    EXPECT_EQ(find(entries.main, 8)->ty.min_binding_size, c.objects_min);
    EXPECT_EQ(find(entries.main, 9)->ty.min_binding_size, c.lists_min);
    EXPECT_EQ(find(entries.main, 10)->ty.min_binding_size, c.counts_min);
    EXPECT_EQ(find(entries.main, 14)->ty.kind, c.ranges) << c.storage_buffers;
    EXPECT_EQ(find(entries.main, 14)->ty.min_binding_size, c.ranges_min) << c.storage_buffers;
  }
}

TEST(MeshViewLayoutEntries, GroupOneHoldsArraysOfEightOnlyWhereBindingArraysAreUsable) {
  const auto arrays = entries_for(null_render_device(gpu::null::Preset::Full, binding_array_features(), storage_textures(24)), 0);
  const auto lavapipe = null_render_device(gpu::null::Preset::Lavapipe, gpu::null::preset_features(gpu::null::Preset::Lavapipe),
                                           gpu::null::preset_limits(gpu::null::Preset::Lavapipe));
  const auto singles = entries_for(lavapipe, 0);
  // Only the texture bindings become arrays. The samplers at 2 and 4 stay single even then, so the
  // textures of an array share one.
  for (const std::uint32_t binding : {0U, 1U, 3U}) {
    EXPECT_EQ(find(arrays.binding_array, binding)->count, std::optional<std::uint32_t>(MAX_VIEW_LIGHT_PROBES));
    EXPECT_EQ(find(singles.binding_array, binding)->count, std::nullopt);
  }
  for (const std::uint32_t binding : {2U, 4U}) {
    EXPECT_EQ(find(arrays.binding_array, binding)->ty.kind, BindingKind::Sampler);
    EXPECT_EQ(find(arrays.binding_array, binding)->count, std::nullopt);
  }
  EXPECT_EQ(find(singles.binding_array, 0)->ty.view_dimension, gpu::TextureViewDimension::Cube);
  EXPECT_EQ(find(singles.binding_array, 3)->ty.view_dimension, gpu::TextureViewDimension::D3);
}

// A failed size check leaves only this helper, not the calling test. It comes first because the
// loop indexes layouts up to COUNT. The loop counter has eight bits, so the loop ends only while
// COUNT is at most 255.
void expect_all_layouts_valid(const MeshPipelineViewLayouts& layouts) {
  ASSERT_EQ(layouts.size(), Index::COUNT);
  for (std::uint8_t bits = 0; bits < Index::COUNT; ++bits) {
    const auto& layout = layouts[Index{bits}];
    const std::string label = Index{bits}.label();
    EXPECT_EQ(layout.main_layout.value.label(), label);
    EXPECT_EQ(layout.binding_array_layout.value.label(), label + "_binding_array");
    EXPECT_EQ(layout.empty_layout.value.label(), label + "_empty");
    EXPECT_TRUE(layout.main_layout.value.is_valid()) << label;
    EXPECT_TRUE(layout.binding_array_layout.value.is_valid()) << label;
    EXPECT_TRUE(layout.empty_layout.value.is_valid()) << label;
  }
}

TEST(MeshPipelineViewLayouts, FromWorldMakesAllSixtyFourAndCopiesShareThem) {
  kelvra_ecs::World world;
  auto gpu = null_render_device(gpu::null::Preset::Full, binding_array_features(), storage_textures(24));
  world.insert_resource(gpu.device);
  world.insert_resource(gpu.adapter);
  const MeshPipelineViewLayouts layouts = MeshPipelineViewLayouts::from_world(world);
  expect_all_layouts_valid(layouts);
  const MeshPipelineViewLayouts copy = layouts;  // NOLINT(performance-unnecessary-copy-initialization)
  // Equal ids show that a copy refers to the same layouts and makes no new ones. The next check
  // shows that ids do tell different indices apart, without which this one would prove little.
  EXPECT_EQ(copy[Index{5}].main_layout.id, layouts[Index{5}].main_layout.id);
  EXPECT_NE(layouts[Index{5}].main_layout.id, layouts[Index{6}].main_layout.id);
}

TEST(MeshPipelineViewLayouts, TheSoftwareDriverAcceptsEveryLayout) {
  auto made = platform::testing::vulkan_device();
  if (!made) GTEST_SKIP() << "no Vulkan 1.3 driver";
  gpu::InstanceDescriptor instance;
  instance.backends = gpu::Backends::VULKAN;
  // The helper supplies the device, but the usability check needs an adapter too, so the Vulkan
  // adapters are listed separately and the first is taken.
  const auto adapters = gpu::Instance(instance).enumerate_adapters(gpu::Backends::VULKAN);
  ASSERT_FALSE(adapters.empty());
  const kelvra_render::renderer::RenderDevice device(made->first);
  const kelvra_render::renderer::RenderAdapter adapter(adapters.front());
  // This driver is expected not to qualify for binding arrays, which is why the first entry of
  // group one must have no count at the end.
  EXPECT_FALSE(light_probe::binding_arrays_are_usable(device, adapter));
  const MeshPipelineViewLayouts layouts(device, adapter);
  expect_all_layouts_valid(layouts);
  const auto entries =
      layout_entries(device.get_supported_read_only_binding_type(CLUSTERED_FORWARD_STORAGE_BUFFER_COUNT),
                     device.get_supported_read_only_binding_type(VISIBILITY_RANGES_STORAGE_BUFFER_COUNT), Index{0},
                     device, adapter);
  EXPECT_EQ(entries.binding_array[0].count, std::nullopt);
}

}  // namespace
}  // namespace kelvra_pbr::render::mesh_view_bindings
