#include "kelvra_pbr/prepass/view_bind_group.hpp"

#include "kelvra_pbr/prepass/pipeline.hpp"
#include "kelvra_pbr/render/mesh_pipeline.hpp"

#include "render/render_device_support.hpp"

#include <kelvra_core_pipeline/prepass/previous_view.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/globals.hpp>
#include <kelvra_render/view/view_uniforms.hpp>
#include <kelvra_render/view/visibility/range.hpp>
#include <platform/gpu/null.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvra_pbr::prepass::prepass_view_bind_group_test {
namespace {

namespace gpu = platform::gpu;
using kelvra_core_pipeline::prepass::PreviousViewData;
using kelvra_core_pipeline::prepass::PreviousViewUniformOffset;
using kelvra_core_pipeline::prepass::PreviousViewUniforms;
using kelvra_pbr::render::device_support::TestRenderDevice;
using kelvra_render::view::visibility::range::RenderVisibilityRanges;

constexpr const char* NO_MOTION_LINE = "create_bind_group 'prepass_view_no_motion_vectors_bind_group' entries 3";
constexpr const char* MOTION_LINE = "create_bind_group 'prepass_view_motion_vectors_bind_group' entries 4";

// A render world holding the prepass pipeline and the four buffers' resources, all without buffers
// until a test writes them; the start-up system has run.
class PrepassViewBindGroupFrame {
 public:
  explicit PrepassViewBindGroupFrame(std::uint32_t storage_buffers)
      : gpu_(kelvra_pbr::render::device_support::null_render_device_with_storage_buffers(storage_buffers)) {
    namespace mesh = kelvra_pbr::render::mesh;
    const mesh::MeshPipeline mesh_pipeline(
        kelvra_pbr::render::mesh_view_bindings::MeshPipelineViewLayouts(gpu_.device, gpu_.adapter), nullptr,
        gpu_.device.get_supported_read_only_binding_type(3), mesh::MeshLayouts::create(gpu_.device, gpu_.adapter),
        {}, std::nullopt, false, false, false);
    world.insert_resource(gpu_.device);
    world.insert_resource(PrepassPipeline::create(gpu_.device, gpu_.adapter, mesh_pipeline,
                                                  kelvra_pbr::material::MaterialPipeline{mesh_pipeline}, {}));
    world.insert_resource(kelvra_render::view::ViewUniforms::from_world(world));
    world.init_resource<kelvra_render::globals::GlobalsBuffer>();
    world.init_resource<PreviousViewUniforms>();
    world.init_resource<RenderVisibilityRanges>();
    auto init = kelvra_ecs::into_system<&init_prepass_view_bind_group>();
    (void)init.initialize(world);
    EXPECT_TRUE(init.run(world));
    init.apply_deferred(world);
    (void)prepare_.initialize(world);
  }

  void write_view_uniforms(std::uint64_t views) {
    auto writer = world.resource_mut<kelvra_render::view::ViewUniforms>().uniforms.get_writer(views, gpu_.device,
                                                                                               gpu_.queue);
    const auto uniform = kelvra_render::view::view_uniform({}, {});
    for (std::uint64_t i = 0; i < views; ++i) (void)writer->write(uniform);
  }
  void write_globals() {
    world.resource_mut<kelvra_render::globals::GlobalsBuffer>().buffer.write_buffer(gpu_.device, gpu_.queue);
  }
  // Through the ranges' own writer, which fills the uniform form's whole array.
  void write_visibility_ranges() {
    auto& ranges = world.resource_mut<RenderVisibilityRanges>();
    ranges.buffer_dirty = true;
    kelvra_render::view::visibility::range::write_visibility_ranges(gpu_.device, gpu_.queue, ranges);
  }
  // The offsets of the views' records.
  std::vector<std::uint32_t> write_previous_views(std::uint64_t views) {
    auto writer = world.resource_mut<PreviousViewUniforms>().uniforms.get_writer(views, gpu_.device, gpu_.queue);
    std::vector<std::uint32_t> offsets;
    for (std::uint64_t i = 0; i < views; ++i) offsets.push_back(writer->write(PreviousViewData{}));
    return offsets;
  }
  void write_shared(std::uint64_t views) {
    write_view_uniforms(views);
    write_globals();
    write_visibility_ranges();
  }

  // Runs the per-frame system; answers the bind groups the device was asked for, in order. The
  // device must accept every one of them.
  std::vector<std::string> frame() {
    gpu::null::start_trace(gpu_.device.gpu_device());
    gpu_.device.gpu_device().push_error_scope(gpu::ErrorFilter::Validation);
    EXPECT_TRUE(prepare_.run(world));
    const auto error = gpu_.device.gpu_device().pop_error_scope();
    EXPECT_FALSE(error.has_value()) << (error ? error->message : "");
    std::vector<std::string> groups;
    for (const auto& line : gpu::null::take_trace(gpu_.device.gpu_device())) {
      if (line.starts_with("create_bind_group ")) groups.push_back(line);
    }
    return groups;
  }

  const PrepassViewBindGroup& groups() { return world.resource<PrepassViewBindGroup>(); }
  std::optional<std::uint64_t> motion_id() {
    const auto& group = groups().motion_vectors;
    return group ? std::optional<std::uint64_t>(group->id().get()) : std::nullopt;
  }
  std::optional<std::uint64_t> no_motion_id() {
    const auto& group = groups().no_motion_vectors;
    return group ? std::optional<std::uint64_t>(group->id().get()) : std::nullopt;
  }

  TestRenderDevice gpu_;
  kelvra_ecs::World world;

