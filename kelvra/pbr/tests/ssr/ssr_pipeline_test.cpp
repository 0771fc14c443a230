// The reflection settings and their uniform form, their reflection, the plugin's wiring, the
// pipeline's specialisation per view, the per-frame preparation and the node's graph edges.

#include "kelvra_pbr/graph.hpp"
#include "kelvra_pbr/renderer_plugins.hpp"
#include "kelvra_pbr/ssr.hpp"
#include "kelvra_pbr/ssr/pipeline.hpp"
#include "kelvra_pbr/ssr/ssr_reflect.hpp"

#include "../pbr_app_support.hpp"
#include "../render/render_device_support.hpp"
#include "../schedule_support.hpp"

#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_core_pipeline/core_3d/graph.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>
#include <kelvra_render/extract_component.hpp>
#include <kelvra_render/render_graph/app.hpp>
#include <kelvra_render/render_graph/graph.hpp>
#include <kelvra_render/render_graph/runner.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <platform/buffer_layout/shader_type.hpp>
#include <platform/gpu/null.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kelvra_pbr::ssr {
namespace {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
namespace rg = kelvra_render::render_graph;
namespace kr = kelvra_reflect;
using kelvra_core_pipeline::core_3d::graph::Core3d;
using kelvra_core_pipeline::core_3d::graph::Node3d;
using kelvra_core_pipeline::prepass::DeferredPrepass;
using kelvra_core_pipeline::prepass::DepthPrepass;
using kelvra_core_pipeline::prepass::MotionVectorPrepass;
using kelvra_core_pipeline::prepass::NormalPrepass;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using graph::NodePbr;

// The defaults are spelled out as literals, so changing one in the settings type has to be
// repeated here and in the expected uniform below. The partial conversion test also counts on 16
// linear steps as the default.
TEST(ScreenSpaceReflections, DefaultsAndTheirTwentyFourByteUniform) {
  const ScreenSpaceReflections settings;
  EXPECT_EQ(settings.perceptual_roughness_threshold, 0.1F);
  EXPECT_EQ(settings.thickness, 0.25F);
  EXPECT_EQ(settings.linear_steps, 16U);
  EXPECT_EQ(settings.linear_march_exponent, 1.0F);
  EXPECT_EQ(settings.bisection_steps, 4U);
  EXPECT_TRUE(settings.use_secant);

  const ScreenSpaceReflectionsUniform uniform = ScreenSpaceReflectionsUniform::from(settings);
  // The braces fill the uniform by position, so this line also fixes the field order: threshold,
  // thickness, linear steps, exponent, bisection steps, secant flag. The flag is a bool in the
  // settings and an integer here, hence the 1.
  EXPECT_EQ(uniform, (ScreenSpaceReflectionsUniform{0.1F, 0.25F, 16, 1.0F, 4, 1}));
  ScreenSpaceReflections plain = settings;
  // The defaults only show true becoming 1; the copy with the flag off shows false becoming 0.
  plain.use_secant = false;
  EXPECT_EQ(ScreenSpaceReflectionsUniform::from(plain).use_secant, 0U);

  // The record the shader reads: six four-byte fields in declaration order.
  using namespace platform::buffer_layout;
  // Six times four bytes is 24, with no rounding up to a multiple of 16. The extra parentheses
  // keep the macro from splitting its arguments at the comma inside the template brackets.
  EXPECT_EQ((min_size<AddressSpace::Uniform, ScreenSpaceReflectionsUniform>()), 24U);
  // Filled with 0xFF so that a field the writer skipped would show: its word would read
  // 0xFFFFFFFF, and as a float that is a NaN, which equals nothing.
  std::vector<std::uint8_t> bytes(24, 0xFF);
  ShaderType<ScreenSpaceReflectionsUniform>::write<AddressSpace::Uniform>(uniform, bytes.data());
  std::uint32_t words[6];
  // The same 24 bytes are copied twice, once as integers and once as floats. Each index is then
  // checked only in the array of its own type: 0, 1 and 3 as floats, 2, 4 and 5 as integers.
  std::memcpy(words, bytes.data(), sizeof(words));
  float floats[6];
  std::memcpy(floats, bytes.data(), sizeof(floats));
  EXPECT_EQ(floats[0], 0.1F);
  EXPECT_EQ(floats[1], 0.25F);
  EXPECT_EQ(words[2], 16U);
  EXPECT_EQ(floats[3], 1.0F);
  EXPECT_EQ(words[4], 4U);
  EXPECT_EQ(words[5], 1U);
}

TEST(ScreenSpaceReflectionsReflect, RegistrationAndConversionFromPartialOrMistypedStructs) {
  // Starts with no types at all, so whatever the lookups below find was brought in by registering
  // this one struct, the field types included.
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  registry.register_type<ScreenSpaceReflections>();
  const kr::TypeRegistration* registration = registry.get_with_type_path("kelvra_pbr::ssr::ScreenSpaceReflections");
  ASSERT_NE(registration, nullptr);
  const kr::Type& ty = registration->type_info().ty();
  EXPECT_EQ(ty.ident(), "ScreenSpaceReflections");
  EXPECT_EQ(ty.crate_name(), "kelvra_pbr");
  EXPECT_EQ(ty.module_path(), "kelvra_pbr::ssr");
  const kr::StructInfo* info = registration->type_info().as_struct();
  ASSERT_NE(info, nullptr);
  // Compared by index, so the order of the pairs counts as well as the names. The second of each
  // pair is the reflected type path, which is "f32" or "u32" and not the C++ spelling.
  const std::vector<std::pair<std::string_view, std::string_view>> fields{
      {"perceptual_roughness_threshold", "f32"}, {"thickness", "f32"},      {"linear_steps", "u32"},
      {"linear_march_exponent", "f32"},          {"bisection_steps", "u32"}, {"use_secant", "bool"}};
  // Stops the test on a wrong count, because the loop below asks for a field at every index of the
  // expected list.
  ASSERT_EQ(info->field_len(), fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(info->field_at(i)->name(), fields[i].first);
    EXPECT_EQ(info->field_at(i)->type_path(), fields[i].second);
    EXPECT_NE(registry.get_with_type_path(fields[i].second), nullptr);
  }
  // Nothing in this test adds these four pieces of type data by hand; they have to come with the
  // registration itself.
  EXPECT_TRUE(registration->contains<kr::ReflectFromPtr>());
  EXPECT_TRUE(registration->contains<kr::ReflectFromReflect>());
  EXPECT_TRUE(registration->contains<kelvra_ecs::reflect::ReflectComponent>());
  EXPECT_TRUE(registration->contains<kr::ReflectDefault>());

  // Only `thickness`: the defaults around it.
  kr::DynamicStruct thickness;
  thickness.insert("thickness", 0.5F);
  ScreenSpaceReflections expected;
  expected.thickness = 0.5F;
  // The conversion gives an optional, so this comparison fails both when a field differs and when
  // there is no result at all.
  EXPECT_EQ(kr::FromReflect<ScreenSpaceReflections>::from_reflect(thickness.as_partial()), expected);

  // A step count given as a float keeps its default; the other fields still convert.
  kr::DynamicStruct mistyped;
  // 8 would fit an unsigned count exactly, so getting 16 back shows that the type of the value
  // decides and that no numeric cast is tried.
  mistyped.insert("linear_steps", 8.0F);
  mistyped.insert("use_secant", false);
  const auto converted = kr::FromReflect<ScreenSpaceReflections>::from_reflect(mistyped.as_partial());
  ASSERT_TRUE(converted.has_value());
  EXPECT_EQ(converted->linear_steps, 16U);
  EXPECT_FALSE(converted->use_secant);

  // Not a struct: nothing.
  const kr::DynamicList not_a_struct;
  EXPECT_FALSE(kr::FromReflect<ScreenSpaceReflections>::from_reflect(kr::as_partial_reflect(not_a_struct)));
}

// A render world of a null device with the pipeline resource, its cache and the settings buffer.
struct SsrRenderWorld {
  // Both systems are initialised at the end, once every resource has been inserted. The tests can
  // then call run() straight away, and as often as they need, on this one world.
  explicit SsrRenderWorld(render::device_support::TestRenderDevice made = render::device_support::null_render_device(
                              gpu::null::Preset::Full, {}, gpu::null::preset_limits(gpu::null::Preset::Full)))
      : gpu_(std::move(made)) {
    world.insert_resource(gpu_.device);
    world.insert_resource(gpu_.queue);
    world.insert_resource(rr::PipelineCache(gpu_.device, gpu_.adapter, false));
    // No start-up schedule runs in this world, so the pipeline resource is made by hand from the
    // same device and adapter as the cache.
    world.insert_resource(ScreenSpaceReflectionsPipeline::create(
        gpu_.device, gpu_.adapter, render::mesh_view_bindings::MeshPipelineViewLayouts(gpu_.device, gpu_.adapter),
        kelvra_core_pipeline::FullscreenShader{}, {}));
    // Starts empty, so the ids the tests see come from pipelines queued during their own runs.
    world.insert_resource(rr::SpecializedRenderPipelines<ScreenSpaceReflectionsPipeline>{});
    world.insert_resource(ScreenSpaceReflectionsBuffer{});
    (void)pipelines.initialize(world);
    (void)settings.initialize(world);
  }

