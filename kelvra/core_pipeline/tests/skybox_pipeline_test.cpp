/*
 * Tests the skybox from its shader up to the pixels it leaves in a render target. The first tests
 * need little or no world: they compose the shader and compare the bind group layout and pipeline
 * descriptors field by field. The later ones build a `SkyWorld`, spawn views, upload a cube map,
 * call `prepare` and then run the main opaque pass for one view. On the null device the pass is
 * judged by its recorded command lines, on the Vulkan driver by the texels read back. A view draws
 * sky once it has both a made pipeline and a bind group, and several tests hold one of the two
 * back.
 */
#include "kelvra_core_pipeline/skybox/pipeline.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_camera/camera/exposure.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/core_shader_libraries.hpp>
#include <kelvra_render/extract_component.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/render_graph/view_node.hpp>
#include <kelvra_render/render_phase/binned_phase.hpp>
#include <kelvra_render/render_phase/draw.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/texture/gpu_image.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <kelvra_render/view/view_uniforms.hpp>
#include <kelvra_transform/global_transform.hpp>
#include <platform/base/uuid.hpp>
#include <platform/gpu/descriptors.hpp>
#include <shadeloom/compose/composer.hpp>

#include "gpu_draw_support.hpp"
#include "kelvra_core_pipeline/core_3d/main_opaque_pass_3d_node.hpp"
#include "kelvra_core_pipeline/core_3d/phase_items.hpp"
#include "kelvra_core_pipeline/skybox/skybox.hpp"
#include "pbr_stand_in_shaders.hpp"
#include "render_test_support.hpp"
#include "shader_test_support.hpp"

namespace kelvra_core_pipeline::skybox::skybox_pipeline_test {

namespace gpu = platform::gpu;
namespace rp = kelvra_render::render_phase;
namespace rr = kelvra_render::render_resource;
using core_3d::AlphaMask3d;
using core_3d::Opaque3d;
using kelvra_ecs::Entity;
using kelvra_render::extract_component::ComponentUniforms;
using kelvra_render::extract_component::DynamicUniformIndex;
using kelvra_render::render_asset::RenderAssets;
using kelvra_render::texture::gpu_image::GpuImage;
using kelvra_render::view::ExtractedView;
using kelvra_render::view::Msaa;
using Lines = std::vector<std::string>;
using ShaderHandle = kelvra_asset::Handle<kelvra_shader::Shader>;
using ImageHandle = kelvra_asset::Handle<kelvra_image::Image>;

// The same `n` gives an equal handle each time, so a test can register a shader under a number and
// name it again later without an asset server.
ShaderHandle shader_handle(std::uint64_t n) { return ShaderHandle(platform::base::Uuid::from_u128(0x5C7B0000 + n)); }
ImageHandle image_handle(std::uint64_t n) { return ImageHandle(platform::base::Uuid::from_u128(0x5C7B1000 + n)); }

// ---- The shader ---------------------------------------------------------------------------------

TEST(SkyboxShader, ComposesAndValidatesWithAndWithoutSixteenByteAlignment) {
  shadeloom::compose::Composer composer = shader_test_support::shader_composer(
      {pbr_stand_in_shaders::LIBRARIES[0], pbr_stand_in_shaders::LIBRARIES[1]});
  for (const bool padded : {false, true}) {
    shadeloom::compose::ShaderDefs defs;
    // The unpadded round leaves the name undefined instead of setting it to false, so a plain
    // `#ifdef` tells the two rounds apart.
    if (padded) defs.insert_or_assign("SIXTEEN_BYTE_ALIGNMENT", shadeloom::compose::ShaderDefValue::Bool(true));
    const auto module = shader_test_support::compose(composer, skybox_shader_source(), "skybox.wgsl", defs);
    // Fatal, because the next line dereferences the module; `compose` has already reported the
    // reason.
    ASSERT_TRUE(module.has_value()) << padded;
    shader_test_support::expect_valid(*module, padded ? "skybox padded" : "skybox");
  }
}

// ---- Layout and specialisation --------------------------------------------------------------------

TEST(SkyboxPipeline, TheLayoutHoldsTheCubeMapItsSamplerAndTwoDynamicUniforms) {
  const auto entries = skybox_bind_group_layout_entries();
  // Fatal, since the checks below index up to `entries[3]`.
  ASSERT_EQ(entries.size(), 4U);
  constexpr auto FRAGMENT = gpu::ShaderStages::FRAGMENT;
  EXPECT_EQ(entries[0].binding, 0U);
  EXPECT_EQ(entries[0].visibility, FRAGMENT);
  EXPECT_EQ(entries[0].ty,
            gpu::BindingType::texture(gpu::TextureSampleType::Float, gpu::TextureViewDimension::Cube, false));
  EXPECT_EQ(entries[1].ty, gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Filtering));
  EXPECT_EQ(entries[2].visibility, gpu::ShaderStages::VERTEX | FRAGMENT);
  // `true` asks for a dynamic offset. Bindings 2 and 3 both have one, so each `set_bind_group` of
  // the sky passes two offsets, the view's first and the skybox's second.
  EXPECT_EQ(entries[2].ty, gpu::BindingType::uniform_buffer(true, 768));
  EXPECT_EQ(entries[3].visibility, FRAGMENT);
  EXPECT_EQ(entries[3].ty, gpu::BindingType::uniform_buffer(true, 80));
  // No entry has a count, so none of the bindings is an array.
  for (const auto& entry : entries) EXPECT_FALSE(entry.count.has_value()) << entry.binding;
}

