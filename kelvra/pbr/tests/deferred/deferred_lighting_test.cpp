// The deferred lighting pass on the null device: the lighting-pass id's road from the main world to
// its uniform, the plugin's wiring, the pipeline keys and descriptors, the per-view preparation with
// its warnings, and the command stream the node records.

#include "kelvra_pbr/deferred/deferred_lighting.hpp"
#include "kelvra_pbr/deferred/deferred_lighting_node.hpp"
#include "kelvra_pbr/graph.hpp"
#include "kelvra_pbr/renderer_plugins.hpp"

#include "../pbr_app_support.hpp"
#include "../render/mesh_pipeline_support.hpp"
#include "../render/render_device_support.hpp"
#include "../render/view_node_support.hpp"

#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_color/linear_rgba.hpp>
#include <kelvra_core_pipeline/core_3d/graph.hpp>
#include <kelvra_core_pipeline/prepass/markers.hpp>
#include <kelvra_core_pipeline/tonemapping/settings.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_light/shadow_settings.hpp>
#include <kelvra_render/extract_component.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_graph/context.hpp>
#include <kelvra_render/render_graph/edge.hpp>
#include <kelvra_render/render_graph/graph.hpp>
#include <kelvra_render/render_graph/view_node.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/renderer/render_context.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/texture/texture_attachment.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <kelvra_render/view/window.hpp>
#include <platform/base/uuid.hpp>
#include <platform/buffer_layout/shader_type.hpp>
#include <platform/gpu/null.hpp>
#include <platform/log/log.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace kelvra_pbr::deferred {
namespace {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
namespace rg = kelvra_render::render_graph;
namespace tonemapping = kelvra_core_pipeline::tonemapping;
using kelvra_core_pipeline::prepass::DeferredPrepass;
using kelvra_core_pipeline::prepass::DepthPrepass;
using kelvra_core_pipeline::prepass::NormalPrepass;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using Key = render::mesh::MeshPipelineKey;
using IdIndex = kelvra_render::extract_component::DynamicUniformIndex<PbrDeferredLightingDepthId>;
using IdUniforms = kelvra_render::extract_component::ComponentUniforms<PbrDeferredLightingDepthId>;
using Lines = std::vector<std::string>;

// ---- The id: main world, extraction, uniform ----------------------------------------------------

// The root plugin's test app with the deferred lighting plugin and, in the render world, the null
// device and a bare mesh pipeline, so that whole frames run.
struct IdApp {
  // The members declared below are already built when this body runs. The device resources go into
  // the render world before the plugin is added and before a frame can run.
  IdApp() {
    World& render = render_world();
    render.insert_resource(gpu.device);
    render.insert_resource(gpu.queue);
    render.insert_resource(gpu.adapter);
    render.insert_resource(rr::PipelineCache(gpu.device, gpu.adapter, false));
    render.insert_resource(render::mesh_pipeline_support::bare_mesh_pipeline(gpu));
    // An empty window list: the frames run here draw to no window.
    render.init_resource<kelvra_render::view::window::ExtractedWindows>();
    app.add_plugins(DeferredPbrLightingPlugin{});
  }

  World& render_world() { return pbr_app_support::render_world(app); }
  // Follows the link from a main-world entity to its render-world twin. The link is dereferenced
  // unchecked, so the entity must have been through an `update` that gave it a twin; the tests
  // below call it only after one.
  Entity twin(Entity main) { return app.world().get<kelvra_render::sync_world::RenderEntity>(main)->id(); }
  // Null when the twin exists but carries no id, which the tests assert against before they read
  // the value.
  const PbrDeferredLightingDepthId* render_id(Entity main) {
    return render_world().get<PbrDeferredLightingDepthId>(twin(main));
  }
  const IdIndex* render_index(Entity main) { return render_world().get<IdIndex>(twin(main)); }