  // A perspective view, reflecting when `settings`.
  Entity view(bool settings, bool hdr = false) {
    // The projection is what sets a perspective view apart from an orthographic one; a test that
    // needs the other kind overwrites this matrix after the spawn.
    kelvra_render::view::ExtractedView extracted;
    extracted.clip_from_view = vecmath::Mat4::perspective_infinite_reverse_rh(1.0F, 1.0F, 0.1F);
    extracted.hdr = hdr;
    auto entity = world.spawn(extracted);
    // It is the presence of the uniform component that makes a view reflect. Its values play no
    // part in which views are prepared.
    if (settings) entity.insert(ScreenSpaceReflectionsUniform::from(ScreenSpaceReflections{}));
    return entity.id();
  }

  // Gives a reference into the world. A test that wants to change the pipeline copies it first, so
  // that the resource stays as it was made.
  const ScreenSpaceReflectionsPipeline& pipeline() { return world.resource<ScreenSpaceReflectionsPipeline>(); }

  // Declared before the world, so it is built first and destroyed last: the resources in the world
  // go while the device they came from is still held here.
  render::device_support::TestRenderDevice gpu_;
  World world;
  // decltype names the type that into_system returns. The system is a member so that whatever it
  // keeps between runs survives from one simulated frame to the next.
  decltype(kelvra_ecs::into_system<&prepare_ssr_pipelines>()) pipelines =
      kelvra_ecs::into_system<&prepare_ssr_pipelines>();
  decltype(kelvra_ecs::into_system<&prepare_ssr_settings>()) settings = kelvra_ecs::into_system<&prepare_ssr_settings>();
};

// Keeps the order of the definitions but drops their values, so a caller that cares about the
// values has to compare them separately.
std::vector<std::string> def_names(const std::vector<kelvra_shader::ShaderDefVal>& defs) {
  std::vector<std::string> names;
  for (const auto& def : defs) names.emplace_back(def.name());
  return names;
}

TEST(ScreenSpaceReflectionsPipeline, ResourceLayoutAndSamplers) {
  SsrRenderWorld render;
  // Tracing begins after the fixture has made its own pipeline, so the lines collected come from
  // the second creation below and not from the first.
  gpu::null::start_trace(render.gpu_.device.gpu_device());
  const auto made = ScreenSpaceReflectionsPipeline::create(
      render.gpu_.device, render.gpu_.adapter, render.pipeline().mesh_view_layouts, {}, {});
  const std::vector<std::string> trace = gpu::null::take_trace(render.gpu_.device.gpu_device());
  // Joined into one text so that a label may stand anywhere in any line; the order of the calls is
  // not checked. The whole trace is printed when a label is missing.
  std::string joined;
  for (const auto& line : trace) joined += line + "\n";
  for (const char* label : {"SSR bind group layout", "SSR color sampler", "SSR depth linear sampler",
                            "SSR depth nearest sampler"}) {
    EXPECT_NE(joined.find(label), std::string::npos) << label << "\n" << joined;
  }
  // The null device reports no usable binding arrays here, even with the full preset. That is why
  // the specialisation test sets this flag itself.
  EXPECT_FALSE(made.binding_arrays_are_usable);
  const auto entries = ssr_bind_group_layout_entries();
  // The checks below index entries 0 to 3 directly, so a shorter list has to end the test here.
  ASSERT_EQ(entries.size(), 4U);
  EXPECT_EQ(entries[0].ty,
            gpu::BindingType::texture(gpu::TextureSampleType::Float, gpu::TextureViewDimension::D2, false));
  // Positions count: 1 is the colour sampler, 2 the linear depth sampler and 3 the nearest depth
  // sampler. The ray march test binds its two depth samplers at the same numbers, 2 and 3.
  EXPECT_EQ(entries[1].ty, gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Filtering));
  EXPECT_EQ(entries[2].ty, gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Filtering));
  EXPECT_EQ(entries[3].ty, gpu::BindingType::sampler_binding(gpu::SamplerBindingType::NonFiltering));
  for (const auto& entry : entries) EXPECT_EQ(entry.visibility, gpu::ShaderStages::FRAGMENT);
}

