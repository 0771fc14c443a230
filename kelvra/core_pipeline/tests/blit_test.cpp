/*
 * Checks how a blit pipeline is described, cached, set up by its plugin and drawn with. The
 * description and caching tests use made-up shader handles on the null device and compare ids and
 * descriptors. The plugin tests build an app with and without a render sub-app and look at the
 * resources and schedules it ends up with. The last test goes the whole way on Vulkan: shaders go
 * into the cache, a key is specialized, the queue is processed, and only then is the pipeline
 * fetched, drawn with and its output read back.
 */
#include "kelvra_core_pipeline/blit.hpp"
#include "kelvra_core_pipeline/fullscreen_vertex_shader.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <platform/base/uuid.hpp>
#include <platform/gpu/descriptors.hpp>

#include "gpu_draw_support.hpp"
#include "render_test_support.hpp"

namespace kelvra_core_pipeline::blit_test {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
using blit::BlitPipeline;
using blit::BlitPipelineKey;
using ShaderHandle = kelvra_asset::Handle<kelvra_shader::Shader>;

// A handle with a fixed id and no asset behind it. Equal `n` gives equal ids, so a test can name a
// shader again by a second call; in the blit tests 2 is the vertex shader and 3 the fragment
// shader.
ShaderHandle handle(std::uint64_t n) { return ShaderHandle(platform::base::Uuid::from_u128(0xB117000 + n)); }

TEST(FullscreenShader, VertexStateIsTheHandleAndTheEntryPointAlone) {
  const FullscreenShader shader{handle(1)};
  const rr::VertexState state = shader.to_vertex_state();
  EXPECT_EQ(state.shader.id(), handle(1).id());
  EXPECT_TRUE(state.shader_defs.empty());
  EXPECT_EQ(state.entry_point, std::optional<std::string>("fullscreen_vertex_shader"));
  EXPECT_TRUE(state.buffers.empty());
}

// A blit pipeline on the null device, with made-up shader handles.
struct BlitOnNull {
  render_test_support::TestRenderDevice gpu = render_test_support::null_render_device();
  // Has to stay below `gpu`: members are initialised in declaration order, and this one uses that
  // device.
  BlitPipeline pipeline = BlitPipeline::create(gpu.device, FullscreenShader{handle(2)}, handle(3));
};

TEST(BlitPipeline, EqualKeysShareAPipelineAndABlendStateMakesAnother) {
  BlitOnNull env;
  rr::SpecializedRenderPipelines<BlitPipeline> pipelines;
  const BlitPipelineKey plain{gpu::TextureFormat::Bgra8UnormSrgb, std::nullopt, 1};
  const auto first = pipelines.specialize(env.gpu.cache, env.pipeline, plain);
  // A separate copy of the key finds the same pipeline, so the lookup goes by value and not by the
  // key object.
  EXPECT_EQ(pipelines.specialize(env.gpu.cache, env.pipeline, BlitPipelineKey{plain}), first);
  BlitPipelineKey blended = plain;
  blended.blend_state = gpu::BlendState::alpha_blending();
  const auto second = pipelines.specialize(env.gpu.cache, env.pipeline, blended);
  EXPECT_NE(second, first);
  EXPECT_EQ(pipelines.specialize(env.gpu.cache, env.pipeline, blended), second);
  // The keys differ in `blend_state` alone, so unequal hashes show that this field takes part in
  // the hash.
  EXPECT_NE(plain.fixed_hash(), blended.fixed_hash());
  // Two queued, one for each distinct key.
  env.gpu.cache.process_queue();
  EXPECT_EQ(env.gpu.cache.pipeline_count(), 2U);
}

TEST(BlitPipeline, DescriptionFollowsTheKey) {
  BlitOnNull env;
  // Format, blend state and sample count all differ from the plain key above. The first two must
  // reach the colour target and the 4 the multisample state.
  const BlitPipelineKey key{gpu::TextureFormat::Rgba16Float, gpu::BlendState::premultiplied_alpha_blending(), 4};
  const rr::RenderPipelineDescriptor descriptor = env.pipeline.specialize(key);
  EXPECT_EQ(descriptor.label, std::optional<std::string>("blit pipeline"));
  ASSERT_EQ(descriptor.layout.size(), 1U);
  EXPECT_EQ(descriptor.layout[0].id, env.pipeline.layout.id);
  EXPECT_TRUE(descriptor.push_constant_ranges.empty());
  EXPECT_EQ(descriptor.vertex.shader.id(), handle(2).id());
  EXPECT_EQ(descriptor.vertex.entry_point, std::optional<std::string>("fullscreen_vertex_shader"));
  EXPECT_EQ(descriptor.primitive, gpu::PrimitiveState{});
  EXPECT_FALSE(descriptor.depth_stencil.has_value());
  // The sample count comes from the key, every mask bit is set so that no sample is dropped, and
  // alpha-to-coverage is off.
  EXPECT_EQ(descriptor.multisample, (gpu::MultisampleState{4, ~0ULL, false}));
  EXPECT_FALSE(descriptor.zero_initialize_workgroup_memory);
  ASSERT_TRUE(descriptor.fragment.has_value());
  EXPECT_EQ(descriptor.fragment->shader.id(), handle(3).id());
  EXPECT_TRUE(descriptor.fragment->shader_defs.empty());
  EXPECT_FALSE(descriptor.fragment->entry_point.has_value());
  ASSERT_EQ(descriptor.fragment->targets.size(), 1U);
  EXPECT_EQ(descriptor.fragment->targets[0],
            (gpu::ColorTargetState{gpu::TextureFormat::Rgba16Float, gpu::BlendState::premultiplied_alpha_blending(),
                                   gpu::ColorWrites::ALL}));

  // A multisampled pipeline still samples a single-sampled source.
  const auto entries = blit::blit_bind_group_layout_entries();
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[0], (gpu::BindGroupLayoutEntry{0, gpu::ShaderStages::FRAGMENT,
                                                   gpu::BindingType::texture(gpu::TextureSampleType::UnfilterableFloat,
                                                                             gpu::TextureViewDimension::D2, false),
                                                   std::nullopt}));
  // WebGPU accepts only a non-filtering sampler with the unfilterable texture type above. Bindings
  // 0 and 1 are the slots the draw test fills with the source view and the sampler.
  EXPECT_EQ(entries[1], (gpu::BindGroupLayoutEntry{1, gpu::ShaderStages::FRAGMENT,
                                                   gpu::BindingType::sampler_binding(gpu::SamplerBindingType::NonFiltering),
                                                   std::nullopt}));
}