TEST(SkyboxPipeline, TheKeyPicksTheTargetFormatTheSampleCountAndTheDepthFormat) {
  // The device has to outlive the pipeline checks only as an object to create the layout on;
  // `specialize` gives descriptors, and nothing is compiled here.
  const auto device = render_test_support::null_render_device();
  const SkyboxPipeline pipeline = SkyboxPipeline::create(device.device, shader_handle(1));
  struct Case {
    SkyboxPipelineKey key;
    gpu::TextureFormat target;
  };
  // The key reads as HDR flag, sample count, depth format. The third case, {false, 1,
  // Depth24Plus}, has to give an Rgba8UnormSrgb target, one sample and a Depth24Plus depth state,
  // which shows that neither the count nor the depth format is fixed.
  for (const Case c : {Case{{true, 4, gpu::TextureFormat::Depth32Float}, gpu::TextureFormat::Rgba16Float},
                       Case{{false, 4, gpu::TextureFormat::Depth32Float}, gpu::TextureFormat::Rgba8UnormSrgb},
                       Case{{false, 1, gpu::TextureFormat::Depth24Plus}, gpu::TextureFormat::Rgba8UnormSrgb}}) {
    const rr::RenderPipelineDescriptor d = pipeline.specialize(c.key);
    EXPECT_EQ(d.label, "skybox_pipeline");
    ASSERT_EQ(d.layout.size(), 1U);
    EXPECT_EQ(d.layout[0].id, pipeline.bind_group_layout.id);
    EXPECT_TRUE(d.push_constant_ranges.empty());
    EXPECT_EQ(d.vertex.shader, shader_handle(1));
    EXPECT_TRUE(d.vertex.shader_defs.empty());
    EXPECT_FALSE(d.vertex.entry_point.has_value());
    // With no vertex buffers the shader has to work out its three corners from the vertex index.
    EXPECT_TRUE(d.vertex.buffers.empty());
    EXPECT_EQ(d.primitive, gpu::PrimitiveState{});
    gpu::DepthStencilState depth;
    depth.format = c.key.depth_format;
    depth.depth_write_enabled = false;
    // Depth is reversed, with 0.0 as the far value. GreaterEqual lets the sky pass where the depth
    // is still the cleared 0.0 and fail where geometry wrote a nearer, larger value such as 0.5.
    // The sky writes no depth itself.
    depth.depth_compare = gpu::CompareFunction::GreaterEqual;
    EXPECT_EQ(d.depth_stencil, std::optional(depth));
    EXPECT_EQ(d.multisample, (gpu::MultisampleState{c.key.samples, ~0ULL, false}));
    ASSERT_TRUE(d.fragment.has_value());
    EXPECT_EQ(d.fragment->shader, shader_handle(1));
    EXPECT_TRUE(d.fragment->shader_defs.empty());
    EXPECT_FALSE(d.fragment->entry_point.has_value());
    ASSERT_EQ(d.fragment->targets.size(), 1U);
    // No blend state: the sky replaces what the target held, alpha included, which is why the
    // pixel tests can expect the cube map's own alpha.
    EXPECT_EQ(d.fragment->targets[0], std::optional(gpu::ColorTargetState{c.target, std::nullopt, gpu::ColorWrites::ALL}));
    EXPECT_FALSE(d.zero_initialize_workgroup_memory);
  }
}

TEST(InitSkyboxPipeline, LoadsTheEmbeddedShaderAndMakesTheLayout) {
  kelvra_app::App app = render_test_support::render_app();
  render_test_support::embed_pass_shaders(app);
  // The system runs directly on the render sub-app's world; the app itself is never updated.
  kelvra_ecs::World& render = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
  kelvra_ecs::Schedule startup{kelvra_render::Render{}};
  startup.add_systems(kelvra_ecs::into_system<&init_skybox_pipeline>());
  startup.run(render);
  ASSERT_TRUE(render.is_resource_added<SkyboxPipeline>());
  const auto& pipeline = render.resource<SkyboxPipeline>();
  // Loading the same embedded path again should give the id the system stored. The comparison
  // therefore fails if the system loads from another path.
  const auto expected = render.resource<kelvra_asset::AssetServer>().load<kelvra_shader::Shader>(
      kelvra_asset::io::embedded::embedded_asset_path("kelvra_core_pipeline::skybox", "skybox.wgsl",
                                                      "kelvra/core_pipeline/src/skybox/pipeline.cpp"));
  EXPECT_EQ(pipeline.shader.id(), expected.id());
  // The label is looked for in the debug text of the layout.
  EXPECT_EQ(rr::debug_string(pipeline.bind_group_layout).find("skybox_bind_group_layout") != std::string::npos, true);
}

// ---- A render world with sky views ----------------------------------------------------------------

struct Graph : kelvra_ecs::RenderSubGraphBase<Graph> {
  // Names a sub-graph so that `ExtractedCamera` has a label to hold; the tests run the node
  // directly and not through this graph.
  static constexpr std::string_view NAME = "SkyboxGraph";
};

// A flat triangle at depth 0.5 over the left half of the target: x from -1 to 0, the whole height.
constexpr const char* GEOMETRY = R"(
struct Out {
    @builtin(position) position: vec4<f32>,
}

@vertex
fn vertex(@builtin(vertex_index) i: u32) -> Out {
    let x = select(0.0, -3.0, i == 2u);
    let y = select(select(-3.0, 3.0, i == 1u), 0.0, i == 2u);
    var out: Out;
    out.position = vec4<f32>(x, y, 0.5, 1.0);
    return out;
}

@fragment
fn fragment(in: Out) -> @location(0) vec4<f32> {
    return vec4<f32>(0.25, 0.5, 0.75, 1.0);
}
)";
// An empty tag that types the asset id in the opaque bin key; no asset of this type is made.
struct GeometryAsset {};
// Has to stay equal to what the fragment shader above returns. The four values are exact in half
// floats, so reading them back adds no rounding.
constexpr std::array<float, 4> GEOMETRY_COLOR{0.25F, 0.5F, 0.75F, 1.0F};

