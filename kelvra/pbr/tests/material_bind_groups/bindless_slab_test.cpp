#include "kelvra_pbr/material_bind_groups/bindless_slab.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <platform/log/log.hpp>
#include <platform/testing/panic_text.hpp>

#include "material_bind_groups_support.hpp"

namespace {

namespace mbg = kelvra_pbr::material_bind_groups;
namespace support = kelvra_pbr::material_bind_groups::test_support;
namespace rr = kelvra_render::render_resource;
namespace gpu = platform::gpu;
using rr::BindlessResourceType;
using platform::testing::panic_text;

// `textures` 2D-texture indexes, then `samplers` filtering-sampler indexes, one table over all.
rr::BindlessDescriptor textures_and_samplers(std::uint32_t textures, std::uint32_t samplers) {
  rr::BindlessDescriptor descriptor;
  descriptor.resources.assign(textures, BindlessResourceType::Texture2d);
  descriptor.resources.insert(descriptor.resources.end(), samplers, BindlessResourceType::SamplerFiltering);
  descriptor.index_tables.push_back({rr::BindlessIndex{0}, rr::BindlessIndex{textures + samplers}, 0});
  return descriptor;
}

// The bindless layout of `textures_and_samplers`: a table of `table_length` entries and the nine arrays.
rr::BindGroupLayout arrays_only_layout(const kelvra_render::renderer::RenderDevice& device, std::uint32_t table_length) {
  gpu::BindGroupLayoutDescriptor descriptor;
  descriptor.entries = rr::create_bindless_bind_group_layout_entries(table_length, 64, 0);
  return rr::BindGroupLayout(device.gpu_device().create_bind_group_layout(descriptor));
}

struct SlabTest : ::testing::Test {
  support::TestRenderDevice gpu = support::full_device();
  support::Fallbacks fallbacks = support::make_fallbacks(gpu);

