// The downsampling pipelines, the per-view bind groups, the node's passes and the plugin.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <kelvra_app/app.hpp>
#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/batching/gpu_preprocessing.hpp>
#include <kelvra_render/experimental/occlusion_culling.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/texture/texture_cache.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/log/log.hpp>

#include "kelvra_core_pipeline/core_3d/graph.hpp"
#include "kelvra_core_pipeline/experimental/mip_generation.hpp"
#include "kelvra_core_pipeline/experimental/mip_generation/downsample_depth_shader.hpp"
#include "kelvra_core_pipeline/experimental/mip_generation/node.hpp"
#include "kelvra_core_pipeline/experimental/mip_generation/systems.hpp"
#include "depth_pyramid_world.hpp"
#include "render_test_support.hpp"

namespace kelvra_core_pipeline::experimental::mip_generation::downsample_depth_test {

namespace gpu = platform::gpu;
namespace oc = kelvra_render::experimental::occlusion_culling;
namespace rr = kelvra_render::render_resource;
using core_3d::graph::Node3d;
using kelvra_ecs::Entity;
using kelvra_render::batching::GpuPreprocessingLevel;
using kelvra_render::batching::GpuPreprocessingSupport;
using Lines = std::vector<std::string>;

// The log test counts records with this target alone, so lines logged by other modules during a
// frame do not affect it.
constexpr std::string_view LOG_TARGET = "kelvra_core_pipeline::experimental::mip_generation";

// Bit 0 of the key selects the multisample variant and bit 1 the second phase. Key 2 (binary 10)
// is therefore the single-sampled second phase, and key 3 (binary 11) the multisampled one.
TEST(DownsampleDepthPipeline, SpecializesLabelEntryPointAndDefinitionsByKey) {
  struct Case {
    std::uint8_t bits;
    std::string_view label;
    std::string_view entry_point;
  };
  const auto device = render_test_support::null_culling_render_device();
  // The pipeline has no cached id and a default shader handle, which is enough because specialize
  // only fills in a descriptor and the test compiles nothing. One layout serves all four keys, so
  // the layout check below proves that specialize passes on the pipeline's own layout instead of
  // choosing one by key.
  const DownsampleDepthPipeline pipeline{create_downsample_depth_bind_group_layout(device.device, false),
                                         std::nullopt, kelvra_asset::Handle<kelvra_shader::Shader>{}};
  for (const Case c :
       {Case{0, "downsample depth first phase pipeline", "downsample_depth_first"},
        Case{2, "downsample depth second phase pipeline", "downsample_depth_second"},
        Case{1, "downsample depth multisample first phase pipeline", "downsample_depth_first"},
        Case{3, "downsample depth multisample second phase pipeline", "downsample_depth_second"}}) {
    const rr::ComputePipelineDescriptor descriptor = pipeline.specialize(DownsampleDepthPipelineKey{c.bits});
    EXPECT_EQ(descriptor.label, std::optional<std::string>(c.label));
    EXPECT_EQ(descriptor.entry_point, std::optional<std::string>(c.entry_point));
    ASSERT_EQ(descriptor.layout.size(), 1U);
    EXPECT_EQ(descriptor.layout[0].id, pipeline.bind_group_layout.id);
    // The range covers bytes 0 to 4 of the compute stage, the same range that pass_lines expects
    // the node to set.
    EXPECT_EQ(descriptor.push_constant_ranges,
              (std::vector<gpu::PushConstantRange>{{gpu::ShaderStages::COMPUTE, 0, 4}}));
    const std::vector<kelvra_shader::ShaderDefVal> multisample{
        kelvra_shader::ShaderDefVal::Bool("MULTISAMPLE", true)};
    // Only bit 0 affects the definitions: keys 1 and 3 get MULTISAMPLE, keys 0 and 2 get an empty
    // list. The phases differ by entry point, not by definition.
    EXPECT_EQ(descriptor.shader_defs,
              (c.bits & 1U) != 0 ? multisample : std::vector<kelvra_shader::ShaderDefVal>{})
        << c.label;
    // With zeroing off, the shader cannot count on its workgroup variables starting at zero.
    EXPECT_FALSE(descriptor.zero_initialize_workgroup_memory);
  }
}

// A render world on a null device that can cull, with "downsample_depth.wgsl" in its pipeline cache,
// a texture cache, the dummy texture, and the downsampling systems to run a frame at a time.
class DownsampleWorld : public depth_pyramid_world::DepthPyramidWorld {
 public:
  // The device can cull whatever the level, so a test that passes a lower level changes just the
  // GpuPreprocessingSupport side of the condition.
  explicit DownsampleWorld(GpuPreprocessingLevel level = GpuPreprocessingLevel::WithCulling)
      : DepthPyramidWorld(render_test_support::null_culling_render_device(), level) {}