// The four keys a reflecting view can have, their target formats and shader definitions.
TEST(ScreenSpaceReflectionsPipeline, ViewKeysFormatsAndDefinitionOrders) {
  // One row is a view's properties and what should follow from them. In this table the bits are
  // 18, plus 4 in the rows with a normal prepass and plus 8 in those with motion vectors, so the
  // last row has 18 + 4 + 8 = 30.
  struct Case {
    bool normal, motion, hdr, environment_maps, binding_arrays;
    std::uint8_t bits;
    gpu::TextureFormat format;
    std::vector<std::string> defs;
  };
  const std::vector<std::string> base{"DEPTH_PREPASS", "DEFERRED_PREPASS", "SCREEN_SPACE_REFLECTIONS"};
  // Appends to a fresh copy of the base list. The names are compared in order, so the extra
  // definitions must come after the three that every row shares.
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> out = base;
    out.insert(out.end(), more.begin(), more.end());
    return out;
  };
  const std::vector<Case> cases{
      {false, false, false, false, false, 18, gpu::TextureFormat::Rgba8UnormSrgb, base},
      {true, false, true, false, false, 22, gpu::TextureFormat::Rgba16Float, base},
      {false, true, false, true, false, 26, gpu::TextureFormat::Rgba8UnormSrgb, with({"ENVIRONMENT_MAP"})},
      {true, true, true, true, true, 30, gpu::TextureFormat::Rgba16Float,
       with({"ENVIRONMENT_MAP", "MULTIPLE_LIGHT_PROBES_IN_ARRAY"})},
  };
  SsrRenderWorld render;
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.bits});
    // The arguments are in another order than the fields of the row: hdr and environment maps come
    // first, then normal and motion. All four are bools, so a swapped pair would still compile.
    const ScreenSpaceReflectionsPipelineKey key = ssr_pipeline_key(c.hdr, c.environment_maps, c.normal, c.motion);
    EXPECT_EQ(key.mesh_pipeline_view_key.bits, c.bits);
    // A copy for each row, so that the flag set on the next line does not carry over into the
    // resource or into the following row.
    ScreenSpaceReflectionsPipeline pipeline = render.pipeline();
    // The third and fourth rows both have environment maps, but only the fourth has usable arrays,
    // and only there is the definition for several light probes expected.
    pipeline.binding_arrays_are_usable = c.binding_arrays;
    const rr::RenderPipelineDescriptor descriptor = pipeline.specialize(key);
    EXPECT_EQ(descriptor.label, std::optional<std::string>("SSR pipeline"));
    const auto& layouts = pipeline.mesh_view_layouts[key.mesh_pipeline_view_key];
    // The position in this list is the bind group number: 0 for the view, 1 for its binding
    // arrays, 2 for the pass's own texture and samplers. The node has to set its groups in the
    // same order.
    ASSERT_EQ(descriptor.layout.size(), 3U);
    EXPECT_EQ(descriptor.layout[0].id, layouts.main_layout.id);
    EXPECT_EQ(descriptor.layout[1].id, layouts.binding_array_layout.id);
    EXPECT_EQ(descriptor.layout[2].id, pipeline.bind_group_layout.id);
    EXPECT_TRUE(descriptor.push_constant_ranges.empty());
    EXPECT_EQ(descriptor.vertex.entry_point, std::optional<std::string>("fullscreen_vertex_shader"));
    EXPECT_TRUE(descriptor.vertex.shader_defs.empty());
    EXPECT_FALSE(descriptor.depth_stencil.has_value());
    EXPECT_EQ(descriptor.multisample, (gpu::MultisampleState{1, ~0ULL, false}));
    EXPECT_EQ(descriptor.primitive, gpu::PrimitiveState{});
    EXPECT_FALSE(descriptor.zero_initialize_workgroup_memory);
    ASSERT_TRUE(descriptor.fragment.has_value());
    EXPECT_FALSE(descriptor.fragment->entry_point.has_value());
    EXPECT_EQ(def_names(descriptor.fragment->shader_defs), c.defs);
    // The names were compared without their values. Building a definition from the name alone and
    // comparing it whole covers the value too.
    for (const auto& def : descriptor.fragment->shader_defs) EXPECT_EQ(def, kelvra_shader::ShaderDefVal(def.name()));
    ASSERT_EQ(descriptor.fragment->targets.size(), 1U);
    // The target has no blend state, so what the fragment shader writes replaces the old content.
    // The format is the one part of the target that changes between rows.
    EXPECT_EQ(descriptor.fragment->targets[0], (gpu::ColorTargetState{c.format, std::nullopt, gpu::ColorWrites::ALL}));
  }
  // A key past the 64 layouts stops the program.
  ScreenSpaceReflectionsPipelineKey beyond;
  // The first index past the end, since 64 layouts are numbered 0 to 63.
  beyond.mesh_pipeline_view_key.bits = 64;
  EXPECT_EQ(platform::testing::panic_text([&] { (void)render.pipeline().specialize(beyond); }),
            "index out of bounds: the len is 64 but the index is 64");
}

