// Ambient occlusion per view on the null device: the working textures and thickness uniform each
// view gets, the bind groups built over them, and the node's three compute passes.

#include "kelvra_pbr/graph.hpp"
#include "kelvra_pbr/renderer_plugins.hpp"
#include "kelvra_pbr/ssao.hpp"
#include "kelvra_pbr/ssao/node.hpp"
#include "kelvra_pbr/ssao/pipelines.hpp"
#include "kelvra_pbr/ssao/prepare.hpp"

#include "../pass_shaders_support.hpp"
#include "../render/render_device_support.hpp"
#include "../render/view_node_support.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_core_pipeline/core_3d/graph.hpp>
#include <kelvra_core_pipeline/prepass/view_prepass_textures.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/globals.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_graph/app.hpp>
#include <kelvra_render/render_graph/graph.hpp>
#include <kelvra_render/render_graph/view_node.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/texture/texture_attachment.hpp>
#include <kelvra_render/texture/texture_cache.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_uniforms.hpp>
#include <kelvra_shader/shader.hpp>
#include <platform/base/uuid.hpp>
#include <platform/gpu/null.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace kelvra_pbr::ssao {
namespace {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
namespace rg = kelvra_render::render_graph;
using kelvra_ecs::Entity;
using render::view_node_support::Lines;

// A compute pass without bindings: the node only looks its pipelines up, so any pipeline made
// against the real layouts records what the real one would.
constexpr const char* COMPUTE_STAND_IN = "@compute @workgroup_size(8, 8, 1) fn main() {}\n";
// The float literal 1.5 cannot become a u32, so WGSL rejects this source and a pipeline made from
// it ends in an error instead of staying in the queue.
constexpr const char* BROKEN_SOURCE = "@compute @workgroup_size(8, 8, 1) fn main() { let x: u32 = 1.5; }\n";

// Lets a null adapter's devices with adapter-specific format features write r16float storage
// textures, as the software driver's do.
void allow_r16float_storage(const kelvra_render::renderer::RenderAdapter& adapter) {
  using Flags = gpu::TextureFormatFeatureFlags;
  // The usages given here must cover what the working textures ask for, TEXTURE_BINDING with
  // STORAGE_BINDING. The table alone is not enough: the device also has to be made with
  // TEXTURE_ADAPTER_SPECIFIC_FORMAT_FEATURES, which is why both users of this helper request that
  // feature.
  gpu::null::set_format_features(
      adapter.value(), gpu::TextureFormat::R16Float,
      {gpu::TextureUsages::COPY_SRC | gpu::TextureUsages::COPY_DST | gpu::TextureUsages::TEXTURE_BINDING |
           gpu::TextureUsages::STORAGE_BINDING | gpu::TextureUsages::RENDER_ATTACHMENT,
       Flags::FILTERABLE | Flags::STORAGE_READ_ONLY | Flags::STORAGE_WRITE_ONLY | Flags::BLENDABLE});
}

// The render world of the module's view node tests with what ambient occlusion adds: an asset
// server, the texture cache, `SsaoPipelines` whose three passes are the stand-in (or, for the
// main pass, a shader that does not compile), view uniforms and globals, the two prepare systems
// and the node.
class SsaoViewWorld : public render::view_node_support::ViewNodeWorld {
 public:
  // The passes write r16float storage textures, a format feature of the driver as on lavapipe.
  SsaoViewWorld()
      : ViewNodeWorld(gpu::Features(gpu::FeaturesNative::TEXTURE_ADAPTER_SPECIFIC_FORMAT_FEATURES)) {
    // Runs before any layout, pipeline or texture is made, so everything that names r16float as a
    // storage format is made with the feature already in place.
    allow_r16float_storage(gpu.adapter);
    pass_shaders_support::add_shader_assets(app_);
    // The render world gets its own AssetServer object built from the app's, so the app must have
    // its shader assets added first.
    world.insert_resource(kelvra_asset::AssetServer(app_.world().resource<kelvra_asset::AssetServer>()));
    world.insert_resource(gpu.adapter);
    world.insert_resource(gpu.queue);
    world.insert_resource(kelvra_render::texture::TextureCache{});
    world.insert_resource(kelvra_render::view::ViewUniforms::from_world(world));
    world.insert_resource(kelvra_render::globals::GlobalsBuffer{});

    // Kept as a local until its pipeline ids are replaced below, and inserted into the world only
    // then. It is built from the world, so the resources above have to be in place by now.
    SsaoPipelines pipelines = SsaoPipelines::from_world(world);
    auto& cache = world.resource<rr::PipelineCache>();
    // Queues a compute pipeline and returns its id at once, before the shader has any source.
    // Group 0 is the layout of the one pass and group 1 the layout shared by all three, which
    // matches the set_bind_group order that passes() expects. The labels matter too, since they
    // show up in the recorded set_pipeline lines.
    const auto stand_in = [&](const char* label, const rr::BindGroupLayout& group_0,
                              const kelvra_asset::Handle<kelvra_shader::Shader>& shader) {
      rr::ComputePipelineDescriptor descriptor;
      descriptor.label = label;
      descriptor.layout = {group_0, pipelines.common_bind_group_layout};
      descriptor.shader = shader;
      return cache.queue_compute_pipeline(std::move(descriptor));
    };
    pipelines.preprocess_depth_pipeline =
        stand_in("ssao_preprocess_depth_pipeline", pipelines.preprocess_depth_bind_group_layout, stand_in_);
    pipelines.spatial_denoise_pipeline =
        stand_in("ssao_spatial_denoise_pipeline", pipelines.spatial_denoise_bind_group_layout, stand_in_);
    // The main pass ids stay out of SsaoPipelines. A test hands one of them to a view through
    // SsaoPipelineId, so each view can have a working or a failing main pass. Both carry the same
    // label and layouts and differ only in the shader.
    main_pass = stand_in("ssao_ssao_pipeline", pipelines.ssao_bind_group_layout, stand_in_);
    broken_main_pass = stand_in("ssao_ssao_pipeline", pipelines.ssao_bind_group_layout, broken_);
    world.insert_resource(std::move(pipelines));

    (void)textures_.initialize(world);
    (void)bind_groups_.initialize(world);
    // The runner is an optional because it takes the finished world as an argument, and that world
    // is only complete at the end of this constructor.
    runner_.emplace(SsaoNode{}, world);
  }

