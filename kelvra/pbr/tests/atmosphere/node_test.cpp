// The atmosphere's render-graph label and its two view nodes on the null device: the lookup-table
// pass's four dispatches, the sky pass's one triangle, and the views and frames they leave out.

#include "kelvra_pbr/atmosphere/node.hpp"
#include "kelvra_pbr/atmosphere.hpp"
#include "kelvra_pbr/atmosphere/resources.hpp"
#include "kelvra_pbr/atmosphere/transforms.hpp"
#include "kelvra_pbr/graph.hpp"
#include "kelvra_pbr/render/light.hpp"

#include "../render/render_device_support.hpp"
#include "../render/view_node_support.hpp"

#include <kelvra_color/linear_rgba.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/extract_component.hpp>
#include <kelvra_render/render_graph/view_node.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/texture/texture_attachment.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <kelvra_shader/shader.hpp>
#include <platform/base/uuid.hpp>
#include <platform/gpu/null.hpp>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace kelvra_pbr::atmosphere::node_test {
namespace {

namespace gpu = platform::gpu;
namespace rg = kelvra_render::render_graph;
namespace rr = kelvra_render::render_resource;
using kelvra_ecs::Entity;
using kelvra_pbr::render::view_node_support::Lines;
using kelvra_render::extract_component::DynamicUniformIndex;

// Pipelines without bindings of their own: the nodes only look their pipelines up, so a stand-in
// made against the same layouts records what the real one would.
constexpr const char* COMPUTE_STAND_IN = "@compute @workgroup_size(16, 16, 1) fn main() {}\n";
// `1.5` cannot convert to `u32`, so this source fails type checking. A pipeline over it ends up
// failed, which differs from one that is still waiting for its source.
constexpr const char* BROKEN_SOURCE = "@compute @workgroup_size(16, 16, 1) fn main() { let x: u32 = 1.5; }\n";

// The views' dynamic offsets: the atmosphere, the settings, the transforms, the view, the lights.
constexpr std::uint32_t ATMOSPHERE = 256;
// The five offsets all differ, so a swapped or missing one shows in the recorded `offsets [...]`
// list. Each is a multiple of 256, WebGPU's default alignment for dynamic uniform offsets, and the
// highest plus a 16-byte binding (1280 + 16 = 1296) still fits the 4096-byte buffer.
constexpr std::uint32_t SETTINGS = 512;
constexpr std::uint32_t TRANSFORMS = 768;
constexpr std::uint32_t VIEW = 1024;
constexpr std::uint32_t LIGHTS = 1280;

// The values index `TABLE_NAMES`, `TABLE_OFFSETS` and `table_layouts_`, and follow the order in
// which the tables are dispatched. Reordering them means reordering those arrays and the lists in
// `table_pass` too.
enum class Table : std::uint8_t { Transmittance, Multiscattering, SkyView, AerialView };
// Picks the shader handle in `queue_table`: one that compiles, one that gets no source, or one
// whose source is rejected.
enum class Readiness : std::uint8_t { Ready, Waiting, Failed };

// These names end up in the labels of layouts, pipelines and bind groups, and `table_pass` builds
// its expected lines from the same array.
constexpr std::array<const char*, 4> TABLE_NAMES{"transmittance_lut", "multiscattering_lut", "sky_view_lut",
                                                 "aerial_view_lut"};
// The dynamic uniform bindings of each table's layout.
constexpr std::array<std::uint32_t, 4> TABLE_OFFSETS{2, 2, 5, 4};

// The render world of both nodes: the four table layouts and the sky layout, each taking its
// pass's dynamic uniform buffers; the bind groups of a view over them; stand-in table pipelines in
// `AtmosphereLutPipelines`; and the two nodes in their runners.
class NodeWorld : public kelvra_pbr::render::view_node_support::ViewNodeWorld {
 public:
  // The steps depend on each other: the bind groups made later need the buffer, the pipelines need
  // the table layouts, and the runners are built from the finished world.
  NodeWorld() {
    gpu::BufferDescriptor buffer;
    buffer.label = "atmosphere uniforms";
    buffer.size = 4096;
    buffer.usage = gpu::BufferUsages::UNIFORM;
    buffer_ = gpu.device.gpu_device().create_buffer(buffer);
    // Pushing in `Table` order is what lets `table_layouts_[index]` be looked up by enumerator
    // value.
    for (std::size_t table = 0; table < TABLE_NAMES.size(); ++table)
      table_layouts_.push_back(layout(TABLE_NAMES[table], TABLE_OFFSETS[table], gpu::ShaderStages::COMPUTE));
    sky_layout_.emplace(layout("render_sky", 5, gpu::ShaderStages::FRAGMENT));

    // `queue_table` reads `table_layouts_`, so this must follow the loop above. The pipelines are
    // only queued here; until `compile()` runs, the table node finds none of them ready.
    world.insert_resource(
        AtmosphereLutPipelines{queue_table(Table::Transmittance), queue_table(Table::Multiscattering),
                               queue_table(Table::SkyView), queue_table(Table::AerialView)});
    luts_.emplace(AtmosphereLutsNode{}, world);
    sky_.emplace(RenderSkyNode{}, world);
  }