// Which views get a pipeline id: reflecting perspective ones with depth and deferred prepasses.
TEST(ScreenSpaceReflectionsPipeline, PreparedForReflectingPerspectiveDeferredViewsOnly) {
  // Each view that should be left out lacks exactly one condition, so a missing id points to that
  // condition and to no other.
  SsrRenderWorld render;
  World& world = render.world;
  const Entity first = render.view(true);
  const Entity twin = render.view(true);
  // Differs from the first two views only in its hdr flag, which is enough for a key of its own.
  const Entity hdr = render.view(true, true);
  const Entity no_deferred = render.view(true);
  const Entity no_settings = render.view(false);
  const Entity orthographic = render.view(true);
  // The view without the deferred prepass is left out of this list on purpose; it gets its depth
  // prepass alone just below.
  for (const Entity entity : {first, twin, hdr, no_settings, orthographic}) {
    world.entity_mut(entity).insert(DepthPrepass{}).insert(DeferredPrepass{});
  }
  world.entity_mut(no_deferred).insert(DepthPrepass{});
  // This view has the settings and both prepasses, so its projection is the only thing that can
  // rule it out.
  world.entity_mut(orthographic).get_mut<kelvra_render::view::ExtractedView>()->clip_from_view =
      vecmath::Mat4::orthographic_rh(-1.0F, 1.0F, -1.0F, 1.0F, 0.0F, 10.0F);

  ASSERT_TRUE(render.pipelines.run(world));
  // Looks the component up anew on each call and gives null for a view without a pipeline. The
  // checks for null come first because the comparisons after them dereference the result.
  const auto id_of = [&](Entity entity) { return world.entity(entity).get<ScreenSpaceReflectionsPipelineId>(); };
  ASSERT_NE(id_of(first), nullptr);
  ASSERT_NE(id_of(twin), nullptr);
  ASSERT_NE(id_of(hdr), nullptr);
  // Equal keys share one queued pipeline; another key gets its own.
  EXPECT_EQ(id_of(first)->id, id_of(twin)->id);
  EXPECT_NE(id_of(first)->id, id_of(hdr)->id);
  EXPECT_EQ(id_of(no_deferred), nullptr);
  EXPECT_EQ(id_of(no_settings), nullptr);
  EXPECT_EQ(id_of(orthographic), nullptr);

  // A later frame with new prepasses gets the next id for its new key, the old key its old id.
  const auto before = id_of(first)->id;
  // This view now has all four prepasses, so its key no longer equals that of the first view, with
  // which it shared an id until now.
  world.entity_mut(twin).insert(NormalPrepass{}).insert(MotionVectorPrepass{});
  ASSERT_TRUE(render.pipelines.run(world));
  // The second run must find the key of the first view again. A new id on every run would mean
  // queuing another pipeline each frame.
  EXPECT_EQ(id_of(first)->id, before);
  EXPECT_NE(id_of(twin)->id, before);
  // The changed view is still not hdr, so its new key must not fall together with the key of the
  // hdr view either.
  EXPECT_NE(id_of(twin)->id, id_of(hdr)->id);
}