  std::vector<rr::TextureView> views(std::size_t count) const {
    std::vector<rr::TextureView> made;
    for (std::size_t i = 0; i < count; ++i) made.push_back(support::texture_view(gpu.device));
    return made;
  }
  std::vector<rr::Sampler> samplers(std::size_t count) const {
    std::vector<rr::Sampler> made;
    for (std::size_t i = 0; i < count; ++i) made.push_back(or_panic(gpu.device.create_sampler({})));
    return made;
  }
  // Binds `views` from bindless index 0 on and `samplers` from `sampler_start` on.
  static rr::UnpreparedBindGroup group(const std::vector<rr::TextureView>& views, std::uint32_t sampler_start,
                                       const std::vector<rr::Sampler>& samplers) {
    rr::UnpreparedBindGroup made;
    for (std::uint32_t i = 0; i < views.size(); ++i) made.bindings.push_back({i, views[i]});
    for (std::uint32_t i = 0; i < samplers.size(); ++i) made.bindings.push_back({sampler_start + i, samplers[i]});
    return made;
  }
  static mbg::MaterialBindGroupSlot slot_of(
      const std::variant<mbg::MaterialBindGroupSlot, rr::UnpreparedBindGroup>& result) {
    EXPECT_TRUE(std::holds_alternative<mbg::MaterialBindGroupSlot>(result));
    return std::holds_alternative<mbg::MaterialBindGroupSlot>(result) ? std::get<mbg::MaterialBindGroupSlot>(result)
                                                                      : mbg::MaterialBindGroupSlot{UINT32_MAX};
  }
};

TEST_F(SlabTest, SharedResourcesCostNoElementsAndCountEveryBindingOnce) {
  const auto descriptor = support::standard_like_descriptor();
  mbg::MaterialBindlessSlab slab(descriptor);
  const auto texture = views(1);
  const auto sampler = samplers(1);

  EXPECT_EQ(slot_of(slab.try_allocate(support::standard_like_instance(1, texture, sampler), 64)).value, 0U);
  // One texture and one sampler at six indexes each: one element apiece, counted once each.
  EXPECT_EQ(slab.allocated_resource_count(), 2U);
  EXPECT_EQ(slot_of(slab.try_allocate(support::standard_like_instance(2, texture, sampler), 64)).value, 1U);
  EXPECT_EQ(slab.allocated_resource_count(), 2U);

  const auto* textures = slab.texture_array(BindlessResourceType::Texture2d);
  const auto* filtering = slab.sampler_array(BindlessResourceType::SamplerFiltering);
  ASSERT_NE(textures, nullptr);
  ASSERT_NE(filtering, nullptr);
  EXPECT_EQ(textures->len(), 1U);
  EXPECT_EQ(textures->bindings().size(), 1U);
  EXPECT_EQ(textures->bindings()[0]->ref_count, 12U);
  EXPECT_EQ(filtering->len(), 1U);
  EXPECT_EQ(filtering->bindings()[0]->ref_count, 12U);
  EXPECT_EQ(slab.sampler_array(BindlessResourceType::SamplerComparison), nullptr);
  EXPECT_EQ(slab.live_allocation_count(), 2U);

  // Freeing one user keeps the shared elements.
  slab.free(mbg::MaterialBindGroupSlot{0}, descriptor);
  EXPECT_EQ(textures->bindings()[0]->ref_count, 6U);
  EXPECT_EQ(slab.allocated_resource_count(), 2U);
}

// The count follows the elements, so an emptied slab is empty again for the capacity test.
TEST_F(SlabTest, ANewTextureAtTwoIndexesIsStoredAndCountedOnceAndReleasedOnce) {
  const auto descriptor = textures_and_samplers(2, 0);
  mbg::MaterialBindlessSlab slab(descriptor);
  const auto texture = views(1);
  rr::UnpreparedBindGroup twice;
  twice.bindings = {{0, texture[0]}, {1, texture[0]}};

  (void)slot_of(slab.try_allocate(std::move(twice), 64));
  const auto* textures = slab.texture_array(BindlessResourceType::Texture2d);
  EXPECT_EQ(textures->len(), 1U);
  EXPECT_EQ(textures->bindings()[0]->ref_count, 2U);
  EXPECT_EQ(slab.allocated_resource_count(), 1U);

  slab.free(mbg::MaterialBindGroupSlot{0}, descriptor);
  EXPECT_EQ(slab.allocated_resource_count(), 0U);
  EXPECT_EQ(textures->len(), 0U);
}

TEST_F(SlabTest, CapacityCountsOnlyNewResourcesAndAnEmptySlabTakesAnything) {
  const auto descriptor = textures_and_samplers(35, 35);
  mbg::MaterialBindlessSlab slab(descriptor);
  (void)slot_of(slab.try_allocate(group(views(30), 35, samplers(30)), 64));
  ASSERT_EQ(slab.allocated_resource_count(), 60U);

  {
    platform::log::CaptureLogs logs;
    const auto five = group(views(3), 35, samplers(2));
    auto refused = slab.try_allocate(five, 64);
    ASSERT_TRUE(std::holds_alternative<rr::UnpreparedBindGroup>(refused));
    EXPECT_EQ(std::get<rr::UnpreparedBindGroup>(refused).bindings.size(), 5U);  // handed back whole
    const auto records = logs.records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const platform::log::Record& r) {
      return r.level == platform::log::Level::Trace && r.target == mbg::LOG_TARGET &&
             r.message == "Slab is full, can't allocate";
    }));
  }
  EXPECT_EQ(slab.allocated_resource_count(), 60U);
  EXPECT_EQ(slab.live_allocation_count(), 1U);
  EXPECT_TRUE(slab.try_allocate(group(views(2), 35, samplers(2)), 64).index() == 0);
  EXPECT_EQ(slab.allocated_resource_count(), 64U);

  // 70 new resources, no array above 64: an empty slab takes them, and the group builds.
  mbg::MaterialBindlessSlab empty(descriptor);
  EXPECT_EQ(slot_of(empty.try_allocate(group(views(35), 35, samplers(35)), 64)).value, 0U);
  EXPECT_EQ(empty.allocated_resource_count(), 70U);
  gpu.device.gpu_device().push_error_scope(gpu::ErrorFilter::Validation);
  empty.prepare(gpu.device, "seventy", arrays_only_layout(gpu.device, 70), fallbacks.resources, {},
                fallbacks.image, descriptor, 64);
  const auto error = gpu.device.gpu_device().pop_error_scope();
  EXPECT_FALSE(error.has_value()) << (error ? error->message : "");
  EXPECT_TRUE(empty.bind_group().has_value());
}

TEST_F(SlabTest, AnArrayLongerThanTheCapacityStopsThePrepareStep) {
  const auto descriptor = textures_and_samplers(65, 0);
  mbg::MaterialBindlessSlab slab(descriptor);
  (void)slot_of(slab.try_allocate(group(views(65), 65, {}), 64));
  EXPECT_EQ(panic_text([&] {
              slab.prepare(gpu.device, std::nullopt, arrays_only_layout(gpu.device, 65), fallbacks.resources,
                           {}, fallbacks.image, descriptor, 64);
            }),
            "The bindless Texture2d array at binding 5 holds 65 elements, more than the slab capacity of 64");
}