  // Queues "<table> pipeline" over the table's layout; it waits for a shader that never arrives,
  // or fails to compile, as asked.
  rr::CachedComputePipelineId queue_table(Table table, Readiness readiness = Readiness::Ready) {
    const auto index = static_cast<std::size_t>(table);
    rr::ComputePipelineDescriptor descriptor;
    descriptor.label = std::string(TABLE_NAMES[index]) + " pipeline";
    descriptor.layout = {table_layouts_[index]};
    // The choice makes no difference at queueing time. It takes effect in `compile()`, which sets
    // sources for `compute_` and `broken_` but none for `never_`.
    descriptor.shader = readiness == Readiness::Ready     ? compute_
                        : readiness == Readiness::Waiting ? never_
                                                          : broken_;
    // The id comes back at once, before anything is compiled, so it can be stored in a resource or
    // a component and looked up later.
    return world.resource<rr::PipelineCache>().queue_compute_pipeline(std::move(descriptor));
  }

  // Replaces one id in place and leaves the other three alone, so a caller that wants exactly one
  // unready table must first put back the full ready set.
  void set_table_pipeline(Table table, rr::CachedComputePipelineId id) {
    auto& pipelines = world.resource_mut<AtmosphereLutPipelines>();
    switch (table) {
      case Table::Transmittance:
        pipelines.transmittance_lut = id;
        break;
      case Table::Multiscattering:
        pipelines.multiscattering_lut = id;
        break;
      case Table::SkyView:
        pipelines.sky_view_lut = id;
        break;
      case Table::AerialView:
        pipelines.aerial_view_lut = id;
        break;
    }
  }

  // Queues "render_sky pipeline <samples>": the sky layout at group 0 and the views' target format.
  RenderSkyPipelineId queue_sky(std::uint32_t samples, bool ready = true) {
    rr::RenderPipelineDescriptor descriptor;
    descriptor.label = "render_sky pipeline " + std::to_string(samples);
    descriptor.layout = {*sky_layout_};
    // Both stages share one handle, so a pipeline that is not ready waits on its vertex and its
    // fragment shader alike.
    const auto shader = ready ? render_ : never_;
    descriptor.vertex.shader = shader;
    // Has to equal the `samples` given to `view()` for the entity that carries this pipeline,
    // because a render pipeline's sample count must match its pass's attachments.
    descriptor.multisample.count = samples;
    rr::FragmentState fragment;
    fragment.shader = shader;
    // A single target without blending, in the same `FORMAT` as the textures of `sky_target`.
    fragment.targets.emplace_back(gpu::ColorTargetState{FORMAT, std::nullopt, gpu::ColorWrites::ALL});
    descriptor.fragment = std::move(fragment);
    return {world.resource<rr::PipelineCache>().queue_render_pipeline(std::move(descriptor))};
  }

