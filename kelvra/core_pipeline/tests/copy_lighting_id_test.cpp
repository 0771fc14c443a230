/*
 * Checks the pass that copies a view's lighting-pass ids into a 16-bit depth texture, from plugin
 * to pixels. `CopyApp` holds the shared state: the render world, a schedule for the texture
 * preparation and a runner for the node. Tests that need drawing call `compile()` first, since
 * until then the node has no pipeline and records nothing; they then spawn a view and run the node
 * on it. Recorded commands are compared as text, and one test submits them to a Vulkan driver and
 * reads the depths back.
 */
#include "kelvra_core_pipeline/deferred/copy_lighting_id.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_graph/view_node.hpp>
#include <kelvra_render/texture/texture_attachment.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <platform/base/uuid.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/log/log.hpp>

#include "gpu_draw_support.hpp"
#include "kelvra_core_pipeline/core_3d/graph.hpp"
#include "kelvra_core_pipeline/deferred/copy_lighting_id_node.hpp"
#include "kelvra_core_pipeline/deferred/copy_lighting_id_systems.hpp"
#include "kelvra_core_pipeline/fullscreen_vertex_shader.hpp"
#include "kelvra_core_pipeline/prepass/view_prepass_textures.hpp"
#include "render_test_support.hpp"
#include "shader_test_support.hpp"

namespace kelvra_core_pipeline::deferred::copy_lighting_id::copy_lighting_id_test {

namespace gpu = platform::gpu;
namespace rg = kelvra_render::render_graph;
namespace rr = kelvra_render::render_resource;
using kelvra_ecs::Entity;
using kelvra_render::texture::CachedTexture;
using Lines = std::vector<std::string>;
using ShaderHandle = kelvra_asset::Handle<kelvra_shader::Shader>;

constexpr std::string_view EMBEDDED_PATH = "kelvra_core_pipeline/deferred/copy_deferred_lighting_id.wgsl";

// A made-up id with no asset behind it, so the source has to be put in the cache by hand;
// `compile()` does that.
ShaderHandle fullscreen_handle() { return ShaderHandle(platform::base::Uuid::from_u128(0xC0D1D000)); }

// The handle the pipeline's start-up loads the fragment shader by.
ShaderHandle copy_shader(kelvra_ecs::World& render) {
  return render.resource<kelvra_asset::AssetServer>().load<kelvra_shader::Shader>("embedded://" +
                                                                                  std::string(EMBEDDED_PATH));
}

// The render sub-app of render_test_support with the plugin built and one frame run, so that the
// copy pipeline is queued; on `gpu` (its device, queue and cache replace the null ones) when given.
class CopyApp {
 public:
  // The order matters. The device, queue, cache and fullscreen shader have to be in the render
  // world before `app.update()`, whose render start-up makes the pipeline from them. The runner
  // comes last, once that world is set up.
  explicit CopyApp(std::optional<render_test_support::TestRenderDevice> gpu = std::nullopt)
      : app(render_test_support::render_app()) {
    kelvra_ecs::World& render = world();
    if (gpu) {
      // All three are swapped together, because objects made on one GPU device cannot be used with
      // another.
      render.insert_resource(std::move(gpu->cache));
      render.insert_resource(std::move(gpu->device));
      render.insert_resource(std::move(gpu->queue));
    }
    render.insert_resource(FullscreenShader{fullscreen_handle()});
    render.init_resource<kelvra_render::texture::TextureCache>();
    app.add_plugins(CopyDeferredLightingIdPlugin{});
    prepare_.add_systems(kelvra_ecs::into_system<&prepare_deferred_lighting_id_textures>());
    app.update();
    // The runner is optional only so that its construction can wait until here, after the plugin
    // and the first frame have filled the world.
    runner_.emplace(CopyDeferredLightingIdNode{}, render);
  }

  kelvra_ecs::World& world() { return app.get_sub_app_mut(kelvra_render::RenderApp{})->world(); }
  const kelvra_render::renderer::RenderDevice& device() {
    return world().resource<kelvra_render::renderer::RenderDevice>();
  }

  // Gives the cache both shaders and makes the queued pipeline.
  void compile() {
    auto& cache = world().resource_mut<rr::PipelineCache>();
    cache.set_shader(fullscreen_handle().id(),
                     kelvra_shader::Shader::from_wgsl(fullscreen_vertex_shader::fullscreen_shader_source(),
                                                      "fullscreen.wgsl"));
    // Its id has to equal the one in the queued pipeline; under another id the source would go
    // unused and the pipeline would stay unmade.
    const ShaderHandle copy = copy_shader(world());
    cache.set_shader(copy.id(), kelvra_shader::Shader::from_wgsl(copy_deferred_lighting_id_shader_source(),
                                                                 "copy_deferred_lighting_id.wgsl"));
    // A pipeline that waited for its shaders is attempted again on the second call.
    cache.process_queue();
    cache.process_queue();
  }