TEST(ScreenSpaceReflectionsSettings, EveryViewGetsAnOffsetOnlyReflectingOnesARecord) {
  SsrRenderWorld render;
  World& world = render.world;
  // No views: nothing written, no buffer.
  ASSERT_TRUE(render.settings.run(world));
  // The buffer is optional and only comes into being with the first view, so code that binds it
  // has to cope with its absence.
  EXPECT_FALSE(world.resource<ScreenSpaceReflectionsBuffer>().uniforms.buffer().has_value());

  // Only the middle view reflects, so there are views without a record on both sides of it.
  const Entity views[] = {render.view(false), render.view(true), render.view(false)};
  // Has the uniform but is no view. It must get no offset, which shows that the system goes by the
  // view component.
  const Entity not_a_view = world.spawn(ScreenSpaceReflectionsUniform{}).id();
  ASSERT_TRUE(render.settings.run(world));
  for (const Entity view : views) {
    const auto* offset = world.entity(view).get<ViewScreenSpaceReflectionsUniformOffset>();
    ASSERT_NE(offset, nullptr);
    // The one record sits at the start of the buffer, so its view gets 0. The two views without a
    // record get 0 as well, so every view has an offset to bind with.
    EXPECT_EQ(offset->offset, 0U);
  }
  EXPECT_EQ(world.entity(not_a_view).get<ViewScreenSpaceReflectionsUniformOffset>(), nullptr);
  // Room for all three views, each in a slot of the device's alignment.
  const auto& buffer = world.resource<ScreenSpaceReflectionsBuffer>().uniforms.buffer();
  ASSERT_TRUE(buffer.has_value());
  // The size follows the number of views, not the number of records: one record is written, yet
  // there is room for three. With an alignment of 256 that is 768 bytes, each 24-byte record
  // taking a whole slot.
  EXPECT_EQ(buffer->value().size(), 3U * render.gpu_.device.limits().min_uniform_buffer_offset_alignment);

  // Two reflecting views: the second record one slot on.
  world.entity_mut(views[2]).insert(ScreenSpaceReflectionsUniform{});
  ASSERT_TRUE(render.settings.run(world));
  std::vector<std::uint32_t> offsets;
  for (const Entity view : views) offsets.push_back(world.entity(view).get<ViewScreenSpaceReflectionsUniformOffset>()->offset);
  // Sorted because the test does not fix which of the two reflecting views is written first. With
  // an alignment of 256 the offsets are 0 for the plain view, 0 for one record and 256 for the
  // other, in some order.
  std::sort(offsets.begin(), offsets.end());
  EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0, 0, render.gpu_.device.limits().min_uniform_buffer_offset_alignment}));
}