  // Gives the cache the stand-in sources and makes what was queued.
  void compile() {
    // The tests queue all their pipelines before calling this. `never_` is left out on purpose of
    // the `set_shader` calls below, which is what keeps its pipelines waiting.
    auto& cache = world.resource_mut<rr::PipelineCache>();
    cache.set_shader(compute_.id(),
                     kelvra_shader::Shader::from_wgsl(COMPUTE_STAND_IN, "stand_in_compute.wgsl"));
    cache.set_shader(broken_.id(), kelvra_shader::Shader::from_wgsl(BROKEN_SOURCE, "broken.wgsl"));
    cache.set_shader(render_.id(),
                     kelvra_shader::Shader::from_wgsl(kelvra_pbr::render::view_node_support::STAND_IN_SOURCE,
                                                      "stand_in.wgsl"));
    cache.process_queue();
    cache.process_queue();
  }

  // A view named `name` with every component both nodes read: `settings`, the bind groups
  // "<name> <table>", the offsets above, a view target of `samples` samples whose first use of the
  // frame has gone (as the opaque pass's would have) and the sky pipeline `sky`.
  Entity view(const std::string& name, const GpuAtmosphereSettings& settings, std::uint32_t samples,
              RenderSkyPipelineId sky) {
    // The target starts with its clear still pending. Taking one attachment here uses that up, so
    // the sky pass is recorded with `load`; without the call the node would be the first user and
    // the expected lines would not match.
    kelvra_render::view::ViewTarget target = sky_target(name, samples);
    (void)target.get_color_attachment();
    auto entity = world.spawn(
        std::tuple{settings, bind_groups(name), DynamicUniformIndex<Atmosphere>{ATMOSPHERE},
                   DynamicUniformIndex<GpuAtmosphereSettings>{SETTINGS},
                   AtmosphereTransformsOffset{TRANSFORMS}, kelvra_render::view::ViewUniformOffset{VIEW},
                   kelvra_pbr::render::light::ViewLightsUniformOffset{LIGHTS}});
    // The target is moved into the entity, so this has to come after the `get_color_attachment()`
    // call above.
    entity.insert(std::tuple{std::move(target), sky});
    return entity.id();
  }

  // Returns the lines recorded for one run of the node on `view`; an empty result means that
  // nothing was recorded. With `spans` given, the names of the timed spans are collected there as
  // well.
  Lines run_luts(Entity view, Lines* spans = nullptr) { return run(*luts_, view, nullptr, spans); }
  Lines run_sky(Entity view, Lines* spans = nullptr) { return run(*sky_, view, nullptr, spans); }

  // Shared by the sky pipeline's colour target, the textures and the view target, which have to
  // agree for the pipeline to be usable in the pass.
  static constexpr gpu::TextureFormat FORMAT = gpu::TextureFormat::Rgba16Float;

 private:
  // Bindings are numbered from 0 without gaps. Each is a uniform buffer with a dynamic offset and
  // a minimum size of 16 bytes, so a group over this layout needs exactly `dynamic_buffers`
  // offsets when it is set.
  rr::BindGroupLayout layout(const std::string& label, std::uint32_t dynamic_buffers,
                             gpu::ShaderStages stages) {
    std::vector<gpu::BindGroupLayoutEntry> entries;
    for (std::uint32_t binding = 0; binding < dynamic_buffers; ++binding) {
      entries.push_back(
          {binding, stages, gpu::BindingType::uniform_buffer(true, std::uint64_t{16}), std::nullopt});
    }
    return rr::BindGroupLayout(gpu.device.gpu_device().create_bind_group_layout({label, entries}));
  }

  // `dynamic_buffers` must be the count the layout was made with, since a bind group has to fill
  // every binding of its layout. All entries view the same 16 bytes at the start of `buffer_`; the
  // dynamic offset moves that window, for example to bytes 1280 to 1296 for the lights.
  rr::BindGroup bind_group(const std::string& label, const rr::BindGroupLayout& layout,
                           std::uint32_t dynamic_buffers) {
    std::vector<gpu::BindGroupEntry> entries;
    for (std::uint32_t binding = 0; binding < dynamic_buffers; ++binding)
      entries.push_back({binding, gpu::BufferBinding{buffer_, 0, 16}});
    return rr::BindGroup(
        gpu.device.gpu_device().create_bind_group({label, layout.value, std::move(entries)}));
  }