bool embedded(const kelvra_app::App& app, std::string_view path) {
  return app.world().resource<kelvra_asset::io::embedded::EmbeddedAssetRegistry>().root_dir.get_asset(path).has_value();
}

// A schedule that does not exist counts as zero systems, so counts from before and after a plugin
// can be compared whether or not the schedule was ever made.
std::size_t systems_in(const kelvra_ecs::World& world, const kelvra_ecs::ScheduleLabel& label) {
  const kelvra_ecs::Schedule* schedule = world.resource<kelvra_ecs::Schedules>().get(label.intern());
  return schedule == nullptr ? 0 : schedule->graph().systems.size();
}

TEST(BlitPlugin, WithoutARenderAppOnlyEmbedsTheShader) {
  kelvra_app::App app = render_test_support::asset_app();
  // Counted before the plugin is added, since the app may have schedules and systems of its own;
  // only a change matters.
  const std::size_t schedules = app.world().resource<kelvra_ecs::Schedules>().size();
  const std::size_t updates = systems_in(app.world(), kelvra_app::Update{});
  const std::size_t startups = systems_in(app.world(), kelvra_app::Startup{});
  app.add_plugins(blit::BlitPlugin{});
  EXPECT_TRUE(embedded(app, "kelvra_core_pipeline/blit/blit.wgsl"));
  EXPECT_EQ(app.get_sub_app(kelvra_render::RenderApp{}), nullptr);
  EXPECT_FALSE(app.world().contains_resource<rr::SpecializedRenderPipelines<BlitPipeline>>());
  EXPECT_EQ(app.world().resource<kelvra_ecs::Schedules>().size(), schedules);
  EXPECT_EQ(systems_in(app.world(), kelvra_app::Update{}), updates);
  EXPECT_EQ(systems_in(app.world(), kelvra_app::Startup{}), startups);
}

TEST(BlitPlugin, WithARenderAppMakesThePipelineAtRenderStartup) {
  kelvra_app::App app = render_test_support::render_app();
  fullscreen_vertex_shader::embed_fullscreen_shader(app);
  app.add_plugins(blit::BlitPlugin{});
  EXPECT_TRUE(embedded(app, "kelvra_core_pipeline/blit/blit.wgsl"));
  EXPECT_TRUE(embedded(app, "kelvra_core_pipeline/fullscreen_vertex_shader/fullscreen.wgsl"));
  kelvra_ecs::World& render = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
  ASSERT_TRUE(render.contains_resource<rr::SpecializedRenderPipelines<BlitPipeline>>());
  // Registering returns the id that the ignored set is asked for. With it in the set, systems that
  // conflict over this resource alone are not reported as ambiguous.
  EXPECT_TRUE(render.resource<kelvra_ecs::Schedules>().ignored_ambiguities.contains(
      render.register_resource<rr::SpecializedRenderPipelines<BlitPipeline>>()));
  EXPECT_FALSE(render.contains_resource<BlitPipeline>());

  // Has to be in place before the update, because the pipeline made during it takes its vertex
  // shader from this resource, as the id comparison below confirms.
  render.insert_resource(FullscreenShader::from_world(render));
  app.update();
  ASSERT_TRUE(render.contains_resource<BlitPipeline>());
  const BlitPipeline& pipeline = render.resource<BlitPipeline>();
  EXPECT_EQ(pipeline.fullscreen_shader.shader.id(), render.resource<FullscreenShader>().shader.id());
  ASSERT_NE(pipeline.fragment_shader.path(), nullptr);
  EXPECT_EQ(pipeline.fragment_shader.path()->to_string(), "embedded://kelvra_core_pipeline/blit/blit.wgsl");
}

