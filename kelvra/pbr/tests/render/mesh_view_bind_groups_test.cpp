/*
 * Runs the system that turns a view's components into bind groups on a null GPU device and checks
 * what it binds. The fixture fills a render world with resources; a typical test then writes the
 * shared buffers, spawns views and calls `frame`, which runs the upstream systems before
 * `prepare_mesh_view_bind_groups`. Results are read in two ways: the trace and the
 * `MeshViewBindGroup` component show what the system made, while `entries_of` rebuilds the entry
 * lists from the same world so that single bindings can be compared. Shared buffers must be
 * written before the frame, and `entries_of` called after it.
 */
#include "kelvra_pbr/render/mesh_view_bind_groups.hpp"

#include "kelvra_pbr/light_probe/environment_map_uniform.hpp"
#include "kelvra_pbr/light_probe/light_probe.hpp"
#include "kelvra_pbr/render/fog.hpp"

#include "kelvra_pbr/render/mesh_layouts.hpp"
#include "kelvra_pbr/render/mesh_pipeline.hpp"
#include "kelvra_pbr/ssr/pipeline.hpp"

#include "render_device_support.hpp"

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/texture/texture_attachment.hpp>
#include <kelvra_render/texture/texture_cache.hpp>
#include <platform/base/uuid.hpp>
#include <platform/gpu/null.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kelvra_pbr::render::mesh_view_bindings {
namespace {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
using device_support::TestRenderDevice;
using kelvra_core_pipeline::core_3d::ViewTransmissionTexture;
using kelvra_core_pipeline::oit::OitBuffers;
using kelvra_core_pipeline::oit::OrderIndependentTransparencySettings;
using kelvra_core_pipeline::prepass::ViewPrepassTextures;
using kelvra_core_pipeline::tonemapping::Tonemapping;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_render::view::Msaa;

// Distinct `n` give distinct handles: 1, 2 and 3 become the ids 0x7E1E0001 to 0x7E1E0003. The
// fixture registers no image under them, since its `RenderAssets` starts out empty, yet the tests
// still expect bindings 18 and 19 to be filled.
kelvra_asset::Handle<kelvra_image::Image> lut_handle(std::uint64_t n) {
  return kelvra_asset::Handle<kelvra_image::Image>(platform::base::Uuid::from_u128(0x7E1E0000 + n));
}

// Keeps the order of the entries, so comparing the result with a list checks the order as well as
// the set of bindings.
std::vector<std::uint32_t> bindings_of(const std::vector<gpu::BindGroupEntry>& entries) {
  std::vector<std::uint32_t> out;
  for (const auto& entry : entries) out.push_back(entry.binding);
  return out;
}

// Returns a reference into `entries`, which must therefore outlive the result. The callers pass it
// to `std::get`, so a binding that holds another kind of resource throws and fails the test too.
const gpu::BindingResource& resource_at(const std::vector<gpu::BindGroupEntry>& entries,
                                        std::uint32_t binding) {
  const auto it =
      std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.binding == binding; });
  // Throwing makes an absent binding fail the test with its number instead of dereferencing the
  // end iterator.
  if (it == entries.end()) throw std::runtime_error("no entry " + std::to_string(binding));
  return it->resource;
}

// Both ends are included: `binding_run(8, 19)` gives twelve numbers. A `first` above `last` gives
// an empty list.
std::vector<std::uint32_t> binding_run(std::uint32_t first, std::uint32_t last) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t b = first; b <= last; ++b) out.push_back(b);
  return out;
}

