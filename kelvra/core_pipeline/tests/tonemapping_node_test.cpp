#include "kelvra_core_pipeline/tonemapping/node.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <array>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/render_graph/view_node.hpp>
#include <kelvra_render/texture/fallback_image.hpp>
#include <kelvra_render/texture/gpu_image.hpp>
#include <kelvra_render/view/view_uniforms.hpp>
#include <platform/base/uuid.hpp>
#include <platform/gpu/descriptors.hpp>

#include "kelvra_core_pipeline/fullscreen_vertex_shader.hpp"
#include "kelvra_core_pipeline/tonemapping/lut.hpp"
#include "gpu_draw_support.hpp"
#include "kelvra_core_pipeline/tonemapping/plugin.hpp"
#include "render_test_support.hpp"

namespace kelvra_core_pipeline::tonemapping::tonemapping_node_test {

namespace gpu = platform::gpu;
namespace rg = kelvra_render::render_graph;
namespace rr = kelvra_render::render_resource;
using kelvra_ecs::Entity;
using kelvra_render::texture::fallback_image::FallbackImage;
using kelvra_render::texture::gpu_image::GpuImage;
using Lines = std::vector<std::string>;
using ShaderHandle = kelvra_asset::Handle<kelvra_shader::Shader>;
using ImageHandle = kelvra_asset::Handle<kelvra_image::Image>;

ShaderHandle shader_handle(std::uint64_t n) { return ShaderHandle(platform::base::Uuid::from_u128(0x70DE0000 + n)); }
ImageHandle image_handle(std::uint64_t n) { return ImageHandle(platform::base::Uuid::from_u128(0x70DE1000 + n)); }

// A pass shader that composes against the fullscreen vertex stage and writes a constant.
constexpr const char* FRAGMENT = R"(
#import kelvra_core_pipeline::fullscreen_vertex_shader::FullscreenVertexOutput

@fragment
fn fragment(in: FullscreenVertexOutput) -> @location(0) vec4<f32> {
    return vec4<f32>(in.uv, 0.0, 1.0);
}
)";

// A render world on the null device with what the node reads: the pipeline (the real vertex stage,
// a constant fragment), the pipeline preparation, view uniforms, the fallback images, the GPU images
// and three table handles that are not on the GPU until `upload_table` puts one there.
class NodeWorld {
 public:
  // With `pass_shader`, the module's own pass shader and every library it imports.
  explicit NodeWorld(render_test_support::TestRenderDevice gpu = render_test_support::null_render_device(),
                     bool pass_shader = false)
      : gpu_(std::move(gpu)) {
    if (pass_shader) {
      render_test_support::set_tonemapping_pass_shaders(gpu_.cache, &shader_handle);
    } else {
      gpu_.cache.set_shader(shader_handle(1).id(), kelvra_shader::Shader::from_wgsl(
                                                       fullscreen_vertex_shader::fullscreen_shader_source(), "fullscreen.wgsl"));
      gpu_.cache.set_shader(shader_handle(2).id(), kelvra_shader::Shader::from_wgsl(FRAGMENT, "tonemapping.wgsl"));
    }
    world.insert_resource(gpu_.device);
    world.insert_resource(gpu_.queue);
    world.insert_resource(kelvra_render::texture::gpu_image::DefaultImageSampler{or_panic(gpu_.device.create_sampler({}))});
    world.insert_resource(FallbackImage::from_world(world));
    world.init_resource<kelvra_render::render_asset::RenderAssets<GpuImage>>();
    world.insert_resource(TonemappingLuts{image_handle(1), image_handle(2), image_handle(3)});
    world.insert_resource(kelvra_render::view::ViewUniforms::from_world(world));
    world.insert_resource(TonemappingPipeline::create(gpu_.device, FullscreenShader{shader_handle(1)}, shader_handle(2)));
    world.insert_resource(std::move(gpu_.cache));
    world.init_resource<rr::SpecializedRenderPipelines<TonemappingPipeline>>();
    prepare_.add_systems(kelvra_ecs::into_system<&prepare_view_tonemapping_pipelines>());
    runner_.emplace(TonemappingNode{}, world);
    write_view_uniforms(1);
  }