  // The limits of the preset are passed along because the uniform offsets expected below are
  // computed from the device's alignment limit.
  render::device_support::TestRenderDevice gpu = render::device_support::null_render_device(
      gpu::null::Preset::Full, {}, gpu::null::preset_limits(gpu::null::Preset::Full));
  kelvra_app::App app = pbr_app_support::pbr_app();
};

TEST(DeferredLightingDepthId, PluginsTheirNamesAndTheFourByteUniform) {
  IdApp env;
  EXPECT_EQ(DeferredPbrLightingPlugin{}.name(), "kelvra_pbr::deferred::DeferredPbrLightingPlugin");
  // Plugins are looked up by their full type names, so renaming a type or moving it to another
  // namespace breaks these strings though the wiring is unchanged.
  for (const char* name :
       {"kelvra_render::extract_component::ExtractComponentPlugin<kelvra_pbr::deferred::PbrDeferredLightingDepthId>",
        "kelvra_render::extract_component::UniformComponentPlugin<kelvra_pbr::deferred::PbrDeferredLightingDepthId>",
        "kelvra_render::sync_component::SyncComponentPlugin<kelvra_pbr::deferred::PbrDeferredLightingDepthId>"}) {
    EXPECT_TRUE(env.app.is_plugin_added(name)) << name;
  }
  // Adding the uniform plugin by hand must panic as a duplicate. That shows the deferred plugin
  // had already added it, and that an application must not add it a second time.
  EXPECT_EQ(platform::testing::panic_text([&] {
              env.app.add_plugins(
                  kelvra_render::extract_component::UniformComponentPlugin<PbrDeferredLightingDepthId>());
            }),
            "Error adding plugin kelvra_render::extract_component::UniformComponentPlugin<kelvra_pbr::deferred::"
            "PbrDeferredLightingDepthId>: : plugin was already added in application");

  // The default is 1 and not 0, so a view that never chose an id still has one other than 0.
  EXPECT_EQ(PbrDeferredLightingDepthId{}.depth_id, 1U);
  using namespace platform::buffer_layout;
  // Four bytes is also the minimum binding size of the uniform in group 2; a larger struct would
  // no longer fit the layout.
  EXPECT_EQ((min_size<AddressSpace::Uniform, PbrDeferredLightingDepthId>()), 4U);
  // An id brings the marker that gives its entity a render twin.
  const Entity plain = env.app.world().spawn(PbrDeferredLightingDepthId{3}).id();
  EXPECT_TRUE(env.app.world().entity(plain).contains<kelvra_render::sync_world::SyncToRenderWorld>());
}

TEST(DeferredLightingDepthId, ReachesTheRenderWorldAndItsUniformInTheFrameTheMarkerCame) {
  IdApp env;
  World& main = env.app.world();
  // No ids: the buffer gets nothing and is not made.
  env.app.update();
  EXPECT_FALSE(env.render_world().resource<IdUniforms>().uniforms.buffer().has_value());

  // Three ways to come by an id: the marker put on an entity that has already lived through a
  // frame, the marker together with an id of the application's own, and an id with no marker at
  // all.
  const Entity later = main.spawn(kelvra_transform::Transform{}).id();
  const Entity own = main.spawn(std::tuple{DeferredPrepass{}, PbrDeferredLightingDepthId{5}}).id();
  const Entity unmarked = main.spawn(PbrDeferredLightingDepthId{7}).id();
  env.app.update();
  // The marker goes in between two updates, so the single update that follows has to add the
  // default id, extract it and write its uniform. If the id were added after extraction, the twin
  // would still lack it in the checks below.
  main.entity_mut(later).insert(DeferredPrepass{});
  env.app.update();

  // The marker of this frame already gave id 1, in both worlds; the application's 5 is kept; an id
  // without the marker is extracted and uniformed all the same.
  EXPECT_EQ(*main.get<PbrDeferredLightingDepthId>(later), PbrDeferredLightingDepthId{1});
  EXPECT_EQ(*main.get<PbrDeferredLightingDepthId>(own), PbrDeferredLightingDepthId{5});
  std::vector<std::uint32_t> offsets;
  for (const auto& [entity, id] : std::vector<std::pair<Entity, std::uint32_t>>{{later, 1}, {own, 5}, {unmarked, 7}}) {
    ASSERT_NE(env.render_id(entity), nullptr);
    EXPECT_EQ(env.render_id(entity)->depth_id, id);
    ASSERT_NE(env.render_index(entity), nullptr);
    offsets.push_back(env.render_index(entity)->get());
  }
  // Each element at its own slot of the device's uniform offset alignment.
  const std::uint32_t alignment = env.gpu.device.limits().min_uniform_buffer_offset_alignment;
  // Which entity gets which slot depends on the order they are visited in, so the offsets are
  // compared as a sorted set.
  std::sort(offsets.begin(), offsets.end());
  EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0, alignment, 2 * alignment}));
  EXPECT_TRUE(env.render_world().resource<IdUniforms>().uniforms.buffer().has_value());

  // Taking the marker away keeps the id.
  main.entity_mut(own).remove<DeferredPrepass>();
  env.app.update();
  EXPECT_EQ(env.render_id(own)->depth_id, 5U);
}