// Joins the parts in the order given, without sorting or dropping duplicates, so callers list them
// in the order the entries are expected.
std::vector<std::uint32_t> joined(std::initializer_list<std::vector<std::uint32_t>> parts) {
  std::vector<std::uint32_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Group 0 of a view without prepass textures or OIT.
const std::vector<std::uint32_t> BASE_BINDINGS = joined({{0, 1, 2, 3, 5, 6}, binding_run(8, 19), {24, 25}});

// The "create_bind_group" lines of a trace.
std::vector<std::string> bind_groups_in(const std::vector<std::string>& trace) {
  std::vector<std::string> out;
  for (const auto& line : trace) {
    // The space at the end of the prefix keeps out trace lines whose call name merely begins the
    // same way, such as one for a bind group layout.
    if (line.starts_with("create_bind_group ")) out.push_back(line);
  }
  return out;
}

// A render world holding everything the two view systems read, on a device with storage buffers
// (or `storage_buffers` of them per stage). The shared buffers the light work will write come
// from the fallback system; the view uniforms, globals and visibility ranges are written here.
class MeshViewBindGroupsFrame : public ::testing::Test {
 public:
  // Resources go in before whatever is built from the world: each `from_world` call receives
  // nothing but `world`, so the device, queue and default sampler have to be there already. The
  // system members are initialised before this body runs, which is why it can call `initialize` on
  // them at the end.
  explicit MeshViewBindGroupsFrame(
      TestRenderDevice gpu = device_support::null_render_device_with_storage_buffers(8))
      : gpu_(std::move(gpu)) {
    world.insert_resource(gpu_.device);
    world.insert_resource(gpu_.adapter);
    world.insert_resource(gpu_.queue);
    // Inserted ahead of the fallback images, which are made from the world in the next steps.
    world.insert_resource(
        kelvra_render::texture::gpu_image::DefaultImageSampler{or_panic(gpu_.device.create_sampler({}))});
    world.insert_resource(kelvra_render::texture::FallbackImage::from_world(world));
    world.insert_resource(kelvra_render::texture::FallbackImageZero::from_world(world));
    // Starts empty and is filled while frames run; `entries_of` looks its ambient occlusion
    // fallback up here.
    world.init_resource<kelvra_render::texture::FallbackImageFormatMsaaCache>();
    world.init_resource<
        kelvra_render::render_asset::RenderAssets<kelvra_render::texture::gpu_image::GpuImage>>();
    world.insert_resource(
        kelvra_core_pipeline::tonemapping::TonemappingLuts{lut_handle(1), lut_handle(2), lut_handle(3)});
    world.insert_resource(kelvra_render::view::ViewUniforms::from_world(world));
    world.init_resource<kelvra_render::globals::GlobalsBuffer>();
    world.init_resource<kelvra_render::view::visibility::range::RenderVisibilityRanges>();
    // The OIT buffers exist as a resource but hold nothing until `write_oit_buffers`, which lets a
    // test run a frame with them unwritten.
    world.insert_resource(OitBuffers{});
    // The pipeline carries the view layouts that `layouts` reads back. The binding type is asked
    // for with a count of 3, the same count the cluster bindings use in these tests.
    world.insert_resource(mesh::MeshPipeline(MeshPipelineViewLayouts(gpu_.device, gpu_.adapter), nullptr,
                                             gpu_.device.get_supported_read_only_binding_type(3),
                                             mesh::MeshLayouts::create(gpu_.device, gpu_.adapter), {},
                                             std::nullopt, false, false, false));
    init_mesh_view_binding_resources(world);
    // The shadow samplers come from render start-up.
    auto samplers = kelvra_ecs::into_system<&light::init_shadow_samplers>();
    (void)samplers.initialize(world);
    // An EXPECT is used because the ASSERT macros return from the enclosing function with a
    // value-less return, which a constructor does not allow.
    EXPECT_TRUE(samplers.run(world));
    (void)fallback.initialize(world);
    (void)fogs.initialize(world);
    (void)reflections.initialize(world);
    (void)probes.initialize(world);
    (void)environment_maps.initialize(world);
    (void)prepare.initialize(world);
  }

  const MeshPipelineViewLayouts& layouts() { return world.resource<mesh::MeshPipeline>().view_layouts; }

  // `count` has to cover the views a test spawns, as the writer is opened for that many records.
  // The records are all the same default uniform, since the tests look at how the buffer is bound
  // and not at its contents.
  void write_view_uniforms(std::uint64_t count) {
    auto writer = world.resource_mut<kelvra_render::view::ViewUniforms>().uniforms.get_writer(
        count, gpu_.device, gpu_.queue);
    const auto uniform = kelvra_render::view::view_uniform({}, {});
    for (std::uint64_t i = 0; i < count; ++i) (void)writer->write(uniform);
  }
  void write_globals() {
    world.resource_mut<kelvra_render::globals::GlobalsBuffer>().buffer.write_buffer(gpu_.device, gpu_.queue);
  }
  // Through the ranges' own writer, which fills the uniform form's whole array.
  void write_visibility_ranges() {
    auto& ranges = world.resource_mut<kelvra_render::view::visibility::range::RenderVisibilityRanges>();
    // No range is added by the fixture, so the flag is raised by hand before the writer is called.
    ranges.buffer_dirty = true;
    kelvra_render::view::visibility::range::write_visibility_ranges(gpu_.device, gpu_.queue, ranges);
  }
  // Writes the three shared buffers that `frame` does not prepare. A test that wants one of them
  // absent calls the single writers instead.
  void write_shared(std::uint64_t views) {
    write_view_uniforms(views);
    write_globals();
    write_visibility_ranges();
  }
  // Gives each of the three OIT buffers one element, enough for bindings 26, 27 and 28 to have
  // something behind them. Layers and layer ids are filled through `add` and then uploaded, while
  // the settings go through a writer opened for one view.
  void write_oit_buffers() {
    auto& oit = world.resource_mut<OitBuffers>();
    (void)oit.layers.add();
    (void)oit.layer_ids.add();
    oit.layers.write_buffer(gpu_.device);
    oit.layer_ids.write_buffer(gpu_.device);
    auto writer = oit.settings.get_writer(1, gpu_.device, gpu_.queue);
    (void)writer->write(OrderIndependentTransparencySettings{});
  }

  // Recording the entity in `views` matters: `prepare_default_lights` walks that list, so a view
  // spawned in another way would reach the bind-group system without lights or shadow maps.
  // Components that pick another layout, such as prepass textures or OIT settings, are inserted by
  // the test afterwards.
  Entity view(Msaa msaa = Msaa::Off) {
    views.push_back(
        world.spawn(std::tuple{kelvra_render::view::ExtractedView{}, msaa, Tonemapping(Tonemapping::TonyMcMapface)})
            .id());
    return views.back();
  }

  // What light preparation gives a view, in its place: a default light block and 1x1 shadow maps
  // (a cube array of six layers, a 2D array of one), to every view without shadow bindings.
  void prepare_default_lights() {
    // Opened for as many records as there are views, because the loop below writes one light block
    // for each.
    auto writer = world.resource_mut<light::LightMeta>().gpu_lights_buffer.get_writer(views.size(), gpu_.device,
                                                                                       gpu_.queue);
    // Returns the texture together with its view, since `ViewShadowBindings` stores both.
    const auto shadow_map = [&](std::uint32_t layers, gpu::TextureViewDimension dimension) {
      gpu::TextureDescriptor descriptor;
      descriptor.size = gpu::Extent3d{1, 1, layers};
      descriptor.format = gpu::TextureFormat::Depth32Float;
      descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING;
      const rr::Texture made = or_panic(gpu_.device.create_texture(descriptor));
      gpu::TextureViewDescriptor view;
      view.dimension = dimension;
      // The view is limited to the depth aspect, the part of the texture that a depth texture
      // binding samples.
      view.aspect = gpu::TextureAspect::DepthOnly;
      return std::pair{made, or_panic(made.create_view(view))};
    };
    for (const Entity e : views) {
      // The offset returned by the writer is kept on the view and is renewed on every call, also
      // for views that already have shadow maps.
      const std::uint32_t offset = writer->write(light::GpuLights{});
      auto entity = world.entity_mut(e);
      entity.insert(light::ViewLightsUniformOffset{offset});
      // A second frame keeps the shadow textures of the first, so the views do not change textures
      // between frames. Only the light offset above is replaced.
      if (entity.contains<light::ViewShadowBindings>()) continue;
      // Six layers are the six faces of one cube, the smallest cube array there can be.
      auto [point, point_view] = shadow_map(6, gpu::TextureViewDimension::CubeArray);
      auto [directional, directional_view] = shadow_map(1, gpu::TextureViewDimension::D2Array);
      entity.insert(light::ViewShadowBindings{point, point_view, directional, directional_view});
    }
  }

  // Runs the stand-in light preparation, the fallback, fog, probe and environment-map upload systems
  // and then the bind-group system, each with its commands applied; the null device's trace of the
  // bind-group system is kept.
  void frame() {
    // The lights come first because the systems below work on the world as it stands. The ASSERT
    // macros in this helper leave only the helper, so the calling test goes on and would then see
    // the trace of the previous frame.
    prepare_default_lights();
    ASSERT_TRUE(fallback.run(world));
    ASSERT_TRUE(fogs.run(world));
    ASSERT_TRUE(reflections.run(world));
    ASSERT_TRUE(probes.run(world));
    ASSERT_TRUE(environment_maps.run(world));
    // Tracing starts after the upstream systems have run, so buffers and textures they create do
    // not show up in `trace`.
    gpu::null::start_trace(gpu_.device.gpu_device());
    // The scope catches validation errors raised while the groups are made, for example entries
    // that do not fit their layout, and the EXPECT below turns them into a test failure with their
    // message.
    gpu_.device.gpu_device().push_error_scope(gpu::ErrorFilter::Validation);
    ASSERT_TRUE(prepare.run(world));
    const auto error = gpu_.device.gpu_device().pop_error_scope();
    EXPECT_FALSE(error.has_value()) << (error ? error->message : "");
    // Replaces the trace of any earlier frame.
    trace = gpu::null::take_trace(gpu_.device.gpu_device());
  }

  // Null when the view has no groups. The pointer leads into the world's storage, so a value
  // needed after another frame has to be copied out first.
  const MeshViewBindGroup* groups(Entity entity) { return world.entity(entity).get<MeshViewBindGroup>(); }

  // The entries the bind-group system builds for `entity`, from the world as it stands.
  std::optional<MeshViewBindGroupEntries> entries_of(Entity entity) {
    const auto shared = mesh_view_shared_bindings(
        world.resource<kelvra_render::view::ViewUniforms>(), world.resource<light::LightMeta>(),
        world.resource<cluster::GlobalClusterableObjectMeta>(),
        world.resource<kelvra_render::globals::GlobalsBuffer>(), world.resource<fog::FogMeta>(),
        world.resource<light_probe::LightProbesBuffer>(),
        world.resource<kelvra_render::view::visibility::range::RenderVisibilityRanges>(),
        world.resource<ssr::ScreenSpaceReflectionsBuffer>(),
        world.resource<light_probe::EnvironmentMapUniformBuffer>());
    if (!shared) throw std::runtime_error("no shared bindings");
    const auto& cache = world.resource<kelvra_render::texture::FallbackImageFormatMsaaCache>().images;
    // The key is one sample and Rgba8UnormSrgb whatever the view's own multisampling is. The cache
    // is empty until a frame has run, so an earlier call ends in the throw below.
    const auto fallback_ssao = cache.find({1, gpu::TextureFormat::Rgba8UnormSrgb});
    if (fallback_ssao == cache.end()) throw std::runtime_error("no cached fallback");
    const MeshViewResources resources{
        world.resource<light::ShadowSamplers>(),
        world.resource<
            kelvra_render::render_asset::RenderAssets<kelvra_render::texture::gpu_image::GpuImage>>(),
        fallback_ssao->second.texture_view,
        world.resource<kelvra_render::texture::FallbackImage>(),
        world.resource<kelvra_render::texture::FallbackImageZero>(),
        world.resource<kelvra_core_pipeline::tonemapping::TonemappingLuts>(),
        world.resource<OitBuffers>(),
        gpu_.device,
        gpu_.adapter};
    const auto ref = world.entity(entity);
    // Each pointer is null when the view lacks the component, which is how the entry builder
    // learns that a fallback or a smaller layout is wanted. OIT is passed as a plain flag, since
    // its settings are read from the shared buffer.
    MeshViewSources sources;
    sources.shadow_bindings = ref.get<light::ViewShadowBindings>();
    sources.cluster_bindings = ref.get<cluster::ViewClusterBindings>();
    sources.msaa = ref.get<Msaa>();
    sources.tonemapping = ref.get<Tonemapping>();
    sources.ambient_occlusion = ref.get<ssao::ScreenSpaceAmbientOcclusionResources>();
    sources.prepass_textures = ref.get<ViewPrepassTextures>();
    sources.transmission = ref.get<ViewTransmissionTexture>();
    sources.order_independent_transparency = ref.contains<OrderIndependentTransparencySettings>();
    return mesh_view_bind_group_entries(*shared, resources, sources);
  }

  // A 1x1 texture of `format` with `samples` samples and its default view.
  kelvra_render::texture::texture_cache::CachedTexture texture(gpu::TextureFormat format,
                                                               std::uint32_t samples = 1) {
    gpu::TextureDescriptor descriptor;
    descriptor.format = format;
    descriptor.sample_count = samples;
    // WebGPU requires the render attachment usage on multisampled textures, so dropping it would
    // break the 4-sample attachments although nothing is drawn to them.
    descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::RENDER_ATTACHMENT;
    const rr::Texture made = or_panic(gpu_.device.create_texture(descriptor));
    return {made, or_panic(made.create_view({}))};
  }
  // Wraps `texture` for the prepass slots, the depth slot included, and leaves both optional
  // arguments empty.
  kelvra_render::texture::ColorAttachment attachment(gpu::TextureFormat format, std::uint32_t samples = 1) {
    return kelvra_render::texture::ColorAttachment(texture(format, samples), std::nullopt, std::nullopt);
  }

  // Declared before `world`, so it is built first and destroyed last, after the resources in the
  // world that were made from it.
  TestRenderDevice gpu_;
  World world;
  // Every view spawned by `view`.
  std::vector<Entity> views;
  // Lines from the bind-group system's run in the latest `frame`.
  std::vector<std::string> trace;
  // The systems are members so that they are initialised once and keep their state from one frame
  // to the next. `decltype` is needed because the type depends on the wrapped function.
  decltype(kelvra_ecs::into_system<&prepare_fallback_view_records>()) fallback =
      kelvra_ecs::into_system<&prepare_fallback_view_records>();
  decltype(kelvra_ecs::into_system<&ssr::prepare_ssr_settings>()) reflections =
      kelvra_ecs::into_system<&ssr::prepare_ssr_settings>();
  decltype(kelvra_ecs::into_system<&render::fog::prepare_fog>()) fogs =
      kelvra_ecs::into_system<&render::fog::prepare_fog>();
  decltype(kelvra_ecs::into_system<&light_probe::upload_light_probes>()) probes =
      kelvra_ecs::into_system<&light_probe::upload_light_probes>();
  decltype(kelvra_ecs::into_system<&light_probe::prepare_environment_uniform_buffer>()) environment_maps =
      kelvra_ecs::into_system<&light_probe::prepare_environment_uniform_buffer>();
  decltype(kelvra_ecs::into_system<&prepare_mesh_view_bind_groups>()) prepare =
      kelvra_ecs::into_system<&prepare_mesh_view_bind_groups>();
};

TEST_F(MeshViewBindGroupsFrame, APlainViewGetsThreeGroupsOnLayoutZeroWithFallbacks) {
  write_shared(1);
  const Entity plain = view();
  frame();
  const MeshViewBindGroup* made = groups(plain);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->main.value().label(), "mesh_view_bind_group");
  EXPECT_EQ(made->binding_array.value().label(), "mesh_view_bind_group_binding_array");
  EXPECT_EQ(made->empty.value().label(), "mesh_view_bind_group_empty");
  // The whole list is compared, so a fourth group or another order would fail. The 20 entries are
  // 6 for bindings 0 to 6 without 4, 12 for 8 to 19, and 2 for 24 and 25.
  EXPECT_EQ(bind_groups_in(trace),
            (std::vector<std::string>{"create_bind_group 'mesh_view_bind_group' entries 20",
                                      "create_bind_group 'mesh_view_bind_group_binding_array' entries 5",
                                      "create_bind_group 'mesh_view_bind_group_empty' entries 0"}));

  const auto entries = entries_of(plain);
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(entries->index, MeshViewLayoutIndex{0});
  // No prepass textures: nothing at 20 to 23.
  EXPECT_EQ(bindings_of(entries->main), BASE_BINDINGS);
  EXPECT_EQ(bindings_of(entries->binding_array), binding_run(0, 4));

  // The per-view buffers are bound through a window of one record.
  for (const auto& [binding, size] : std::vector<std::pair<std::uint32_t, std::uint64_t>>{
           {0, 768}, {1, 4064}, {12, 64}, {13, 1056}, {15, 24}, {17, 64}}) {
    const auto& buffer = std::get<gpu::BufferBinding>(resource_at(entries->main, binding));
    // The window starts at 0 and is one record long. WebGPU adds a dynamic offset to the bound
    // range, which must still lie inside the buffer, so binding the whole buffer would leave no
    // room for the record of a later view.
    EXPECT_EQ(buffer.offset, 0U) << binding;
    EXPECT_EQ(buffer.size, std::optional<std::uint64_t>(size)) << binding;
  }

  // Without ambient occlusion: the 1-sample Rgba8UnormSrgb fallback; without transmission: the
  // zero fallback's view and sampler.
  const auto& cache = world.resource<kelvra_render::texture::FallbackImageFormatMsaaCache>().images;
  // The cache began empty, so a size of one shows that a plain view asks for a single fallback
  // format.
  ASSERT_EQ(cache.size(), 1U);
  EXPECT_EQ(cache.begin()->first,
            (kelvra_render::texture::fallback_image::MsaaFallbackKey{1, gpu::TextureFormat::Rgba8UnormSrgb}));
  EXPECT_EQ(std::get<gpu::TextureView>(resource_at(entries->main, 16)),
            cache.begin()->second.texture_view.value());
  const auto& zero = world.resource<kelvra_render::texture::FallbackImageZero>().image;
  EXPECT_EQ(std::get<gpu::TextureView>(resource_at(entries->main, 24)), zero.texture_view.value());
  EXPECT_EQ(std::get<gpu::Sampler>(resource_at(entries->main, 25)), zero.sampler.value());
  // No probes: the fallback cube and 3D images, single textures on this device.
  const auto& fallback_image = world.resource<kelvra_render::texture::FallbackImage>();
  // Asking for a single `TextureView` also checks the form: on a device with binding arrays this
  // entry holds a vector, and `std::get` would throw.
  EXPECT_EQ(std::get<gpu::TextureView>(resource_at(entries->binding_array, 0)),
            fallback_image.cube.texture_view.value());
  EXPECT_EQ(std::get<gpu::TextureView>(resource_at(entries->binding_array, 3)),
            fallback_image.d3.texture_view.value());
}