  // A view of `format` with `method`; its pipeline is prepared by the next `prepare`.
  Entity view(Tonemapping method, gpu::TextureFormat format = gpu::TextureFormat::Rgba16Float) {
    return world
        .spawn(std::tuple{kelvra_render::view::ExtractedView{}, render_test_support::view_target(gpu_.device, format),
                          kelvra_render::view::ViewUniformOffset{0}, method})
        .id();
  }

  // Queues the views' pipelines and, when `compile`, makes them.
  void prepare(bool compile = true) {
    prepare_.run(world);
    if (compile) world.resource_mut<rr::PipelineCache>().process_queue();
  }

  // A new view-uniform buffer of `count` slots.
  void write_view_uniforms(std::uint64_t count) {
    auto& uniforms = world.resource_mut<kelvra_render::view::ViewUniforms>().uniforms;
    auto writer = uniforms.get_writer(count, world.resource<kelvra_render::renderer::RenderDevice>(),
                                      world.resource<kelvra_render::renderer::RenderQueue>());
    const kelvra_render::view::ViewUniform uniform = kelvra_render::view::view_uniform({}, {});
    for (std::uint64_t i = 0; i < count; ++i) (void)writer->write(uniform);
  }

  // Puts table `n` (1 filmic, 2 agx, 3 tony) on the GPU as a 1 x 1 x 1 image.
  void upload_table(std::uint64_t n) {
    gpu::TextureDescriptor descriptor;
    descriptor.label = "table";
    descriptor.size = {1, 1, 1};
    descriptor.dimension = gpu::TextureDimension::D3;
    descriptor.format = gpu::TextureFormat::Rgba16Float;
    descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING;
    const auto& device = world.resource<kelvra_render::renderer::RenderDevice>();
    rr::Texture texture = or_panic(device.create_texture(descriptor));
    gpu::TextureViewDescriptor view;
    view.label = "table view";
    rr::TextureView texture_view(texture.value().create_view(view));
    GpuImage image{std::move(texture), std::move(texture_view), gpu::TextureFormat::Rgba16Float,
                   or_panic(device.create_sampler({})), {1, 1, 1}, 1};
    world.resource_mut<kelvra_render::render_asset::RenderAssets<GpuImage>>().insert(image_handle(n).id(),
                                                                                     std::move(image));
  }

  // Runs the node for `view`; answers the lines of the commands it recorded.
  Lines run(Entity view) { return render_test_support::command_lines(record(view)); }

  // Submits the recorded command buffers instead of describing them.
  void run_and_submit(Entity view) {
    world.resource<kelvra_render::renderer::RenderQueue>().value().submit(record(view));
  }

  [[nodiscard]] const TonemappingNode& node() const { return runner_->node(); }
  [[nodiscard]] std::optional<rr::BindGroupId> bind_group() const { return node().cached_bind_group_id(); }
  [[nodiscard]] bool flipped(Entity view) {
    return world.get<kelvra_render::view::ViewTarget>(view)->main_texture_index->load() != 0;
  }

  kelvra_ecs::World world;

 private:
  // Runs the node for `view` as a one-node graph does, the view's first main texture current, and
  // answers the finished command buffers.
  std::vector<gpu::CommandBuffer> record(Entity view) {
    if (const auto* target = world.get<kelvra_render::view::ViewTarget>(view)) *target->main_texture_index = 0;
    return render_test_support::run_view_node(*runner_, world, view).command_buffers;
  }

  render_test_support::TestRenderDevice gpu_;
  kelvra_ecs::Schedule prepare_{kelvra_render::Render{}};
  std::optional<rg::ViewNodeRunner<TonemappingNode>> runner_;
};

const Lines DRAWN{
    "begin_render_pass 'tonemapping' color[0] 'main_texture_b' clear(0, 0, 0, 0) store",
    "set_pipeline 'tonemapping pipeline'",
    "set_bind_group 0 (unlabelled) offsets [0]",
    "draw vertices 0..3 instances 0..1",
    "end_render_pass",
};