// Draws `GEOMETRY` for each opaque item with the pipeline of `id`, once the cache has made it.
class GeometryDraw final : public rp::Draw<Opaque3d> {
 public:
  // Shares the id slot with `SkyWorld`, which registers this draw function while the slot is still
  // empty and fills it in `add_geometry`.
  explicit GeometryDraw(std::shared_ptr<std::optional<rr::CachedRenderPipelineId>> id) : id_(std::move(id)) {}
  void prepare(const kelvra_ecs::World&) override {}
  platform::base::Expected<void, rp::DrawError> draw(const kelvra_ecs::World& world, rp::TrackedRenderPass& pass,
                                                     kelvra_ecs::Entity, const Opaque3d&) override {
    // Null in two cases: nothing has been queued yet, or the cache has not made the queued
    // pipeline.
    const rr::RenderPipeline* pipeline =
        *id_ ? world.resource<rr::PipelineCache>().get_render_pipeline(**id_) : nullptr;
    // Answers an error instead of skipping the item, so a geometry test whose pipeline is not
    // ready cannot pass as an empty draw.
    if (pipeline == nullptr) {
      return platform::base::Unexpected<rp::DrawError>(rp::DrawError::render_command_failure("no geometry pipeline"));
    }
    pass.set_render_pipeline(*pipeline);
    // The corners are (0, -3), (0, 3) and (-3, 0). At x = -1 the triangle still spans y from -2 to
    // 2, so the left half of the target is covered from top to bottom.
    pass.draw(0, 3, 0, 1);
    return {};
  }

 private:
  std::shared_ptr<std::optional<rr::CachedRenderPipelineId>> id_;
};

// Cube faces in layer order (+x, -x, +y, -y, +z, -z), each one colour with alpha 200.
constexpr std::array<std::array<std::uint8_t, 4>, 6> FACES{{
    {255, 0, 0, 200},
    {0, 255, 255, 200},
    {0, 255, 0, 200},
    {255, 0, 255, 200},
    {0, 0, 255, 200},
    {255, 255, 0, 200},
}};
// Index into `FACES`, as is `POSITIVE_Z` below; both follow its layer order.
constexpr std::size_t POSITIVE_X = 0;
// A sky brightness that the default exposure makes about 1.
constexpr float UNIT_BRIGHTNESS = 1.0F / DEFAULT_SKYBOX_EXPOSURE;
constexpr std::size_t POSITIVE_Z = 4;

// A render world on `gpu` with what the sky systems and the main opaque pass read: the sky's layout
// and shader with every module it imports, the specialisation cache, view and skybox uniforms,
// prepared images, the opaque and alpha-mask phases and a geometry draw for opaque items.
class SkyWorld {
 public:
  // Builds the world in dependency order: shaders go into the cache, the device and queue into the
  // world, then the resources made from them. The caller's device bundle is moved in, so each
  // `SkyWorld` has one of its own.
  explicit SkyWorld(render_test_support::TestRenderDevice gpu = render_test_support::null_render_device(),
                    std::uint32_t size = 4)
      : gpu_(std::move(gpu)), size_(size) {
    auto& cache = gpu_.cache;
    const auto set = [&](std::uint64_t n, std::string_view source, std::string path) {
      cache.set_shader(shader_handle(n).id(), kelvra_shader::Shader::from_wgsl(source, std::move(path)));
    };
    set(1, skybox_shader_source(), "skybox.wgsl");
    set(2, kelvra_render::view::view_shader_source(), "view.wgsl");
    set(3, GEOMETRY, "geometry.wgsl");
    pbr_stand_in_shaders::set_pbr_stand_in_shaders(cache, &shader_handle, 4);
    std::uint64_t n = 10;
    for (const auto& library : kelvra_render::core_shader_libraries()) set(n++, library.source, std::string(library.file_name));

    world.insert_resource(gpu_.device);
    world.insert_resource(gpu_.queue);
    // The parameter `gpu` hides the namespace alias for plain uses, but a name in front of `::` is
    // looked up without regard to variables, so `gpu::AdapterInfo` still means the namespace.
    world.insert_resource(kelvra_render::renderer::RenderAdapterInfo(gpu::AdapterInfo{}));
    world.init_resource<RenderAssets<GpuImage>>();
    // `from_world` is handed the world as built so far, so what it reads has to be inserted above
    // this line.
    world.insert_resource(kelvra_render::view::ViewUniforms::from_world(world));
    world.insert_resource(ComponentUniforms<SkyboxUniforms>{});
    world.insert_resource(SkyboxPipeline::create(gpu_.device, shader_handle(1)));
    // From here on the cache lives in the world. `gpu_.cache` and the local reference to it are
    // moved from, so later code goes through `cache()`.
    world.insert_resource(std::move(gpu_.cache));
    world.init_resource<rr::SpecializedRenderPipelines<SkyboxPipeline>>();
    world.init_resource<rp::ViewBinnedRenderPhases<Opaque3d>>();
    world.init_resource<rp::ViewBinnedRenderPhases<AlphaMask3d>>();
    // The geometry draw is registered once, for opaque items. The alpha-mask phase gets an empty
    // set of draw functions, as no test adds such an item.
    rp::DrawFunctions<Opaque3d> draws;
    (void)draws.write()->add_with<GeometryDraw>(geometry_);
    world.insert_resource(std::move(draws));
    world.insert_resource(rp::DrawFunctions<AlphaMask3d>{});
    // Three schedules instead of one, so that `prepare` can compile pipelines and write view
    // uniforms between them and `bind` can run the last one alone.
    prepare_.add_systems(kelvra_ecs::into_system<&prepare_skybox_pipelines>());
    uniforms_.add_systems(kelvra_ecs::into_system<&kelvra_render::extract_component::prepare_uniform_components<SkyboxUniforms>>());
    bind_.add_systems(kelvra_ecs::into_system<&prepare_skybox_bind_groups>());
  }