TEST_F(MeshViewBindGroupsFrame, AViewsOwnAmbientOcclusionAndTransmissionReplaceTheFallbacks) {
  write_shared(1);
  const Entity entity = view();
  const auto occlusion = texture(gpu::TextureFormat::R16Float);
  const auto transmission = texture(gpu::TextureFormat::Rgba8UnormSrgb);
  const rr::Sampler sampler = or_panic(gpu_.device.create_sampler({}));
  // Only the final occlusion texture is bound; the working textures stay with the passes.
  const auto working = texture(gpu::TextureFormat::R16Float);
  // The final texture is a different object from the working ones, so the comparison at binding 16
  // can tell which of them was bound.
  world.entity_mut(entity).insert(ssao::ScreenSpaceAmbientOcclusionResources{
      working, working, occlusion, texture(gpu::TextureFormat::R32Uint),
      or_panic(gpu_.device.create_buffer({"thickness_buffer", 4, gpu::BufferUsages::UNIFORM, false}))});
  world.entity_mut(entity).insert(
      ViewTransmissionTexture{transmission.texture, transmission.default_view, sampler});
  frame();
  ASSERT_NE(groups(entity), nullptr);
  const auto entries = entries_of(entity);
  ASSERT_TRUE(entries.has_value());
  // Handles are compared, not contents, so each check proves that the view's own object took the
  // place of the fallback.
  EXPECT_EQ(std::get<gpu::TextureView>(resource_at(entries->main, 16)), occlusion.default_view.value());
  EXPECT_EQ(std::get<gpu::TextureView>(resource_at(entries->main, 24)), transmission.default_view.value());
  EXPECT_EQ(std::get<gpu::Sampler>(resource_at(entries->main, 25)), sampler.value());
}