 private:
  decltype(kelvra_ecs::into_system<&prepare_prepass_view_bind_group>()) prepare_ =
      kelvra_ecs::into_system<&prepare_prepass_view_bind_group>();
};

std::vector<std::uint32_t> offsets_of(const PrepassViewGroupBinding& binding) {
  return {binding.dynamic_offsets().begin(), binding.dynamic_offsets().end()};
}

TEST(PrepassViewBindGroup, StartUpMakesOnlyTheEmptyGroupAndNoBuffersBuildNothing) {
  PrepassViewBindGroupFrame f(8);
  EXPECT_EQ(f.groups().empty_bind_group.value().label(), "prepass_view_empty_bind_group");
  EXPECT_FALSE(f.groups().motion_vectors.has_value());
  EXPECT_FALSE(f.groups().no_motion_vectors.has_value());
  // The view uniforms and globals exist, the visibility ranges not yet.
  f.write_view_uniforms(1);
  f.write_globals();
  (void)f.write_previous_views(1);
  EXPECT_TRUE(f.frame().empty());
  EXPECT_FALSE(f.groups().motion_vectors.has_value());
  EXPECT_FALSE(f.groups().no_motion_vectors.has_value());
}

TEST(PrepassViewBindGroup, BeforeAPreviousViewBufferOnlyTheNoMotionGroupExists) {
  PrepassViewBindGroupFrame f(8);
  f.write_shared(2);
  EXPECT_EQ(f.frame(), std::vector<std::string>{NO_MOTION_LINE});
  ASSERT_TRUE(f.groups().no_motion_vectors.has_value());
  EXPECT_EQ(f.groups().no_motion_vectors->value().label(), "prepass_view_no_motion_vectors_bind_group");
  EXPECT_FALSE(f.groups().motion_vectors.has_value());
  // A motion-vector view without a previous-view offset binds the no-motion group.
  const auto binding = f.groups().view_group(true, 256, nullptr);
  EXPECT_EQ(binding.group, &*f.groups().no_motion_vectors);
  EXPECT_EQ(offsets_of(binding), std::vector<std::uint32_t>{256});
  // One with an offset needs the motion group, which is absent: drawing it is the command's fault.
  const PreviousViewUniformOffset previous{0};
  EXPECT_EQ(f.groups().view_group(true, 256, &previous).group, nullptr);
}

TEST(PrepassViewBindGroup, BothGroupsAreRebuiltEveryFrameOverTheCurrentBuffers) {
  // Read-only storage visibility ranges, and uniform ones on a device with three storage buffers.
  for (const std::uint32_t storage_buffers : {8U, 3U}) {
    SCOPED_TRACE(storage_buffers);
    PrepassViewBindGroupFrame f(storage_buffers);
    f.write_shared(2);
    const auto previous_offsets = f.write_previous_views(2);
    // 320-byte records at a 256-byte offset alignment.
    ASSERT_EQ(previous_offsets, (std::vector<std::uint32_t>{0, 512}));
    EXPECT_EQ(f.frame(), (std::vector<std::string>{NO_MOTION_LINE, MOTION_LINE}));
    ASSERT_TRUE(f.groups().motion_vectors.has_value());
    EXPECT_EQ(f.groups().motion_vectors->value().label(), "prepass_view_motion_vectors_bind_group");

    // A motion-vector view binds the motion group with its view and previous-view offsets.
    const PreviousViewUniformOffset second{previous_offsets[1]};
    const auto motion = f.groups().view_group(true, 256, &second);
    EXPECT_EQ(motion.group, &*f.groups().motion_vectors);
    EXPECT_EQ(offsets_of(motion), (std::vector<std::uint32_t>{256, 512}));
    // A shadow view has a previous-view offset but no motion-vector prepass: one dynamic offset.
    const auto shadow = f.groups().view_group(false, 256, &second);
    EXPECT_EQ(shadow.group, &*f.groups().no_motion_vectors);
    EXPECT_EQ(offsets_of(shadow), std::vector<std::uint32_t>{256});

    const auto motion_before = f.motion_id();
    const auto no_motion_before = f.no_motion_id();
    EXPECT_EQ(f.frame(), (std::vector<std::string>{NO_MOTION_LINE, MOTION_LINE}));
    EXPECT_NE(f.motion_id(), motion_before);
    EXPECT_NE(f.no_motion_id(), no_motion_before);
  }
}

TEST(PrepassViewBindGroup, AMissingBufferKeepsLastFramesGroups) {
  PrepassViewBindGroupFrame f(8);
  f.write_shared(1);
  (void)f.write_previous_views(1);
  ASSERT_EQ(f.frame().size(), 2U);
  const auto motion = f.motion_id();
  const auto no_motion = f.no_motion_id();

  // No visibility-ranges buffer: both groups stay as they were.
  f.world.insert_resource(RenderVisibilityRanges());
  EXPECT_TRUE(f.frame().empty());
  EXPECT_EQ(f.motion_id(), motion);
  EXPECT_EQ(f.no_motion_id(), no_motion);

  // No previous-view buffer: only the no-motion group is rebuilt.
  f.write_visibility_ranges();
  f.world.insert_resource(PreviousViewUniforms{});
  EXPECT_EQ(f.frame(), std::vector<std::string>{NO_MOTION_LINE});
  EXPECT_EQ(f.motion_id(), motion);
  EXPECT_NE(f.no_motion_id(), no_motion);
}

}  // namespace
}  // namespace kelvra_pbr::prepass::prepass_view_bind_group_test