TEST(TonemappingNode, DrawsTheFullscreenTriangleIntoTheOtherMainTexture) {
  NodeWorld env;
  const Entity view = env.view(Tonemapping::Reinhard);
  env.prepare();
  EXPECT_EQ(env.run(view), DRAWN);
  EXPECT_TRUE(env.flipped(view));
  EXPECT_EQ(env.node().last_method(), std::optional<Tonemapping>(Tonemapping::Reinhard));
  EXPECT_TRUE(env.bind_group().has_value());
}

TEST(TonemappingNode, SkipsViewsWithoutAMethodAnHdrTargetOrAReadyPipeline) {
  NodeWorld env;
  const Entity none = env.view(Tonemapping::None);
  const Entity ldr = env.view(Tonemapping::AcesFitted, gpu::TextureFormat::Rgba8UnormSrgb);
  env.prepare();
  for (const Entity view : {none, ldr}) {
    EXPECT_TRUE(env.run(view).empty());
    EXPECT_FALSE(env.flipped(view)) << "a skipped view keeps its untonemapped image current";
  }
  // Queued but not yet made.
  const Entity compiling = env.view(Tonemapping::AgX);
  env.prepare(false);
  EXPECT_TRUE(env.run(compiling).empty());
  EXPECT_FALSE(env.flipped(compiling));
  EXPECT_FALSE(env.bind_group().has_value());
  EXPECT_FALSE(env.node().last_method().has_value());
  // Without the components the runner fetches, the node does not run at all.
  const Entity bare = env.world.spawn(kelvra_render::view::ExtractedView{}).id();
  EXPECT_TRUE(env.run(bare).empty());
}

TEST(TonemappingNode, RebuildsTheBindGroupOnlyWhenAnInputChanged) {
  NodeWorld env;
  env.upload_table(2);
  const Entity view = env.view(Tonemapping::Reinhard);
  env.prepare();
  EXPECT_EQ(env.run(view), DRAWN);
  const auto first = env.bind_group();
  ASSERT_TRUE(first.has_value());
  // A steady view: nothing is made again.
  (void)env.run(view);
  (void)env.run(view);
  EXPECT_EQ(env.bind_group(), first);

  // A method change (same table, same ids) rebuilds once, then the new group is reused.
  *env.world.get_mut<Tonemapping>(view) = Tonemapping::AcesFitted;
  env.prepare();
  (void)env.run(view);
  const auto second = env.bind_group();
  EXPECT_NE(second, first);
  (void)env.run(view);
  EXPECT_EQ(env.bind_group(), second);

  // A new view-uniform buffer rebuilds once too.
  env.write_view_uniforms(4);
  (void)env.run(view);
  const auto third = env.bind_group();
  EXPECT_NE(third, second);
  (void)env.run(view);
  EXPECT_EQ(env.bind_group(), third);
}

TEST(TonemappingNode, WhileTheTableIsMissingEveryRunRebuildsWithTheFallback) {
  NodeWorld env;
  const Entity view = env.view(Tonemapping::TonyMcMapface);
  env.prepare();
  std::optional<rr::BindGroupId> last;
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(env.run(view), DRAWN);
    EXPECT_NE(env.bind_group(), last);
    last = env.bind_group();
  }
  // Once on the GPU, the next run binds it and later runs reuse that group.
  env.upload_table(3);
  (void)env.run(view);
  const auto loaded = env.bind_group();
  EXPECT_NE(loaded, last);
  (void)env.run(view);
  EXPECT_EQ(env.bind_group(), loaded);
}

TEST(TonemappingNode, TwoViewsWithDifferentSourcesTakeTurnsRebuilding) {
  NodeWorld env;
  env.upload_table(2);
  const Entity first = env.view(Tonemapping::Reinhard);
  const Entity second = env.view(Tonemapping::Reinhard);
  env.prepare();
  std::vector<rr::BindGroupId> seen;
  for (int frame = 0; frame < 2; ++frame) {
    for (const Entity view : {first, second}) {
      EXPECT_EQ(env.run(view), DRAWN);
      seen.push_back(*env.bind_group());
    }
  }
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]) << i;
}