  // A deferred view whose id attachment is `ids` (none: no attachment) and whose depth texture is
  // `width` x `height`.
  Entity view(std::optional<CachedTexture> ids, std::uint32_t width = 4, std::uint32_t height = 4) {
    prepass::ViewPrepassTextures textures;
    if (ids) textures.deferred_lighting_pass_id.emplace(std::move(*ids), std::nullopt, std::nullopt);
    textures.size = {width, height, 1};
    // Sized by the arguments and not by `ids`, so a test can make the two differ: `view(ids(8,
    // 4))` pairs 8x4 ids with a 4x4 depth texture.
    DeferredLightingIdDepthTexture depth{
        render_test_support::texture(device(), "id depth", DEFERRED_LIGHTING_PASS_ID_DEPTH_FORMAT, width, height)};
    return world()
        .spawn(std::tuple{render_test_support::view_target(device(), gpu::TextureFormat::Rgba8UnormSrgb),
                          std::move(textures), std::move(depth)})
        .id();
  }

  CachedTexture ids(std::uint32_t width = 4, std::uint32_t height = 4) {
    return render_test_support::texture(device(), "ids", gpu::TextureFormat::R8Uint, width, height);
  }

  // Runs the node on one view and hands back the command buffers unsubmitted. A skipped view gives
  // an empty list; `run` turns the same buffers into text.
  std::vector<gpu::CommandBuffer> record(Entity view) {
    return render_test_support::run_view_node(*runner_, world(), view).command_buffers;
  }
  Lines run(Entity view) { return render_test_support::command_lines(record(view)); }

  // Runs the preparation system alone, in a schedule of its own, so that a test sees its effect
  // without another whole frame.
  void prepare() { prepare_.run(world()); }

  kelvra_app::App app;

 private:
  kelvra_ecs::Schedule prepare_{kelvra_render::Render{}};
  std::optional<rg::ViewNodeRunner<CopyDeferredLightingIdNode>> runner_;
};

TEST(CopyDeferredLightingIdPlugin, WithoutARenderAppOnlyTheShaderIsEmbedded) {
  EXPECT_EQ(CopyDeferredLightingIdPlugin{}.name(),
            "kelvra_core_pipeline::deferred::copy_lighting_id::CopyDeferredLightingIdPlugin");
  kelvra_app::App app = render_test_support::asset_app();
  app.add_plugins(CopyDeferredLightingIdPlugin{});
  const auto& embedded = app.world().resource<kelvra_asset::io::embedded::EmbeddedAssetRegistry>();
  const auto stored = embedded.root_dir.get_asset(std::string(EMBEDDED_PATH));
  ASSERT_TRUE(stored.has_value());
  const std::span<const std::uint8_t> bytes = stored->value.bytes();
  // The embedded bytes must equal the source that the other tests compile, so that what those
  // tests show holds for the embedded asset too.
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
            copy_deferred_lighting_id_shader_source());
  EXPECT_EQ(app.get_sub_app_mut(kelvra_render::RenderApp{}), nullptr);
}

TEST(CopyDeferredLightingIdShader, ComposesValidatesAndPassesSpirvVal) {
  shadeloom::compose::Composer composer = shader_test_support::shader_composer();
  const auto module = shader_test_support::compose(composer, copy_deferred_lighting_id_shader_source(),
                                                   "copy_deferred_lighting_id.wgsl");
  ASSERT_TRUE(module.has_value());
  shader_test_support::expect_valid(*module, "copy_deferred_lighting_id.wgsl");
}