TEST_F(MeshViewBindGroupsFrame, PrepassTexturesPickTheLayoutAndTheirBindings) {
  write_shared(2);
  // 4x multisampling with depth and normal prepasses: index 7.
  const Entity multisampled = view(Msaa::Sample4);
  ViewPrepassTextures depth_normal;
  // The sample count must match the view's `Msaa`, because a multisampled layout entry does not
  // accept a single-sampled texture.
  depth_normal.depth = attachment(gpu::TextureFormat::Depth32Float, 4);
  depth_normal.normal = attachment(gpu::TextureFormat::Rgb10a2Unorm, 4);
  world.entity_mut(multisampled).insert(std::move(depth_normal));
  // Motion vectors alone on a single-sampled view: index 8, only binding 22.
  const Entity motion = view();
  ViewPrepassTextures motion_only;
  motion_only.motion_vectors = attachment(gpu::TextureFormat::Rg16Float);
  world.entity_mut(motion).insert(std::move(motion_only));
  frame();

  // The index is a sum of flags: multisampled 1, depth 2 and normal 4 make 7, while motion vectors
  // alone are 8.
  const auto seven = entries_of(multisampled);
  ASSERT_TRUE(seven.has_value());
  EXPECT_EQ(seven->index, MeshViewLayoutIndex{7});
  EXPECT_EQ(layouts()[seven->index].main_layout.value.label(), "mesh_view_layout_multisampled_depth_normal");
  // Here the run reaches 21, which adds depth at 20 and normals at 21 to the base list: 6 + 14 + 2
  // = 22 entries.
  EXPECT_EQ(bindings_of(seven->main), joined({{0, 1, 2, 3, 5, 6}, binding_run(8, 21), {24, 25}}));
  // The depth is read through a new depth-aspect view, not the attachment's own.
  const auto& depth_view = std::get<gpu::TextureView>(resource_at(seven->main, 20));
  EXPECT_EQ(depth_view.label(), "prepass_depth");
  EXPECT_NE(depth_view, world.entity(multisampled).get<ViewPrepassTextures>()->depth_view()->value());
  EXPECT_EQ(std::get<gpu::TextureView>(resource_at(seven->main, 21)),
            world.entity(multisampled).get<ViewPrepassTextures>()->normal_view()->value());

  const auto eight = entries_of(motion);
  ASSERT_TRUE(eight.has_value());
  EXPECT_EQ(eight->index, MeshViewLayoutIndex{8});
  EXPECT_EQ(bindings_of(eight->main), joined({{0, 1, 2, 3, 5, 6}, binding_run(8, 19), {22, 24, 25}}));

  // Both groups were made, on their own layouts, without validation errors (checked by `frame`).
  EXPECT_NE(groups(multisampled), nullptr);
  EXPECT_NE(groups(motion), nullptr);
  // The entry counts tell the two main groups apart in the trace: 20 + 2 for depth and normals, 20
  // + 1 for motion vectors.
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "create_bind_group 'mesh_view_bind_group' entries 22"), 1);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "create_bind_group 'mesh_view_bind_group' entries 21"), 1);
}