// Gives a render world a `Core3d` that holds the reflection node, the main opaque pass and, when asked,
// the deferred lighting node.
void fill_graph_world(World& world, bool deferred_lighting) {
  world.insert_resource(rg::RenderGraph{});
  rg::RenderGraphExt::add_render_sub_graph(world, Core3d{});
  // The sub graph must have been added before this lookup, as the result is dereferenced
  // unchecked.
  rg::RenderGraph& core = *world.resource_mut<rg::RenderGraph>().get_sub_graph_mut(Core3d{});
  // The nodes do nothing when run; the tests using this graph look only at labels and edges.
  core.add_node(NodePbr(NodePbr::ScreenSpaceReflections), rg::EmptyNode{});
  core.add_node(Node3d(Node3d::MainOpaquePass), rg::EmptyNode{});
  if (deferred_lighting) core.add_node(NodePbr(NodePbr::DeferredLightingPass), rg::EmptyNode{});
}

// Lists the nodes whose edges lead into the given one, and is empty when there are none. The label
// must be in the graph, because the node state is dereferenced without a check.
std::vector<std::string> inputs_of(const World& world, const kelvra_ecs::RenderLabel& label) {
  const rg::RenderGraph& core = *world.resource<rg::RenderGraph>().get_sub_graph(Core3d{});
  std::vector<std::string> names;
  for (const rg::Edge& edge : (**core.get_node_state(label)).edges.input_edges())
    names.emplace_back(edge.get_output_node()->debug_text());
  return names;
}