  // Gives the cache the stand-in sources and makes what was queued.
  void compile_compute() {
    // Until this has run, the queued pipelines have no shader source and the node records nothing.
    // Afterwards the tests count on main_pass and the two other passes being ready and on
    // broken_main_pass holding an error, so call it before expecting any recorded pass.
    auto& cache = world.resource_mut<rr::PipelineCache>();
    cache.set_shader(stand_in_.id(),
                     kelvra_shader::Shader::from_wgsl(COMPUTE_STAND_IN, "stand_in_compute.wgsl"));
    cache.set_shader(broken_.id(), kelvra_shader::Shader::from_wgsl(BROKEN_SOURCE, "broken.wgsl"));
    cache.process_queue();
    cache.process_queue();
  }

  // The view uniform buffer, of two records, and the globals buffer get made.
  void make_uniform_buffers() {
    // Tests that need the state with just the view uniforms call write_view_uniforms directly
    // instead of this method.
    write_view_uniforms();
    world.resource_mut<kelvra_render::globals::GlobalsBuffer>().buffer.write_buffer(gpu.device, gpu.queue);
  }
  void write_view_uniforms() {
    // Asks for room for two records. The first is filler that pushes the second to a nonzero
    // offset, so a node that dropped a view's dynamic offset would record something other than
    // 768.
    auto writer =
        world.resource_mut<kelvra_render::view::ViewUniforms>().uniforms.get_writer(2, gpu.device, gpu.queue);
    // ASSERT macros return from this function only, so after a failure here the calling test still
    // goes on without the uniforms it wanted.
    ASSERT_TRUE(writer.has_value());
    (void)writer->write(kelvra_render::view::ViewUniform{});
    // Ties VIEW_OFFSET to what the writer really returns. If the size of ViewUniform changes
    // enough to move the second record, this fails first, and both the constant and the literal
    // 768 in passes() have to follow.
    ASSERT_EQ(writer->write(kelvra_render::view::ViewUniform{}), VIEW_OFFSET);
    // Destroys the writer here, before anything else uses the uniforms.
    writer.reset();
  }