  // A sky camera looking down -z from `position` with a 90° field of view, drawing into a cleared
  // single-sampled target (HDR or not) over a depth texture cleared to the far value.
  Entity view(bool hdr = true, vecmath::Vec3 position = {}, Skybox skybox = {image_handle(1), UNIT_BRIGHTNESS, {}}) {
    ExtractedView extracted;
    extracted.hdr = hdr;
    // An infinite far plane with reversed depth: a point at distance d gets depth 0.1 / d, so the
    // near plane is at 1 and depth falls towards 0 far away. The depth texture is cleared to 0.0
    // to match.
    extracted.clip_from_view =
        vecmath::Mat4::perspective_infinite_reverse_rh(std::numbers::pi_v<float> / 2.0F, 1.0F, 0.1F);
    extracted.world_from_view = kelvra_transform::GlobalTransform::from_xyz(position.x, position.y, position.z);
    extracted.viewport = {0, 0, size_, size_};
    // Each view gets its own main entity, because the phase maps are keyed by
    // `retained_view_entity`; two views with one key would share their items.
    extracted.retained_view_entity.main_entity = kelvra_render::sync_world::MainEntity{Entity::from_index(next_++)};
    kelvra_render::camera::ExtractedCamera camera{.render_graph = Graph{}.intern()};
    camera.target_pixel_size = vecmath::UVec2{size_, size_};
    // The target's format has to be the one the pipeline key picks for `hdr`, or the sky pipeline
    // would not fit the pass.
    auto target = render_test_support::view_target(
        device(), hdr ? gpu::TextureFormat::Rgba16Float : gpu::TextureFormat::Rgba8UnormSrgb, size_, size_);
    // Cleared to zero in alpha too. The cube faces have alpha 200 of 255, so even a black sky
    // pixel can be told from one that was never drawn.
    target.main_texture_a.clear_color = kelvra_color::LinearRgba{0.0F, 0.0F, 0.0F, 0.0F};
    // The offset 0 is filled in by `prepare`. The skybox record is computed here once, with no
    // exposure given, so a later change to the entity's `Skybox` brightness or rotation would not
    // reach it; a change of image does.
    const Entity view = world
                            .spawn(std::tuple{std::move(camera), extracted, Msaa(Msaa::Off), std::move(target),
                                              depth_texture(), kelvra_render::view::ViewUniformOffset{0}, skybox,
                                              skybox_uniforms(skybox, nullptr)})
                            .id();
    // The order of this list is the order in which `prepare` writes the view uniforms.
    views_.push_back(view);
    // The phases are opened once, here, and `prepare` leaves them alone, so an item added to a
    // view stays for each later run of the pass.
    world.resource_mut<rp::ViewBinnedRenderPhases<Opaque3d>>().prepare_for_new_frame(
        extracted.retained_view_entity, rp::InstanceBuildMode::CpuBuilt);
    world.resource_mut<rp::ViewBinnedRenderPhases<AlphaMask3d>>().prepare_for_new_frame(
        extracted.retained_view_entity, rp::InstanceBuildMode::CpuBuilt);
    return view;
  }

  // One opaque item for `view`, drawn as the left-half triangle.
  void add_geometry(Entity view) {
    // The pipeline is queued with the first item and shared by later ones. It is made when
    // `prepare` next processes the queue, so this call has to come before that.
    if (!*geometry_) {
      rr::RenderPipelineDescriptor descriptor;
      descriptor.label = "geometry";
      descriptor.vertex.shader = shader_handle(3);
      gpu::DepthStencilState depth;
      depth.format = gpu::TextureFormat::Depth32Float;
      // Writing depth 0.5 is what keeps the sky off the covered pixels later in the same pass.
      depth.depth_write_enabled = true;
      depth.depth_compare = gpu::CompareFunction::GreaterEqual;
      descriptor.depth_stencil = depth;
      rr::FragmentState fragment;
      fragment.shader = shader_handle(3);
      // The target format is fixed to Rgba16Float, so geometry belongs in HDR views only.
      fragment.targets.push_back(gpu::ColorTargetState{gpu::TextureFormat::Rgba16Float, std::nullopt, gpu::ColorWrites::ALL});
      descriptor.fragment = std::move(fragment);
      *geometry_ = cache().queue_render_pipeline(std::move(descriptor));
    }
    // Finds the phase by the view's retained entity, which works for views made by `view`, as that
    // opened the phase.
    auto* phase = world.resource_mut<rp::ViewBinnedRenderPhases<Opaque3d>>().get(
        world.get<ExtractedView>(view)->retained_view_entity);
    // An entity index that is never spawned. `GeometryDraw` ignores the item's entity, so it just
    // has to stay clear of the view numbers counted up from 1.
    const Entity item = Entity::from_index(1000);
    const core_3d::Opaque3dBinKey bin{kelvra_asset::AssetId<GeometryAsset>(kelvra_asset::AssetIndex{0, 1}).untyped()};
    phase->add(core_3d::Opaque3dBatchSetKey{}, bin, {item, kelvra_render::sync_world::MainEntity{item}}, 0,
               rp::BinnedRenderPhaseType::NonMesh);
  }