// The fixture outside a TEST_F, for tables of devices or starting states.
struct StandaloneFrame : MeshViewBindGroupsFrame {
  StandaloneFrame() = default;
  explicit StandaloneFrame(TestRenderDevice gpu) : MeshViewBindGroupsFrame(std::move(gpu)) {}
  void TestBody() override {}
};

TEST(MeshViewSharedBuffers, AMissingOneLeavesEveryViewWithoutANewGroup) {
  struct Case {
    const char* missing;
    bool view_uniforms, globals, visibility_ranges;
  };
  // Each case leaves out exactly one of the shared buffers, so each is shown to be needed by
  // itself.
  for (const Case& c : {Case{"visibility ranges", true, true, false},
                        Case{"view uniforms", false, true, true}, Case{"globals", true, false, true}}) {
    StandaloneFrame f;
    if (c.view_uniforms) f.write_view_uniforms(2);
    if (c.globals) f.write_globals();
    if (c.visibility_ranges) f.write_visibility_ranges();
    const Entity first = f.view();
    const Entity second = f.view(Msaa::Sample4);
    f.frame();
    EXPECT_EQ(f.groups(first), nullptr) << c.missing;
    EXPECT_EQ(f.groups(second), nullptr) << c.missing;
    // No group at all may be created, not even the empty one, which has no entries and needs no
    // buffer.
    EXPECT_TRUE(bind_groups_in(f.trace).empty()) << c.missing;
  }
}