  // The offset of the views' record: the second one.
  static constexpr std::uint32_t VIEW_OFFSET = 768;

  // A view with settings, a `width` x `height` viewport, the view uniform offset of the second
  // record and, with
  // `depth` and `normals`, those prepass textures.
  Entity view(std::uint32_t width, std::uint32_t height, bool depth = true, bool normals = true,
              float thickness = 0.25F) {
    // No SsaoPipelineId is given to the view, so the node has no main pass for it until a test
    // inserts one after prepare().
    const kelvra_render::camera::ExtractedCamera camera{
        .viewport_pixel_size = vecmath::UVec2{width, height},
        .render_graph = kelvra_core_pipeline::core_3d::graph::Core3d{}.intern()};
    ScreenSpaceAmbientOcclusion settings;
    settings.constant_object_thickness = thickness;
    kelvra_core_pipeline::prepass::ViewPrepassTextures prepass;
    using kelvra_render::texture::ColorAttachment;
    // An attachment that is not asked for stays empty in ViewPrepassTextures while the component
    // itself is still present. That lets a test tell a missing texture from a missing component.
    if (depth)
      prepass.depth = ColorAttachment(texture("prepass depth", gpu::TextureFormat::Depth32Float),
                                      std::nullopt, std::nullopt);
    if (normals)
      prepass.normal = ColorAttachment(texture("prepass normal", gpu::TextureFormat::Rgb10a2Unorm),
                                       std::nullopt, std::nullopt);
    return world
        .spawn(std::tuple{camera, settings, kelvra_render::view::ViewUniformOffset{VIEW_OFFSET},
                          std::move(prepass)})
        .id();
  }

  // One frame of the two prepare systems, with their commands applied in between as the chained
  // render sets do; answers what the null device was asked to make.
  Lines prepare() {
    // The trace covers only what happens from here to take_trace, so uniform buffers made earlier
    // by a test do not appear in the answer.
    gpu::null::start_trace(gpu.device.gpu_device());
    gpu.device.gpu_device().push_error_scope(gpu::ErrorFilter::Validation);
    (void)textures_.run(world);
    // The textures system adds its component through deferred commands. Without applying them
    // here, the bind group system would not find this frame's
    // ScreenSpaceAmbientOcclusionResources.
    textures_.apply_deferred(world);
    (void)bind_groups_.run(world);
    // Makes SsaoBindGroups visible to the test and to the node as soon as prepare() returns.
    bind_groups_.apply_deferred(world);
    // Validation errors from either system land in the scope pushed above and are reported as a
    // test failure with their message. ADD_FAILURE does not return, so the cache update and the
    // trace below still happen and the device is left with no open scope.
    if (const auto error = gpu.device.gpu_device().pop_error_scope()) ADD_FAILURE() << error->message;
    // The cache is advanced once per call, after the systems have taken their textures, so one
    // prepare() counts as one frame.
    world.resource_mut<kelvra_render::texture::TextureCache>().update();
    return gpu::null::take_trace(gpu.device.gpu_device());
  }

  // Supplies this world's runner to the base helper. With a null spans the node runs without
  // diagnostics; otherwise the names of the spans it closes are collected there.
  Lines run(Entity view, Lines* spans = nullptr) {
    return ViewNodeWorld::run(*runner_, view, nullptr, spans);
  }

  rr::CachedComputePipelineId main_pass{};
  rr::CachedComputePipelineId broken_main_pass{};