  // A prepared cube map of one texel a face, the faces coloured as `FACES` (each channel but alpha
  // inverted with `inverted`), under `image_handle(n)`.
  void upload_cube(std::uint64_t n, bool inverted = false) {
    gpu::TextureDescriptor descriptor;
    descriptor.label = "sky";
    descriptor.size = {1, 1, 6};
    descriptor.format = gpu::TextureFormat::Rgba8Unorm;
    descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST;
    rr::Texture texture = or_panic(device().create_texture(descriptor));
    for (std::uint32_t face = 0; face < 6; ++face) {
      std::array<std::uint8_t, 4> texel = FACES[face];
      if (inverted) {
        // Inverting turns the +z face from (0, 0, 255) into (255, 255, 0), so a test can tell a
        // second image from the first by any one pixel.
        for (std::size_t c = 0; c < 3; ++c) texel[c] = static_cast<std::uint8_t>(255 - texel[c]);
      }
      // The z origin selects the array layer, here the face. One Rgba8 texel makes a row of 4
      // bytes and one row makes the image.
      gpu_queue().write_texture(gpu::TexelCopyTextureInfo{texture.value(), 0, {0, 0, face}}, texel,
                                gpu::TexelCopyBufferLayout{0, 4, 1}, {1, 1, 1});
    }
    // The texture is a plain six-layer 2D array; the cube dimension is chosen by the view, and the
    // layout's first binding asks for it.
    gpu::TextureViewDescriptor view;
    view.label = "sky cube";
    view.dimension = gpu::TextureViewDimension::Cube;
    view.array_layer_count = 6;
    rr::TextureView texture_view(texture.value().create_view(view));
    // The view has been created above, before the texture is moved into the image.
    GpuImage image{std::move(texture), std::move(texture_view), gpu::TextureFormat::Rgba8Unorm,
                   or_panic(device().create_sampler({})), {1, 1, 6}, 1};
    // Inserting is what makes the image count as prepared. Bind groups pick it up at the next
    // `prepare` or `bind`, not at once.
    world.resource_mut<RenderAssets<GpuImage>>().insert(image_handle(n).id(), std::move(image));
  }

  // Gives every view its pipeline id, its view uniform (in spawn order) and its skybox record, and
  // makes the bind groups; with `compile`, the pipelines are made too.
  void prepare(bool compile = true) {
    // The order matters: pipelines are queued and then compiled, both uniform buffers are written,
    // and the bind groups come last because they need those buffers and the image.
    prepare_.run(world);
    if (compile) cache().process_queue();
    auto& uniforms = world.resource_mut<kelvra_render::view::ViewUniforms>().uniforms;
    // Room for one record per view. Without views from `view` the loop below does not run and the
    // writer is never dereferenced, which is how tests that spawn bare entities can call
    // `prepare`.
    auto writer = uniforms.get_writer(views_.size(), device(), world.resource<kelvra_render::renderer::RenderQueue>());
    for (const Entity view : views_) {
      const std::uint32_t offset = writer->write(kelvra_render::view::view_uniform(*world.get<ExtractedView>(view), {}));
      // The pass uses this offset for the view's dynamic uniform, so it is stored anew after each
      // write.
      world.get_mut<kelvra_render::view::ViewUniformOffset>(view)->offset = offset;
    }
    // Destroys the writer here, so that its work is finished before the systems below run on the
    // world.
    writer.reset();
    uniforms_.run(world);
    bind_.run(world);
  }

  // Only the bind-group system.
  void bind() { bind_.run(world); }
  void upload_skybox_uniforms() { uniforms_.run(world); }

  // Runs the main opaque pass for `view`; answers the recorded command buffers.
  std::vector<gpu::CommandBuffer> record(Entity view) {
    // A new runner for each run, built from the world as it is now. Nothing is submitted here.
    kelvra_render::render_graph::ViewNodeRunner<core_3d::MainOpaquePass3dNode> runner(core_3d::MainOpaquePass3dNode{},
                                                                                     world);
    return render_test_support::run_view_node(runner, world, view).command_buffers;
  }
  Lines run(Entity view) { return render_test_support::command_lines(record(view)); }

  // Runs the pass on the GPU and reads the view's target back as floats, four per pixel.
  std::vector<float> draw_and_read(Entity view) {
    const auto buffers = record(view);
    gpu_queue().submit(buffers);
    const auto& target = *world.get<kelvra_render::view::ViewTarget>(view);
    // 8 is the size in bytes of an Rgba16Float texel, so this reads HDR views only. An 8 x 8
    // target gives 512 bytes and so 256 floats.
    const auto bytes = gpu_draw_support::read_texels(device().gpu_device(), gpu_queue(),
                                                     target.main_texture_a.texture.texture.value(), 8);
    std::vector<float> out;
    // A failed read gives an empty vector, which the callers' size checks or the bounds check in
    // `expect_pixel` turn into a test failure.
    if (!bytes) return out;
    for (std::size_t i = 0; i + 1 < bytes->size(); i += 2) {
      std::uint16_t bits = 0;
      // Copied out because the byte buffer cannot be read as 16-bit values through a cast pointer
      // without breaking aliasing rules.
      std::memcpy(&bits, bytes->data() + i, 2);
      out.push_back(gpu_draw_support::half_to_float(bits));
    }
    return out;
  }

  rr::PipelineCache& cache() { return world.resource_mut<rr::PipelineCache>(); }
  const kelvra_render::renderer::RenderDevice& device() { return world.resource<kelvra_render::renderer::RenderDevice>(); }
  const gpu::Queue& gpu_queue() { return world.resource<kelvra_render::renderer::RenderQueue>().value(); }
  [[nodiscard]] std::uint32_t size() const { return size_; }

  kelvra_ecs::World world;

 private:
  kelvra_render::view::ViewDepthTexture depth_texture() {
    gpu::TextureDescriptor descriptor;
    descriptor.label = "depth";
    descriptor.size = {size_, size_, 1};
    descriptor.format = gpu::TextureFormat::Depth32Float;
    descriptor.usage = gpu::TextureUsages::RENDER_ATTACHMENT;
    rr::Texture made = or_panic(device().create_texture(descriptor));
    gpu::TextureViewDescriptor view;
    view.label = "depth";
    rr::TextureView made_view(made.value().create_view(view));
    // The 0.0 is the clear depth, the far value under reversed depth.
    return kelvra_render::view::ViewDepthTexture({std::move(made), std::move(made_view)}, 0.0F);
  }

  render_test_support::TestRenderDevice gpu_;
  std::uint32_t size_;
  std::uint32_t next_ = 1;
  std::vector<Entity> views_;
  // Allocated by the member initialiser, so the pointer exists when the constructor body hands it
  // to `GeometryDraw`. The optional inside stays empty until `add_geometry`.
  std::shared_ptr<std::optional<rr::CachedRenderPipelineId>> geometry_ =
      std::make_shared<std::optional<rr::CachedRenderPipelineId>>();
  kelvra_ecs::Schedule prepare_{kelvra_render::Render{}};
  kelvra_ecs::Schedule uniforms_{kelvra_render::Render{}};
  kelvra_ecs::Schedule bind_{kelvra_render::Render{}};
};