// On the software driver: a 4-sample blit of a single-sampled 4 x 4 source into a 4-sample target
// resolves to exactly the source's texels (nearest sampling at every pixel centre).
TEST(BlitPipeline, AFourSampleBlitResolvesToTheSingleSampledSource) {
  auto env = render_test_support::vulkan_render_device();
  if (!env) GTEST_SKIP() << "no Vulkan 1.3 driver";
  // Both sources are stored under the ids that the pipeline is created with below; the cache finds
  // a pipeline's shaders by id.
  env->cache.set_shader(handle(2).id(), kelvra_shader::Shader::from_wgsl(
                                           fullscreen_vertex_shader::fullscreen_shader_source(), "fullscreen.wgsl"));
  env->cache.set_shader(handle(3).id(), kelvra_shader::Shader::from_wgsl(blit::blit_shader_source(), "blit.wgsl"));
  const gpu::Device& device = env->device.gpu_device();
  const BlitPipeline pipeline = BlitPipeline::create(env->device, FullscreenShader{handle(2)}, handle(3));
  rr::SpecializedRenderPipelines<BlitPipeline> pipelines;
  // The format is not sRGB and nothing is blended, so the source bytes reach the target
  // unconverted and can be compared exactly.
  const auto id = pipelines.specialize(env->cache, pipeline, {gpu::TextureFormat::Rgba8Unorm, std::nullopt, 4});
  env->cache.process_queue();
  const rr::RenderPipeline* made = env->cache.get_render_pipeline(id);
  ASSERT_NE(made, nullptr);

  constexpr std::uint32_t SIZE = 4;
  std::vector<std::uint8_t> texels;
  for (std::uint32_t i = 0; i < SIZE * SIZE; ++i) {
    // Red alone tells the 16 texels apart (0 to 240 in steps of 16), so a shifted or flipped blit
    // cannot pass. Texel 5 is {80, 175, 200, 255}: 5 * 16, 255 - 80, 5 % 3 * 100 and full alpha.
    const auto v = static_cast<std::uint8_t>(i * 16);
    texels.insert(texels.end(), {v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(i % 3 * 100), 255});
  }
  gpu::TextureDescriptor descriptor;
  descriptor.size = {SIZE, SIZE, 1};
  descriptor.format = gpu::TextureFormat::Rgba8Unorm;
  descriptor.label = "source";
  descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST;
  const rr::Texture source =
      or_panic(env->device.create_texture_with_data(env->queue, descriptor, gpu::TextureDataOrder::LayerMajor, texels));
  // The descriptor is reused, so size and format stay those of the source. They also have to equal
  // the resolve target's, as a resolve requires.
  descriptor.label = "multisampled";
  descriptor.sample_count = 4;
  descriptor.usage = gpu::TextureUsages::RENDER_ATTACHMENT;
  const gpu::Texture multisampled = device.create_texture(descriptor);
  const gpu::Texture resolved = gpu_draw_support::color_target(device, SIZE, SIZE, gpu::TextureFormat::Rgba8Unorm);

  gpu::BindGroupDescriptor group;
  group.layout = pipeline.layout.value;
  group.entries.push_back({0, source.value().create_view({})});
  group.entries.push_back({1, pipeline.sampler.value()});
  const gpu::BindGroup bind_group = device.create_bind_group(group);
  gpu::RenderPassDescriptor pass_descriptor;
  // The multisampled texture is discarded once resolved, as only the resolved one is read. The
  // clear has alpha 0 while each source texel has 255, so a pixel the triangle missed would show
  // in the result.
  pass_descriptor.color_attachments.push_back(gpu::RenderPassColorAttachment{
      multisampled.create_view({}), resolved.create_view({}),
      {gpu::LoadOp<gpu::Color>::clear({0, 0, 0, 0}), gpu::StoreOp::Discard}});
  const gpu::CommandEncoder encoder = device.create_command_encoder();
  {
    gpu::RenderPass pass = encoder.begin_render_pass(pass_descriptor);
    pass.set_pipeline(made->value());
    pass.set_bind_group(0, bind_group, {});
    // The vertex state has no buffers, so the shader makes its one triangle from the vertex index
    // alone.
    pass.draw(0, 3);
    pass.end();
  }
  env->queue.value().submit(encoder.finish());
  // Four bytes to a texel. The result is compared with a tightly packed list of 64 bytes, so its
  // rows must come without padding.
  const auto read = gpu_draw_support::read_texels(device, env->queue.value(), resolved, 4);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, texels);
}

}  // namespace kelvra_core_pipeline::blit_test