  AtmosphereBindGroups bind_groups(const std::string& name) {
    const auto table = [&](std::size_t index) {
      return bind_group(name + " " + TABLE_NAMES[index], table_layouts_[index], TABLE_OFFSETS[index]);
    };
    // The fields are filled by position: the four tables in `Table` order, then the sky. Swapped
    // entries would still compile, as all are bind groups, but the labels in the recorded lines
    // would then differ.
    return {table(0), table(1), table(2), table(3), bind_group(name + " render_sky", *sky_layout_, 5)};
  }

  // Texture and view carry the same label, which is the name that shows up in the recorded
  // `color[0]` and `resolve` parts of a render pass.
  kelvra_render::texture::CachedTexture target_texture(const std::string& label, std::uint32_t samples) {
    gpu::TextureDescriptor descriptor;
    descriptor.label = label;
    descriptor.size = {4, 4, 1};
    descriptor.sample_count = samples;
    descriptor.format = FORMAT;
    descriptor.usage = gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::TEXTURE_BINDING;
    rr::Texture made = or_panic(gpu.device.create_texture(descriptor));
    gpu::TextureViewDescriptor view;
    view.label = label;
    rr::TextureView default_view(made.value().create_view(view));
    // The view has to be created before this line, because the texture is moved out of `made`
    // here.
    return {std::move(made), std::move(default_view)};
  }

  // Main textures "<name> main a" and "<name> main b", both cleared to black on first use, and
  // with `samples` above 1 the shared "<name> sampled".
  kelvra_render::view::ViewTarget sky_target(const std::string& name, std::uint32_t samples) {
    using kelvra_render::texture::texture_attachment::ColorAttachment;
    using kelvra_render::texture::texture_attachment::OutputColorAttachment;
    // Stays empty for one sample, so the attachments then have no separate texture to resolve from
    // and the pass draws straight into the main texture.
    std::optional<kelvra_render::texture::CachedTexture> sampled;
    if (samples > 1) sampled = target_texture(name + " sampled", samples);
    const kelvra_color::LinearRgba black{0.0F, 0.0F, 0.0F, 1.0F};
    // Both attachments get the same sampled texture. The shared counter starts at 0, for which
    // main texture a is the current one, as the expected `main a` lines rely on.
    return kelvra_render::view::ViewTarget{
        ColorAttachment(target_texture(name + " main a", 1), sampled, black),
        ColorAttachment(target_texture(name + " main b", 1), sampled, black),
        std::make_shared<std::atomic<std::size_t>>(0), FORMAT,
        OutputColorAttachment(target_texture(name + " output", 1).default_view, FORMAT)};
  }