TEST_F(SlabTest, FreedSlotsDataElementsAndArrayElementsAreReusedLastFreedFirst) {
  const auto descriptor = support::standard_like_descriptor();
  mbg::MaterialBindlessSlab slab(descriptor);
  const auto shared = samplers(1);
  const auto textures = views(4);
  for (std::uint8_t i = 0; i < 3; ++i)
    EXPECT_EQ(slot_of(slab.try_allocate(support::standard_like_instance(i + 1, {textures[i]}, shared), 64)).value, i);
  const auto* data = slab.data_buffer(rr::BindlessIndex{0});
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->len, 3U);
  ASSERT_EQ(data->buffer.buffer.len(), 48U);

  slab.free(mbg::MaterialBindGroupSlot{1}, descriptor);
  EXPECT_EQ(data->len, 2U);
  EXPECT_EQ(slab.texture_array(BindlessResourceType::Texture2d)->len(), 2U);
  EXPECT_EQ(slot_of(slab.try_allocate(support::standard_like_instance(9, {textures[3]}, shared), 64)).value, 1U);

  // Data element 1 (bytes 16 to 31) holds the new instance's data; its row points there and at the
  // texture element the freed instance left.
  const auto bytes = data->buffer.buffer.values();
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 16, bytes.begin() + 32), support::data_bytes(9));
  EXPECT_EQ(bytes[0], 1U);
  EXPECT_EQ(bytes[32], 3U);
  const auto row = slab.index_tables()[0].buffer.buffer.values().subspan(31, 31);
  EXPECT_EQ(row[0], 1U);
  EXPECT_EQ(row[1], 1U);  // 2D-texture element 1, reused
  EXPECT_EQ(row[2], 0U);  // the shared sampler
  EXPECT_TRUE(slab.texture_array(BindlessResourceType::Texture2d)->bindings()[1]->resource.id() == textures[3].id());
}

TEST_F(SlabTest, FreeingASlotTwiceStops) {
  const auto descriptor = support::standard_like_descriptor();
  mbg::MaterialBindlessSlab slab(descriptor);
  (void)slot_of(slab.try_allocate(support::standard_like_instance(1, views(1), samplers(1)), 64));
  slab.free(mbg::MaterialBindGroupSlot{0}, descriptor);
  EXPECT_EQ(panic_text([&] { slab.free(mbg::MaterialBindGroupSlot{0}, descriptor); }),
            "Attempted to free an already-freed binding");
}

TEST_F(SlabTest, IndexTableRowsFollowTheSlotAndGrowTheTable) {
  const auto descriptor = support::standard_like_descriptor();
  mbg::MaterialBindlessSlab slab(descriptor);
  EXPECT_EQ(slab.index_tables()[0].buffer.buffer.len(), 31U);  // one row of zeros at creation
  const auto texture = views(1);
  const auto sampler = samplers(1);
  for (int i = 0; i < 3; ++i) (void)slab.try_allocate(support::standard_like_instance(1, texture, sampler), 64);
  const auto table = slab.index_tables()[0].buffer.buffer.values();
  ASSERT_EQ(table.size(), 93U);
  EXPECT_EQ(table[62], 2U);                       // slot 2's data element
  EXPECT_EQ(table[62 + 12], 0U);                  // its last sampler index
  EXPECT_EQ(std::count(table.begin() + 75, table.end(), 0U), 18);  // indexes 13 to 30 are unused
  EXPECT_EQ(slab.index_tables()[0].buffer.state, mbg::BufferUploadState::NeedsResize);
}