TEST_F(MeshViewBindGroupsFrame, AFrameWithoutASharedBufferKeepsTheLastGroups) {
  write_shared(1);
  const Entity entity = view();
  frame();
  ASSERT_NE(groups(entity), nullptr);
  // The id is copied because the next frame may change the component that the pointer leads to.
  const auto last = groups(entity)->main.id();
  // A fresh resource has no written buffer, so the shared bindings are incomplete in the second
  // frame and the component from the first must stay in place.
  world.insert_resource(kelvra_render::view::visibility::range::RenderVisibilityRanges{});
  frame();
  ASSERT_NE(groups(entity), nullptr);
  EXPECT_EQ(groups(entity)->main.id(), last);
}

TEST_F(MeshViewBindGroupsFrame, AnOitViewWaitsForAllThreeOitBuffers) {
  write_shared(2);
  const Entity oit = view();
  world.entity_mut(oit).insert(OrderIndependentTransparencySettings{});
  const Entity plain = view();
  frame();
  // The OIT view's layout asks for 26 to 28, so without the buffers it gets nothing this frame.
  EXPECT_EQ(groups(oit), nullptr);
  // The plain view in the same frame still gets its groups, so one waiting view does not hold up
  // the others.
  EXPECT_NE(groups(plain), nullptr);
  EXPECT_FALSE(entries_of(oit).has_value());

  write_oit_buffers();
  frame();
  ASSERT_NE(groups(oit), nullptr);
  const auto entries = entries_of(oit);
  ASSERT_TRUE(entries.has_value());
  // Only the OIT flag is set, as the view has no prepass textures and is single-sampled.
  EXPECT_EQ(entries->index, MeshViewLayoutIndex{MeshViewLayoutIndex::OIT_ENABLED});
  EXPECT_EQ(bindings_of(entries->main), joined({BASE_BINDINGS, {26, 27, 28}}));
  EXPECT_EQ(std::get<gpu::BufferBinding>(resource_at(entries->main, 28)).size,
            std::optional<std::uint64_t>(8));
}