// ---- prepare_skybox_pipelines -------------------------------------------------------------------

TEST(PrepareSkyboxPipelines, EachKeyIsQueuedOnceAndViewsWithoutAViewOrMsaaGetNone) {
  // These entities are spawned directly and not through `view`: they have no target or phases and
  // are never drawn, since only the pipeline system's choice is checked.
  SkyWorld env;
  const Skybox sky{image_handle(1), 1.0F, {}};
  ExtractedView hdr_view;
  hdr_view.hdr = true;
  const Entity hdr = env.world.spawn(std::tuple{hdr_view, Msaa(Msaa::Sample4), sky}).id();
  const Entity same = env.world.spawn(std::tuple{hdr_view, Msaa(Msaa::Sample4), sky}).id();
  const Entity sdr = env.world.spawn(std::tuple{ExtractedView{}, Msaa(Msaa::Sample4), sky}).id();
  // This entity and the next two each lack one of the three components the system needs, so each
  // shows that one of them is required.
  const Entity no_view = env.world.spawn(std::tuple{Msaa(Msaa::Sample4), sky}).id();
  const Entity no_msaa = env.world.spawn(std::tuple{hdr_view, sky}).id();
  const Entity no_sky = env.world.spawn(std::tuple{hdr_view, Msaa(Msaa::Sample4)}).id();
  env.prepare();
  const auto id_of = [&](Entity e) -> std::optional<rr::CachedRenderPipelineId> {
    const auto* id = env.world.get<SkyboxPipelineId>(e);
    return id == nullptr ? std::nullopt : std::optional(id->id);
  };
  ASSERT_TRUE(id_of(hdr) && id_of(same) && id_of(sdr));
  EXPECT_EQ(*id_of(hdr), *id_of(same)) << "equal keys share one pipeline";
  EXPECT_NE(*id_of(hdr), *id_of(sdr));
  for (const Entity e : {no_view, no_msaa, no_sky}) EXPECT_FALSE(id_of(e).has_value());
  // Three complete views but two keys, HDR and not HDR at four samples.
  EXPECT_EQ(env.cache().pipeline_count(), 2U) << "the second view of a key queues nothing";

  const auto& cache = env.world.resource<rr::PipelineCache>();
  const auto* made = cache.get_render_pipeline(*id_of(hdr));
  ASSERT_NE(made, nullptr) << "the sky composes against the view and the stand-in utilities";
  EXPECT_NE(cache.get_render_pipeline(*id_of(sdr)), nullptr);

  // A view that toggles its sample count back gets its old id again.
  const auto first = *id_of(hdr);
  *env.world.get_mut<Msaa>(hdr) = Msaa::Off;
  env.prepare();
  EXPECT_NE(*id_of(hdr), first);
  *env.world.get_mut<Msaa>(hdr) = Msaa::Sample4;
  env.prepare();
  EXPECT_EQ(*id_of(hdr), first);
  // The third pipeline is HDR at one sample. Going back to four samples found the first one in the
  // specialisation cache, so the count did not reach four.
  EXPECT_EQ(env.cache().pipeline_count(), 3U);
}

// ---- prepare_skybox_bind_groups -----------------------------------------------------------------

TEST(PrepareSkyboxBindGroups, WaitForTheImageAndBothBuffersAndKeepTheLastGroupMeanwhile) {
  SkyWorld env;
  // Has its pipeline inputs from the start but no cube map, so its bind group has to wait.
  const Entity view = env.view();
  // A sky entity that is no view still gets a bind group.
  const Entity bare = env.world.spawn(std::tuple{Skybox{image_handle(1), 2.0F, {}}, SkyboxUniforms{}}).id();

  // Runs the bind-group system before any uniform was uploaded, so the entities have no
  // `DynamicUniformIndex` yet.
  env.bind();
  EXPECT_EQ(env.world.get<SkyboxBindGroup>(view), nullptr) << "no uniform index yet";
  env.prepare();
  EXPECT_EQ(env.world.get<SkyboxBindGroup>(view), nullptr) << "the image is still loading";
  ASSERT_NE(env.world.get<SkyboxPipelineId>(view), nullptr) << "the pipeline does not wait for the image";

  env.upload_cube(1);
  env.prepare();
  const auto* group = env.world.get<SkyboxBindGroup>(view);
  ASSERT_NE(group, nullptr);
  const auto* bare_group = env.world.get<SkyboxBindGroup>(bare);
  ASSERT_NE(bare_group, nullptr);
  // The group carries its own entity's record offset, so two skies with different brightness do
  // not read each other's values.
  EXPECT_EQ(group->uniform_offset, env.world.get<DynamicUniformIndex<SkyboxUniforms>>(view)->get());
  EXPECT_EQ(bare_group->uniform_offset, env.world.get<DynamicUniformIndex<SkyboxUniforms>>(bare)->get());
  EXPECT_NE(group->uniform_offset, bare_group->uniform_offset);
  // The id is kept instead of the pointer, because the next `prepare` replaces the component.
  const auto first = group->bind_group.id();
  env.prepare();
  EXPECT_NE(env.world.get<SkyboxBindGroup>(view)->bind_group.id(), first) << "rebuilt every frame";

  // Switching to an image that is still loading keeps the last group until it is prepared.
  env.world.get_mut<Skybox>(view)->image = image_handle(2);
  const auto kept = env.world.get<SkyboxBindGroup>(view)->bind_group.id();
  env.prepare();
  // An unprepared image makes the system leave the entity alone, so the old component stays and
  // the sky does not vanish for the frames of loading.
  EXPECT_EQ(env.world.get<SkyboxBindGroup>(view)->bind_group.id(), kept);
  env.upload_cube(2);
  env.prepare();
  EXPECT_NE(env.world.get<SkyboxBindGroup>(view)->bind_group.id(), kept);
}