// ---- Pipelines ----------------------------------------------------------------------------------

// A render world on the null device with the layout resource, its cache and the preparation system.
struct PipelineWorld {
  // Holds just the resources the preparation system works with, without an app or its plugins. The
  // shader handle in the layout is left empty: pipelines are queued for their ids here and nothing
  // in this struct compiles them.
  PipelineWorld() {
    world.insert_resource(gpu.device);
    world.insert_resource(rr::PipelineCache(gpu.device, gpu.adapter, false));
    world.insert_resource(DeferredLightingLayout{render::mesh_pipeline_support::bare_mesh_pipeline(gpu),
                                                 create_lighting_pass_id_layout(gpu.device), {}});
    world.init_resource<rr::SpecializedRenderPipelines<DeferredLightingLayout>>();
    (void)prepare.initialize(world);
  }

  // The view starts without any prepass marker, so as it stands it is a forward view; the tests
  // add the components that make it deferred.
  Entity view(bool hdr = false) {
    kelvra_render::view::ExtractedView extracted;
    extracted.hdr = hdr;
    return world.spawn(extracted).id();
  }
  void run() {
    (void)prepare.run(world);
    // The system's component changes are queued while it runs. Without this call `pipeline_of`
    // would still see the views as they were before the run.
    prepare.apply_deferred(world);
  }
  const DeferredLightingLayout& layout() { return world.resource<DeferredLightingLayout>(); }
  // Empty when the view has no pipeline component, which is how the tests tell a view that was
  // passed over or has lost its pipeline.
  std::optional<rr::CachedRenderPipelineId> pipeline_of(Entity view) {
    const auto* pipeline = world.get<DeferredLightingPipeline>(view);
    return pipeline != nullptr ? std::optional(pipeline->pipeline_id) : std::nullopt;
  }

  // Declared before the world and so destroyed after it: the resources made from this device go
  // first.
  render::device_support::TestRenderDevice gpu = render::device_support::null_render_device(
      gpu::null::Preset::Full, {}, gpu::null::preset_limits(gpu::null::Preset::Full));
  World world;
  // One instance of the system serves all the runs, so anything it remembers from one run to the
  // next is kept, as it would be over the frames of an application.
  decltype(kelvra_ecs::into_system<&prepare_deferred_lighting_pipelines>()) prepare =
      kelvra_ecs::into_system<&prepare_deferred_lighting_pipelines>();
};

// Keeps the names and drops the values, which is why the two numbered definitions get a check of
// their own in the test below.
std::vector<std::string> def_names(const std::vector<kelvra_shader::ShaderDefVal>& defs) {
  std::vector<std::string> names;
  for (const auto& def : defs) names.emplace_back(def.name());
  return names;
}