 private:
  kelvra_app::App app_;
  // Fixed ids let the constructor queue pipelines against shaders that do not exist yet and let
  // compile_compute supply the sources later under the same ids. The two ids must differ, or one
  // source would replace the other.
  kelvra_asset::Handle<kelvra_shader::Shader> stand_in_{platform::base::Uuid::from_u128(0x55A0C0)};
  kelvra_asset::Handle<kelvra_shader::Shader> broken_{platform::base::Uuid::from_u128(0x55A0BAD)};
  // The systems are members so that they are initialized once and then run for many frames with
  // whatever state they keep. decltype spells the type that into_system gives for each function.
  decltype(kelvra_ecs::into_system<&prepare_ssao_textures>()) textures_ =
      kelvra_ecs::into_system<&prepare_ssao_textures>();
  decltype(kelvra_ecs::into_system<&prepare_ssao_bind_groups>()) bind_groups_ =
      kelvra_ecs::into_system<&prepare_ssao_bind_groups>();
  std::optional<rg::ViewNodeRunner<SsaoNode>> runner_;
};

// Keeps the matching lines in trace order, so callers can compare order as well as content. A
// prefix that ends in a space, as in "create_bind_group ", leaves out longer command names such as
// those for layouts.
Lines with_prefix(const Lines& lines, const std::string& prefix) {
  Lines out;
  for (const auto& line : lines)
    if (line.starts_with(prefix)) out.push_back(line);
  return out;
}

TEST(SsaoTextures, AViewGetsFourViewportSizedTexturesAndItsThicknessFromTheCache) {
  // The bytes are the little-endian IEEE 754 form: 0.25 is 0x3E800000 and so gives 00 00 80 3E,
  // while -2.0 is 0xC0000000. The negative value shows that the thickness is written as given,
  // without clamping.
  EXPECT_EQ(thickness_uniform_bytes(0.25F), (std::array<std::uint8_t, 4>{0x00, 0x00, 0x80, 0x3E}));
  EXPECT_EQ(thickness_uniform_bytes(-2.0F), (std::array<std::uint8_t, 4>{0x00, 0x00, 0x00, 0xC0}));

  SsaoViewWorld env;
  env.make_uniform_buffers();
  const Entity view = env.view(1920, 1080);
  const Lines created = env.prepare();
  const auto* resources = env.world.get<ScreenSpaceAmbientOcclusionResources>(view);
  ASSERT_NE(resources, nullptr);

  struct Expected {
    const kelvra_render::texture::CachedTexture* texture;
    const char* label;
    std::uint32_t mips;
    gpu::TextureFormat format;
  };
  // Only the preprocessed depth has a mip chain. The other three textures have a single level at
  // the full viewport size.
  for (const auto& [texture, label, mips, format] : std::vector<Expected>{
           {&resources->preprocessed_depth_texture, "ssao_preprocessed_depth_texture", 5,
            gpu::TextureFormat::R16Float},
           {&resources->ssao_noisy_texture, "ssao_noisy_texture", 1, gpu::TextureFormat::R16Float},
           {&resources->screen_space_ambient_occlusion_texture, "ssao_texture", 1,
            gpu::TextureFormat::R16Float},
           {&resources->depth_differences_texture, "ssao_depth_differences_texture", 1,
            gpu::TextureFormat::R32Uint}}) {
    SCOPED_TRACE(label);
    const gpu::TextureDescriptor& descriptor = texture->texture.value().descriptor();
    EXPECT_EQ(descriptor.label, std::optional<std::string>(label));
    EXPECT_EQ(descriptor.size, (gpu::Extent3d{1920, 1080, 1}));
    EXPECT_EQ(descriptor.mip_level_count, mips);
    EXPECT_EQ(descriptor.sample_count, 1U);
    EXPECT_EQ(descriptor.format, format);
    // The comparison is exact, so an added usage fails as well as a missing one. Both are needed
    // because one pass writes a texture as storage and a later one reads it.
    EXPECT_EQ(descriptor.usage, gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::STORAGE_BINDING);
  }
  // The five levels the depth preprocessing writes, one view each.
  const gpu::TextureDescriptor& depth = resources->preprocessed_depth_texture.texture.value().descriptor();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> levels;
  // Each level halves the size and drops the fraction: 1080 >> 4 is 67, not 67.5. The lower bound
  // of 1 matters for narrow viewports; at 16 x 1 the height would otherwise reach 0 at level 1.
  for (std::uint32_t level = 0; level < depth.mip_level_count; ++level)
    levels.emplace_back(std::max(1U, depth.size.width >> level), std::max(1U, depth.size.height >> level));
  EXPECT_EQ(levels, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                        {1920, 1080}, {960, 540}, {480, 270}, {240, 135}, {120, 67}}));
  EXPECT_EQ(with_prefix(created, "create_texture_view 'ssao_preprocessed_depth_texture_mip_view'").size(),
            5U);
  EXPECT_EQ(resources->thickness_buffer.value().size(), 4U);
  // The uniform buffers were made before the trace began, so the thickness buffer, one 4-byte
  // float, is the only buffer this frame creates.
  EXPECT_EQ(with_prefix(created, "create_buffer"), (Lines{"create_buffer 'thickness_buffer' size 4"}));

  // The next frame gets the same textures back and a new buffer; a new size, new textures.
  const auto first = resources->screen_space_ambient_occlusion_texture.texture.id();
  (void)env.prepare();
  // Fetched again after each prepare(), because its commands write the component and the earlier
  // pointer may no longer hold. The texture id in first is a copy and stays usable.
  resources = env.world.get<ScreenSpaceAmbientOcclusionResources>(view);
  EXPECT_EQ(resources->screen_space_ambient_occlusion_texture.texture.id(), first);
  env.world.entity_mut(view).get_mut<kelvra_render::camera::ExtractedCamera>()->viewport_pixel_size =
      vecmath::UVec2{640, 360};
  (void)env.prepare();
  resources = env.world.get<ScreenSpaceAmbientOcclusionResources>(view);
  // The cache matches on the descriptor, so a texture of 1920 x 1080 cannot serve a 640 x 360
  // request.
  EXPECT_NE(resources->screen_space_ambient_occlusion_texture.texture.id(), first);
  EXPECT_EQ(resources->screen_space_ambient_occlusion_texture.texture.value().descriptor().size,
            (gpu::Extent3d{640, 360, 1}));
}