// ---- The sky step of the main opaque pass -------------------------------------------------------

TEST(MainOpaquePassSky, DrawsAfterThePhasesWithTheViewAndSkyboxOffsets) {
  SkyWorld env;
  const Entity first = env.view();
  // The second view is the one examined: the first has offset 0, which a pass that ignored the
  // offsets would also use.
  const Entity second = env.view();
  env.upload_cube(1);
  env.prepare();
  const auto sky_offset = env.world.get<SkyboxBindGroup>(second)->uniform_offset;
  const auto view_offset = env.world.get<kelvra_render::view::ViewUniformOffset>(second)->offset;
  EXPECT_EQ(env.world.get<SkyboxBindGroup>(first)->uniform_offset, 0U);
  // The layout asks for 80 bytes a record, but dynamic offsets have to be aligned, so the second
  // record starts at 256 and not at 80.
  EXPECT_EQ(sky_offset, 256U) << "records of the null device follow each other at 256 bytes";
  const Lines lines = env.run(second);
  // Four closing lines plus the opening one. This keeps `lines.end() - 4` in range and `lines[0]`
  // out of the tail.
  ASSERT_GE(lines.size(), 5U);
  EXPECT_TRUE(lines[0].starts_with("begin_render_pass 'main_opaque_pass_3d'")) << lines[0];
  // Comparing the end of the pass shows that the sky comes last, without fixing which commands
  // stand before it.
  const std::vector<std::string> tail(lines.end() - 4, lines.end());
  const Lines expected{
      "set_pipeline 'skybox_pipeline'",
      "set_bind_group 0 'skybox_bind_group' offsets [" + std::to_string(view_offset) + ", 256]",
      "draw vertices 0..3 instances 0..1",
      "end_render_pass",
  };
  EXPECT_EQ(tail, expected);
}

TEST(MainOpaquePassSky, NothingIsDrawnWithoutABindGroupOrAReadyPipeline) {
  const auto sky_lines = [](const Lines& lines) {
    std::size_t n = 0;
    // A drawn sky gives two such lines, setting the pipeline and setting the bind group; the draw
    // line itself has no label.
    for (const auto& line : lines) n += line.find("skybox") != std::string::npos ? 1 : 0;
    return n;
  };
  {
    SkyWorld env;
    const Entity view = env.view();
    env.prepare();
    const Lines lines = env.run(view);
    EXPECT_FALSE(lines.empty()) << "the pass still clears";
    EXPECT_EQ(sky_lines(lines), 0U) << "the image is loading: no bind group";
  }
  SkyWorld env;
  const Entity view = env.view();
  env.upload_cube(1);
  // Leaves the pipeline queued while the bind group is made, the opposite of the case above.
  env.prepare(false);
  ASSERT_NE(env.world.get<SkyboxBindGroup>(view), nullptr);
  EXPECT_EQ(sky_lines(env.run(view)), 0U) << "the pipeline is still queued";
  env.cache().process_queue();
  // Processing the queue was enough: the pass looks the pipeline up by id when it runs, so no
  // second `prepare` is needed.
  EXPECT_EQ(sky_lines(env.run(view)), 2U);
}

// ---- On the software driver ---------------------------------------------------------------------

// The colour of `face` as the HDR target holds it, scaled by `brightness`, alpha kept.
std::array<float, 4> face_color(std::size_t face, float brightness, bool inverted = false) {
  const auto& c = FACES[face];
  const auto channel = [&](std::size_t i) {
    // Inverts first and scales afterwards, as the uploaded texel is already inverted when the
    // shader applies the brightness. For the +z face at brightness 0.5 the result is (0, 0, 0.5)
    // with alpha 200 / 255, about 0.784.
    return (inverted ? 255.0F - static_cast<float>(c[i]) : static_cast<float>(c[i])) / 255.0F * brightness;
  };
  return {channel(0), channel(1), channel(2), c[3] / 255.0F};
}

void expect_pixel(const std::vector<float>& texels, std::uint32_t size, std::uint32_t x, std::uint32_t y,
                  const std::array<float, 4>& expected) {
  // Rows follow each other with four floats a pixel: at size 8, pixel (4, 4) starts at (4 * 8 + 4)
  // * 4 = 144.
  const std::size_t at = (static_cast<std::size_t>(y) * size + x) * 4;
  ASSERT_LE(at + 4, texels.size());
  for (std::size_t c = 0; c < 4; ++c) {
    // Half floats just below 1 are about 0.0005 apart, so the tolerance covers rounding while
    // still telling the faces apart.
    EXPECT_NEAR(texels[at + c], expected[c], 2e-3) << "pixel " << x << ", " << y << " channel " << c;
  }
}