TEST(DeferredLightingPipeline, KeysGiveTheirDefinitionsInOrderAndTheirTargets) {
  // The view facts hold pointers to these settings, so the settings must outlive every case that
  // refers to them.
  const tonemapping::Tonemapping tony(tonemapping::Tonemapping::TonyMcMapface);
  const tonemapping::DebandDither dither_off(tonemapping::DebandDither::Disabled);
  const tonemapping::DebandDither dither_on(tonemapping::DebandDither::Enabled);
  const kelvra_light::ShadowFilteringMethod hardware(kelvra_light::ShadowFilteringMethod::Hardware2x2);
  struct Case {
    const char* name;
    DeferredLightingViewFacts view;
    // Whether binding arrays are usable belongs to the mesh pipeline and not to the view, so it is
    // kept apart from the facts that make the key. The first two cases have the same key and
    // differ in this flag alone.
    bool binding_arrays;
    std::vector<std::string> defs;
    gpu::TextureFormat format = gpu::TextureFormat::Rgba8UnormSrgb;
  };
  // The lists are compared in order, so a definition that moves in `specialize` fails the test as
  // surely as a missing one. The Gaussian filter is expected although the view names no shadow
  // method: it is the fallback.
  std::vector<std::string> tony_defs{"DEFERRED_LIGHTING_PIPELINE",   "TONEMAP_IN_SHADER",
                                           "TONEMAPPING_LUT_TEXTURE_BINDING_INDEX",
                                           "TONEMAPPING_LUT_SAMPLER_BINDING_INDEX",
                                           "TONEMAP_METHOD_TONY_MC_MAPFACE", "DEFERRED_PREPASS",
                                           "SHADOW_FILTER_METHOD_GAUSSIAN"};
  // Copied before the irradiance definition is added to either list, because the two array
  // definitions have to stand ahead of it.
  std::vector<std::string> tony_arrays = tony_defs;
  tony_arrays.insert(tony_arrays.end(), {"MULTIPLE_LIGHT_PROBES_IN_ARRAY", "MULTIPLE_LIGHTMAPS_IN_ARRAY"});
  // Every pipeline, as every mesh pipeline, has the irradiance volumes usable.
  tony_defs.emplace_back("IRRADIANCE_VOLUMES_ARE_USABLE");
  tony_arrays.emplace_back("IRRADIANCE_VOLUMES_ARE_USABLE");
  DeferredLightingViewFacts tonemapped;
  tonemapped.tonemapping = &tony;
  tonemapped.deband_dither = &dither_off;
  // Starts from the tonemapped facts on purpose: the tonemapping and dither settings are still
  // there, and the HDR key has to leave them out.
  DeferredLightingViewFacts hdr = tonemapped;
  hdr.hdr = true;
  hdr.deband_dither = &dither_on;
  // `hdr` is left alone here, as setting it would drop the tonemapping and dither definitions this
  // case means to see.
  DeferredLightingViewFacts everything;
  everything.deband_dither = &dither_on;
  everything.tonemapping = &tony;
  everything.shadow_filter_method = &hardware;
  everything.ssao = everything.ssr = everything.distance_fog = everything.normal_prepass = everything.depth_prepass =
      everything.motion_vector_prepass = everything.environment_maps = everything.irradiance_volumes = true;
  const std::vector<Case> cases{
      {"tonemapped", tonemapped, false, tony_defs},
      {"tonemapped, binding arrays", tonemapped, true, tony_arrays},
      {"hdr", hdr, false, {"DEFERRED_LIGHTING_PIPELINE", "DEFERRED_PREPASS", "SHADOW_FILTER_METHOD_GAUSSIAN", "IRRADIANCE_VOLUMES_ARE_USABLE"},
       gpu::TextureFormat::Rgba16Float},
      {"everything",
       everything,
       false,
       {"DEFERRED_LIGHTING_PIPELINE", "TONEMAP_IN_SHADER", "TONEMAPPING_LUT_TEXTURE_BINDING_INDEX",
        "TONEMAPPING_LUT_SAMPLER_BINDING_INDEX", "TONEMAP_METHOD_TONY_MC_MAPFACE", "DEBAND_DITHER",
        "SCREEN_SPACE_AMBIENT_OCCLUSION", "ENVIRONMENT_MAP", "IRRADIANCE_VOLUME", "NORMAL_PREPASS", "DEPTH_PREPASS",
        "MOTION_VECTOR_PREPASS", "SCREEN_SPACE_REFLECTIONS", "DISTANCE_FOG", "DEFERRED_PREPASS",
        "SHADOW_FILTER_METHOD_HARDWARE_2X2", "IRRADIANCE_VOLUMES_ARE_USABLE"}},
  };
  PipelineWorld render;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, so that the flag set for one case does not carry over into the next or into the
    // shared world.
    DeferredLightingLayout layout = render.layout();
    layout.mesh_pipeline.binding_arrays_are_usable = c.binding_arrays;
    const Key key = deferred_lighting_key(c.view);
    const rr::RenderPipelineDescriptor descriptor = layout.specialize(key);
    ASSERT_TRUE(descriptor.fragment.has_value());
    EXPECT_EQ(def_names(descriptor.fragment->shader_defs), c.defs);
    // Both stages get the same list; the two entry points come from one shader source and must
    // agree on what is compiled in.
    EXPECT_EQ(def_names(descriptor.vertex.shader_defs), c.defs);
    ASSERT_EQ(descriptor.fragment->targets.size(), 1U);
    EXPECT_EQ(descriptor.fragment->targets[0], (gpu::ColorTargetState{c.format, std::nullopt, gpu::ColorWrites::ALL}));
    // The size test keeps the reads of elements 2 and 3 in range. The HDR case has four
    // definitions but a shadow filter at index 2, so it is passed over; the cases that tonemap
    // have the texture index at 2 and the sampler index at 3.
    if (c.defs.size() > 3 && c.defs[2] == "TONEMAPPING_LUT_TEXTURE_BINDING_INDEX") {
      EXPECT_EQ(descriptor.fragment->shader_defs[2], kelvra_shader::ShaderDefVal::UInt(c.defs[2], 18));
      EXPECT_EQ(descriptor.fragment->shader_defs[3], kelvra_shader::ShaderDefVal::UInt(c.defs[3], 19));
    }
    // Groups 0 and 1 of the view layout the key's prepass bits select, then the id group.
    const auto& view_layout = layout.mesh_pipeline.view_layouts[render::mesh::view_layout_index(key)];
    ASSERT_EQ(descriptor.layout.size(), 3U);
    EXPECT_EQ(descriptor.layout[0].id, view_layout.main_layout.id);
    EXPECT_EQ(descriptor.layout[1].id, view_layout.binding_array_layout.id);
    EXPECT_EQ(descriptor.layout[2].id, layout.lighting_pass_id_layout.id);
  }

  // The fixed parts: label, no vertex buffers, the default entry points, an equal test against the
  // 16-bit id depth without writes, one sample.
  const rr::RenderPipelineDescriptor descriptor = render.layout().specialize(deferred_lighting_key(tonemapped));
  EXPECT_EQ(descriptor.label, std::optional<std::string>("deferred_lighting_pipeline"));
  EXPECT_TRUE(descriptor.vertex.buffers.empty());
  EXPECT_FALSE(descriptor.vertex.entry_point.has_value());
  EXPECT_FALSE(descriptor.fragment->entry_point.has_value());
  EXPECT_TRUE(descriptor.push_constant_ranges.empty());
  EXPECT_EQ(descriptor.primitive, gpu::PrimitiveState{});
  gpu::DepthStencilState depth;
  // The equal test picks out the pixels whose stored id matches the triangle's depth, and it
  // relies on both using this 16-bit format. With writes off the stored ids stay as the copy pass
  // left them.
  depth.format = gpu::TextureFormat::Depth16Unorm;
  depth.depth_write_enabled = false;
  depth.depth_compare = gpu::CompareFunction::Equal;
  EXPECT_EQ(descriptor.depth_stencil, std::optional(depth));
  EXPECT_EQ(descriptor.multisample, (gpu::MultisampleState{1, ~0ULL, false}));

  // Group 2: the id, a 4-byte uniform for both stages.
  gpu::null::start_trace(render.gpu.device.gpu_device());
  (void)create_lighting_pass_id_layout(render.gpu.device);
  EXPECT_EQ(gpu::null::take_trace(render.gpu.device.gpu_device()),
            (Lines{"create_bind_group_layout 'deferred_lighting_layout' entries 1"}));

  // Dithering without tonemapping is a key of its own with no dither definition; an HDR view's key
  // ignores both settings.
  DeferredLightingViewFacts dithered;
  dithered.deband_dither = &dither_on;
  // Two such views get different keys and so separate pipelines, even though the definitions come
  // out the same. Code that counts pipelines should not expect them to be shared.
  EXPECT_NE(deferred_lighting_key(dithered), deferred_lighting_key({}));
  EXPECT_EQ(def_names(render.layout().specialize(deferred_lighting_key(dithered)).fragment->shader_defs),
            def_names(render.layout().specialize(deferred_lighting_key({})).fragment->shader_defs));
  DeferredLightingViewFacts bare_hdr;
  bare_hdr.hdr = true;
  EXPECT_EQ(deferred_lighting_key(hdr), deferred_lighting_key(bare_hdr));
  // The exact bits: the deferred prepass and the Gaussian filter are set although the view facts
  // mention neither, and the disabled dither adds no bit.
  EXPECT_EQ(deferred_lighting_key(tonemapped).bits,
            Key::DEFERRED_PREPASS | Key::TONEMAP_IN_SHADER | Key::TONEMAP_METHOD_TONY_MC_MAPFACE |
                Key::SHADOW_FILTER_METHOD_GAUSSIAN);
}