  gpu::Buffer buffer_;
  // Indexed by the value of `Table`.
  std::vector<rr::BindGroupLayout> table_layouts_;
  std::optional<rr::BindGroupLayout> sky_layout_;
  // Optional because the runners are built from the world, which the constructor body first has to
  // fill.
  std::optional<rg::ViewNodeRunner<AtmosphereLutsNode>> luts_;
  std::optional<rg::ViewNodeRunner<RenderSkyNode>> sky_;
  // The four handles differ in their ids, which is how `compile()` gives each its own source in
  // the cache.
  kelvra_asset::Handle<kelvra_shader::Shader> compute_{platform::base::Uuid::from_u128(0xA7C0)};
  kelvra_asset::Handle<kelvra_shader::Shader> broken_{platform::base::Uuid::from_u128(0xA7BAD)};
  kelvra_asset::Handle<kelvra_shader::Shader> render_{platform::base::Uuid::from_u128(0xA75C7)};
  kelvra_asset::Handle<kelvra_shader::Shader> never_{platform::base::Uuid::from_u128(0xA70FF)};
};

// The lines of the table pass of view `name` with the given workgroup counts.
Lines table_pass(const std::string& name, const std::array<std::array<std::uint32_t, 2>, 4>& workgroups) {
  // One list per table, in binding order and as long as its `TABLE_OFFSETS` entry: 2, 2, 5 and 4.
  // The aerial view skips 768, as it takes no transforms, while the sky view takes all five.
  const std::array<const char*, 4> offsets{"[256, 512]", "[256, 512]", "[256, 512, 768, 1024, 1280]",
                                           "[256, 512, 1024, 1280]"};
  // The result has 14 lines: the begin line, three lines for each of the four tables, and the end
  // line.
  Lines lines{"begin_compute_pass 'atmosphere_luts'"};
  for (std::size_t table = 0; table < 4; ++table) {
    lines.push_back(std::string("set_pipeline '") + TABLE_NAMES[table] + " pipeline'");
    lines.push_back("set_bind_group 0 '" + name + " " + TABLE_NAMES[table] + "' offsets " + offsets[table]);
    // The depth count is 1 for each table, the aerial view included, although its size has a third
    // dimension.
    lines.push_back("dispatch " + std::to_string(workgroups[table][0]) + " " +
                    std::to_string(workgroups[table][1]) + " 1");
  }
  lines.emplace_back("end_compute_pass");
  return lines;
}

TEST(AtmosphereNode, DebugTextsAreTheVariantNamesAndLabelsEqualOnlyTheirOwnVariant) {
  const std::array<const char*, 3> names{"RenderLuts", "RenderSky", "Environment"};
  // The cast relies on the variants being numbered from 0 in the order of `names`.
  for (std::size_t i = 0; i < names.size(); ++i) {
    const AtmosphereNode label(static_cast<AtmosphereNode::Variant>(i));
    EXPECT_EQ(label.debug_text(), names[i]);
    for (std::size_t j = 0; j < names.size(); ++j)
      EXPECT_EQ(label.dyn_eq(AtmosphereNode(static_cast<AtmosphereNode::Variant>(j))), i == j)
          << i << " " << j;
  }
  static_assert(sizeof(AtmosphereNode::Variant) == 1);
  // Two separately built labels of one variant must intern to the same object, so the addresses
  // are compared here and not just the values.
  EXPECT_EQ(&AtmosphereNode(AtmosphereNode::RenderSky).intern().value(),
            &AtmosphereNode(AtmosphereNode::RenderSky).intern().value());
  EXPECT_NE(AtmosphereNode(AtmosphereNode::RenderSky).intern(),
            AtmosphereNode(AtmosphereNode::RenderLuts).intern());
  // The same value in another label enum is another label.
  const kelvra_pbr::graph::NodePbr other(static_cast<kelvra_pbr::graph::NodePbr::Variant>(0));
  // Both labels hold the value 0, so a `dyn_eq` that compared only the number and not the type
  // would wrongly pass for equal.
  EXPECT_FALSE(AtmosphereNode(AtmosphereNode::RenderLuts).dyn_eq(other));
  EXPECT_NE(AtmosphereNode(AtmosphereNode::RenderLuts).intern(), other.intern());
}

TEST(AtmosphereLutsNode, OnePassDispatchesTheFourTablesInOrderWithTheirGroupsAndOffsets) {
  struct Case {
    const char* name;
    GpuAtmosphereSettings settings;
    std::array<std::array<std::uint32_t, 2>, 4> workgroups;
  };
  // Sizes just above, on and below multiples of 16 show the rounding up: 17 gives 2 workgroups, 33
  // gives 3, 16 gives 1, 31 gives 2 and 48 gives 3. The multiscattering size is taken as it is, so
  // 5 x 3 stays 5 x 3, and the aerial view's depth of 7 has no effect.
  GpuAtmosphereSettings uneven;
  uneven.transmittance_lut_size = {17, 1};
  uneven.multiscattering_lut_size = {5, 3};
  uneven.sky_view_lut_size = {33, 16};
  uneven.aerial_view_lut_size = {31, 48, 7};
  GpuAtmosphereSettings single;
  single.transmittance_lut_size = {1, 1};
  single.multiscattering_lut_size = {1, 1};
  single.sky_view_lut_size = {1, 1};
  single.aerial_view_lut_size = {1, 1, 1};
  // In the default case only the sky view needs rounding: 400 / 16 is 25, but 200 / 16 is 12.5 and
  // becomes 13.
  const std::vector<Case> cases{
      // 256 x 128, 32 x 32 (a workgroup per texel), 400 x 200 and 32 x 32 x 32.
      {"default", GpuAtmosphereSettings{}, {{{16, 8}, {32, 32}, {25, 13}, {2, 2}}}},
      {"uneven", uneven, {{{2, 1}, {5, 3}, {3, 1}, {2, 3}}}},
      {"single", single, {{{1, 1}, {1, 1}, {1, 1}, {1, 1}}}},
  };
  NodeWorld env;
  // The table node does not need a sky pipeline; `view()` just takes one for every entity.
  const RenderSkyPipelineId sky = env.queue_sky(1);
  std::vector<Entity> views;
  for (const Case& c : cases) views.push_back(env.view(c.name, c.settings, 1, sky));
  EXPECT_TRUE(env.run_luts(views[0]).empty()) << "the pipelines are still compiling";
  env.compile();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    Lines spans;
    EXPECT_EQ(env.run_luts(views[i], &spans), table_pass(cases[i].name, cases[i].workgroups));
    EXPECT_EQ(spans, Lines{"atmosphere_luts"});
  }
  // Without a recorder the same pass, no span.
  EXPECT_EQ(env.run_luts(views[0]), table_pass("default", cases[0].workgroups));
}

