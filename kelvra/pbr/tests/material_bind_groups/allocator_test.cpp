#include "kelvra_pbr/material_bind_groups/allocator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <platform/testing/panic_text.hpp>

#include "material_bind_groups_support.hpp"

namespace {

namespace mbg = kelvra_pbr::material_bind_groups;
namespace support = kelvra_pbr::material_bind_groups::test_support;
namespace rr = kelvra_render::render_resource;
namespace gpu = platform::gpu;
using platform::testing::panic_text;

// A layout without bindings, for a prepared group whose bindings play no part.
rr::BindGroupLayout empty_layout(const kelvra_render::renderer::RenderDevice& device) {
  return rr::BindGroupLayout(device.gpu_device().create_bind_group_layout({"empty", {}}));
}

// A layout of a uniform buffer at 0, a sampler at 1 and a uniform buffer at 5.
rr::BindGroupLayout data_and_sampler_layout(const kelvra_render::renderer::RenderDevice& device) {
  gpu::BindGroupLayoutDescriptor descriptor;
  descriptor.label = "data_and_sampler";
  descriptor.entries = {
      {0, gpu::ShaderStages::FRAGMENT, gpu::BindingType::uniform_buffer(), std::nullopt},
      {1, gpu::ShaderStages::FRAGMENT, gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Filtering),
       std::nullopt},
      {5, gpu::ShaderStages::FRAGMENT, gpu::BindingType::uniform_buffer(), std::nullopt}};
  return rr::BindGroupLayout(device.gpu_device().create_bind_group_layout(descriptor));
}

struct NonBindlessTest : ::testing::Test {
  support::TestRenderDevice gpu = support::full_device();
  support::Fallbacks fallbacks = support::make_fallbacks(gpu);
  rr::BindGroupLayout layout = data_and_sampler_layout(gpu.device);
  mbg::MaterialBindGroupAllocator allocator =
      mbg::MaterialBindGroupAllocator::create(gpu.device, "TestMaterial", std::nullopt, layout, std::nullopt);

  rr::UnpreparedBindGroup instance(std::uint8_t value) const {
    rr::UnpreparedBindGroup group;
    group.bindings.push_back({0, rr::OwnedData{std::vector<std::uint8_t>(16, value)}});
    group.bindings.push_back({1, or_panic(gpu.device.create_sampler({}))});
    group.bindings.push_back({5, rr::OwnedData{std::vector<std::uint8_t>(32, value)}});
    return group;
  }
  mbg::MaterialBindGroupIndex allocate(std::uint8_t value = 1) {
    const auto id = allocator.allocate_unprepared(instance(value), layout);
    EXPECT_EQ(id.slot.value, 0U);
    return id.group;
  }
  void prepare() { allocator.prepare_bind_groups(gpu.device, fallbacks.resources, fallbacks.image); }
};

TEST_F(NonBindlessTest, IndexesAreReusedMostRecentlyFreedFirst) {
  EXPECT_FALSE(allocator.is_bindless());
  EXPECT_EQ(allocate().value, 0U);
  EXPECT_EQ(allocate().value, 1U);
  EXPECT_EQ(allocate().value, 2U);
  allocator.free({mbg::MaterialBindGroupIndex{0}, {}});
  allocator.free({mbg::MaterialBindGroupIndex{2}, {}});
  EXPECT_EQ(allocate().value, 2U);
  EXPECT_EQ(allocate().value, 0U);
  EXPECT_EQ(allocate().value, 3U);
  EXPECT_EQ(allocator.non_bindless()->table_len(), 4U);
}

TEST_F(NonBindlessTest, GetShowsTheBindGroupOnceThePreparePassBuiltIt) {
  const auto index = allocate();
  ASSERT_TRUE(allocator.get(index).has_value());
  EXPECT_EQ(allocator.get(index)->bind_group(), nullptr);

  gpu::null::start_trace(gpu.device.gpu_device());
  gpu.device.gpu_device().push_error_scope(gpu::ErrorFilter::Validation);
  prepare();
  const auto error = gpu.device.gpu_device().pop_error_scope();
  EXPECT_FALSE(error.has_value()) << (error ? error->message : "");
  ASSERT_NE(allocator.get(index)->bind_group(), nullptr);

  // One uniform buffer per data binding, named after its binding; the sampler binds itself.
  std::vector<std::string> creations;
  for (const auto& line : gpu::null::take_trace(gpu.device.gpu_device()))
    if (line.starts_with("create_")) creations.push_back(line);
  EXPECT_EQ(creations, (std::vector<std::string>{"create_buffer 'material uniform data 0' size 16",
                                                 "create_buffer 'material uniform data 5' size 32",
                                                 "create_bind_group 'TestMaterial' entries 3"}));
  const auto& entry = allocator.non_bindless()->entry(index);
  const auto& prepared = std::get<mbg::MaterialNonBindlessAllocatedBindGroup::Prepared>(entry->value);
  EXPECT_EQ(prepared.uniform_buffers.size(), 2U);
  EXPECT_EQ(prepared.bind_group.bindings.size(), 3U);

  // A pass with nothing pending builds nothing.
  prepare();
  EXPECT_TRUE(gpu::null::take_trace(gpu.device.gpu_device()).empty());

  allocator.free({index, {}});
  EXPECT_FALSE(allocator.get(index).has_value());
}