TEST(SsaoTextures, ViewportsTooSmallForFiveLevelsOrWithoutASizeGetNothing) {
  SsaoViewWorld env;
  env.make_uniform_buffers();
  struct Case {
    std::optional<vecmath::UVec2> size;
    bool gets_textures;
  };
  // The larger side decides, since a full mip chain has floor(log2(larger side)) + 1 levels. A
  // side of 15 allows 4 levels and 16 allows 5, so 16 x 1 and 1 x 16 pass while 15 x 15 does not.
  for (const auto& [size, gets_textures] : std::vector<Case>{{vecmath::UVec2{15, 15}, false},
                                                             {vecmath::UVec2{16, 1}, true},
                                                             {vecmath::UVec2{1, 16}, true},
                                                             {vecmath::UVec2{0, 0}, false},
                                                             {std::nullopt, false}}) {
    SCOPED_TRACE(size ? std::to_string(size->x) + " x " + std::to_string(size->y) : "no size");
    const Entity view = env.view(16, 16);
    // view() can only build a camera with a size, so the case's value, which may be empty, is
    // written over it before the prepare step.
    env.world.entity_mut(view).get_mut<kelvra_render::camera::ExtractedCamera>()->viewport_pixel_size = size;
    (void)env.prepare();
    EXPECT_EQ((env.world.get<ScreenSpaceAmbientOcclusionResources>(view) != nullptr), gets_textures);
    // Bind groups follow the textures exactly: both uniform buffers and both prepass textures
    // exist here, so the viewport size is the only thing that differs between cases.
    EXPECT_EQ((env.world.get<SsaoBindGroups>(view) != nullptr), gets_textures);
    // Removes the view so the next case prepares only its own.
    env.world.despawn(view);
  }
}