  [[nodiscard]] const kelvra_render::renderer::RenderDevice& device() const {
    return world.resource<kelvra_render::renderer::RenderDevice>();
  }

  // A culled view over a depth texture of `width` x `height` with `samples` samples.
  Entity view(std::uint32_t width, std::uint32_t height, std::uint32_t samples = 1) {
    // The viewport matches the depth texture's size. The entity starts without a pyramid or bind
    // group; a later frame() adds both, so spawn views before the frame whose results a test
    // reads.
    kelvra_render::view::ExtractedView extracted;
    extracted.viewport = {0, 0, width, height};
    return world.spawn(std::tuple{extracted, oc::OcclusionCulling{}, depth_texture(width, height, samples)})
        .id();
  }

  // An occlusion subview with a square depth texture of side `size`, with a pyramid of that size.
  Entity subview(std::uint32_t size) {
    // The pyramid is inserted by hand because the frame's systems do not give one to a bare
    // subview, which the incomplete subview in the node test relies on. DepthPyramidDummyTexture
    // and TextureCache must already be in the world when this is called.
    const Entity entity =
        world.spawn(oc::OcclusionCullingSubview{depth_texture(size, size, 1).view(), size}).id();
    world.entity_mut(entity).insert(ViewDepthPyramid::create(
        device(), world.resource_mut<kelvra_render::texture::texture_cache::TextureCache>(),
        world.resource<DepthPyramidDummyTexture>().view, size, size, "view depth pyramid texture",
        "view depth pyramid texture view").value());
    return entity;
  }

  kelvra_render::view::ViewDepthTexture depth_texture(std::uint32_t width, std::uint32_t height,
                                                      std::uint32_t samples) {
    gpu::TextureDescriptor descriptor;
    descriptor.label = "depth";
    descriptor.size = {width, height, 1};
    descriptor.sample_count = samples;
    descriptor.format = gpu::TextureFormat::Depth32Float;
    // TEXTURE_BINDING is what lets the depth texture go into the downsampling bind group; with
    // RENDER_ATTACHMENT alone, creating the group would fail validation.
    descriptor.usage = gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::TEXTURE_BINDING;
    const rr::Texture texture = or_panic(device().create_texture(descriptor));
    rr::TextureView view = or_panic(texture.create_view({}));
    return kelvra_render::view::ViewDepthTexture(
        kelvra_render::texture::CachedTexture{texture, std::move(view)}, 0.0F);
  }

  // One frame of the systems as the plugin orders them, then the pipeline cache's processing of what
  // they queued.
  void frame(bool compile = true) {
    run_render();
    // Compiling follows the systems, so pipelines they queue in this frame are usable once frame()
    // returns. With `compile` false the pipelines stay queued, which gives a test a world where
    // everything but the compiled pipelines is in place.
    if (compile) world.resource_mut<rr::PipelineCache>().process_queue();
    world.resource_mut<kelvra_render::texture::texture_cache::TextureCache>().update();
  }