TEST(MainOpaquePassSky, OnTheSoftwareDriverFillsOnlyUncoveredPixelsAlongTheViewRay) {
  auto gpu = render_test_support::vulkan_render_device();
  // The skip returns from the test body, so the device is dereferenced below only when there is
  // one.
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
  constexpr std::uint32_t SIZE = 8;
  SkyWorld env(std::move(*gpu), SIZE);
  const Entity still = env.view(true);
  const Entity moved = env.view(true, {1000.0F, -250.0F, 40.0F});
  const Entity with_geometry = env.view(true);
  // Brightness 0 still has to draw, as black with the cube map's alpha.
  const Entity dark = env.view(true, {}, Skybox{image_handle(1), 0.0F, {}});
  // +90° about y: the sky turns so that the camera's forward direction samples the +x face.
  const float half = std::sqrt(0.5F);
  // The quaternion (0, √½, 0, √½) is the quarter turn. Turning the sky by +90° takes the view ray
  // back by 90°, so (0, 0, -1) becomes (1, 0, 0). Halving the brightness tests the scale in the
  // same view.
  const Entity turned =
      env.view(true, {}, Skybox{image_handle(1), UNIT_BRIGHTNESS / 2.0F, vecmath::Quat::from_xyzw(0.0F, half, 0.0F, half)});
  // Before `prepare`, so that the geometry pipeline is compiled together with the sky's.
  env.add_geometry(with_geometry);
  env.upload_cube(1);
  env.prepare();
  for (const Entity view : {still, moved, with_geometry, dark, turned}) {
    ASSERT_NE(env.world.get<SkyboxBindGroup>(view), nullptr);
    const auto id = env.world.get<SkyboxPipelineId>(view)->id;
    // Fetched for the failure message alone, so that a shader or driver error shows up instead of
    // a bare null pointer.
    const auto* state = env.cache().get_render_pipeline_state(id);
    ASSERT_NE(env.cache().get_render_pipeline(id), nullptr)
        << (state && state->error() ? state->error()->to_string() : std::string("not made"));
  }

  // The camera looks down -z: its centre pixel samples the cube at (0, 0, 1), and with a 90° field
  // of view every pixel stays on that face.
  const float brightness = env.world.get<SkyboxUniforms>(still)->brightness;
  // Fatal, because the expected colours below are scaled by this value; near 1 they also keep to
  // the range where the tolerance holds.
  ASSERT_NEAR(brightness, 1.0F, 1e-4F);
  const std::vector<float> sky = env.draw_and_read(still);
  ASSERT_EQ(sky.size(), SIZE * SIZE * 4U);
  for (std::uint32_t y = 0; y < SIZE; ++y)
    for (std::uint32_t x = 0; x < SIZE; ++x) expect_pixel(sky, SIZE, x, y, face_color(POSITIVE_Z, brightness));

  // Compared without a tolerance: the camera's position must have no part in the ray, so both
  // draws have the same inputs.
  EXPECT_EQ(env.draw_and_read(moved), sky) << "moving the camera without turning changes no sky pixel";

  const std::vector<float> covered = env.draw_and_read(with_geometry);
  ASSERT_EQ(covered.size(), sky.size());
  for (std::uint32_t y = 0; y < SIZE; ++y) {
    for (std::uint32_t x = 0; x < SIZE; ++x) {
      // Pixel 3 has its centre at -0.125 in clip space and pixel 4 at +0.125, so the triangle's
      // edge at x = 0 falls between them and no centre lies on it.
      expect_pixel(covered, SIZE, x, y, x < SIZE / 2 ? GEOMETRY_COLOR : face_color(POSITIVE_Z, brightness));
    }
  }

  const std::vector<float> black = env.draw_and_read(dark);
  // The alpha is what proves the draw: a target that was only cleared would hold 0 there and not
  // 200 / 255.
  expect_pixel(black, SIZE, SIZE / 2, SIZE / 2, face_color(POSITIVE_Z, 0.0F));
  expect_pixel(black, SIZE, 0, 0, {0.0F, 0.0F, 0.0F, 200.0F / 255.0F});

  const std::vector<float> rotated = env.draw_and_read(turned);
  expect_pixel(rotated, SIZE, SIZE / 2, SIZE / 2, face_color(POSITIVE_X, brightness / 2.0F));

  // Switching to an image that is still loading keeps the old sky; once it is prepared, it shows.
  env.world.get_mut<Skybox>(still)->image = image_handle(2);
  env.prepare();
  // The kept bind group still points at the first cube map, so the redraw has to match the first
  // picture exactly.
  EXPECT_EQ(env.draw_and_read(still), sky);
  env.upload_cube(2, true);
  env.prepare();
  // One pixel is enough here, as each face has a single colour and the inverted one differs in all
  // three colour channels.
  expect_pixel(env.draw_and_read(still), SIZE, SIZE / 2, SIZE / 2, face_color(POSITIVE_Z, brightness, true));

  // The four-sample pipeline is made by the driver too.
  ExtractedView multisampled;
  multisampled.hdr = true;
  // Has no target or depth texture, so it is never drawn; it exists to have the driver build the
  // four-sample variant.
  const Entity msaa = env.world.spawn(std::tuple{multisampled, Msaa(Msaa::Sample4), Skybox{image_handle(1), 1.0F, {}}}).id();
  env.prepare();
  EXPECT_NE(env.cache().get_render_pipeline(env.world.get<SkyboxPipelineId>(msaa)->id), nullptr);
}

// While the image loads a view has its pipeline but no bind group, and its pass leaves the cleared
// target as it is; from the frame after the image is prepared the sky is there.
TEST(MainOpaquePassSky, OnTheSoftwareDriverNoSkyIsDrawnWhileTheImageLoads) {
  auto gpu = render_test_support::vulkan_render_device();
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
  constexpr std::uint32_t SIZE = 4;
  SkyWorld env(std::move(*gpu), SIZE);
  const Entity view = env.view(true);
  env.prepare();
  ASSERT_NE(env.world.get<SkyboxPipelineId>(view), nullptr);
  EXPECT_EQ(env.world.get<SkyboxBindGroup>(view), nullptr);
  const std::vector<float> loading = env.draw_and_read(view);
  // Exact zeros, alpha included, match the clear colour set in `view`. A sky drawn from a missing
  // image could not give this result unnoticed if it wrote any alpha.
  EXPECT_EQ(loading, std::vector<float>(SIZE * SIZE * 4, 0.0F));
  env.upload_cube(1);
  env.prepare();
  // The same view and target as before; the uploaded image and one `prepare` are all that changed.
  expect_pixel(env.draw_and_read(view), SIZE, 1, 1,
               face_color(POSITIVE_Z, env.world.get<SkyboxUniforms>(view)->brightness));
}

}  // namespace kelvra_core_pipeline::skybox::skybox_pipeline_test