TEST(SsaoBindGroups, BuiltOnceBothUniformBuffersExistAndOnlyForViewsWithDepthAndNormals) {
  SsaoViewWorld env;
  // 64 x 32 is large enough for five levels, so size cannot be the reason a view goes without
  // groups.
  const Entity view = env.view(64, 32);
  const Entity without_depth = env.view(64, 32, false, true);
  const Entity without_normals = env.view(64, 32, true, false);

  // Neither buffer yet, then only the view uniforms: no groups for anyone.
  EXPECT_TRUE(with_prefix(env.prepare(), "create_bind_group ").empty());
  EXPECT_FALSE((env.world.get<SsaoBindGroups>(view) != nullptr));
  // Writes the view uniforms alone, leaving the globals buffer unmade, to show that one of the two
  // buffers is not enough.
  env.write_view_uniforms();
  EXPECT_TRUE(with_prefix(env.prepare(), "create_bind_group ").empty());
  EXPECT_FALSE((env.world.get<SsaoBindGroups>(view) != nullptr));

  // With the globals too: the four groups, in order, for the view with both prepass textures.
  env.world.resource_mut<kelvra_render::globals::GlobalsBuffer>().buffer.write_buffer(env.gpu.device,
                                                                                      env.gpu.queue);
  // The list is compared as a whole. Three views are present and only four groups are made, so the
  // two incomplete views add none, not even the common group.
  EXPECT_EQ(with_prefix(env.prepare(), "create_bind_group "),
            (Lines{"create_bind_group 'ssao_common_bind_group' entries 3",
                   "create_bind_group 'ssao_preprocess_depth_bind_group' entries 6",
                   "create_bind_group 'ssao_ssao_bind_group' entries 7",
                   "create_bind_group 'ssao_spatial_denoise_bind_group' entries 3"}));
  ASSERT_TRUE((env.world.get<SsaoBindGroups>(view) != nullptr));
  EXPECT_FALSE((env.world.get<SsaoBindGroups>(without_depth) != nullptr));
  EXPECT_FALSE((env.world.get<SsaoBindGroups>(without_normals) != nullptr));
  // They are made anew each frame.
  const auto first = env.world.get<SsaoBindGroups>(view)->ssao_bind_group.id();
  (void)env.prepare();
  // Ids must therefore be read from the component after the latest prepare(), not kept across
  // frames.
  EXPECT_NE(env.world.get<SsaoBindGroups>(view)->ssao_bind_group.id(), first);
}

// The three passes of one view inside the "ssao" group.
Lines passes(std::uint32_t w, std::uint32_t h, std::uint32_t fine_w, std::uint32_t fine_h) {
  // Builds the six lines one pass records. Group 1 is always the common group with the view's
  // dynamic offset, the same 768 as VIEW_OFFSET.
  const auto pass = [](const char* label, const char* pipeline, const char* group, std::string dispatch) {
    return Lines{std::string("begin_compute_pass '") + label + "'",
                 std::string("set_pipeline '") + pipeline + "'",
                 std::string("set_bind_group 0 '") + group + "'",
                 "set_bind_group 1 'ssao_common_bind_group' offsets [768]",
                 std::move(dispatch),
                 "end_compute_pass"};
  };
  Lines out{"push_debug_group 'ssao'"};
  // The order is part of the check, as the main pass reads the preprocessed depth and the denoiser
  // reads the noisy result. The first pass has its own workgroup counts, w and h; the other two
  // share the finer grid. The whole answer is 20 lines: three passes of six, plus the push and pop
  // of the group.
  for (Lines part :
       {pass("ssao_preprocess_depth", "ssao_preprocess_depth_pipeline", "ssao_preprocess_depth_bind_group",
             "dispatch " + std::to_string(w) + " " + std::to_string(h) + " 1"),
        pass("ssao", "ssao_ssao_pipeline", "ssao_ssao_bind_group",
             "dispatch " + std::to_string(fine_w) + " " + std::to_string(fine_h) + " 1"),
        pass("ssao_spatial_denoise", "ssao_spatial_denoise_pipeline", "ssao_spatial_denoise_bind_group",
             "dispatch " + std::to_string(fine_w) + " " + std::to_string(fine_h) + " 1")})
    out.insert(out.end(), part.begin(), part.end());
  out.emplace_back("pop_debug_group");
  return out;
}