TEST(AtmosphereLutsNode, AnyTablePipelineNotReadyRecordsNoPassAtAll) {
  struct Case {
    const char* name;
    Table table;
    Readiness readiness;
  };
  // Each table is held back once, so a node that checked only some of its pipelines would fail a
  // case. A failed pipeline must act like a waiting one, tried on the first and the last table.
  const std::vector<Case> cases{
      {"transmittance waiting", Table::Transmittance, Readiness::Waiting},
      {"multiscattering waiting", Table::Multiscattering, Readiness::Waiting},
      {"sky view waiting", Table::SkyView, Readiness::Waiting},
      {"aerial view waiting", Table::AerialView, Readiness::Waiting},
      {"aerial view failed", Table::AerialView, Readiness::Failed},
      {"transmittance failed", Table::Transmittance, Readiness::Failed},
  };
  NodeWorld env;
  // A copy, so it keeps the four ready ids while the loop overwrites the resource.
  const AtmosphereLutPipelines ready = env.world.resource<AtmosphereLutPipelines>();
  std::vector<rr::CachedComputePipelineId> held;
  // Queued ahead of `compile()`, so the broken ones have really been tried and rejected by the
  // time they are used. Queueing does not touch the resource; the ids are swapped in later.
  for (const Case& c : cases) held.push_back(env.queue_table(c.table, c.readiness));
  const Entity view = env.view("view", GpuAtmosphereSettings{}, 1, env.queue_sky(1));
  env.compile();
  // Shows that the view records its full 14 lines when all four tables are ready, so the empty
  // results below can only come from the swapped pipeline.
  ASSERT_EQ(env.run_luts(view).size(), 14U);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Undoes the previous case's swap, leaving one unready table at a time.
    env.world.insert_resource(ready);
    env.set_table_pipeline(cases[i].table, held[i]);
    Lines spans;
    EXPECT_TRUE(env.run_luts(view, &spans).empty());
    EXPECT_TRUE(spans.empty());
  }
}