TEST(DeferredLightingPipeline, EachDeferredViewGetsOneSharedPerKeyOthersLoseIt) {
  PipelineWorld render;
  // `first` and `second` are alike and must share a pipeline, `hdr` needs its own, `skipped` opts
  // out, and `forward` gets no marker in the loop below.
  const Entity first = render.view();
  const Entity second = render.view();
  const Entity hdr = render.view(true);
  const Entity skipped = render.view();
  const Entity forward = render.view();
  for (const Entity deferred : {first, second, hdr, skipped}) {
    render.world.entity_mut(deferred).insert(std::tuple{DeferredPrepass{}, DepthPrepass{}});
  }
  render.world.entity_mut(skipped).insert(SkipDeferredLighting{});
  render.run();
  // Checked before the comparison, because two empty results would also be equal and the sharing
  // would then seem to hold with no pipeline at all.
  ASSERT_TRUE(render.pipeline_of(first).has_value());
  EXPECT_EQ(render.pipeline_of(first), render.pipeline_of(second));
  ASSERT_TRUE(render.pipeline_of(hdr).has_value());
  EXPECT_NE(render.pipeline_of(first), render.pipeline_of(hdr));
  EXPECT_FALSE(render.pipeline_of(skipped).has_value());
  EXPECT_FALSE(render.pipeline_of(forward).has_value());

  // A view that leaves the deferred path, or is skipped later, loses its pipeline in the next run.
  render.world.entity_mut(second).remove<DeferredPrepass>();
  render.world.entity_mut(hdr).insert(SkipDeferredLighting{});
  // The second run must remove components as well as add them: a stale pipeline would leave the
  // view in the node's query, and it would still be lit.
  render.run();
  EXPECT_TRUE(render.pipeline_of(first).has_value());
  EXPECT_FALSE(render.pipeline_of(second).has_value());
  EXPECT_FALSE(render.pipeline_of(hdr).has_value());
}