  // The commands `node` records for `view`.
  Lines run(DownsampleDepthNode& node, Entity view) {
    // The command buffers are flattened to text, so tests compare exact order as well as content.
    // An empty result means that not even a pass was begun.
    return render_test_support::command_lines(
        render_test_support::run_view_node(node, world, view).command_buffers);
  }
};

TEST(CreateDownsampleDepthPipelines, QueuesTheFourPipelinesOnceWithTwoSharedLayouts) {
  DownsampleWorld render;
  render.frame();
  const auto* pipelines = render.world.get_resource<DownsampleDepthPipelines>();
  ASSERT_NE(pipelines, nullptr);
  // Both phases of a pair share a layout, so one bind group fits both. That lets the node set the
  // group once and switch pipelines between the two dispatches without binding again.
  EXPECT_EQ(pipelines->first.bind_group_layout.id, pipelines->second.bind_group_layout.id);
  EXPECT_EQ(pipelines->first_multisample.bind_group_layout.id,
            pipelines->second_multisample.bind_group_layout.id);
  // A layout entry states whether its texture is multisampled, so the two kinds of depth texture
  // cannot share one layout.
  EXPECT_NE(pipelines->first.bind_group_layout.id, pipelines->first_multisample.bind_group_layout.id);
  EXPECT_EQ(pipelines->first.bind_group_layout.value.label(), "downsample depth bind group layout");
  EXPECT_EQ(pipelines->first_multisample.bind_group_layout.value.label(),
            "downsample multisample depth bind group layout");
  EXPECT_EQ(pipelines->sampler.value().label(), "depth pyramid sampler");

  // Queued in the order first, second, first multisample, second multisample; all compile.
  const auto& cache = render.world.resource<rr::PipelineCache>();
  std::vector<std::size_t> ids;
  for (const auto* pipeline : {&pipelines->first, &pipelines->second, &pipelines->first_multisample,
                               &pipelines->second_multisample}) {
    // ASSERT rather than EXPECT, because the next lines dereference the id. It also ensures that
    // `ids` holds four entries by the time it is indexed after the loop.
    ASSERT_TRUE(pipeline->pipeline_id.has_value());
    ids.push_back(pipeline->pipeline_id->index);
    const rr::ComputePipeline* made = cache.get_compute_pipeline(*pipeline->pipeline_id);
    const auto* state = cache.get_compute_pipeline_state(*pipeline->pipeline_id);
    ASSERT_NE(made, nullptr) << (state != nullptr && state->error() != nullptr ? state->error()->to_string()
                                                                               : "");
  }
  // The indices are compared relative to the first, so the check needs four consecutive ids and
  // does not depend on how many pipelines the cache held before.
  EXPECT_EQ(ids, (std::vector<std::size_t>{ids[0], ids[0] + 1, ids[0] + 2, ids[0] + 3}));
  EXPECT_EQ(cache.get_compute_pipeline(*pipelines->second_multisample.pipeline_id)->value().label(),
            "downsample depth multisample second phase pipeline");

  // Later frames neither queue nor replace anything.
  const std::size_t first_id = ids[0];
  // The index is copied out beforehand and the resource looked up afresh afterwards. Queuing again
  // would give the first pipeline a new, higher index.
  render.frame();
  EXPECT_EQ(render.world.resource<DownsampleDepthPipelines>().first.pipeline_id->index, first_id);
}

TEST(CreateDownsampleDepthPipelines, WithoutCullingLogsOneDebugLineAndNeverMakesPipelinesOrPyramids) {
  for (const GpuPreprocessingLevel level :
       {GpuPreprocessingLevel::Off, GpuPreprocessingLevel::WithoutCulling}) {
    // The view asks for occlusion culling and has a depth texture, so the support level is the one
    // thing that keeps it from getting a pyramid.
    DownsampleWorld render(level);
    const Entity view = render.view(64, 64);
    const platform::log::CaptureLogs logs;
    render.frame();
    // Support is raised after the first frame to show that the decision is made once: the second
    // frame must neither log again nor start making pipelines and pyramids.
    render.world.insert_resource(GpuPreprocessingSupport{GpuPreprocessingLevel::WithCulling});
    render.frame();
    Lines logged;
    for (const auto& record : logs.records()) {
      if (record.target != LOG_TARGET) continue;
      EXPECT_EQ(record.level, platform::log::Level::Debug);
      logged.push_back(record.message);
    }
    // Comparing with a one-element list rules out both silence and a repeated message over the two
    // frames.
    EXPECT_EQ(logged, Lines{"Downsample depth is not supported on this platform."});
    EXPECT_EQ(render.world.get_resource<DownsampleDepthPipelines>(), nullptr);
    EXPECT_EQ(render.world.get<ViewDepthPyramid>(view), nullptr);
    // The node can be built and run in a world that has no DownsampleDepthPipelines; it then
    // records nothing.
    DownsampleDepthNode early(Node3d(Node3d::EarlyDownsampleDepth), render.world);
    EXPECT_TRUE(render.run(early, view).empty());
  }
}

TEST(PrepareDownsampleDepthViewBindGroups, LabelAndLayoutFollowTheDepthTextureAndTheViewsDepthWins) {
  DownsampleWorld render;
  // This frame runs before any view exists and makes the pipelines with their layouts. The
  // entities spawned next get their bind groups in the second frame.
  render.frame();
  const Entity single = render.view(64, 64);
  const Entity multi = render.view(64, 64, 4);
  const Entity subview = render.subview(256);
  // A view that is also a subview binds its own (multisampled) depth texture.
  const Entity both = render.view(64, 64, 4);
  // The two textures differ in sample count on purpose: 4 for the view and 1 for the subview. The
  // group's label then tells which one was bound; with equal counts the test could not see the
  // difference.
  render.world.entity_mut(both).insert(
      oc::OcclusionCullingSubview{render.depth_texture(64, 64, 1).view(), 64});
  // A pyramid with neither depth texture gets no bind group.
  const Entity neither = render.world.spawn(*render.world.get<ViewDepthPyramid>(subview)).id();
  render.frame();
  struct Case {
    Entity entity;
    std::string_view label;
  };
  for (const Case c :
       {Case{single, "downsample depth bind group"}, Case{multi, "downsample multisample depth bind group"},
        Case{subview, "downsample depth bind group"},
        Case{both, "downsample multisample depth bind group"}}) {
    // The pointer is asserted for each entity before use, since an entity that was passed over has
    // no such component.
    const auto* group = render.world.get<ViewDownsampleDepthBindGroup>(c.entity);
    ASSERT_NE(group, nullptr) << c.label;
    EXPECT_EQ(group->bind_group.value().label(), c.label);
    // Made against the layout of its label: a multisampled texture in the single-sample layout, or
    // the reverse, would leave the group invalid.
    EXPECT_TRUE(group->bind_group.value().is_valid())
        << c.label << (group->bind_group.value().error() ? group->bind_group.value().error()->message : "");
  }
  EXPECT_EQ(render.world.get<ViewDownsampleDepthBindGroup>(neither), nullptr);
}

// The commands of one view's pass at `place`: the first phase over x by y workgroups, then the
// second phase when asked.
Lines pass_lines(std::string_view place, bool multisample, bool second_phase, std::uint32_t x,
                 std::uint32_t y) {
  // The prefix serves the pipeline labels only. The bind group labels put the words in another
  // order, \"downsample multisample depth\" instead of \"downsample depth multisample\", so they
  // are spelled out separately.
  const std::string kind = multisample ? "downsample depth multisample" : "downsample depth";
  Lines lines{"begin_compute_pass '" + std::string(place) + "'",
              "set_pipeline '" + kind + " first phase pipeline'", "set_push_constants COMPUTE 0..4",
              std::string("set_bind_group 0 '") +
                  (multisample ? "downsample multisample depth bind group'" : "downsample depth bind group'"),
              "dispatch " + std::to_string(x) + " " + std::to_string(y) + " 1"};
  // The second phase changes the pipeline and nothing else: push constants and bind group carry
  // over from the first phase in the same pass. It is a single workgroup whatever the view's size.
  if (second_phase) {
    lines.push_back("set_pipeline '" + kind + " second phase pipeline'");
    lines.push_back("dispatch 1 1 1");
  }
  lines.push_back("end_compute_pass");
  return lines;
}

// The expected workgroup counts are the view's size divided by 64, rounded up: 1920 / 64 = 30 and
// 1080 / 64 = 16.875, so 17. The second phase depends on the mip count, which starts from half the
// view's size. 126 gives 63, 31, 15, 7, 3, 1, six levels and one phase; 128 gives 64, 32, 16, 8,
// 4, 2, 1, seven levels and two phases.
TEST(DownsampleDepthNode, DispatchesABlockPerWorkgroupAndTheSecondPhaseOnlyPastSixMips) {
  struct Case {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t samples;
    Lines lines;
  };
  DownsampleWorld render;
  render.frame();
  std::vector<std::pair<Entity, Case>> views;
  // Cases are taken by value so that their expected lines can be moved into `views`. The 126 and
  // 128 rows sit on either side of the six-mip limit with equal workgroup counts, so only the
  // second phase tells them apart. The 1x1 row checks that the smallest view still gets one
  // workgroup.
  for (Case c : {Case{1920, 1080, 1, pass_lines("EarlyDownsampleDepth", false, true, 30, 17)},
                 Case{100, 60, 1, pass_lines("EarlyDownsampleDepth", false, false, 2, 1)},
                 Case{126, 126, 1, pass_lines("EarlyDownsampleDepth", false, false, 2, 2)},
                 Case{128, 128, 1, pass_lines("EarlyDownsampleDepth", false, true, 2, 2)},
                 Case{1920, 1080, 4, pass_lines("EarlyDownsampleDepth", true, true, 30, 17)},
                 Case{1, 1, 1, pass_lines("EarlyDownsampleDepth", false, false, 1, 1)}}) {
    // std::move is just a cast here; the case is moved from inside emplace_back, after render.view
    // has read its size and sample count.
    views.emplace_back(render.view(c.width, c.height, c.samples), std::move(c));
  }
  render.frame();
  DownsampleDepthNode early(Node3d(Node3d::EarlyDownsampleDepth), render.world);
  for (const auto& [view, c] : views)
    EXPECT_EQ(render.run(early, view), c.lines) << c.width << "x" << c.height << " x" << c.samples;

  // The late node reuses the pipelines, pyramid and bind group of the early one. The pass label,
  // taken from the node's own label, is the only difference in the commands.
  DownsampleDepthNode late(Node3d(Node3d::LateDownsampleDepth), render.world);
  EXPECT_EQ(late.label(), "LateDownsampleDepth");
  EXPECT_EQ(render.run(late, views[0].first), pass_lines("LateDownsampleDepth", false, true, 30, 17));
}

TEST(DownsampleDepthNode, RecordsTheSubviewsSingleSampledInOrderAndSkipsIncompleteOnes) {
  DownsampleWorld render;
  render.frame();
  // The view has 4 samples while its subviews have 1, so the expected lines show that the pipeline
  // pair is chosen for each target and not inherited from the view.
  const Entity view = render.view(1920, 1080, 4);
  const Entity big = render.subview(2048);
  const Entity no_pyramid =
      render.world.spawn(oc::OcclusionCullingSubview{render.depth_texture(64, 64, 1).view(), 64}).id();
  const Entity small = render.subview(64);
  // The order of this list is the order of recording. The incomplete subview sits in the middle to
  // show that skipping it does not stop the ones after it.
  render.world.entity_mut(view).insert(oc::OcclusionCullingSubviewEntities{{big, no_pyramid, small}});
  render.frame();

  DownsampleDepthNode early(Node3d(Node3d::EarlyDownsampleDepth), render.world);
  // The view's own pass comes first, then one pass per complete subview. Side 2048 gives 2048 / 64
  // = 32 workgroups each way and enough mips for the second phase; side 64 gives one workgroup and
  // six mips (32 down to 1), so one phase.
  Lines expected = pass_lines("EarlyDownsampleDepth", true, true, 30, 17);
  for (const Lines& subview : {pass_lines("EarlyDownsampleDepth", false, true, 32, 32),
                               pass_lines("EarlyDownsampleDepth", false, false, 1, 1)})
    expected.insert(expected.end(), subview.begin(), subview.end());
  EXPECT_EQ(render.run(early, view), expected);
  // A subview is not a view of its own: run for it, the node records nothing.
  EXPECT_TRUE(render.run(early, big).empty());
}

TEST(DownsampleDepthNode, RecordsNothingUntilBothPipelinesOfThePairAreReady) {
  DownsampleWorld render;
  const Entity view = render.view(1920, 1080);
  // The pipelines are queued and the view has its pyramid and bind group, but the cache has not
  // compiled anything yet.
  render.frame(false);
  // With the bind group known to exist, the empty result below can be put down to the uncompiled
  // pipelines and not to an unprepared view.
  ASSERT_NE(render.world.get<ViewDownsampleDepthBindGroup>(view), nullptr);
  DownsampleDepthNode early(Node3d(Node3d::EarlyDownsampleDepth), render.world);
  EXPECT_TRUE(render.run(early, view).empty());
  // A pair with one pipeline unknown to the cache is not ready either.
  render.world.resource_mut<rr::PipelineCache>().process_queue();
  auto& pipelines = render.world.resource_mut<DownsampleDepthPipelines>();
  const auto second = pipelines.second.pipeline_id;
  // Only the second id is cleared, while the first pipeline is compiled and ready. The node must
  // still record nothing, rather than a first phase that leaves the smaller mips unwritten.
  pipelines.second.pipeline_id.reset();
  EXPECT_TRUE(render.run(early, view).empty());
  render.world.resource_mut<DownsampleDepthPipelines>().second.pipeline_id = second;
  // The same node and view record the full pass once the id is back, which confirms that the
  // cleared id alone caused the empty result.
  EXPECT_EQ(render.run(early, view), pass_lines("EarlyDownsampleDepth", false, true, 30, 17));
  // A view without a depth texture is skipped.
  render.world.entity_mut(view).remove<kelvra_render::view::ViewDepthTexture>();
  // No frame has run since the removal, so the view still carries its pyramid and bind group; the
  // absent depth texture by itself makes the node skip it.
  EXPECT_TRUE(render.run(early, view).empty());
}

// The nodes' places in a full `Core3d` graph are checked with the core 3D plugin's graph.
TEST(MipGenerationPlugin, EmbedsTheShaderAndGivesTheRenderWorldItsResources) {
  kelvra_app::App app = render_test_support::render_app();
  app.add_plugins(MipGenerationPlugin{});
  const auto& embedded = app.world().resource<kelvra_asset::io::embedded::EmbeddedAssetRegistry>();
  const auto stored =
      embedded.root_dir.get_asset("kelvra_core_pipeline/experimental/mip_generation/downsample_depth.wgsl");
  ASSERT_TRUE(stored.has_value());
  const std::span<const std::uint8_t> bytes = stored->value.bytes();
  // The view is built from pointer and length because the stored bytes need not end in a null
  // character.
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
            downsample_depth_shader_source());