TEST(ScreenSpaceReflectionsGraph, EdgesWithAndWithoutDeferredLighting) {
  for (const bool deferred_lighting : {false, true}) {
    SCOPED_TRACE(deferred_lighting);
    // A new world for each round, so that edges added in the first cannot be counted in the
    // second.
    World world;
    fill_graph_world(world, deferred_lighting);
    auto edges = kelvra_ecs::into_system<&add_screen_space_reflections_render_graph_edges>();
    (void)edges.initialize(world);
    ASSERT_TRUE(edges.run(world));
    // The main opaque pass waits for the reflections in both rounds. With deferred lighting the
    // chain is lighting, reflections, opaque pass; without it, reflections have no input.
    EXPECT_EQ(inputs_of(world, Node3d(Node3d::MainOpaquePass)), std::vector<std::string>{"ScreenSpaceReflections"});
    EXPECT_EQ(inputs_of(world, NodePbr(NodePbr::ScreenSpaceReflections)),
              deferred_lighting ? std::vector<std::string>{"DeferredLightingPass"} : std::vector<std::string>{});
  }
  // Without `Core3d` the program stops.
  World bare;
  // The graph resource is there but holds no sub graphs, so the message must come from the missing
  // sub graph and not from a missing resource.
  bare.insert_resource(rg::RenderGraph{});
  auto edges = kelvra_ecs::into_system<&add_screen_space_reflections_render_graph_edges>();
  (void)edges.initialize(bare);
  EXPECT_EQ(platform::testing::panic_text([&] { (void)edges.run(bare); }), "Subgraph Core3d not found");
}