TEST(SsaoNode, DispatchesThreePassesOverTheViewportInsideTheSsaoGroup) {
  SsaoViewWorld env;
  env.make_uniform_buffers();
  struct Case {
    std::uint32_t width, height;
    Lines lines;
  };
  std::vector<std::pair<Entity, Lines>> views;
  // The expected counts divide the viewport by 16 for the depth pass and by 8 for the others,
  // rounding up. For 1920 x 1080 that is 120 x 68 (67.5 rounded up) and 240 x 135; for 17 x 9 it
  // is 2 x 1 and 3 x 2, so a partly covered workgroup at the edge is still dispatched.
  for (const auto& [width, height, lines] : std::vector<Case>{{1920, 1080, passes(120, 68, 240, 135)},
                                                              {17, 9, passes(2, 1, 3, 2)},
                                                              {16, 16, passes(1, 1, 2, 2)}}) {
    views.emplace_back(env.view(width, height), lines);
  }
  (void)env.prepare();
  // The node takes its main pass from this component on each view, and nothing in prepare() adds
  // it in this world.
  for (auto& [view, lines] : views) env.world.entity_mut(view).insert(SsaoPipelineId{env.main_pass});

  // The views already have their bind groups and pipeline id, so unfinished pipelines are the only
  // thing holding the node back. It records nothing at all then, not even an empty debug group.
  EXPECT_TRUE(env.run(views[0].first).empty()) << "the pipelines are still compiling";
  env.compile_compute();
  for (const auto& [view, lines] : views) EXPECT_EQ(env.run(view), lines);

  // Without diagnostics the group is still pushed and popped; with them one "ssao" span closes.
  Lines spans;
  // Asking for spans must not change the recorded commands, hence the same expectation as in the
  // loop above.
  EXPECT_EQ(env.run(views[2].first, &spans), views[2].second);
  EXPECT_EQ(spans, (Lines{"ssao"}));
}

TEST(SsaoNode, SkipsViewsWithoutBindGroupsOrWithAFailedMainPass) {
  SsaoViewWorld env;
  // No uniform buffers: the view gets textures but no bind groups, and the runner skips it.
  const Entity ungrouped = env.view(64, 64);
  (void)env.prepare();
  // Shows that the textures are there, so the missing bind groups are what makes the runner skip
  // this view.
  ASSERT_TRUE((env.world.get<ScreenSpaceAmbientOcclusionResources>(ungrouped) != nullptr));
  env.world.entity_mut(ungrouped).insert(SsaoPipelineId{env.main_pass});
  // The pipelines are made ready before the run, so the empty result cannot come from pipelines
  // that are still compiling.
  env.compile_compute();
  EXPECT_TRUE(env.run(ungrouped).empty());

  // A main pass that failed to compile, the other two ready: nothing, frame after frame.
  env.make_uniform_buffers();
  const Entity broken = env.view(64, 64);
  (void)env.prepare();
  env.world.entity_mut(broken).insert(SsaoPipelineId{env.broken_main_pass});
  // Checks that the pipeline really is in the error state. If it were merely queued, the empty
  // runs below would pass for the wrong reason.
  const auto* state =
      env.world.resource<rr::PipelineCache>().get_compute_pipeline_state(env.broken_main_pass);
  ASSERT_NE(state, nullptr);
  ASSERT_NE(state->error(), nullptr);
  for (int frame = 0; frame < 2; ++frame) EXPECT_TRUE(env.run(broken).empty());
  // The same view with the working main pass records.
  env.world.entity_mut(broken).insert(SsaoPipelineId{env.main_pass});
  // Only the number of lines is compared. For 64 x 64 the counts would be 4 and 8 per side, but
  // any arguments to passes() give the same 20 lines. Getting them from the same view shows that
  // the failed pipeline, not the view's other components, caused the skip.
  EXPECT_EQ(env.run(broken).size(), passes(4, 4, 8, 8).size());
}