TEST(DeferredLightingPipeline, ViewsThatCannotBeShadedAreWarnedOfOnceWhileTheyStaySo) {
  PipelineWorld render;
  const Entity no_depth = render.view();
  render.world.entity_mut(no_depth).insert(std::tuple{DeferredPrepass{}, NormalPrepass{}});
  const Entity high = render.view();
  // 256 is the first id too high for an 8-bit texel, where it could not be told from 0; `top`
  // below sits on the last id allowed and must stay silent.
  render.world.entity_mut(high).insert(std::tuple{DeferredPrepass{}, DepthPrepass{}, PbrDeferredLightingDepthId{256}});
  const Entity top = render.view();
  render.world.entity_mut(top).insert(std::tuple{DeferredPrepass{}, DepthPrepass{}, PbrDeferredLightingDepthId{255}});

  std::vector<platform::log::Record> records;
  {
    // The capture lasts as long as this block, so the records are copied out before it closes.
    // Both runs fall inside it, which is what shows that the second one adds no warning.
    const platform::log::CaptureLogs logs;
    render.run();
    render.run();
    records = logs.records();
  }
  // Both still get their pipelines; each is named once, over two runs; 255 is fine.
  EXPECT_TRUE(render.pipeline_of(no_depth).has_value());
  EXPECT_TRUE(render.pipeline_of(high).has_value());
  ASSERT_EQ(records.size(), 2U);
  std::vector<std::string> messages;
  for (const auto& record : records) {
    EXPECT_EQ(record.level, platform::log::Level::Warn);
    EXPECT_EQ(record.target, "kelvra_pbr::deferred");
    messages.push_back(record.message);
  }
  // Sorted so that the result does not hang on the order in which the system visits the views.
  std::sort(messages.begin(), messages.end());
  EXPECT_EQ(messages[0], fmt::format("The deferred view {} has no DepthPrepass, so its surfaces cannot be placed; "
                                     "it gets no deferred lighting pass. Add DepthPrepass to the camera.",
                                     no_depth));
  EXPECT_EQ(messages[1], fmt::format("The deferred view {} has the lighting-pass id 256, above the highest id 255 a "
                                     "pixel can carry; it gets no deferred lighting pass.",
                                     high));

  // Mended, then broken again: warned of again.
  render.world.entity_mut(no_depth).insert(DepthPrepass{});
  // This run is needed: the system has to see the view in good order once, or it would take the
  // later loss of the prepass for the same unbroken fault and stay silent.
  render.run();
  render.world.entity_mut(no_depth).remove<DepthPrepass>();
  // The capture opens after the mended run, so one record means just the view that broke again.
  // `high` is still at fault, but it was already warned of and adds nothing.
  const platform::log::CaptureLogs logs;
  render.run();
  EXPECT_EQ(logs.records().size(), 1U);
}

// ---- The node -----------------------------------------------------------------------------------