TEST_F(MeshViewBindGroupsFrame, ClusterBindingsWithoutABufferStopTheProgram) {
  write_shared(1);
  const Entity entity = view();
  // The steps of `frame` are written out so that the empty cluster bindings can go in between the
  // fallback system and the bind-group system, replacing those the fallback gave the view.
  prepare_default_lights();
  ASSERT_TRUE(fallback.run(world));
  ASSERT_TRUE(fogs.run(world));
  ASSERT_TRUE(reflections.run(world));
  ASSERT_TRUE(probes.run(world));
  ASSERT_TRUE(environment_maps.run(world));
  // Bindings never uploaded have neither buffer.
  world.entity_mut(entity).insert(cluster::ViewClusterBindings(gpu_.device.get_supported_read_only_binding_type(3)));
  EXPECT_EQ(platform::testing::panic_text([&] { (void)prepare.run(world); }),
            "a view's cluster bindings lack their index lists or offsets and counts buffer");
}

TEST_F(MeshViewBindGroupsFrame, EveryViewGetsItsOwnFogAndReflectionRecords) {
  write_shared(2);
  const Entity first = view();
  const Entity second = view();
  frame();
  // The pointers are dereferenced so that the offsets themselves are compared; two views with
  // their own fog records cannot share one.
  EXPECT_NE(*world.entity(first).get<fog::ViewFogUniformOffset>(),
            *world.entity(second).get<fog::ViewFogUniformOffset>());
  EXPECT_NE(world.entity(first).get<light_probe::ViewLightProbesUniformOffset>(), nullptr);
  EXPECT_NE(world.entity(first).get<light_probe::ViewEnvironmentMapUniformOffset>(), nullptr);
  // Views without reflections share the offset 0.
  EXPECT_EQ(*world.entity(first).get<ssr::ViewScreenSpaceReflectionsUniformOffset>(),
            *world.entity(second).get<ssr::ViewScreenSpaceReflectionsUniformOffset>());
  EXPECT_NE(world.entity(first).get<cluster::ViewClusterBindings>(), nullptr);

  // A view with extracted clusters waits for the cluster preparation's bindings.
  const Entity clustered = view();
  world.entity_mut(clustered).insert(cluster::ExtractedClusterableObjects{});
  ASSERT_TRUE(fallback.run(world));
  // The system queues its inserts as commands. Applying them first makes sure that the null below
  // means no bindings were given, not that they are still waiting.
  fallback.apply_deferred(world);
  EXPECT_EQ(world.entity(clustered).get<cluster::ViewClusterBindings>(), nullptr);
}