TEST(TonemappingNode, MovingCarriesTheCachesAndLeavesTheSourceEmpty) {
  NodeWorld env;
  const Entity view = env.view(Tonemapping::Reinhard);
  env.prepare();
  (void)env.run(view);
  auto& node = const_cast<TonemappingNode&>(env.node());
  const auto group = node.cached_bind_group_id();
  TonemappingNode moved(std::move(node));
  EXPECT_EQ(moved.cached_bind_group_id(), group);
  EXPECT_EQ(moved.last_method(), std::optional<Tonemapping>(Tonemapping::Reinhard));
  EXPECT_FALSE(node.cached_bind_group_id().has_value());  // NOLINT(bugprone-use-after-move)
  node = std::move(moved);
  EXPECT_EQ(node.cached_bind_group_id(), group);
  EXPECT_FALSE(moved.last_method().has_value());  // NOLINT(bugprone-use-after-move)
}


// On the software driver with the module's pass shader: an HDR view holding one colour, tonemapped
// with Reinhard, reads back c / (1 + c) in every pixel and channel, with its alpha kept.
TEST(TonemappingNode, DrawsReinhardIntoTheHdrTargetOnTheSoftwareDriver) {
  auto gpu = render_test_support::vulkan_render_device();
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
  NodeWorld env(std::move(*gpu), true);
  const Entity view = env.view(Tonemapping::Reinhard);
  env.prepare();
  const auto& cache = env.world.resource<rr::PipelineCache>();
  const auto id = env.world.get<ViewTonemappingPipeline>(view)->id;
  ASSERT_NE(cache.get_render_pipeline(id), nullptr)
      << (cache.get_render_pipeline_state(id) && cache.get_render_pipeline_state(id)->error()
              ? cache.get_render_pipeline_state(id)->error()->to_string()
              : std::string("not made"));

  // The untonemapped image: main_texture_a cleared to the colour.
  const std::array<double, 4> colour{0.5, 1.0, 3.0, 0.75};
  const auto& device = env.world.resource<kelvra_render::renderer::RenderDevice>().gpu_device();
  const auto& queue = env.world.resource<kelvra_render::renderer::RenderQueue>().value();
  const auto& target = *env.world.get<kelvra_render::view::ViewTarget>(view);
  {
    gpu::RenderPassDescriptor clear;
    clear.color_attachments.push_back(gpu::RenderPassColorAttachment{
        target.main_texture_a.texture.default_view.value(), std::nullopt,
        {gpu::LoadOp<gpu::Color>::clear({colour[0], colour[1], colour[2], colour[3]}), gpu::StoreOp::Store}});
    const gpu::CommandEncoder encoder = device.create_command_encoder();
    encoder.begin_render_pass(clear).end();
    queue.submit(encoder.finish());
  }
  env.run_and_submit(view);
  ASSERT_TRUE(env.flipped(view));
  const auto bytes = gpu_draw_support::read_texels(device, queue, target.main_texture_b.texture.texture.value(), 8);
  ASSERT_TRUE(bytes.has_value());
  ASSERT_EQ(bytes->size(), 4U * 4U * 8U);
  for (std::size_t texel = 0; texel < 16; ++texel) {
    for (std::size_t channel = 0; channel < 4; ++channel) {
      std::uint16_t bits = 0;
      std::memcpy(&bits, bytes->data() + texel * 8 + channel * 2, 2);
      const double c = colour[channel];
      const double expected = channel == 3 ? c : c / (1.0 + c);
      EXPECT_NEAR(gpu_draw_support::half_to_float(bits), expected, 1e-3) << "texel " << texel << " channel " << channel;
    }
  }
}

}  // namespace kelvra_core_pipeline::tonemapping::tonemapping_node_test