// Render start-up: the layout and the pipeline it queues.
TEST(CopyDeferredLightingIdPipeline, IsMadeAtStartUpWithAnUnsignedTextureAndADepthOnlyTarget) {
  CopyApp env;
  ASSERT_TRUE(env.world().contains_resource<CopyDeferredLightingIdPipeline>());
  const auto& pipeline = env.world().resource<CopyDeferredLightingIdPipeline>();
  // An index below the count shows that the id points at an entry of this cache, so start-up has
  // queued the pipeline.
  EXPECT_LT(pipeline.pipeline_id.index, env.world().resource<rr::PipelineCache>().pipeline_count());
  // Built anew from the start-up's layout and the same handles, so its fields can be checked
  // without reaching into the cache.
  const auto made = copy_deferred_lighting_id_pipeline_descriptor(
      pipeline.layout, FullscreenShader{fullscreen_handle()}, copy_shader(env.world()));
  const rr::RenderPipelineDescriptor* descriptor = &made;
  EXPECT_EQ(descriptor->label, std::optional<std::string>("copy_deferred_lighting_id_pipeline"));
  ASSERT_EQ(descriptor->layout.size(), 1U);
  EXPECT_EQ(descriptor->layout[0].id, pipeline.layout.id);
  EXPECT_EQ(descriptor->vertex.shader.id(), fullscreen_handle().id());
  EXPECT_EQ(descriptor->primitive, gpu::PrimitiveState{});
  gpu::DepthStencilState depth;
  depth.format = gpu::TextureFormat::Depth16Unorm;
  depth.depth_write_enabled = true;
  // With `Always` and writes on, each fragment's depth replaces the stored one whatever that is;
  // another comparison could drop some ids.
  depth.depth_compare = gpu::CompareFunction::Always;
  EXPECT_EQ(descriptor->depth_stencil, std::optional(depth));
  EXPECT_EQ(descriptor->multisample, gpu::MultisampleState{});
  ASSERT_TRUE(descriptor->fragment.has_value());
  ASSERT_NE(descriptor->fragment->shader.path(), nullptr);
  EXPECT_EQ(descriptor->fragment->shader.path()->to_string(), "embedded://" + std::string(EMBEDDED_PATH));
  EXPECT_TRUE(descriptor->fragment->targets.empty());
  EXPECT_FALSE(descriptor->fragment->entry_point.has_value());
}

TEST(PrepareDeferredLightingIdTextures, EachDeferredViewWithASizeGetsItsOwnDepthTexture) {
  CopyApp env;
  kelvra_ecs::World& world = env.world();
  // Varies the two things the preparation depends on: a known target size and the
  // `DeferredPrepass` marker.
  const auto camera = [&](std::optional<vecmath::UVec2> size, bool deferred) {
    kelvra_render::camera::ExtractedCamera extracted{.render_graph = core_3d::graph::Core3d{}.intern()};
    extracted.target_pixel_size = size;
    const Entity entity = world.spawn(std::move(extracted)).id();
    if (deferred) world.entity_mut(entity).insert(prepass::DeferredPrepass{});
    return entity;
  };
  // Two identical deferred views, then one without the marker and one without a size; only the
  // first two may get a texture.
  const Entity first = camera(vecmath::UVec2{64, 32}, true);
  const Entity second = camera(vecmath::UVec2{64, 32}, true);
  const Entity forward = camera(vecmath::UVec2{64, 32}, false);
  const Entity sizeless = camera(std::nullopt, true);
  env.prepare();

  const auto* a = world.get<DeferredLightingIdDepthTexture>(first);
  const auto* b = world.get<DeferredLightingIdDepthTexture>(second);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Both requests are alike and come in one `prepare()`. A shared texture would let one view's ids
  // overwrite the other's.
  EXPECT_NE(a->texture.texture.id(), b->texture.texture.id()) << "two views of one size take two textures";
  const gpu::TextureDescriptor& made = a->texture.texture.value().descriptor();
  EXPECT_EQ(made.label, std::optional<std::string>("deferred_lighting_id_depth_texture_a"));
  EXPECT_EQ(made.size, (gpu::Extent3d{64, 32, 1}));
  EXPECT_EQ(made.mip_level_count, 1U);
  EXPECT_EQ(made.sample_count, 1U);
  EXPECT_EQ(made.dimension, gpu::TextureDimension::D2);
  EXPECT_EQ(made.format, gpu::TextureFormat::Depth16Unorm);
  // Compared as raw bits, so an extra usage flag fails as well as a missing one.
  EXPECT_EQ(static_cast<std::uint32_t>(made.usage), 0x11U);
  EXPECT_TRUE(made.view_formats.empty());
  EXPECT_EQ(world.get<DeferredLightingIdDepthTexture>(forward), nullptr);
  EXPECT_EQ(world.get<DeferredLightingIdDepthTexture>(sizeless), nullptr);

  // A view that loses its size keeps the texture it had.
  const rr::TextureId kept = a->texture.texture.id();
  // The id was copied out first, because the next `prepare()` may replace the component that `a`
  // points to.
  world.get_mut<kelvra_render::camera::ExtractedCamera>(first)->target_pixel_size = std::nullopt;
  env.prepare();
  ASSERT_NE(world.get<DeferredLightingIdDepthTexture>(first), nullptr);
  EXPECT_EQ(world.get<DeferredLightingIdDepthTexture>(first)->texture.texture.id(), kept);
}

TEST(CopyDeferredLightingIdNode, ClearsTheDepthTextureAndDrawsOneFullscreenTriangle) {
  CopyApp env;
  env.compile();
  const Entity view = env.view(env.ids());
  // 'id depth' is the label `view()` gives the depth texture, so the pass writes to the view's
  // own. There is no colour attachment, and no vertex buffer is set before the three vertices are
  // drawn.
  EXPECT_EQ(
      env.run(view),
      (Lines{"begin_render_pass 'copy_deferred_lighting_id' depth_stencil 'id depth' depth clear(0) store",
             "set_pipeline 'copy_deferred_lighting_id_pipeline'",
             "set_bind_group 0 'copy_deferred_lighting_id_bind_group'", "draw vertices 0..3 instances 0..1",
             "end_render_pass"}));
}