TEST_F(NonBindlessTest, AnInstanceFreedBeforeThePreparePassLeavesNoWork) {
  const auto index = allocate();
  allocator.free({index, {}});
  EXPECT_EQ(allocator.non_bindless()->pending_count(), 0U);
  gpu::null::start_trace(gpu.device.gpu_device());
  prepare();
  EXPECT_TRUE(gpu::null::take_trace(gpu.device.gpu_device()).empty());
}

TEST_F(NonBindlessTest, PreparedGroupsAndBrokenFreesOfTheTable) {
  const rr::PreparedBindGroup prepared =
      rr::prepare_bind_group(rr::UnpreparedBindGroup{}, empty_layout(gpu.device), gpu.device, std::nullopt).value();
  const auto id = allocator.allocate_prepared(prepared);
  EXPECT_TRUE(allocator.get(id.group)->bind_group()->id() == prepared.bind_group.id());
  EXPECT_EQ(allocator.non_bindless()->pending_count(), 0U);

  allocator.free(id);
  EXPECT_EQ(panic_text([&] { allocator.free(id); }),
            "Attempted to free the empty material bind group 0: it was freed already or never allocated");
  EXPECT_EQ(panic_text([&] { allocator.free({mbg::MaterialBindGroupIndex{7}, {}}); }),
            "material bind group index 7 is out of range for a table of 1");
}

struct BindlessTest : ::testing::Test {
  support::TestRenderDevice gpu = support::full_device();
  support::Fallbacks fallbacks = support::make_fallbacks(gpu);
  rr::BindGroupLayout layout = support::standard_like_layout(gpu.device);

  mbg::MaterialBindGroupAllocator make(rr::BindlessSlabLimit limit) const {
    return mbg::MaterialBindGroupAllocator::create(gpu.device, "StandardLike", support::standard_like_descriptor(),
                                                   layout, limit);
  }
};

TEST_F(BindlessTest, FirstFitOverSlabsAndANewSlabWhenAllRefuse) {
  auto allocator = make(rr::BindlessSlabLimit::Fixed(7));
  ASSERT_TRUE(allocator.is_bindless());
  EXPECT_EQ(allocator.bindless()->slab_capacity(), 7U);
  EXPECT_FALSE(allocator.get(mbg::MaterialBindGroupIndex{0}).has_value());

  const auto texture = support::texture_view(gpu.device);
  const auto sampler = or_panic(gpu.device.create_sampler({}));
  const auto first = allocator.allocate_unprepared(support::standard_like_instance(1, {texture}, {sampler}), layout);
  EXPECT_EQ(first, (mbg::MaterialBindingId{{0}, {0}}));
  // Shares everything: fits the full slab.
  const auto second = allocator.allocate_unprepared(support::standard_like_instance(2, {texture}, {sampler}), layout);
  EXPECT_EQ(second, (mbg::MaterialBindingId{{0}, {1}}));
  // The slab holds 2 resources; a new texture asks for one per index it is bound at, 6: 8 is
  // above 7, so slab 1.
  const auto third = allocator.allocate_unprepared(
      support::standard_like_instance(3, {support::texture_view(gpu.device)}, {sampler}), layout);
  EXPECT_EQ(third, (mbg::MaterialBindingId{{1}, {0}}));
  EXPECT_EQ(allocator.bindless()->slabs().size(), 2U);

  ASSERT_TRUE(allocator.get(mbg::MaterialBindGroupIndex{1}).has_value());
  EXPECT_EQ(allocator.get(mbg::MaterialBindGroupIndex{1})->bind_group(), nullptr);
  gpu.device.gpu_device().push_error_scope(gpu::ErrorFilter::Validation);
  allocator.prepare_bind_groups(gpu.device, fallbacks.resources, fallbacks.image);
  allocator.write_buffers(gpu.device, gpu.queue);
  const auto error = gpu.device.gpu_device().pop_error_scope();
  EXPECT_FALSE(error.has_value()) << (error ? error->message : "");
  EXPECT_NE(allocator.get(mbg::MaterialBindGroupIndex{0})->bind_group(), nullptr);
  EXPECT_EQ(allocator.bindless()->slabs()[0].index_tables()[0].buffer.state, mbg::BufferUploadState::Synced);

  // A free drops the slab's group until the next pass; its slot is taken again.
  allocator.free(second);
  EXPECT_EQ(allocator.get(mbg::MaterialBindGroupIndex{0})->bind_group(), nullptr);
  EXPECT_EQ(allocator.allocate_unprepared(support::standard_like_instance(4, {texture}, {sampler}), layout), second);
  EXPECT_EQ(panic_text([&] { allocator.free({mbg::MaterialBindGroupIndex{5}, {}}); }), "Slab should exist");
}