TEST(ScreenSpaceReflectionsPlugin, EmbedsBothShadersAndWiresTheRenderAppOnlyWhenThereIsOne) {
  using schedule_support::contains;
  using schedule_support::system_of;
  using schedule_support::systems_in;
  // The first round has no render app, and the plugin must still embed its shaders and keep
  // handles to them.
  for (const bool with_render : {false, true}) {
    SCOPED_TRACE(with_render);
    kelvra_app::App app = pbr_app_support::pbr_app(with_render);
    app.add_plugins(ScreenSpaceReflectionsPlugin{});
    EXPECT_EQ(ScreenSpaceReflectionsPlugin{}.name(), "kelvra_pbr::ssr::ScreenSpaceReflectionsPlugin");
    const auto& shaders = app.world().resource<ScreenSpaceReflectionsShaders>();
    // Strong handles keep the shader assets alive for as long as the resource holding them exists.
    ASSERT_TRUE(shaders.ssr.is_strong() && shaders.raymarch.is_strong());
    EXPECT_EQ(shaders.ssr.path()->to_string(), "embedded://kelvra_pbr/ssr/ssr.wgsl");
    EXPECT_EQ(shaders.raymarch.path()->to_string(), "embedded://kelvra_pbr/ssr/raymarch.wgsl");
    if (with_render) {
      World& render_world = pbr_app_support::render_world(app);
      // These two resources need no start-up system: they are there as soon as the plugin has been
      // added, unlike the pipeline checked next.
      EXPECT_TRUE(render_world.contains_resource<ScreenSpaceReflectionsBuffer>());
      EXPECT_TRUE(render_world.contains_resource<rr::SpecializedRenderPipelines<ScreenSpaceReflectionsPipeline>>());
      // Made at render start-up.
      EXPECT_FALSE(render_world.contains_resource<ScreenSpaceReflectionsPipeline>());
      const auto startup = systems_in(render_world, kelvra_render::RenderStartup{});
      EXPECT_TRUE(contains(startup, system_of<&init_screen_space_reflections_pipeline>()));
      EXPECT_TRUE(contains(startup, system_of<&add_screen_space_reflections_render_graph_edges>()));
      const auto render = systems_in(render_world, kelvra_render::Render{});
      EXPECT_TRUE(contains(render, system_of<&prepare_ssr_pipelines>()));
      EXPECT_TRUE(contains(render, system_of<&prepare_ssr_settings>()));
      EXPECT_TRUE(contains(systems_in(render_world, kelvra_render::ExtractSchedule{}),
                           system_of<&kelvra_render::extract_component::extract_components<ScreenSpaceReflections>>()));
      const rg::RenderGraph& core = *render_world.resource<rg::RenderGraph>().get_sub_graph(Core3d{});
      const auto node = core.get_node_state(NodePbr(NodePbr::ScreenSpaceReflections));
      // The node state is dereferenced right after this, so a missing node has to end the test
      // here.
      ASSERT_TRUE(node.has_value());
      EXPECT_EQ((*node)->type_name,
                "kelvra_render::render_graph::ViewNodeRunner<kelvra_pbr::ssr::ScreenSpaceReflectionsNode>");
    }
    // The loads end before the app goes.
    const auto& assets = app.world().resource<kelvra_asset::Assets<kelvra_shader::Shader>>();
    // The handles exist at once, but the lookup gives null until a shader has been loaded. The app
    // is therefore updated until both lookups succeed.
    EXPECT_TRUE(pre_update_support::update_until(app, [&] {
      return assets.get(shaders.ssr.id()) != nullptr && assets.get(shaders.raymarch.id()) != nullptr;
    }));
  }
}

}  // namespace
}  // namespace kelvra_pbr::ssr
