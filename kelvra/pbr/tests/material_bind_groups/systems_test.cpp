/*
 * Runs the material bind-group systems one at a time in a bare ECS world on the null back end and
 * checks the resources and the trace they leave. Small material types stand for the cases that
 * decide whether an allocator is bindless, and devices with altered limits probe the edge of that
 * decision. The systems meet only through the world's resources, so a test inserts the device and
 * an empty `MaterialBindGroupAllocators` before it registers a material. Preparing and writing
 * come after an instance has been allocated.
 */
#include "kelvra_pbr/material_bind_groups/systems.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>

#include "material_bind_groups_support.hpp"

namespace {

namespace mbg = kelvra_pbr::material_bind_groups;
namespace support = kelvra_pbr::material_bind_groups::test_support;
namespace rr = kelvra_render::render_resource;
namespace gpu = platform::gpu;
using kelvra_render::renderer::RenderDevice;

// A material with the standard material's bindless test and the standard-like bindless layout.
struct BindlessTestMaterial {
  // Serves both as the fill byte of the instance's data buffer and as its `bind_group_data`.
  std::uint8_t value = 0;

  static const char* label() { return "BindlessTestMaterial"; }
  static rr::BindlessSlabLimit bindless_slab_resource_limit() { return rr::BindlessSlabLimit::Default(); }
  static rr::BindlessDescriptor bindless_descriptor() { return support::standard_like_descriptor(); }
  // All three conditions must hold. The sampler limit is inclusive, so 768 passes and 767 does
  // not, which the allocator test checks on both sides.
  static bool bindless_supported(const RenderDevice& device) {
    const gpu::Features arrays(gpu::FeaturesNative::TEXTURE_BINDING_ARRAY | gpu::FeaturesNative::BUFFER_BINDING_ARRAY);
    return device.features().contains(arrays) && device.limits().max_storage_buffers_per_shader_stage > 0 &&
           device.limits().max_samplers_per_shader_stage >= 768;
  }
  static std::vector<gpu::BindGroupLayoutEntry> layout_entries(const RenderDevice& device, bool force_no_bindless) {
    if (!force_no_bindless && bindless_supported(device)) {
      // The numbers follow `standard_like_descriptor`: 31 is the end of its index table range and
      // 0 the table's binding. 64 is the array length, and the allocator test expects the same
      // slab capacity.
      auto entries = rr::create_bindless_bind_group_layout_entries(31, 64, 0);
      entries.push_back({support::DATA_BINDING, gpu::ShaderStages::FRAGMENT,
                         gpu::BindingType::storage_buffer(true, false, std::nullopt), std::nullopt});
      return entries;
    }
    // The plain form keeps only the data, as a uniform buffer at binding 0, the one binding that
    // `unprepared_bind_group` supplies.
    return {{0, gpu::ShaderStages::FRAGMENT, gpu::BindingType::uniform_buffer(), std::nullopt}};
  }
  platform::base::Expected<rr::UnpreparedBindGroup, rr::AsBindGroupError> unprepared_bind_group(
      const rr::BindGroupLayout& /*layout*/, const RenderDevice& /*device*/, rr::NoBindGroupParam& /*param*/,
      bool /*force_no_bindless*/) const {
    // Only index 0 is supplied, so an instance leaves the descriptor's twelve texture and sampler
    // indexes unset.
    return rr::UnpreparedBindGroup{{{0, rr::OwnedData{support::data_bytes(value)}}}};
  }
  std::uint8_t bind_group_data() const { return value; }
};

// A material that states no slab limit: never bindless, whatever its test says.
struct NoLimitMaterial : BindlessTestMaterial {
  // The deleted declaration hides the inherited one, so a call to it is ill-formed and the type
  // does not count as stating a limit. Without this line the base's limit would be inherited along
  // with its device test.
  static rr::BindlessSlabLimit bindless_slab_resource_limit() = delete;
};
// Has only the members that any material here provides: no label, slab limit, descriptor or device
// test. Its allocator is thus expected to be non-bindless even on the full preset.
struct PlainMaterial {
  static std::vector<gpu::BindGroupLayoutEntry> layout_entries(const RenderDevice& device, bool force_no_bindless) {
    return BindlessTestMaterial::layout_entries(device, force_no_bindless);
  }
  platform::base::Expected<rr::UnpreparedBindGroup, rr::AsBindGroupError> unprepared_bind_group(
      const rr::BindGroupLayout& /*layout*/, const RenderDevice& /*device*/, rr::NoBindGroupParam& /*param*/,
      bool /*force_no_bindless*/) const {
    return rr::UnpreparedBindGroup{};
  }
  int bind_group_data() const { return 0; }
};

// The null back end posing with the Lavapipe preset's features and limits; no real driver is
// needed.
support::TestRenderDevice lavapipe() {
  return kelvra_pbr::render::device_support::null_render_device(gpu::null::Preset::Lavapipe,
                                                              gpu::null::preset_features(gpu::null::Preset::Lavapipe),
                                                              gpu::null::preset_limits(gpu::null::Preset::Lavapipe));
}

// Changes one limit and leaves the rest of the full preset alone, so a different outcome can only
// come from the sampler count.
support::TestRenderDevice full_with_samplers(std::uint32_t samplers) {
  gpu::Limits limits = gpu::null::preset_limits(gpu::null::Preset::Full);
  limits.max_samplers_per_shader_stage = samplers;
  return kelvra_pbr::render::device_support::null_render_device(
      gpu::null::Preset::Full, gpu::null::preset_features(gpu::null::Preset::Full), limits);
}

// Each call builds and initializes a new system, so whatever lasts from one call to the next lives
// in the world. Deferred changes are applied at the end, so that the caller sees them at once. If
// the run fails, the assertion leaves this helper before that step, but not the calling test.
template <auto System>
void run_once(kelvra_ecs::World& world) {
  auto system = kelvra_ecs::into_system<System>();
  (void)system.initialize(world);
  ASSERT_TRUE(system.run(world));
  system.apply_deferred(world);
}

TEST(MaterialBindGroupSystems, TheAllocatorIsBindlessOnlyWhereTheDevicePassesTheMaterialsTest) {
  struct Case {
    const char* name;
    support::TestRenderDevice gpu;
    bool bindless;
  };
  std::vector<Case> cases;
  cases.push_back({"lavapipe", lavapipe(), false});
  cases.push_back({"full", support::full_device(), true});
  // 767 and 768 stand on either side of the material's threshold, which pins down that the
  // comparison is inclusive.
  cases.push_back({"full, 767 samplers", full_with_samplers(767), false});
  cases.push_back({"full, 768 samplers", full_with_samplers(768), true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new world for each case keeps allocators made for one device from being seen by the next.
    kelvra_ecs::World world;
    world.insert_resource(c.gpu.device);
    // The registering systems add to this resource, so it has to exist before they run.
    world.insert_resource(mbg::MaterialBindGroupAllocators{});
    run_once<&mbg::add_material_bind_group_allocator<BindlessTestMaterial>>(world);
    run_once<&mbg::add_material_bind_group_allocator<PlainMaterial>>(world);
    auto& allocators = world.resource<mbg::MaterialBindGroupAllocators>();
    // One entry per material type, found by its type id.
    ASSERT_EQ(allocators.allocators.size(), 2U);
    const auto* allocator = allocators.get(kelvra_ecs::type_id<BindlessTestMaterial>());
    ASSERT_NE(allocator, nullptr);
    EXPECT_EQ(allocator->is_bindless(), c.bindless);
    // The accessor has to match the form the allocator took, so the checks divide here. The label
    // comes from the material in both forms.
    if (c.bindless) {
      // The material asks for the default slab limit, which yields 64, the array length its
      // `layout_entries` writes out.
      EXPECT_EQ(allocator->bindless()->slab_capacity(), 64U);
      EXPECT_EQ(allocator->bindless()->label(), std::optional<std::string>("BindlessTestMaterial"));
    } else {
      EXPECT_EQ(allocator->non_bindless()->label(), std::optional<std::string>("BindlessTestMaterial"));
    }
    EXPECT_FALSE(allocators.get(kelvra_ecs::type_id<PlainMaterial>())->is_bindless());
    // Checked on each device, including those where the inherited `bindless_supported` returns
    // true.
    EXPECT_FALSE(mbg::material_uses_bindless_resources<NoLimitMaterial>(c.gpu.device));
  }
}

TEST(MaterialBindGroupSystems, FallbackSamplersDifferOnlyInLabelAndCompareFunction) {
  const auto filtering = mbg::FallbackBindlessResources::filtering_descriptor();
  const auto non_filtering = mbg::FallbackBindlessResources::non_filtering_descriptor();
  const auto comparison = mbg::FallbackBindlessResources::comparison_descriptor();
  EXPECT_EQ(filtering.label, std::optional<std::string>("fallback filtering sampler"));
  EXPECT_EQ(non_filtering.label, std::optional<std::string>("fallback non-filtering sampler"));
  EXPECT_EQ(comparison.label, std::optional<std::string>("fallback comparison sampler"));
  EXPECT_EQ(comparison.compare, std::optional<gpu::CompareFunction>(gpu::CompareFunction::Always));
  // Takes its argument by value, so the original keeps its `compare` for the later check. Clearing
  // the two fields that may differ lets one comparison with a default descriptor cover all the
  // others.
  auto unlabelled = [](gpu::SamplerDescriptor d) {
    d.label.reset();
    d.compare.reset();
    return d;
  };
  EXPECT_EQ(unlabelled(filtering), gpu::SamplerDescriptor{});
  EXPECT_EQ(unlabelled(non_filtering), gpu::SamplerDescriptor{});
  EXPECT_EQ(unlabelled(comparison), gpu::SamplerDescriptor{});
  // Needed separately, because `unlabelled` clears `compare` and so the equality above cannot show
  // that it was unset.
  EXPECT_EQ(filtering.compare, std::nullopt);
}

// Two frames run on the same world: the first has one new instance to build and upload, the second
// has nothing new.
TEST(MaterialBindGroupSystems, PerFrameSystemsBuildAndWriteWhatChangedAndNothingElse) {
  const auto gpu_device = support::full_device();
  const auto fallbacks = support::make_fallbacks(gpu_device);
  kelvra_ecs::World world;
  world.insert_resource(gpu_device.device);
  world.insert_resource(gpu_device.queue);
  world.insert_resource(fallbacks.image);
  world.insert_resource(mbg::MaterialBindGroupAllocators{});
  run_once<&mbg::init_fallback_bindless_resources>(world);
  ASSERT_TRUE(world.contains_resource<mbg::FallbackBindlessResources>());
  run_once<&mbg::add_material_bind_group_allocator<BindlessTestMaterial>>(world);
  run_once<&mbg::add_material_bind_group_allocator<PlainMaterial>>(world);

  auto& allocators = world.resource_mut<mbg::MaterialBindGroupAllocators>();
  // This pointer is used again after the first frame; no system that registers allocators runs in
  // between.
  auto* bindless = allocators.get(kelvra_ecs::type_id<BindlessTestMaterial>());
  rr::NoBindGroupParam param;
  const auto layout = rr::bind_group_layout<BindlessTestMaterial>(gpu_device.device);
  // The instance's data is sixteen bytes of 5. `PlainMaterial` gets no instance, so the counts
  // below come from this one alone.
  const auto id = bindless->allocate_unprepared(
      *BindlessTestMaterial{5}.unprepared_bind_group(layout, gpu_device.device, param, false), layout);

  // Prepares before it writes, the same order in which a caller of the allocator does it by hand.
  const auto frame = [&] {
    run_once<&mbg::prepare_material_bind_groups>(world);
    run_once<&mbg::write_material_bind_group_buffers>(world);
  };
  // Started after the layout, the fallbacks and the allocation, so their calls do not enter the
  // counts.
  gpu::null::start_trace(gpu_device.device.gpu_device());
  gpu_device.device.gpu_device().push_error_scope(gpu::ErrorFilter::Validation);
  frame();
  const auto error = gpu_device.device.gpu_device().pop_error_scope();
  EXPECT_FALSE(error.has_value()) << (error ? error->message : "");
  EXPECT_NE(bindless->get(id.group)->bind_group(), nullptr);
  const auto trace = gpu::null::take_trace(gpu_device.device.gpu_device());
  // The space at the end of the prefix matters: without it, `create_bind_group_layout` lines would
  // be counted too.
  EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                          [](const std::string& line) { return line.starts_with("create_bind_group "); }),
            1);
  EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                          [](const std::string& line) { return line.starts_with("write_buffer "); }),
            2);  // the index table and the data buffer

  frame();
  // The first frame's lines were taken above, so an empty trace means that the second frame
  // neither rebuilt a bind group nor wrote a buffer.
  EXPECT_TRUE(gpu::null::take_trace(gpu_device.device.gpu_device()).empty());
}

}  // namespace