// On a GPU that can run the passes, the finish step makes the pipelines and places the node between
// the end of the prepasses and the start of the main pass.
TEST(SsaoPlugin, FinishPutsTheNodeBetweenThePrepassesAndTheMainPass) {
  using graph::NodePbr;
  using kelvra_core_pipeline::core_3d::graph::Core3d;
  using kelvra_core_pipeline::core_3d::graph::Node3d;
  kelvra_app::App app;
  pass_shaders_support::add_shader_assets(app);
  auto made = render::device_support::null_render_device(
      gpu::null::Preset::Full, gpu::Features(gpu::FeaturesNative::TEXTURE_ADAPTER_SPECIFIC_FORMAT_FEATURES),
      gpu::null::preset_limits(gpu::null::Preset::Full));
  // Has to come before finish(), which makes the pipelines and their r16float storage layouts from
  // this adapter and device.
  allow_r16float_storage(made.adapter);
  kelvra_app::SubApp render_app;
  kelvra_ecs::World& world = render_app.world();
  world.insert_resource(kelvra_asset::AssetServer(app.world().resource<kelvra_asset::AssetServer>()));
  world.insert_resource(rr::PipelineCache(made.device, made.adapter, false));
  world.insert_resource(made.adapter);
  world.insert_resource(made.device);
  world.insert_resource(made.queue);
  world.insert_resource(rg::RenderGraph{});
  // The plugin places its node into an existing Core3d graph, so the graph must be there before
  // finish() runs.
  rg::RenderGraphExt::add_render_sub_graph(world, Core3d{});
  {
    // Empty nodes stand at both ends of the plugin's edges. Nothing connects them beforehand, so
    // every edge found later was added by finish().
    rg::RenderGraph& core = *world.resource_mut<rg::RenderGraph>().get_sub_graph_mut(Core3d{});
    core.add_node(Node3d(Node3d::EndPrepasses), rg::EmptyNode{});
    core.add_node(Node3d(Node3d::StartMainPass), rg::EmptyNode{});
  }
  // Moves the sub app into the app, after which the world reference above must not be used; the
  // checks fetch the render world again through the app.
  app.insert_sub_app(kelvra_render::RenderApp{}, std::move(render_app));
  ScreenSpaceAmbientOcclusionPlugin{}.finish(app);

  const kelvra_ecs::World& render_world = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
  EXPECT_TRUE(render_world.contains_resource<SsaoPipelines>());
  EXPECT_TRUE(render_world.contains_resource<rr::SpecializedComputePipelines<SsaoPipelines>>());
  const rg::RenderGraph& core = *render_world.resource<rg::RenderGraph>().get_sub_graph(Core3d{});
  // Lists the labels of the nodes with an edge into the given one, which is how the graph states
  // what has to run earlier.
  const auto inputs = [&](const kelvra_ecs::RenderLabel& label) {
    Lines names;
    for (const rg::Edge& edge : (**core.get_node_state(label)).edges.input_edges())
      names.emplace_back(edge.get_output_node()->debug_text());
    return names;
  };
  const auto node = core.get_node_state(NodePbr(NodePbr::ScreenSpaceAmbientOcclusion));
  ASSERT_TRUE(node);
  // The type name confirms that the node is wrapped in a ViewNodeRunner, which runs it per view,
  // and is not added bare.
  EXPECT_EQ((**node).type_name, "kelvra_render::render_graph::ViewNodeRunner<kelvra_pbr::ssao::SsaoNode>");
  // Together the two checks fix the chain EndPrepasses, ScreenSpaceAmbientOcclusion,
  // StartMainPass. Each list must match exactly, so an extra edge, such as one straight from
  // EndPrepasses to StartMainPass, would also fail.
  EXPECT_EQ(inputs(NodePbr(NodePbr::ScreenSpaceAmbientOcclusion)), Lines{"EndPrepasses"});
  EXPECT_EQ(inputs(Node3d(Node3d::StartMainPass)), Lines{"ScreenSpaceAmbientOcclusion"});
}

}  // namespace
}  // namespace kelvra_pbr::ssao