TEST(RenderSkyNode, DrawsOneTriangleOverTheLoadedTargetWithTheFiveOffsets) {
  NodeWorld env;
  // The sample count is passed twice, to the view and to its pipeline, and the two have to match.
  const Entity single = env.view("single", GpuAtmosphereSettings{}, 1, env.queue_sky(1));
  const Entity multisampled = env.view("msaa", GpuAtmosphereSettings{}, 4, env.queue_sky(4));
  EXPECT_TRUE(env.run_sky(single).empty()) << "the pipeline is still compiling";
  env.compile();

  Lines spans;
  // `load` keeps what was drawn before the sky. The draw takes three vertices and no vertex
  // buffer, so the positions have to come from the vertex shader.
  EXPECT_EQ(env.run_sky(single, &spans),
            (Lines{"begin_render_pass 'render_sky' color[0] 'single main a' load store",
                   "set_pipeline 'render_sky pipeline 1'",
                   "set_bind_group 0 'single render_sky' offsets [256, 512, 768, 1024, 1280]",
                   "draw vertices 0..3 instances 0..1", "end_render_pass"}));
  EXPECT_EQ(spans, Lines{"render_sky"});
  // A multisampled view draws into the multisampled texture, resolved into the main one.
  const Lines lines = env.run_sky(multisampled);
  // An assertion that stops the test, because the checks below index into `lines`.
  ASSERT_EQ(lines.size(), 5U);
  EXPECT_EQ(lines[0],
            "begin_render_pass 'render_sky' color[0] 'msaa sampled' load store resolve 'msaa main a'");
  EXPECT_EQ(lines[1], "set_pipeline 'render_sky pipeline 4'");
}

TEST(RenderSkyNode, APipelineNotReadyRecordsNothing) {
  NodeWorld env;
  // The view has every component the query asks for; only its pipeline is held back, so the empty
  // result comes from the readiness check and not from a skipped view.
  const Entity view = env.view("view", GpuAtmosphereSettings{}, 1, env.queue_sky(1, false));
  env.compile();
  Lines spans;
  EXPECT_TRUE(env.run_sky(view, &spans).empty());
  EXPECT_TRUE(spans.empty());
}

TEST(AtmosphereViewNodes, AViewLackingAComponentOfTheQueryIsSkipped) {
  NodeWorld env;
  const RenderSkyPipelineId sky = env.queue_sky(1);
  env.compile();
  using Remove = void (*)(kelvra_ecs::World&, Entity);
  // The two flags differ where the nodes' queries do. The table node needs neither the view target
  // nor the sky pipeline; the sky node does without the settings component, although it still uses
  // the settings' dynamic offset.
  struct Case {
    const char* name;
    // A plain function pointer, which the lambdas below convert to because they capture nothing.
    Remove remove;
    bool luts_skipped;
    bool sky_skipped;
  };
  const std::vector<Case> cases{
      {"no bind groups",
       [](kelvra_ecs::World& w, Entity e) { w.entity_mut(e).remove<AtmosphereBindGroups>(); }, true, true},
      {"no settings", [](kelvra_ecs::World& w, Entity e) { w.entity_mut(e).remove<GpuAtmosphereSettings>(); },
       true, false},
      {"no lights offset",
       [](kelvra_ecs::World& w, Entity e) {
         w.entity_mut(e).remove<kelvra_pbr::render::light::ViewLightsUniformOffset>();
       },
       true, true},
      {"no atmosphere index",
       [](kelvra_ecs::World& w, Entity e) { w.entity_mut(e).remove<DynamicUniformIndex<Atmosphere>>(); },
       true, true},
      {"no view target",
       [](kelvra_ecs::World& w, Entity e) { w.entity_mut(e).remove<kelvra_render::view::ViewTarget>(); },
       false, true},
      {"no sky pipeline",
       [](kelvra_ecs::World& w, Entity e) { w.entity_mut(e).remove<RenderSkyPipelineId>(); }, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new, complete view for each case, so that exactly one component is missing and removals do
    // not add up.
    const Entity view = env.view(c.name, GpuAtmosphereSettings{}, 1, sky);
    c.remove(env.world, view);
    EXPECT_EQ(env.run_luts(view).empty(), c.luts_skipped);
    EXPECT_EQ(env.run_sky(view).empty(), c.sky_skipped);
  }
}

}  // namespace
}  // namespace kelvra_pbr::atmosphere::node_test