// The stand-in world with the layout and an id buffer; its views have everything the node's query
// asks for.
class NodeWorld : public render::view_node_support::ViewNodeWorld {
 public:
  // The resources go in before the runner is built, since the runner is constructed from the
  // world; that is why it is an optional filled here and not a plain member. The id uniforms start
  // with no buffer, a state one of the tests needs.
  NodeWorld() {
    world.insert_resource(DeferredLightingLayout{render::mesh_pipeline_support::bare_mesh_pipeline(gpu),
                                                 create_lighting_pass_id_layout(gpu.device), {}});
    world.init_resource<IdUniforms>();
    runner_.emplace(DeferredOpaquePass3dPbrLightingNode{}, world);
    gpu::DepthStencilState depth;
    depth.format = gpu::TextureFormat::Depth16Unorm;
    depth.depth_compare = gpu::CompareFunction::Equal;
    pipeline_ = queue_pipeline(world.resource<DeferredLightingLayout>().lighting_pass_id_layout, depth);
  }

  // Writes `ids` into the id buffer, one element each, and answers their offsets.
  std::vector<std::uint32_t> write_ids(const std::vector<std::uint32_t>& ids) {
    auto& uniforms = world.resource_mut<IdUniforms>();
    std::vector<std::uint32_t> offsets;
    // The writer is asked for the whole count up front, so the buffer has room for all the ids
    // before the first is written. It is dereferenced unchecked; the callers pass at least one id.
    auto writer = uniforms.uniforms.get_writer(ids.size(), gpu.device, gpu.queue);
    for (const std::uint32_t id : ids) offsets.push_back(writer->write(PbrDeferredLightingDepthId{id}));
    return offsets;
  }

  // A deferred view named `name` (its textures carry the name) with its id and the id's offset.
  Entity view(const std::string& name, std::optional<std::pair<std::uint32_t, std::uint32_t>> id_at,
              bool depth_prepass = true) {
    auto entity = world.spawn(view_offsets());
    entity.insert(std::tuple{mesh_view_bind_group(), view_target(name),
                             kelvra_core_pipeline::deferred::copy_lighting_id::DeferredLightingIdDepthTexture{
                                 texture(name + " id depth", gpu::TextureFormat::Depth16Unorm)},
                             DeferredLightingPipeline{pipeline_}});
    if (id_at) entity.insert(std::tuple{PbrDeferredLightingDepthId{id_at->first}, IdIndex{id_at->second}});
    if (depth_prepass) entity.insert(DepthPrepass{});
    return entity.id();
  }

  // Hides the base class's `run` and supplies the runner. The commands recorded are returned; the
  // lines for objects created along the way go to `created` when the caller passes it.
  Lines run(Entity view, Lines* created = nullptr) { return ViewNodeWorld::run(*runner_, view, created); }

 private:
  std::optional<rg::ViewNodeRunner<DeferredOpaquePass3dPbrLightingNode>> runner_;
  rr::CachedRenderPipelineId pipeline_{};
};

TEST(DeferredLightingNode, RecordsTheFullScreenTriangleOverTheMainTextureTestedAgainstTheIdDepth) {
  EXPECT_EQ(kelvra_ecs::full_type_name<rg::ViewNodeRunner<DeferredOpaquePass3dPbrLightingNode>>(),
            "kelvra_render::render_graph::ViewNodeRunner<kelvra_pbr::deferred::DeferredOpaquePass3dPbrLightingNode>");
  NodeWorld env;
  const std::vector<std::uint32_t> offsets = env.write_ids({1});
  const Entity view = env.view("first", std::pair{1U, offsets[0]});
  EXPECT_TRUE(env.run(view).empty()) << "the pipeline is still compiling";
  // The run above recorded nothing because the pipeline was only queued. A node has to pass over
  // the view in that state, as pipelines may take some frames to become ready.
  env.compile();
  Lines created;
  // The id depth is loaded, because the equal test reads what the copy pass put there, and then
  // discarded, as its contents are not kept after this pass. Three vertices are drawn with no
  // vertex buffer set.
  EXPECT_EQ(env.run(view, &created),
            (Lines{"begin_render_pass 'deferred_lighting' color[0] 'first main a' clear(0, 0, 0, 1) store "
                   "depth_stencil 'first id depth' depth load discard",
                   "set_pipeline 'stand-in pipeline'",
                   "set_bind_group 0 'mesh_view_bind_group' offsets [256, 512, 768, 1024, 1280, 1536]",
                   "set_bind_group 1 'binding_array'", "set_bind_group 2 'deferred_lighting_layout_group_2'",
                   "draw vertices 0..3 instances 0..1", "end_render_pass"}));
  // Its group 2 is made anew for the view and frame (which element it exposes shows on the
  // software driver: two cameras of different ids shade their own pixels). The main texture's
  // first use cleared it; a later pass loads it.
  EXPECT_EQ(created, (Lines{"create_bind_group 'deferred_lighting_layout_group_2' entries 1"}));
  // Emptied so that the count below belongs to the second run alone: one more bind group shows
  // that the first run's was not reused.
  created.clear();
  const Lines again = env.run(view, &created);
  EXPECT_EQ(created.size(), 1U);
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again[0], "begin_render_pass 'deferred_lighting' color[0] 'first main a' load store depth_stencil "
                      "'first id depth' depth load discard");
}