// The cluster buffers take the device's form: uniform buffers of the full uniform size when a stage
// cannot bind three storage buffers, small storage buffers when it can.
TEST(MeshViewFallbackClusters, FollowTheDevicesStorageBufferLimit) {
  struct Case {
    std::uint32_t storage_buffers;
    bool storage;
    std::uint64_t index_lists, offsets_and_counts;
  };
  // The two cases sit on either side of the limit: 2 storage buffers per stage give the uniform
  // form, 3 give storage.
  for (const Case& c : {Case{2, false, 16384, 16384}, Case{3, true, 4, 32}}) {
    StandaloneFrame f(device_support::null_render_device_with_storage_buffers(c.storage_buffers));
    f.write_shared(1);
    const Entity entity = f.view();
    f.frame();
    const auto* clusters = f.world.entity(entity).get<cluster::ViewClusterBindings>();
    ASSERT_NE(clusters, nullptr);
    EXPECT_EQ(clusters->is_storage(), c.storage) << c.storage_buffers;
    // A missing binding counts as size 0, so it shows up as a mismatch and not as a bad access.
    const auto buffer_size = [](const std::optional<gpu::BindingResource>& binding) {
      return binding ? std::get<gpu::BufferBinding>(*binding).buffer.size() : 0;
    };
    EXPECT_EQ(buffer_size(clusters->index_lists_binding()), c.index_lists) << c.storage_buffers;
    EXPECT_EQ(buffer_size(clusters->offsets_and_counts_binding()), c.offsets_and_counts) << c.storage_buffers;
    EXPECT_EQ(f.world.resource<cluster::GlobalClusterableObjectMeta>().gpu_objects.is_storage(), c.storage);
    EXPECT_NE(f.groups(entity), nullptr) << c.storage_buffers;
    const auto entries = f.entries_of(entity);
    ASSERT_TRUE(entries.has_value());
    const auto& objects = std::get<gpu::BufferBinding>(resource_at(entries->main, 8));
    // The uniform form has a fixed length, 16320 = 204 x 80 bytes, while the storage form holds a
    // single 80-byte record.
    EXPECT_EQ(objects.buffer.size(), c.storage ? 80U : 16320U) << c.storage_buffers;
  }
}

// With binding arrays, group 1 binds eight fallback cube maps and eight fallback volumes.
TEST(MeshViewFallbackProbes, BindingArraysHoldEightFallbacks) {
  // Starts from the full preset and overrides two per-stage limits. The two features passed below
  // are what separates this device from the fixture's default one, where the same bindings hold
  // single textures.
  gpu::Limits limits = gpu::null::preset_limits(gpu::null::Preset::Full);
  limits.max_storage_textures_per_shader_stage = 24;
  limits.max_storage_buffers_per_shader_stage = 8;
  StandaloneFrame f(device_support::null_render_device(
      gpu::null::Preset::Full,
      gpu::Features(gpu::FeaturesNative::TEXTURE_BINDING_ARRAY |
                    gpu::FeaturesNative::SAMPLED_TEXTURE_AND_STORAGE_BUFFER_ARRAY_NON_UNIFORM_INDEXING),
      limits));
  f.write_shared(1);
  const Entity entity = f.view();
  f.frame();
  EXPECT_NE(f.groups(entity), nullptr);
  const auto entries = f.entries_of(entity);
  ASSERT_TRUE(entries.has_value());
  const auto& fallback = f.world.resource<kelvra_render::texture::FallbackImage>();
  for (const std::uint32_t binding : {0U, 1U}) {
    // All eight slots repeat the same fallback view, so the array has the length the shader
    // declares, `binding_array<texture_cube<f32>, 8>`, and no index reads an empty slot.
    EXPECT_EQ(std::get<std::vector<gpu::TextureView>>(resource_at(entries->binding_array, binding)),
              std::vector<gpu::TextureView>(8, fallback.cube.texture_view.value()));
  }
  EXPECT_EQ(std::get<std::vector<gpu::TextureView>>(resource_at(entries->binding_array, 3)),
            std::vector<gpu::TextureView>(8, fallback.d3.texture_view.value()));
  // The sampler stays a single entry even when the textures are arrays.
  EXPECT_EQ(std::get<gpu::Sampler>(resource_at(entries->binding_array, 2)), fallback.cube.sampler.value());
}

}  // namespace
}  // namespace kelvra_pbr::render::mesh_view_bindings