TEST_F(SlabTest, BindGroupEntriesFillUpEveryArrayWithoutPartiallyBoundArrays) {
  const auto descriptor = support::standard_like_descriptor();
  for (const bool partially_bound : {false, true}) {
    SCOPED_TRACE(partially_bound);
    const auto device = support::full_device(partially_bound);
    const auto fallback = support::make_fallbacks(device);
    mbg::MaterialBindlessSlab slab(descriptor);
    const auto texture = support::texture_view(device.device);
    (void)slab.try_allocate(support::standard_like_instance(1, {texture}, {or_panic(device.device.create_sampler({}))}), 64);
    device.device.gpu_device().push_error_scope(gpu::ErrorFilter::Validation);
    slab.prepare(device.device, "slab", support::standard_like_layout(device.device), fallback.resources, {},
                 fallback.image, descriptor, 64);
    EXPECT_FALSE(device.device.gpu_device().pop_error_scope().has_value());
    ASSERT_TRUE(slab.bind_group().has_value());

    const auto entries =
        slab.bind_group_entries(device.device, fallback.resources, {}, fallback.image, descriptor, 64);
    std::vector<std::uint32_t> bindings;
    for (const auto& entry : entries) bindings.push_back(entry.binding);
    EXPECT_EQ(bindings, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, support::DATA_BINDING}));
    const std::size_t unused = partially_bound ? 1 : 64;
    const auto& comparison = std::get<std::vector<gpu::Sampler>>(entries[3].resource);
    EXPECT_EQ(comparison.size(), unused);
    EXPECT_TRUE(comparison.back() == fallback.resources.comparison_sampler.value());
    const auto& filtering = std::get<std::vector<gpu::Sampler>>(entries[1].resource);
    EXPECT_EQ(filtering.size(), partially_bound ? 1U : 64U);
    EXPECT_TRUE(filtering.back() == (partially_bound ? filtering[0] : fallback.resources.filtering_sampler.value()));
    const auto& d2 = std::get<std::vector<gpu::TextureView>>(entries[5].resource);
    EXPECT_TRUE(d2[0] == texture.value());
    EXPECT_EQ(d2.size(), partially_bound ? 1U : 64U);
    const auto& cube_array = std::get<std::vector<gpu::TextureView>>(entries[9].resource);
    EXPECT_EQ(cube_array.size(), unused);
    EXPECT_TRUE(cube_array[0] == fallback.image.cube_array.texture_view.value());
    const auto& d3 = std::get<std::vector<gpu::TextureView>>(entries[7].resource);
    EXPECT_TRUE(d3[0] == fallback.image.d3.texture_view.value());
  }
}

TEST_F(SlabTest, ArraysNoInstanceUsesBindOneFallback) {
  const auto descriptor = support::standard_like_descriptor();
  mbg::MaterialBindlessSlab slab(descriptor);
  // Data only: the texture and sampler arrays exist but hold nothing.
  rr::UnpreparedBindGroup data_only;
  data_only.bindings.push_back({0, rr::OwnedData{support::data_bytes(1)}});
  (void)slot_of(slab.try_allocate(std::move(data_only), 64));
  gpu.device.gpu_device().push_error_scope(gpu::ErrorFilter::Validation);
  slab.prepare(gpu.device, "data only", support::standard_like_layout(gpu.device), fallbacks.resources, {},
               fallbacks.image, descriptor, 64);
  const auto error = gpu.device.gpu_device().pop_error_scope();
  EXPECT_FALSE(error.has_value()) << (error ? error->message : "");
  const auto entries = slab.bind_group_entries(gpu.device, fallbacks.resources, {}, fallbacks.image, descriptor, 64);
  const auto& d2 = std::get<std::vector<gpu::TextureView>>(entries[5].resource);
  ASSERT_EQ(d2.size(), 1U);
  EXPECT_TRUE(d2[0] == fallbacks.image.d2.texture_view.value());
}

TEST_F(SlabTest, ABufferWithoutItsArrayIsRefusedWithAnError) {
  mbg::MaterialBindlessSlab slab(textures_and_samplers(1, 0));
  gpu::BufferDescriptor bd;
  bd.size = 16;
  bd.usage = gpu::BufferUsages::STORAGE;
  rr::UnpreparedBindGroup with_buffer;
  with_buffer.bindings.push_back({0, or_panic(gpu.device.create_buffer(bd))});
  platform::log::CaptureLogs logs;
  EXPECT_TRUE(std::holds_alternative<rr::UnpreparedBindGroup>(slab.try_allocate(std::move(with_buffer), 64)));
  const auto records = logs.records();
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0].level, platform::log::Level::Error);
  EXPECT_EQ(records[0].message, "Binding array wasn't present for buffer at index BindlessIndex(0)");
  EXPECT_EQ(slab.live_allocation_count(), 0U);
}

TEST(MaterialBindlessSlabShape, DescriptorsWithoutTheirBufferDescriptorsStop) {
  rr::BindlessDescriptor descriptor;
  descriptor.resources = {BindlessResourceType::DataBuffer};
  EXPECT_EQ(panic_text([&] { mbg::MaterialBindlessSlab slab(descriptor); }),
            "Bindless buffer descriptor matching that bindless index should be present");
  descriptor.buffers.push_back({3, rr::BindlessIndex{0}, std::nullopt});
  EXPECT_EQ(panic_text([&] { mbg::MaterialBindlessSlab slab(descriptor); }), "Data buffers should have a size");
}

}  // namespace
