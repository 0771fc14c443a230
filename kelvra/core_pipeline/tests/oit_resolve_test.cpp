/*
 * Tests the OIT resolve step from the device support check down to the recorded draw commands, all
 * on a null device. `resolve_app` builds the plugin, and `ResolveWorld` adds the shaders and
 * resources that the queueing system, the bind group system and the node read. A draw needs three
 * things first: a queued pipeline id on the view, a pipeline cache that has processed its queue,
 * and a bind group made from existing buffers. The tests run these steps by hand, leaving one out
 * or undoing one to see that the node then records nothing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <kelvra_app/app.hpp>
#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_camera/camera/viewport.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/core_shader_libraries.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_graph/view_node.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <kelvra_render/view/view_uniforms.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/gpu/null.hpp>
#include <platform/log/log.hpp>

#include "kelvra_core_pipeline/core_3d/graph.hpp"
#include "kelvra_core_pipeline/fullscreen_vertex_shader.hpp"
#include "kelvra_core_pipeline/oit/buffers.hpp"
#include "kelvra_core_pipeline/oit/resolve.hpp"
#include "kelvra_core_pipeline/oit/resolve/node.hpp"
#include "kelvra_core_pipeline/oit/resolve/pipeline.hpp"
#include "kelvra_core_pipeline/oit/settings.hpp"
#include "kelvra_core_pipeline/oit/shader_sources.hpp"
#include "oit_test_shaders.hpp"
#include "render_test_support.hpp"

namespace kelvra_core_pipeline::oit_resolve_test {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
using kelvra_ecs::Entity;
using oit::OrderIndependentTransparencySettings;
using oit::resolve::OitResolveBindGroup;
using oit::resolve::OitResolveNode;
using oit::resolve::OitResolvePipeline;
using oit::resolve::OitResolvePipelineId;
using oit::resolve::OitResolvePlugin;
using Lines = std::vector<std::string>;

constexpr std::string_view LOG_TARGET = "kelvra_core_pipeline::oit::resolve";
constexpr std::string_view LIMIT_WARNING =
    "OrderIndependentTransparencyPlugin not loaded. RenderDevice lacks support: "
    "max_storage_buffers_per_shader_stage < OIT_REQUIRED_STORAGE_BUFFERS.";

// All other limits keep their defaults, so the storage buffer count is the one thing that can fail
// the support check.
gpu::Limits storage_buffer_limit(std::uint32_t count) {
  gpu::Limits limits;
  limits.max_storage_buffers_per_shader_stage = count;
  return limits;
}

// Copies the matching records, so the result does not depend on the capture staying alive. The
// target is that of the resolve code, which differs from the one used by the settings and buffer
// warnings.
std::vector<platform::log::Record> warnings(const platform::log::CaptureLogs& logs) {
  std::vector<platform::log::Record> out;
  for (const auto& record : logs.records())
    if (record.level == platform::log::Level::Warn && record.target == LOG_TARGET) out.push_back(record);
  return out;
}

TEST(IsOitSupported, AStageNeedsTwoStorageBuffersAndOnlyAWarningCallLogs) {
  struct Case {
    std::uint32_t limit;
    bool warn;
    bool supported;
  };
  // Two storage buffers is the lowest limit that passes: 1 fails and 2 is enough. The limit 1
  // appears with `warn` on and off to show that the flag changes the logging and not the answer.
  for (const Case c : {Case{0, true, false}, Case{1, true, false}, Case{1, false, false}, Case{2, true, true},
                       Case{8, true, true}}) {
    const auto device = render_test_support::null_render_device(false, storage_buffer_limit(c.limit));
    const platform::log::CaptureLogs logs;
    EXPECT_EQ(oit::resolve::is_oit_supported(device.adapter, device.device, c.warn), c.supported) << c.limit;
    const auto logged = warnings(logs);
    if (c.supported || !c.warn) {
      EXPECT_TRUE(logged.empty()) << c.limit;
      continue;
    }
    ASSERT_EQ(logged.size(), 1U) << c.limit;
    EXPECT_TRUE(logged[0].message.starts_with(LIMIT_WARNING)) << logged[0].message;
    // The message carries the device's own limit beside the required 2, so the log alone tells how
    // far the device falls short.
    EXPECT_NE(logged[0].message.find("max_storage_buffers_per_shader_stage=" + std::to_string(c.limit)),
              std::string::npos);
    EXPECT_NE(logged[0].message.find("OIT_REQUIRED_STORAGE_BUFFERS=2"), std::string::npos);
  }
}

// An adapter whose fragment shaders may not write storage buffers fails first, with its own warning,
// however many storage buffers the device has.
TEST(IsOitSupported, AnAdapterWithoutFragmentStorageWritesFailsBeforeTheLimit) {
  // With limit 0 both requirements fail, yet one warning is expected, so the check must stop at
  // the adapter. With limit 8 the adapter is the sole reason for the refusal.
  for (const std::uint32_t limit : {0U, 8U}) {
    for (const bool warn : {true, false}) {
      const auto device = render_test_support::null_render_device(false, storage_buffer_limit(limit));
      // Clears a single flag and leaves the rest set, so the refusal can be traced to that flag.
      gpu::null::set_downlevel(device.adapter.value(),
                               {gpu::DownlevelFlags::ALL & ~gpu::DownlevelFlags::FRAGMENT_WRITABLE_STORAGE});
      const platform::log::CaptureLogs logs;
      EXPECT_FALSE(oit::resolve::is_oit_supported(device.adapter, device.device, warn)) << limit;
      const auto logged = warnings(logs);
      if (!warn) {
        EXPECT_TRUE(logged.empty()) << limit;
        continue;
      }
      ASSERT_EQ(logged.size(), 1U) << limit;
      EXPECT_EQ(logged[0].message,
                "OrderIndependentTransparencyPlugin not loaded. GPU lacks support: FRAGMENT_WRITABLE_STORAGE.");
    }
  }
}

// The render app with the resolve plugin built and finished on a null device of `limits`.
kelvra_app::App resolve_app(const gpu::Limits& limits = {}) {
  // The adapter, device, queue and pipeline cache have to be in the render world before the plugin
  // is added and finished, because the support check and the creation of the layouts depend on
  // them. The shaders are embedded ahead of the plugin as well.
  kelvra_app::App app = render_test_support::render_app();
  render_test_support::embed_pass_shaders(app);
  kelvra_ecs::World& render = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
  auto device = render_test_support::null_render_device(false, limits);
  render.insert_resource(std::move(device.adapter));
  render.insert_resource(std::move(device.device));
  render.insert_resource(std::move(device.queue));
  render.insert_resource(std::move(device.cache));
  app.add_plugins(OitResolvePlugin{});
  app.finish();
  return app;
}

TEST(OitResolvePlugin, ASupportingDeviceGetsTheLayoutsAndAOneBufferDeviceWarnsAndGetsNothing) {
  {
    const platform::log::CaptureLogs logs;
    kelvra_app::App app = resolve_app();
    // The presence of `OitResolvePipeline` is the sign that the plugin accepted the device; the
    // node test further down removes this same resource to act as an unsupported device.
    EXPECT_TRUE(app.get_sub_app_mut(kelvra_render::RenderApp{})->world().is_resource_added<OitResolvePipeline>());
    EXPECT_TRUE(warnings(logs).empty());
    const auto* registry = app.world().get_resource<kelvra_asset::io::embedded::EmbeddedAssetRegistry>();
    ASSERT_NE(registry, nullptr);
  }
  // The earlier capture ended with its block, so this one holds the records of the one-buffer app
  // alone.
  const platform::log::CaptureLogs logs;
  kelvra_app::App app = resolve_app(storage_buffer_limit(1));
  EXPECT_FALSE(app.get_sub_app_mut(kelvra_render::RenderApp{})->world().is_resource_added<OitResolvePipeline>());
  const auto logged = warnings(logs);
  ASSERT_EQ(logged.size(), 1U);
  EXPECT_TRUE(logged[0].message.starts_with(LIMIT_WARNING));
}

// The render world of a resolve app, with the fullscreen shader, view uniforms, the OIT buffers and
// every shader the resolve composes against in the pipeline cache, and the two systems and the node
// to run by hand.
class ResolveWorld {
 public:
  // `world` is bound to the render world inside `app_`, which works because `app_` is declared
  // first and members are initialised in declaration order. The body then fills in what the
  // resolve plugin does not provide by itself.
  ResolveWorld() : app_(resolve_app()), world(app_.get_sub_app_mut(kelvra_render::RenderApp{})->world()) {
    world.insert_resource(FullscreenShader::from_world(world));
    world.insert_resource(kelvra_render::view::ViewUniforms::from_world(world));
    // Starts without GPU buffers, which is the state the bind group system has to cope with until
    // `prepare_bind_group` reserves them.
    world.insert_resource(oit::OitBuffers{});
    auto& cache = world.resource_mut<rr::PipelineCache>();
    auto& server = world.resource<kelvra_asset::AssetServer>();
    // Puts a source into the cache directly under the handle's id, so no asset loading has to
    // finish before a pipeline can compile.
    const auto set = [&](const kelvra_asset::Handle<kelvra_shader::Shader>& handle, std::string_view source,
                         std::string path) { cache.set_shader(handle.id(), kelvra_shader::Shader::from_wgsl(source, std::move(path))); };
    set(world.resource<FullscreenShader>().shader, fullscreen_vertex_shader::fullscreen_shader_source(), "fullscreen.wgsl");
    // The path the queueing loads the resolve shader from, as made in the resolve's own source.
    set(server.load<kelvra_shader::Shader>(kelvra_asset::io::embedded::embedded_asset_path(
            "kelvra_core_pipeline::oit::resolve", "oit_resolve.wgsl", "kelvra/core_pipeline/src/oit/resolve/pipeline.cpp")),
        oit::oit_resolve_shader_source(), "oit_resolve.wgsl");
    // Gives each library an id of its own by counting up: the first is 0x0170001, the next
    // 0x0170002. Two libraries under one id would replace each other in the cache.
    std::uint64_t n = 1;
    const auto library = [&](std::string_view source, std::string path) {
      set(kelvra_asset::Handle<kelvra_shader::Shader>(platform::base::Uuid::from_u128(0x0170000 + n++)), source, std::move(path));
    };
    library(kelvra_render::view::view_shader_source(), "view.wgsl");
    library(oit::oit_draw_shader_source(), "oit_draw.wgsl");
    library(oit_test_shaders::RGB9E5, "rgb9e5.wgsl");
    library(oit_test_shaders::MESH_VIEW_BINDINGS, "mesh_view_bindings.wgsl");
    for (const auto& core : kelvra_render::core_shader_libraries()) library(core.source, std::string(core.file_name));
    // The two systems sit in separate schedules so that a test can run one without the other, or
    // several times in a row.
    queue_.add_systems(kelvra_ecs::into_system<&oit::resolve::queue_oit_resolve_pipeline>());
    bind_.add_systems(kelvra_ecs::into_system<&oit::resolve::prepare_oit_resolve_bind_group>());
  }

  // An OIT view of `layers` layers drawing into an HDR or SDR target.
  Entity view(std::int32_t layers, bool hdr = true, std::optional<kelvra_camera::camera::Viewport> viewport = {}) {
    kelvra_render::view::ExtractedView extracted;
    extracted.hdr = hdr;
    kelvra_render::camera::ExtractedCamera camera{.render_graph = core_3d::graph::Core3d{}.intern()};
    camera.viewport = viewport;
    const auto& device = world.resource<kelvra_render::renderer::RenderDevice>();
    return world
        .spawn(std::tuple{std::move(camera), extracted,
                          OrderIndependentTransparencySettings{layers, 0.0F},
                          render_test_support::view_target(device, hdr ? gpu::TextureFormat::Rgba16Float
                                                                       : gpu::TextureFormat::Rgba8UnormSrgb),
                          depth_texture(), kelvra_render::view::ViewUniformOffset{256}})
        .id();
  }

  // Gives each view with a positive layer count its pipeline id. The pipeline behind the id is not
  // usable until `compile()` has run.
  void queue() {
    queue_.run(world);
  }
  // Works through the pipelines queued so far; before this the node finds no finished pipeline and
  // draws nothing.
  void compile() { world.resource_mut<rr::PipelineCache>().process_queue(); }

  // The buffers and a view uniform buffer of two views, then the bind group.
  void prepare_bind_group(bool with_buffers = true) {
    if (with_buffers) {
      auto& buffers = world.resource_mut<oit::OitBuffers>();
      const auto& device = world.resource<kelvra_render::renderer::RenderDevice>();
      buffers.layers.reserve(16, device);
      buffers.layer_ids.reserve(16, device);
      auto& uniforms = world.resource_mut<kelvra_render::view::ViewUniforms>().uniforms;
      // Two records are written so that offset 256, which the views carry, lies inside the buffer.
      // The writer is local to this block and is gone by the time the system runs.
      auto writer = uniforms.get_writer(2, device, world.resource<kelvra_render::renderer::RenderQueue>());
      for (int i = 0; i < 2; ++i) (void)writer->write(kelvra_render::view::view_uniform({}, {}));
    }
    bind_.run(world);
  }

  // Runs the node for `view`; answers the recorded commands.
  Lines run(Entity view) {
    // A new runner is built from the world on each call, so it sees the components as they are
    // now. An empty result means that the node recorded no commands.
    kelvra_render::render_graph::ViewNodeRunner<OitResolveNode> runner(OitResolveNode{}, world);
    return render_test_support::command_lines(render_test_support::run_view_node(runner, world, view).command_buffers);
  }

 private:
  kelvra_render::view::ViewDepthTexture depth_texture() {
    gpu::TextureDescriptor descriptor;
    descriptor.label = "depth";
    descriptor.size = {4, 4, 1};
    descriptor.format = gpu::TextureFormat::Depth32Float;
    // The texture is a depth attachment for other passes and also has to be bindable, since the
    // resolve reads it through its second bind group.
    descriptor.usage = gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::TEXTURE_BINDING;
    const auto& device = world.resource<kelvra_render::renderer::RenderDevice>();
    rr::Texture made = or_panic(device.create_texture(descriptor));
    gpu::TextureViewDescriptor view;
    view.label = "depth";
    // The view is created before `made` is moved into the result; the other way round it would be
    // taken from a moved-from texture.
    rr::TextureView made_view(made.value().create_view(view));
    return kelvra_render::view::ViewDepthTexture({std::move(made), std::move(made_view)}, 0.0F);
  }

  kelvra_app::App app_;

 public:
  // Refers to the render world owned by `app_`, so it is valid as long as this object exists.
  kelvra_ecs::World& world;

 private:
  kelvra_ecs::Schedule queue_{kelvra_render::Render{}};
  kelvra_ecs::Schedule bind_{kelvra_render::Render{}};
};

TEST(QueueOitResolvePipeline, EachViewGetsAPipelineOfItsKeyAndKeepsItUntilTheKeyChanges) {
  ResolveWorld env;
  const Entity hdr = env.view(8, true);
  const Entity sdr = env.view(8, false);
  const Entity none = env.view(0, true);
  const Entity negative = env.view(-5, true);
  env.queue();
  // nullopt stands for a view without a pipeline id. The checks that dereference the result come
  // after the ASSERTs that prove it is set.
  const auto id_of = [&](Entity view) -> std::optional<rr::CachedRenderPipelineId> {
    const auto* id = env.world.get<OitResolvePipelineId>(view);
    if (id == nullptr) return std::nullopt;
    return id->id;
  };
  ASSERT_TRUE(id_of(hdr).has_value());
  ASSERT_TRUE(id_of(sdr).has_value());
  // Both views have 8 layers, so the HDR flag alone makes their keys differ.
  EXPECT_NE(*id_of(hdr), *id_of(sdr));
  EXPECT_FALSE(id_of(none).has_value()) << "a view without layers has no OIT";
  EXPECT_FALSE(id_of(negative).has_value());
  env.compile();
  const auto pipelines = [&] { return env.world.resource<rr::PipelineCache>().pipeline_count(); };
  // Four views but two pipelines: the ones with 0 and -5 layers did not queue any.
  EXPECT_EQ(pipelines(), 2U);
  for (const Entity view : {hdr, sdr}) {
    const rr::RenderPipeline* pipeline = env.world.resource<rr::PipelineCache>().get_render_pipeline(*id_of(view));
    EXPECT_NE(pipeline, nullptr) << "the resolve compiles against the fullscreen stage and its imports";
  }

  const auto first = *id_of(hdr);
  env.queue();
  env.compile();
  EXPECT_EQ(*id_of(hdr), first) << "an unchanged key reuses the cached pipeline";
  // The count shows that the second run did not queue duplicates, which equal ids alone would not
  // prove.
  EXPECT_EQ(pipelines(), 2U);

  env.world.get_mut<OrderIndependentTransparencySettings>(hdr)->layer_count = 16;
  env.queue();
  env.compile();
  EXPECT_NE(*id_of(hdr), first) << "a new layer count queues a new pipeline";
  // The key went from 8 to 16 layers. The pipeline for 8 layers is still counted, so 2 becomes 3.
  EXPECT_EQ(pipelines(), 3U);

  // A view that loses its settings is forgotten: given them back, it gets a new pipeline.
  env.world.entity_mut(sdr).remove<OrderIndependentTransparencySettings>();
  // The id is read before the next `queue()`, as that run takes it off the view.
  const auto sdr_id = *id_of(sdr);
  env.queue();
  // The default settings have 8 layers again, so the key is the same as before the removal. A
  // different id can therefore come only from the view having been forgotten by the run in
  // between.
  env.world.entity_mut(sdr).insert(OrderIndependentTransparencySettings{});
  env.queue();
  EXPECT_NE(*id_of(sdr), sdr_id);
}

TEST(OitResolvePipelineDescriptor, TheKeyPicksTheLayerCountAndTheTargetFormat) {
  const auto device = render_test_support::null_render_device();
  const OitResolvePipeline layouts = OitResolvePipeline::create(device.device);
  // The two shader handles get different ids, so a descriptor that put the fullscreen shader in
  // the fragment stage would be noticed.
  const FullscreenShader fullscreen{kelvra_asset::Handle<kelvra_shader::Shader>(platform::base::Uuid::from_u128(1))};
  const kelvra_asset::Handle<kelvra_shader::Shader> shader(platform::base::Uuid::from_u128(2));
  struct Case {
    oit::resolve::OitResolvePipelineKey key;
    gpu::TextureFormat format;
  };
  // Both parts of the key change between the cases: the layer count has to show up in the shader
  // definition, the HDR flag in the target format.
  for (const Case c : {Case{{8, true}, gpu::TextureFormat::Rgba16Float}, Case{{16, false}, gpu::TextureFormat::Rgba8UnormSrgb}}) {
    const rr::RenderPipelineDescriptor descriptor =
        oit::resolve::oit_resolve_pipeline_descriptor(layouts, fullscreen, shader, c.key);
    EXPECT_EQ(descriptor.label, "oit_resolve_pipeline");
    ASSERT_EQ(descriptor.layout.size(), 2U);
    // The order of the layouts has to match the group numbers that the node sets: 0 for the view
    // and the OIT buffers, 1 for the depth texture.
    EXPECT_EQ(descriptor.layout[0].id, layouts.view_bind_group_layout.id);
    EXPECT_EQ(descriptor.layout[1].id, layouts.oit_depth_bind_group_layout.id);
    // No depth attachment and a single sample: depth arrives as a bound texture, and multisampled
    // OIT cameras are refused elsewhere.
    EXPECT_FALSE(descriptor.depth_stencil.has_value());
    EXPECT_EQ(descriptor.multisample.count, 1U);
    ASSERT_TRUE(descriptor.fragment.has_value());
    EXPECT_EQ(descriptor.fragment->shader, shader);
    ASSERT_EQ(descriptor.fragment->shader_defs.size(), 1U);
    EXPECT_EQ(descriptor.fragment->shader_defs[0],
              kelvra_shader::ShaderDefVal::UInt("LAYER_COUNT", static_cast<std::uint32_t>(c.key.layer_count)));
    ASSERT_EQ(descriptor.fragment->targets.size(), 1U);
    // Premultiplied blending puts the resolved colour over what the target already holds, which
    // goes with the node loading the target instead of clearing it.
    EXPECT_EQ(descriptor.fragment->targets[0],
              (gpu::ColorTargetState{c.format, gpu::BlendState::premultiplied_alpha_blending(), gpu::ColorWrites::ALL}));
  }
}

TEST(PrepareOitResolveBindGroup, MadeOnlyOnceTheBuffersAndTheViewUniformsExist) {
  ResolveWorld env;
  // On a new fixture neither the OIT buffers nor the view uniforms have a GPU buffer, so the
  // system has to leave without making the resource.
  env.prepare_bind_group(false);
  EXPECT_FALSE(env.world.is_resource_added<OitResolveBindGroup>());
  env.prepare_bind_group();
  ASSERT_TRUE(env.world.is_resource_added<OitResolveBindGroup>());
  const auto first = env.world.resource<OitResolveBindGroup>().bind_group.id();
  // Nothing has changed since the last call, yet the id differs, so the bind group is made anew on
  // each run and cannot keep pointing at a buffer that has since been replaced by a larger one.
  env.prepare_bind_group(false);
  EXPECT_NE(env.world.resource<OitResolveBindGroup>().bind_group.id(), first) << "rebuilt every frame";
}

TEST(OitResolveNode, DrawsOnceThePipelineIsReadyOverTheLoadedTarget) {
  ResolveWorld env;
  kelvra_camera::camera::Viewport viewport;
  viewport.physical_position = {1, 1};
  viewport.physical_size = {2, 3};
  const Entity view = env.view(8, true);
  const Entity with_viewport = env.view(8, true, viewport);
  // The bind group is ready before the first `run`, so the empty result below is due to the
  // pipeline alone.
  env.prepare_bind_group();
  env.queue();
  EXPECT_TRUE(env.run(view).empty()) << "nothing while the pipeline compiles";
  env.compile();
  const Lines lines = env.run(view);
  // The colour target is loaded and stored, which keeps what earlier passes drew. The dynamic
  // offset 256 is the view's own uniform offset, and three vertices make one triangle that covers
  // the screen.
  const Lines expected{
      "begin_render_pass 'oit_resolve' color[0] 'main_texture_a' load store",
      "set_pipeline 'oit_resolve_pipeline'",
      "set_bind_group 0 'oit_resolve_bind_group' offsets [256]",
      "set_bind_group 1 'oit_resolve_depth_bind_group'",
      "draw vertices 0..3 instances 0..1",
      "end_render_pass",
  };
  EXPECT_EQ(lines, expected);
  const Lines cut = env.run(with_viewport);
  // Stops the test before `cut[1]` is read if the node recorded too little.
  ASSERT_GE(cut.size(), 2U);
  // The viewport is set straight after the pass begins, ahead of the pipeline and the draw.
  EXPECT_NE(cut[1].find("set_viewport"), std::string::npos) << cut[1];
}

TEST(OitResolveNode, AnUnsupportedDeviceDrawsNothing) {
  ResolveWorld env;
  const Entity view = env.view(8, true);
  env.prepare_bind_group();
  env.queue();
  env.compile();
  // Everything else is ready for a draw, so the missing layouts are the one reason for the node to
  // record nothing.
  env.world.remove_resource<OitResolvePipeline>();
  EXPECT_TRUE(env.run(view).empty());
}

TEST(OitResolveNode, AViewThatLosesItsLayersLosesItsPipelineAndIsNotDrawn) {
  ResolveWorld env;
  const Entity view = env.view(8, true);
  env.prepare_bind_group();
  env.queue();
  env.compile();
  // Proves that the view was drawn before the change; without this the empty result at the end
  // could have another cause.
  ASSERT_FALSE(env.run(view).empty());
  env.world.get_mut<OrderIndependentTransparencySettings>(view)->layer_count = 0;
  // The id leaves the view in this run and not when the layer count is edited, so the queueing has
  // to come before the node in a frame.
  env.queue();
  EXPECT_EQ(env.world.get<OitResolvePipelineId>(view), nullptr);
  EXPECT_TRUE(env.run(view).empty()) << "the last frame's pipeline no longer resolves it";
}

}  // namespace kelvra_core_pipeline::oit_resolve_test