TEST(CopyDeferredLightingIdNode, RecordsNothingWhileCompilingWithoutIdsOrForMismatchedSizes) {
  CopyApp env;
  const Entity view = env.view(env.ids());
  // Start-up has queued the pipeline, but the cache lacks the shaders until `compile()`, so the
  // node returns without opening a pass.
  EXPECT_TRUE(env.run(view).empty()) << "the pipeline is still compiling";
  env.compile();

  // Capturing begins after `compile()`, so messages from building the pipeline do not count.
  // Exactly one record then shows that missing ids are passed over silently while a size mismatch
  // warns.
  const platform::log::CaptureLogs logs;
  const Entity without_ids = env.view(std::nullopt);
  EXPECT_TRUE(env.run(without_ids).empty());
  const Entity mismatched = env.view(env.ids(8, 4));
  EXPECT_TRUE(env.run(mismatched).empty());
  const std::vector<platform::log::Record> records = logs.records();
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0].level, platform::log::Level::Warn);
  EXPECT_EQ(records[0].target, "kelvra_core_pipeline::deferred::copy_lighting_id");
  EXPECT_EQ(
      records[0].message,
      "The lighting-pass id texture (8x4) and its depth texture (4x4) differ in size; the lighting-pass id "
      "copy is skipped for this view.");
  // A view without the depth texture is not the node's.
  const Entity bare = env.world().spawn(prepass::ViewPrepassTextures{}).id();
  EXPECT_TRUE(env.run(bare).empty());
}

// On the software driver: ids 0, 1, 255 and 128 become depths 0, 1/255, 1 and 128/255 in the
// 16-bit texture (0, 257, 65535 and 32896), texel for texel.
TEST(CopyDeferredLightingIdNode, WritesIdOver255IntoEveryPixelOnTheSoftwareDriver) {
  auto gpu = render_test_support::vulkan_render_device();
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
  CopyApp env(std::move(*gpu));
  env.compile();
  const auto& pipeline = env.world().resource<CopyDeferredLightingIdPipeline>();
  const auto& cache = env.world().resource<rr::PipelineCache>();
  // A failure prints the cache's error for this pipeline. Both the state and its error may be
  // null, hence the two checks before the text is read.
  ASSERT_NE(cache.get_render_pipeline(pipeline.pipeline_id), nullptr)
      << (cache.get_render_pipeline_state(pipeline.pipeline_id) &&
                  cache.get_render_pipeline_state(pipeline.pipeline_id)->error()
              ? cache.get_render_pipeline_state(pipeline.pipeline_id)->error()->to_string()
              : std::string("not made"));

  CachedTexture ids = env.ids(4, 1);
  const std::array<std::uint8_t, 4> values{0, 1, 255, 128};
  const auto& queue = env.world().resource<kelvra_render::renderer::RenderQueue>().value();
  gpu::TexelCopyTextureInfo destination;
  destination.texture = ids.texture.value();
  // The bytes start at offset 0 with 4 to a row, as R8Uint takes one byte per texel. The write is
  // issued before the draw is submitted, and a queue keeps that order, so the shader sees these
  // ids.
  queue.write_texture(destination, values, gpu::TexelCopyBufferLayout{0, 4, 1}, gpu::Extent3d{4, 1, 1});
  const Entity view = env.view(std::move(ids), 4, 1);
  queue.submit(env.record(view));

  const auto& depth = *env.world().get<DeferredLightingIdDepthTexture>(view);
  // `Depth16Unorm` is read at 2 bytes per texel, so four texels give the 8 bytes checked below.
  const auto bytes =
      gpu_draw_support::read_texels(env.device().gpu_device(), queue, depth.texture.texture.value(), 2);
  ASSERT_TRUE(bytes.has_value());
  ASSERT_EQ(bytes->size(), 8U);
  std::array<std::uint16_t, 4> depths{};
  // The size check above keeps this copy in bounds; copying also avoids reading 16-bit values
  // through a byte pointer.
  std::memcpy(depths.data(), bytes->data(), 8);
  // 65535 / 255 is exactly 257, so each id comes out as id * 257 with nothing to round: 1 gives
  // 257 and 128 gives 32896.
  EXPECT_EQ(depths, (std::array<std::uint16_t, 4>{0, 257, 65535, 32896}));
}

}  // namespace kelvra_core_pipeline::deferred::copy_lighting_id::copy_lighting_id_test