TEST(DeferredLightingNode, RecordsNothingForViewsItCannotShade) {
  NodeWorld env;
  // Compiled at the start, so that an empty result below cannot be blamed on a pipeline that is
  // not ready.
  env.compile();
  const Entity view = env.view("view", std::pair{1U, 0U});
  EXPECT_TRUE(env.run(view).empty()) << "no id buffer yet";
  env.write_ids({1, 300});
  // The counter-check: the same view draws once the buffer exists. Each empty result after it is
  // then due to the one thing that view lacks or has wrong.
  EXPECT_FALSE(env.run(view).empty());
  EXPECT_TRUE(env.run(env.view("no id", std::nullopt)).empty());
  // The second element, at offset 256, really holds 300, so the view is complete but for the id's
  // size. It is turned away for being above 255, not for a missing uniform.
  EXPECT_TRUE(env.run(env.view("too high", std::pair{300U, 256U})).empty());
  EXPECT_TRUE(env.run(env.view("no depth", std::pair{1U, 0U}, false)).empty());
  // A view without the pipeline component is not the node's.
  const Entity without = env.view("without", std::pair{1U, 0U});
  // The component is taken off a view that is otherwise complete, so the node's query no longer
  // matches it; this is the state in which preparation leaves skipped and forward views.
  env.world.entity_mut(without).remove<DeferredLightingPipeline>();
  EXPECT_TRUE(env.run(without).empty());
}

// ---- The plugin's wiring ------------------------------------------------------------------------

TEST(DeferredPbrLightingPlugin, PlacesItsNodeBetweenTheMainPassStartAndTheOpaquePass) {
  IdApp env;
  World& render = env.render_world();
  EXPECT_TRUE(render.contains_resource<rr::SpecializedRenderPipelines<DeferredLightingLayout>>());
  const rg::RenderGraph& core_3d =
      *render.resource<rg::RenderGraph>().get_sub_graph(kelvra_core_pipeline::core_3d::graph::Core3d{});
  const auto node = core_3d.get_node_state(graph::NodePbr(graph::NodePbr::DeferredLightingPass).intern());
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ((*node)->type_name,
            "kelvra_render::render_graph::ViewNodeRunner<kelvra_pbr::deferred::DeferredOpaquePass3dPbrLightingNode>");
  // An edge names the node that gives its output first, so the output node of an input edge is the
  // one that runs before. Comparing whole lists also catches an extra edge, not just a missing
  // one.
  std::vector<std::string> before;
  for (const rg::Edge& edge : (*node)->edges.input_edges()) before.emplace_back(edge.get_output_node()->debug_text());
  std::vector<std::string> after;
  for (const rg::Edge& edge : (*node)->edges.output_edges()) after.emplace_back(edge.get_input_node()->debug_text());
  // The order matters for the main texture: the lighting pass may be its first user and clear it,
  // and the opaque pass then has to draw over the lit pixels, not under them.
  EXPECT_EQ(before, (std::vector<std::string>{"StartMainPass"}));
  EXPECT_EQ(after, (std::vector<std::string>{"MainOpaquePass"}));

  // The shader is embedded under the module's folder.
  const auto& embedded = env.app.world().resource<kelvra_asset::io::embedded::EmbeddedAssetRegistry>();
  const auto stored = embedded.root_dir.get_asset("kelvra_pbr/deferred/deferred_lighting.wgsl");
  ASSERT_TRUE(stored.has_value());
  // Compares the lengths, not the text, so it shows that a shader of the right size sits at this
  // path and no more than that.
  EXPECT_EQ(stored->value.bytes().size(), deferred_lighting_shader_source().size());

  // A frame runs the start-up: the layout with its shader handle.
  env.app.update();
  ASSERT_TRUE(render.contains_resource<DeferredLightingLayout>());
  // A strong handle keeps the shader asset loaded for as long as the layout resource holds it.
  EXPECT_TRUE(render.resource<DeferredLightingLayout>().shader.is_strong());
}

}  // namespace
}  // namespace kelvra_pbr::deferred