TEST_F(BindlessTest, CreationResolvesLimitsAndMakesFallbackBuffers) {
  EXPECT_EQ(make(rr::BindlessSlabLimit::Default()).bindless()->slab_capacity(), 64U);
  EXPECT_EQ(make(rr::BindlessSlabLimit::Fixed(1)).bindless()->slab_capacity(), 1U);

  rr::BindlessDescriptor descriptor;
  descriptor.resources = {rr::BindlessResourceType::Buffer};
  descriptor.buffers.push_back({4, rr::BindlessIndex{0}, std::nullopt});
  gpu::null::start_trace(gpu.device.gpu_device());
  const auto allocator = mbg::MaterialBindGroupAllocator::create(gpu.device, std::nullopt, descriptor, layout,
                                                                 rr::BindlessSlabLimit::Default());
  EXPECT_EQ(gpu::null::take_trace(gpu.device.gpu_device()),
            (std::vector<std::string>{"create_buffer 'bindless fallback buffer' size 16"}));
  EXPECT_EQ(allocator.bindless()->fallback_buffers().size(), 1U);

  EXPECT_EQ(panic_text([&] {
              (void)mbg::MaterialBindGroupAllocator::create(gpu.device, std::nullopt, descriptor, layout, std::nullopt);
            }),
            "Non-bindless materials should use the non-bindless allocator");
}

TEST_F(BindlessTest, PreparedGroupsAndImpossibleInstancesStop) {
  auto allocator = make(rr::BindlessSlabLimit::Default());
  EXPECT_EQ(panic_text([&] {
              (void)allocator.allocate_prepared(
                  rr::prepare_bind_group(rr::UnpreparedBindGroup{}, empty_layout(gpu.device), gpu.device, std::nullopt).value());
            }),
            "Bindless resources are incompatible with implementing `as_bind_group` directly; implement "
            "`unprepared_bind_group` instead or disable bindless");

  // A buffer at an index without buffer array is refused by every slab, the new one too.
  gpu::BufferDescriptor bd;
  bd.size = 16;
  bd.usage = gpu::BufferUsages::STORAGE;
  rr::UnpreparedBindGroup with_buffer;
  with_buffer.bindings.push_back({1, or_panic(gpu.device.create_buffer(bd))});
  EXPECT_EQ(panic_text([&] { (void)allocator.allocate_unprepared(with_buffer, layout); }),
            "An allocation into an empty slab should always succeed");
}

TEST(MaterialBindGroupAllocators, InsertingForATypeReplacesItsAllocator) {
  const auto gpu = support::full_device();
  const auto layout = data_and_sampler_layout(gpu.device);
  mbg::MaterialBindGroupAllocators allocators;
  const auto type = kelvra_ecs::type_id<struct SomeMaterial>();
  allocators.insert(type, mbg::MaterialBindGroupAllocator::create(gpu.device, "a", std::nullopt, layout, std::nullopt));
  allocators.insert(type, mbg::MaterialBindGroupAllocator::create(gpu.device, "b", support::standard_like_descriptor(),
                                                                  layout, rr::BindlessSlabLimit::Default()));
  EXPECT_EQ(allocators.allocators.size(), 1U);
  ASSERT_NE(allocators.get(type), nullptr);
  EXPECT_EQ(allocators.get(type)->bindless()->label(), std::optional<std::string>("b"));
  EXPECT_EQ(allocators.get(kelvra_ecs::type_id<struct OtherMaterial>()), nullptr);
}

}  // namespace