  kelvra_ecs::World& render = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
  ASSERT_TRUE(render.is_resource_added<DownsampleDepthShader>());
  EXPECT_TRUE(render.resource<DownsampleDepthShader>().shader.is_strong());
  EXPECT_TRUE(render.is_resource_added<SpecializedDownsampleDepthPipelines>());
}

// The plugin's schedule on a device that culls: the dummy at start-up, the pipelines in the first
// frame's Prepare, the pyramid and then its bind group in PrepareResources of the same frame.
TEST(MipGenerationPlugin, ItsSystemsGiveACulledViewAPyramidAndABindGroupInTheFirstFrame) {
  kelvra_app::App app = render_test_support::render_app();
  kelvra_ecs::World& render = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
  // This local hides the namespace alias `gpu`, yet gpu::TextureDescriptor below still compiles,
  // because lookup of a name before `::` ignores variables.
  render_test_support::TestRenderDevice gpu = render_test_support::null_culling_render_device();
  render.insert_resource(std::move(gpu.cache));
  render.insert_resource(std::move(gpu.adapter));
  // The device is moved into the world here, so the code below reaches it through the RenderDevice
  // resource and not through the local. These resources go in before the plugin is added and
  // finished, so they are present for whatever it sets up.
  render.insert_resource(std::move(gpu.device));
  render.insert_resource(std::move(gpu.queue));
  render.insert_resource(kelvra_render::texture::texture_cache::TextureCache{});
  render.insert_resource(GpuPreprocessingSupport{GpuPreprocessingLevel::WithCulling});
  app.add_plugins(MipGenerationPlugin{});
  app.finish();
  app.cleanup();

  gpu::TextureDescriptor descriptor;
  descriptor.size = {1920, 1080, 1};
  descriptor.format = gpu::TextureFormat::Depth32Float;
  descriptor.usage = gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::TEXTURE_BINDING;
  const rr::Texture depth =
      or_panic(render.resource<kelvra_render::renderer::RenderDevice>().create_texture(descriptor));
  kelvra_render::view::ExtractedView extracted;
  extracted.viewport = {0, 0, 1920, 1080};
  // The view is spawned straight into the render world, since the test runs the render schedules
  // by hand and no extraction from the main world takes place.
  const Entity view =
      render
          .spawn(std::tuple{
              extracted, oc::OcclusionCulling{},
              kelvra_render::view::ViewDepthTexture(
                  kelvra_render::texture::CachedTexture{depth, or_panic(depth.create_view({}))}, 0.0F)})
          .id();
  // Start-up has to run before Render, because making a pyramid needs the dummy texture's view.
  render.run_schedule(kelvra_render::RenderStartup{});
  EXPECT_TRUE(render.is_resource_added<DepthPyramidDummyTexture>());
  // A single run must produce all three results, so this also checks the order of the systems:
  // with the bind group system ahead of the pyramid's, the view would have no group yet.
  render.run_schedule(kelvra_render::Render{});
  EXPECT_TRUE(render.is_resource_added<DownsampleDepthPipelines>());
  ASSERT_NE(render.get<ViewDepthPyramid>(view), nullptr);
  // Half of 1920 is 960, and halving with rounding down gives 960, 480, 240, 120, 60, 30, 15, 7,
  // 3, 1: ten levels. The longer side sets the count.
  EXPECT_EQ(render.get<ViewDepthPyramid>(view)->mip_count, 10U);
  ASSERT_NE(render.get<ViewDownsampleDepthBindGroup>(view), nullptr);
  EXPECT_TRUE(render.get<ViewDownsampleDepthBindGroup>(view)->bind_group.value().is_valid());
}

}  // namespace kelvra_core_pipeline::experimental::mip_generation::downsample_depth_test
