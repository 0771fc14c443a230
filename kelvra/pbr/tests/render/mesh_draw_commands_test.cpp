/*
 * Runs the mesh render commands on the null GPU device and compares what they record with literal
 * trace lines. DrawWorld holds the render world and its draw() takes a draw function id, a view
 * and a MeshItem, then answers the command's outcome together with the bind, buffer and draw lines
 * it left in the trace. The item carries just an entity, an instance range and an extra index, so
 * the commands find the rest in world resources, which add_mesh and the derived worlds fill
 * beforehand. Tests therefore set up entities and resources first, then draw, and tell apart a
 * recorded draw, a quiet skip (success without a draw) and a DrawError.
 */
#include "kelvra_pbr/render/mesh_draw_commands.hpp"

#include "render_device_support.hpp"

#include <kelvra_ecs/world/world.hpp>
#include <kelvra_mesh/vertex_buffer_layout.hpp>
#include <kelvra_render/render_phase/tracked_render_pass.hpp>
#include <kelvra_shader/shader.hpp>
#include <platform/base/uuid.hpp>
#include <platform/gpu/null.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace kelvra_pbr::render::mesh::draw_commands_test {

namespace gpu = platform::gpu;
namespace rp = kelvra_render::render_phase;
namespace rr = kelvra_render::render_resource;
using kelvra_core_pipeline::oit::OrderIndependentTransparencySettingsOffset;
using kelvra_core_pipeline::prepass::MotionVectorPrepass;
using kelvra_mesh::Mesh;
using kelvra_render::MainEntity;
using kelvra_render::mesh::RenderMesh;
using kelvra_render::mesh::RenderMeshIndexing;
using kelvra_render::render_asset::RenderAssets;
using Lines = std::vector<std::string>;
using MeshAllocator = kelvra_render::mesh::allocator::MeshAllocator;
using MeshId = kelvra_asset::AssetId<Mesh>;
using rp::ExtraIndex;

// An item of a phase of its own, drawing one entity.
class MeshItem {
 public:
  MeshItem(kelvra_ecs::Entity entity, platform::base::Range<std::uint32_t> range, ExtraIndex extra)
      : entity_(entity), range_(range), extra_(extra) {}
  [[nodiscard]] kelvra_ecs::Entity entity() const noexcept { return entity_; }
  // The main entity is the item's own entity, so tables keyed by MainEntity{entity}, such as the
  // mesh instances, skins and lightmaps, are filled and looked up with the same value.
  [[nodiscard]] MainEntity main_entity() const noexcept { return MainEntity{entity_}; }
  // A constant is enough because DrawWorld::draw looks the function up by the id passed to it, not
  // by what the item answers here.
  [[nodiscard]] rp::DrawFunctionId draw_function() const noexcept { return 0; }
  [[nodiscard]] platform::base::Range<std::uint32_t>& batch_range() noexcept { return range_; }
  [[nodiscard]] const platform::base::Range<std::uint32_t>& batch_range() const noexcept { return range_; }
  [[nodiscard]] ExtraIndex extra_index() const { return extra_; }
  [[nodiscard]] ExtraIndex& extra_index_mut() noexcept { return extra_; }

 private:
  kelvra_ecs::Entity entity_;
  platform::base::Range<std::uint32_t> range_;
  ExtraIndex extra_;
};
// Checks the concept here, so a missing or mistyped member shows up as one clear error rather than
// deep inside the draw function templates.
static_assert(rp::PhaseItem<MeshItem>);

MeshId mesh_asset(std::uint32_t index) { return MeshId(kelvra_asset::AssetIndex{0, index}); }

// A layout naming `ids`; only the ids matter to the commands.
kelvra_mesh::MeshVertexBufferLayoutRef layout_with(std::initializer_list<std::uint64_t> ids) {
  auto layout = std::make_shared<kelvra_mesh::MeshVertexBufferLayout>();
  for (const std::uint64_t id : ids) layout->attribute_ids.emplace_back(id);
  return kelvra_mesh::MeshVertexBufferLayoutRef(std::move(layout));
}

// An empty entry point is enough: the test that compiles it looks at whether the pipeline is ready
// and never dispatches it.
constexpr const char* COMPUTE = "@compute @workgroup_size(1) fn main() {}";
// Positions come from the vertex index alone, so the pipeline declares no vertex buffers and stays
// valid whether or not a command under test has set one.
constexpr const char* TRIANGLE = R"(
@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    return vec4<f32>(f32(i), 0.0, 0.0, 1.0);
}
@fragment fn fs() -> @location(0) vec4<f32> { return vec4<f32>(1.0); }
)";

// A render world on the null device with every resource the mesh commands read, empty, and a pass
// that starts with a pipeline taking any bind groups and buffers.
struct DrawWorld {
  // The device comes first because members are initialised in declaration order and `uniforms` is
  // created from it. Both multi-draw features are requested since the indirect cases record
  // multi_draw commands with and without a count buffer. The member shares its name with the `gpu`
  // namespace alias, but a name before `::` is looked up only as a namespace or type, so
  // `gpu::Features` still means the namespace.
  device_support::TestRenderDevice gpu = device_support::null_render_device(
      gpu::null::Preset::Full,
      gpu::Features(gpu::FeaturesNative::MULTI_DRAW_INDIRECT | gpu::FeaturesNative::MULTI_DRAW_INDIRECT_COUNT), {});
  kelvra_ecs::World world;
  gpu::TextureView target;
  // Backs every dynamic binding made by group(). Each binding covers 256 bytes, so the largest
  // offset used in these tests, 1792, ends at byte 2048 and stays inside the 4096 bytes. The
  // offsets are multiples of 256, the default alignment WebGPU demands of dynamic uniform offsets.
  rr::Buffer uniforms = or_panic(gpu.device.create_buffer({"uniforms", 4096, gpu::BufferUsages::UNIFORM, false}));
  std::optional<rr::RenderPipeline> pipeline;

  DrawWorld() {
    world.insert_resource(gpu.device);
    world.insert_resource(rp::DrawFunctions<MeshItem>{});
    // add_mesh writes its instance through cpu(), so it relies on the instances being built with
    // `false` here.
    world.insert_resource(RenderMeshInstances(false));
    world.insert_resource(skin::SkinUniforms(gpu.device));
    world.insert_resource(morph::MorphIndices{});
    world.insert_resource(lightmap::RenderLightmaps{});
    world.insert_resource(RenderAssets<RenderMesh>{});
    world.insert_resource(kelvra_render::batching::gpu_preprocessing::IndirectParametersBuffers{});
    world.insert_resource(rr::PipelineCache(gpu.device, gpu.adapter, false));
    world.insert_resource(MeshAllocator{});
    world.insert_resource(kelvra_render::batching::GpuPreprocessingSupport{});

    gpu::TextureDescriptor texture;
    texture.label = "target";
    texture.size = {4, 4, 1};
    // Must match the format of the pipeline's colour target below; a pass and a pipeline with
    // different attachment formats are a validation error.
    texture.format = gpu::TextureFormat::Rgba8Unorm;
    texture.usage = gpu::TextureUsages::RENDER_ATTACHMENT;
    target = gpu.device.gpu_device().create_texture(texture).create_view({});

    const gpu::Device& device = gpu.device.gpu_device();
    const auto module = device.create_shader_module({"mesh", gpu::ShaderSource::from_wgsl(TRIANGLE)});
    gpu::RenderPipelineDescriptor d;
    d.label = "mesh";
    // With no bind group layouts listed, the pipeline asks for no groups at draw time. A test can
    // bind any group at any index, or none, and the draw stays valid.
    d.layout = device.create_pipeline_layout({"mesh", {}, {}});
    d.vertex.module = module;
    d.fragment = gpu::FragmentState{
        module,
        std::nullopt,
        {},
        {gpu::ColorTargetState{gpu::TextureFormat::Rgba8Unorm, std::nullopt, gpu::ColorWrites::ALL}}};
    pipeline.emplace(rr::RenderPipelineId::next(), device.create_render_pipeline(d));
  }

  // A bind group labelled `label` with `dynamic` uniform buffers bound with dynamic offsets.
  [[nodiscard]] rr::BindGroup group(const std::string& label, std::uint32_t dynamic) const {
    gpu::BindGroupLayoutDescriptor layout{label, {}};
    gpu::BindGroupDescriptor descriptor{label, {}, {}};
    // Setting a bind group is valid only with exactly one offset per dynamic binding, so `dynamic`
    // fixes how many offsets the command must push. A wrong count raises a validation error that
    // draw() turns into a test failure. With 0 the loop adds nothing and the group is bound
    // without offsets.
    for (std::uint32_t binding = 0; binding < dynamic; ++binding) {
      layout.entries.push_back({binding, gpu::ShaderStages::VERTEX, gpu::BindingType::uniform_buffer(true, 256)});
      descriptor.entries.push_back({binding, gpu::BufferBinding{uniforms.value(), 0, 256}});
    }
    descriptor.layout = gpu.device.gpu_device().create_bind_group_layout(layout);
    return rr::BindGroup(gpu.device.gpu_device().create_bind_group(descriptor));
  }

  [[nodiscard]] rr::Buffer buffer(const std::string& label, std::uint64_t size, gpu::BufferUsages usage) const {
    return or_panic(gpu.device.create_buffer({label, size, usage, false}));
  }

  // Gives `entity` a mesh instance of `id`, and `id` a render mesh with `layout` (indexed with
  // `index_count` indices when given) whose vertices are slots 3..7 of a shared slab and whose
  // indices are elements 6..12 of another.
  void add_mesh(kelvra_ecs::Entity entity, MeshId id, std::optional<std::uint32_t> index_count = std::nullopt,
                kelvra_mesh::MeshVertexBufferLayoutRef layout = layout_with({0}), bool morph_targets = false,
                bool with_slices = true) {
    (*world.resource_mut<RenderMeshInstances>().cpu())[MainEntity{entity}].shared.mesh_asset_id = id;
    // Four vertices, the same number as the vertex slots handed out below. The morph flag goes on
    // the mesh itself, apart from any weights an entity may have, so tests can give one without
    // the other.
    RenderMesh mesh{4, std::nullopt, {}, morph_targets ? RenderMesh::MORPH_TARGETS : 0, std::move(layout)};
    if (index_count) mesh.indexing.value = RenderMeshIndexing::Indexed{*index_count, gpu::IndexFormat::Uint16};
    world.resource_mut<RenderAssets<RenderMesh>>().insert(id, std::move(mesh));
    // Stopping here leaves an instance and a render mesh with no place in any slab, a state in
    // which DrawMesh has nothing to draw from.
    if (!with_slices) return;
    using kelvra_render::mesh::allocator::ElementLayout;
    using kelvra_render::mesh::allocator::GeneralSlab;
    using kelvra_render::mesh::allocator::SlabAllocation;
    auto& allocator = world.resource_mut<MeshAllocator>();
    const auto add_slab = [&](const std::string& label, gpu::BufferUsages usage, ElementLayout element,
                              std::uint32_t first_slot, std::uint32_t slots) {
      GeneralSlab slab{platform::base::RangeAllocator(64), buffer(label, 256, usage), {}, {}, element, 64};
      // The range is recorded by hand in slots, not elements, without asking the slab's
      // RangeAllocator for it. One slab holds one mesh here, so no other range can overlap it.
      slab.written_ranges.emplace(id, SlabAllocation{{first_slot, 0}, slots});
      // The count of slabs so far serves as the next id, which stays unique as long as nothing is
      // removed from `slabs`. Adding the same mesh again makes a new slab and points the mesh at
      // it, while the older slab stays in the table.
      const kelvra_render::mesh::allocator::SlabId slab_id{static_cast<std::uint32_t>(allocator.slabs.size())};
      allocator.slabs.emplace(slab_id, std::move(slab));
      return slab_id;
    };
    // A vertex slot holds one 16-byte vertex, so slots 3 to 7 are vertices 3..7. The slab buffer
    // is 256 bytes and is bound whole, which is why traces read `0..256` and the mesh's position
    // appears in the draw itself.
    allocator.vertex_slab_of_mesh[id] =
        add_slab("vertices", gpu::BufferUsages::VERTEX, ElementLayout::vertex(16), 3, 4);
    if (index_count) {
      // A uint16 index slot holds two indices, so first slot 3 with 3 slots gives elements 3 * 2 =
      // 6 up to 6 * 2 = 12. The slots are fixed, so an `index_count` of 6 is the one that agrees
      // with them.
      allocator.index_slab_of_mesh[id] =
          add_slab("indices", gpu::BufferUsages::INDEX, ElementLayout::index(gpu::IndexFormat::Uint16), 3, 3);
    }
  }

  // Draws `item` for `view` with the draw function `id` (after preparing it) on a pass that starts
  // with the pipeline; answers the outcome and the pass's commands from the device's trace.
  std::pair<platform::base::Expected<void, rp::DrawError>, Lines> draw(rp::DrawFunctionId id, kelvra_ecs::Entity view,
                                                                       const MeshItem& item) {
    const gpu::Device& device = gpu.device.gpu_device();
    // Opened before anything is recorded and popped after the submit, so validation errors from
    // the pass, from finishing the encoder and from the submit itself all land in this scope.
    device.push_error_scope(gpu::ErrorFilter::Validation);
    gpu::null::start_trace(device);
    gpu::RenderPassDescriptor descriptor;
    descriptor.color_attachments.push_back(gpu::RenderPassColorAttachment{
        target, std::nullopt, {gpu::LoadOp<gpu::Color>::clear({0, 0, 0, 1}), gpu::StoreOp::Store}});
    const auto encoder = device.create_command_encoder();
    std::optional<platform::base::Expected<void, rp::DrawError>> result;
    {
      // The inner block ends the pass before encoder.finish(), since an encoder cannot be finished
      // while a pass on it is open. It also gives back the write access to the draw functions.
      // `result` is declared outside so that it outlives both.
      rp::TrackedRenderPass pass(gpu.device, encoder.begin_render_pass(descriptor));
      pass.set_render_pipeline(*pipeline);
      auto functions = world.resource<rp::DrawFunctions<MeshItem>>().write();
      // Preparing comes before the draw on each call, so entities and resources that a test
      // changed between two draws are taken into account.
      functions->prepare(world);
      result.emplace(functions->get(id)->draw(world, pass, view, item));
    }
    gpu.queue.value().submit(encoder.finish());
    if (const std::optional<gpu::Error> error = device.pop_error_scope()) ADD_FAILURE() << error->message;
    Lines recorded;
    // Keeps only the commands that the tests compare. Trace lines may be indented, so leading
    // spaces are cut and blank lines dropped; the pass start, the pipeline set above and other
    // lines are left out. The prefix `draw` also matches `draw_indexed`. `command` is a view into
    // `line`, and emplace_back copies it into a string of its own.
    for (std::string& line : gpu::null::take_trace(device)) {
      const std::size_t start = line.find_first_not_of(' ');
      if (start == std::string::npos) continue;
      const std::string_view command = std::string_view(line).substr(start);
      if (command.starts_with("set_bind_group") || command.starts_with("set_vertex_buffer") ||
          command.starts_with("set_index_buffer") || command.starts_with("draw") || command.starts_with("multi_draw"))
        recorded.emplace_back(command);
    }
    return {std::move(*result), std::move(recorded)};
  }
};

// For tests that care whether a draw happened but not which buffers were set before it.
bool has_draw(const Lines& recorded) {
  for (const std::string& line : recorded) {
    if (line.starts_with("draw") || line.starts_with("multi_draw")) return true;
  }
  return false;
}

// The view components that the main view group reads, at offsets 256, 512, ... 1536.
auto view_offsets() {
  // Each component gets a different value, so a swapped or missing offset changes the trace. The
  // tuple can be joined with further components by tuple_cat before spawning.
  return std::tuple{kelvra_render::view::ViewUniformOffset{256},      light::ViewLightsUniformOffset{512},
                    fog::ViewFogUniformOffset{768},                   light_probe::ViewLightProbesUniformOffset{1024},
                    ssr::ViewScreenSpaceReflectionsUniformOffset{1280}, light_probe::ViewEnvironmentMapUniformOffset{1536}};
}

TEST(MeshViewCommands, TheMainGroupTakesSixOffsetsOrSevenWithOrderIndependentTransparency) {
  DrawWorld w;
  const auto id = rp::add_render_command<MeshItem, SetMeshViewBindGroup<0>, SetMeshViewBindingArrayBindGroup<1>>(w.world);
  const auto groups = [&](std::uint32_t dynamic) {
    // The three groups carry different labels so the trace shows which one was bound. The `empty`
    // group is in no expected trace, as neither command registered here binds it.
    return mesh_view_bindings::MeshViewBindGroup{w.group("main" + std::to_string(dynamic), dynamic),
                                                 w.group("binding array", 0), w.group("empty", 0)};
  };
  const kelvra_ecs::Entity plain = w.world.spawn(std::tuple_cat(view_offsets(), std::tuple{groups(6)})).id();
  const kelvra_ecs::Entity oit =
      w.world.spawn(std::tuple_cat(view_offsets(), std::tuple{groups(7), OrderIndependentTransparencySettingsOffset{1792}}))
          .id();
  const kelvra_ecs::Entity no_groups = w.world.spawn(view_offsets()).id();
  // Has the bind groups and every offset but the fog one, so the view query fails because of that
  // single component.
  const kelvra_ecs::Entity no_fog =
      w.world.spawn(std::tuple{kelvra_render::view::ViewUniformOffset{256}, light::ViewLightsUniformOffset{512},
                               light_probe::ViewLightProbesUniformOffset{1024},
                               ssr::ViewScreenSpaceReflectionsUniformOffset{1280},
                               light_probe::ViewEnvironmentMapUniformOffset{1536}, groups(6)})
          .id();
  const MeshItem item(w.world.spawn_empty().id(), {0, 1}, ExtraIndex::none());

  const auto [plain_result, plain_lines] = w.draw(id, plain, item);
  EXPECT_TRUE(plain_result.has_value());
  EXPECT_EQ(plain_lines, (Lines{"set_bind_group 0 'main6' offsets [256, 512, 768, 1024, 1280, 1536]",
                                "set_bind_group 1 'binding array'"}));
  const auto [oit_result, oit_lines] = w.draw(id, oit, item);
  EXPECT_TRUE(oit_result.has_value());
  EXPECT_EQ(oit_lines, (Lines{"set_bind_group 0 'main7' offsets [256, 512, 768, 1024, 1280, 1536, 1792]",
                              "set_bind_group 1 'binding array'"}));
  // Both views must fail with the same error and an empty trace. `no_fog` does have a binding
  // array group, so the empty trace also shows that the second command does not run once the first
  // has failed.
  for (const kelvra_ecs::Entity view : {no_groups, no_fog}) {
    const auto [result, lines] = w.draw(id, view, item);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), rp::DrawError::invalid_view_query());
    EXPECT_TRUE(lines.empty());
  }
}

TEST(SetMeshBindGroup, DynamicOffsetsComeInBindingOrderUnderTheirConditions) {
  struct Case {
    const char* name;
    ExtraIndex extra;
    std::optional<std::uint32_t> skin;
    std::optional<morph::MorphIndex> morph;
    // Counts only together with `morph` and `motion`: the `plain` case has a previous index but no
    // current one, and expects no offsets.
    std::optional<morph::MorphIndex> previous;
    bool uniform_skins;
    bool motion;
    std::vector<std::uint32_t> expected;
  };
  const auto indirect = ExtraIndex::indirect({10, 14}, 3);
  // The order is item offset, skin, morph, then for motion vectors the skin offset again and the
  // previous morph offset. The first case reads 512, 1024, 256, 1024, 768 that way. Storage-buffer
  // skins lose both skin entries, leaving 512, 256, 768. A morphed mesh without a previous block
  // pushes 0 in its place, so the number of offsets still fits the motion group.
  const std::vector<Case> cases = {
      {"dynamic offset, skinned, morphed, motion", ExtraIndex::uniform_offset(512), 1024, morph::MorphIndex{256},
       morph::MorphIndex{768}, true, true, {512, 1024, 256, 1024, 768}},
      {"skinned, morphed, motion", ExtraIndex::none(), 1024, morph::MorphIndex{256}, morph::MorphIndex{768}, true, true,
       {1024, 256, 1024, 768}},
      {"an indirect index adds nothing", indirect, 1024, morph::MorphIndex{256}, morph::MorphIndex{768}, true, true,
       {1024, 256, 1024, 768}},
      {"morphed without a previous block", ExtraIndex::none(), std::nullopt, morph::MorphIndex{256}, std::nullopt, true,
       true, {256, 0}},
      {"storage-buffer skins push no skin offset", ExtraIndex::uniform_offset(512), 1024, morph::MorphIndex{256},
       morph::MorphIndex{768}, false, true, {512, 256, 768}},
      {"no motion vectors", ExtraIndex::none(), 1024, morph::MorphIndex{256}, morph::MorphIndex{768}, true, false,
       {1024, 256}},
      {"plain", ExtraIndex::none(), std::nullopt, std::nullopt, morph::MorphIndex{768}, true, true, {}},
  };
  for (const Case& c : cases) {
    const auto offsets = mesh_bind_group_offsets(c.extra, c.skin, c.morph, c.previous, c.uniform_skins, c.motion);
    EXPECT_EQ(std::vector<std::uint32_t>(offsets.span().begin(), offsets.span().end()), c.expected) << c.name;
  }
}

// Entities with meshes of every kind, and the CPU path's mesh groups for them.
struct MeshGroupWorld : DrawWorld {
  // These initialisers run after the DrawWorld constructor, so the device exists and the
  // DrawFunctions resource that add_render_command registers into is already in the world. How
  // skins are stored depends on the device, so expected offsets are worked out from this flag
  // rather than fixed.
  bool uniform_skins = skin::skins_use_uniform_buffers(gpu.device);
  rp::DrawFunctionId id = rp::add_render_command<MeshItem, SetMeshBindGroup<2>, DrawMesh>(world);
  kelvra_ecs::Entity plain = world.spawn_empty().id();
  kelvra_ecs::Entity skin_without_joints = world.spawn_empty().id();
  kelvra_ecs::Entity lightmapped = world.spawn_empty().id();
  kelvra_ecs::Entity skinned_without_skin = world.spawn_empty().id();
  kelvra_ecs::Entity skinned_morphed = world.spawn_empty().id();
  kelvra_ecs::Entity morphed_without_weights = world.spawn_empty().id();
  kelvra_ecs::Entity morphed_without_groups = world.spawn_empty().id();
  kelvra_ecs::Entity no_instance = world.spawn_empty().id();
  kelvra_ecs::Entity view = world.spawn_empty().id();
  // The same draw on this view takes the motion vector variant of a group, because the view
  // carries the prepass component.
  kelvra_ecs::Entity motion_view = world.spawn(MotionVectorPrepass{}).id();

  // The offsets of `skinned_morphed`, drawn with dynamic offset 768.
  [[nodiscard]] std::uint32_t offset_count(bool motion) const {
    // With uniform-buffer skins this gives 5 offsets for motion and 3 without; with storage-buffer
    // skins it gives 3 and 2. The morphed groups below are built with these counts so that their
    // layouts accept what the command pushes.
    return static_cast<std::uint32_t>(
        mesh_bind_group_offsets(ExtraIndex::uniform_offset(768), 0, morph::MorphIndex{256}, morph::MorphIndex{512},
                                uniform_skins, motion)
            .count);
  }

  MeshGroupWorld() {
    // Ids 6 and 7 are what set this layout apart from the default {0}; the cases below treat a
    // mesh that has them as one with joints.
    const kelvra_mesh::MeshVertexBufferLayoutRef skinned_layout = layout_with({0, 6, 7});
    add_mesh(plain, mesh_asset(1));
    add_mesh(skin_without_joints, mesh_asset(1));
    add_mesh(lightmapped, mesh_asset(1));
    add_mesh(skinned_without_skin, mesh_asset(2), std::nullopt, skinned_layout);
    add_mesh(skinned_morphed, mesh_asset(3), std::nullopt, skinned_layout, true);
    add_mesh(morphed_without_weights, mesh_asset(3), std::nullopt, skinned_layout, true);
    // This mesh has morph targets and its entity gets morph offsets below, yet `morphed_pairs` has
    // no entry for mesh 4. That is the one combination here that ends in an error instead of a
    // skip.
    add_mesh(morphed_without_groups, mesh_asset(4), std::nullopt, layout_with({0}), true);

    auto& skins = world.resource_mut<skin::SkinUniforms>();
    // `skin_without_joints` gets a skin record although its mesh lacks joint attributes, which
    // shows that the record alone does not make a mesh skinned. The record starts at 0, so its
    // offset appears as 0 in the expected lines.
    for (const kelvra_ecs::Entity skinned : {skin_without_joints, skinned_morphed}) {
      skins.skin_infos[MainEntity{skinned}] = skin::SkinUniformInfo{{0, 0}, {}};
    }
    auto& morphs = world.resource_mut<morph::MorphIndices>();
    for (const kelvra_ecs::Entity morphed : {skinned_morphed, morphed_without_groups}) {
      morphs.current_offsets[MainEntity{morphed}] = morph::MorphIndex{256};
      morphs.previous_offsets[MainEntity{morphed}] = morph::MorphIndex{512};
    }
    // Slab index 0 is also the key of the lightmapped group below; the two must agree for the
    // entity to find its group.
    world.resource_mut<lightmap::RenderLightmaps>().lightmap_by_entity[MainEntity{lightmapped}] =
        lightmap::RenderLightmap{{}, lightmap::LightmapSlabIndex{0}, {}};

    MeshPhaseBindGroups groups;
    // Binding 0 takes the item's dynamic offset in every group (uniform-buffer mesh records).
    groups.model_only_group = group("model_only", 1);
    groups.skinned_pair = MeshBindGroupPair{group("skinned_motion", 2), group("skinned", 1)};
    // In a pair the motion vector group comes first and the one without motion second. Swapping
    // them would pair each group with the wrong number of offsets.
    groups.morphed_pairs.emplace(
        mesh_asset(3), MeshBindGroupPair{group("morphed_skinned_motion", offset_count(true)),
                                         group("morphed_skinned", offset_count(false))});
    groups.lightmapped_groups.emplace(lightmap::LightmapSlabIndex{0}, group("lightmapped", 1));
    world.insert_resource(MeshBindGroups{MeshBindGroups::Cpu{std::move(groups)}});
  }
};

TEST(SetMeshBindGroup, BindsTheGroupOfTheMeshsOwnAttributes) {
  MeshGroupWorld w;
  const std::string draw = "draw vertices 3..7 instances 0..1";
  const auto dynamic = ExtraIndex::uniform_offset(768);
  const auto offsets = [](std::vector<std::uint32_t> values) {
    std::string text = " offsets [";
    for (std::size_t i = 0; i < values.size(); ++i) text += (i == 0 ? "" : ", ") + std::to_string(values[i]);
    return text + "]";
  };
  // Traced for `skinned_morphed`: item offset 768, skin 0, morph 256, skin 0 again, previous morph
  // 512. Without motion the last two drop out, and without uniform-buffer skins both zeros do.
  const std::string motion_offsets =
      w.uniform_skins ? offsets({768, 0, 256, 0, 512}) : offsets({768, 256, 512});
  const std::string still_offsets = w.uniform_skins ? offsets({768, 0, 256}) : offsets({768, 256});
  struct Case {
    const char* name;
    kelvra_ecs::Entity entity;
    kelvra_ecs::Entity view;
    std::optional<std::string> group;  // the set_bind_group line; none binds nothing
    bool draws;
  };
  const std::vector<Case> cases = {
      {"plain", w.plain, w.view, "set_bind_group 2 'model_only' offsets [768]", true},
      {"a skin record without joint attributes is not skinned", w.skin_without_joints, w.motion_view,
       "set_bind_group 2 'model_only' offsets [768]", true},
      {"lightmapped", w.lightmapped, w.view, "set_bind_group 2 'lightmapped' offsets [768]", true},
      {"skinned and morphed, motion", w.skinned_morphed, w.motion_view,
       "set_bind_group 2 'morphed_skinned_motion'" + motion_offsets, true},
      {"skinned and morphed", w.skinned_morphed, w.view, "set_bind_group 2 'morphed_skinned'" + still_offsets, true},
      // No group fits the pipeline of these: the item is skipped whole.
      {"joints without a skin record", w.skinned_without_skin, w.view, std::nullopt, false},
      {"morph targets without weights", w.morphed_without_weights, w.view, std::nullopt, false},
      // Nothing to bind, and the draw after it finds no mesh.
      {"no mesh instance", w.no_instance, w.view, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [result, lines] = w.draw(w.id, c.view, MeshItem(c.entity, {0, 1}, dynamic));
    // Success is expected for the skipped items too: data that is not there yet is no error, and
    // just the trace tells a skip from a draw.
    EXPECT_TRUE(result.has_value());
    Lines expected;
    if (c.group) expected.push_back(*c.group);
    if (c.draws) {
      expected.push_back("set_vertex_buffer 0 'vertices' 0..256");
      expected.push_back(draw);
    }
    EXPECT_EQ(lines, expected);
  }

  // The mesh is morphed and has its weights, so it cannot fall back to `model_only`. The missing
  // group is reported as a failure, and the empty trace shows that DrawMesh did not run after it.
  const auto [failed, lines] = w.draw(w.id, w.view, MeshItem(w.morphed_without_groups, {0, 1}, dynamic));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), rp::DrawError::render_command_failure(MISSING_MESH_BIND_GROUP));
  EXPECT_EQ(failed.error().text(),
            "The MeshBindGroups resource wasn't set in the render phase. It should be set by the "
            "prepare_mesh_bind_group system.\nThis is a kelvra bug! Please open an issue.");
  EXPECT_TRUE(lines.empty());
}

TEST(SetMeshBindGroup, APhaseWithoutGroupsOfItsOwnBindsNothingAndDrawsOn) {
  MeshGroupWorld w;
  // Replaces the CPU groups from the constructor with a GPU variant that has no entry for this
  // phase. The item then needs no group, so the vertex buffer and the draw follow with no
  // set_bind_group before them.
  w.world.insert_resource(MeshBindGroups{MeshBindGroups::Gpu{}});
  const auto [result, lines] = w.draw(w.id, w.view, MeshItem(w.plain, {0, 1}, ExtraIndex::none()));
  EXPECT_TRUE(result.has_value());
  EXPECT_EQ(lines, (Lines{"set_vertex_buffer 0 'vertices' 0..256", "draw vertices 3..7 instances 0..1"}));

  // Before any frame made mesh groups, nothing can be bound: the item waits.
  (void)w.world.remove_resource<MeshBindGroups>();
  // Unlike the draw before it, not even the vertex buffer is set: without the resource,
  // SetMeshBindGroup skips the item and DrawMesh is not reached.
  const auto [waiting, none] = w.draw(w.id, w.view, MeshItem(w.plain, {0, 1}, ExtraIndex::none()));
  EXPECT_TRUE(waiting.has_value());
  EXPECT_TRUE(none.empty());
}

// A world with an indexed and a non-indexed mesh and indirect buffers for their phase.
struct IndirectWorld : DrawWorld {
  rp::DrawFunctionId id = rp::add_render_command<MeshItem, DrawMesh>(world);
  kelvra_ecs::Entity indexed = world.spawn_empty().id();
  kelvra_ecs::Entity non_indexed = world.spawn_empty().id();
  kelvra_ecs::Entity view = world.spawn_empty().id();

  IndirectWorld() {
    add_mesh(indexed, mesh_asset(1), 6);
    add_mesh(non_indexed, mesh_asset(2));
    kelvra_render::batching::gpu_preprocessing::UntypedPhaseIndirectParametersBuffers buffers(false);
    // The labels are what the trace prints for an indirect draw, so different names show whether
    // the indexed or the non-indexed buffers were used.
    buffers.indexed.parameters.set_label("indexed parameters");
    buffers.indexed.batch_sets.set_label("indexed batch sets");
    buffers.non_indexed.parameters.set_label("non-indexed parameters");
    buffers.non_indexed.batch_sets.set_label("non-indexed batch sets");
    // Reserving is what creates the GPU buffers; a newly made object has none, as the warning test
    // relies on. 16 parameter records cover the range 10..14 that the tests draw, and 4 batch sets
    // cover index 3.
    buffers.indexed.parameters.reserve(16, gpu.device);
    buffers.non_indexed.parameters.reserve(16, gpu.device);
    buffers.indexed.batch_sets.reserve(4, gpu.device);
    buffers.non_indexed.batch_sets.reserve(4, gpu.device);
    // The entry is keyed by the type of the phase item, so DrawMesh finds these buffers for
    // MeshItem and for no other phase.
    world.resource_mut<kelvra_render::batching::gpu_preprocessing::IndirectParametersBuffers>().phases.emplace(
        kelvra_ecs::type_id<MeshItem>(), std::move(buffers));
  }
};

TEST(DrawMesh, DrawsDirectlyOrAsOneIndirectMultiDraw) {
  IndirectWorld w;
  const std::string indexed_buffers[] = {"set_vertex_buffer 0 'vertices' 0..256",
                                         "set_index_buffer 'indices' uint16 0..256"};
  struct Case {
    const char* name;
    bool indexed;
    ExtraIndex extra;
    std::string draw;
  };
  // Direct draws take their instances from the item's range {2, 5}; base vertex 3 moves the mesh's
  // indices to its place in the slab. Indirect draws use the extra index instead: range {10, 14}
  // gives 14 - 10 = 4 draws. The byte offset is 10 * 20 = 200 for indexed records of five u32 and
  // 10 * 16 = 160 for non-indexed ones of four. Batch set 3 puts the count at 3 * 8 = 24, and 4
  // becomes the maximum.
  const std::vector<Case> cases = {
      {"indexed", true, ExtraIndex::none(), "draw_indexed indices 6..12 base_vertex 3 instances 2..5"},
      {"a dynamic offset plays no part", true, ExtraIndex::uniform_offset(256),
       "draw_indexed indices 6..12 base_vertex 3 instances 2..5"},
      {"non-indexed", false, ExtraIndex::none(), "draw vertices 3..7 instances 2..5"},
      {"indexed with a batch set", true, ExtraIndex::indirect({10, 14}, 3),
       "multi_draw_indexed_indirect_count 'indexed parameters' 200 count 'indexed batch sets' 24 max 4"},
      {"indexed without a batch set", true, ExtraIndex::indirect({10, 14}),
       "multi_draw_indexed_indirect 'indexed parameters' 200 count 4"},
      {"non-indexed with a batch set", false, ExtraIndex::indirect({10, 14}, 3),
       "multi_draw_indirect_count 'non-indexed parameters' 160 count 'non-indexed batch sets' 24 max 4"},
      {"non-indexed without a batch set", false, ExtraIndex::indirect({10, 14}),
       "multi_draw_indirect 'non-indexed parameters' 160 count 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [result, lines] = w.draw(w.id, w.view, MeshItem(c.indexed ? w.indexed : w.non_indexed, {2, 5}, c.extra));
    EXPECT_TRUE(result.has_value());
    Lines expected = c.indexed ? Lines{indexed_buffers[0], indexed_buffers[1]} : Lines{indexed_buffers[0]};
    expected.push_back(c.draw);
    EXPECT_EQ(lines, expected);
  }
}

TEST(DrawMesh, SkipsAnItemWhoseMeshDataIsMissing) {
  IndirectWorld w;
  // This entity has an instance, but it names mesh 9, for which no render mesh was inserted.
  const kelvra_ecs::Entity no_render_mesh = w.world.spawn_empty().id();
  (*w.world.resource_mut<RenderMeshInstances>().cpu())[MainEntity{no_render_mesh}].shared.mesh_asset_id = mesh_asset(9);
  const kelvra_ecs::Entity no_slices = w.world.spawn_empty().id();
  w.add_mesh(no_slices, mesh_asset(10), 6, layout_with({0}), false, false);
  const kelvra_ecs::Entity no_index_slice = w.world.spawn_empty().id();
  w.add_mesh(no_index_slice, mesh_asset(11), 6);
  // Only the index slab entry goes, while the vertex slab stays. An indexed mesh in that state
  // must be skipped, not drawn as if it had no indices.
  w.world.resource_mut<MeshAllocator>().index_slab_of_mesh.erase(mesh_asset(11));

  for (const kelvra_ecs::Entity entity : {w.world.spawn_empty().id(), no_render_mesh, no_slices, no_index_slice}) {
    const auto [result, lines] = w.draw(w.id, w.view, MeshItem(entity, {0, 1}, ExtraIndex::none()));
    EXPECT_TRUE(result.has_value());
    // Only draws are ruled out, as a vertex buffer may already be set by the time a missing index
    // slab is noticed.
    EXPECT_FALSE(has_draw(lines));
  }
}

TEST(DrawMesh, WarnsAndSkipsWithoutIndirectBuffers) {
  IndirectWorld w;
  const auto warnings_of = [&](kelvra_ecs::Entity entity) {
    // Captures logs for as long as it lives, so it is made before the draw and a fresh one for
    // each call keeps earlier warnings out of the result.
    const platform::log::CaptureLogs logs;
    const auto [result, lines] = w.draw(w.id, w.view, MeshItem(entity, {0, 1}, ExtraIndex::indirect({0, 1}, 0)));
    EXPECT_TRUE(result.has_value());
    EXPECT_FALSE(has_draw(lines));
    Lines warnings;
    for (const auto& record : logs.records()) {
      if (record.level == platform::log::Level::Warn) warnings.push_back(record.message);
    }
    return warnings;
  };
  // The constructor already stored an entry for this phase, so insert_or_assign is needed to
  // replace it; emplace would keep the old one with its reserved buffers.
  auto& indirect = w.world.resource_mut<kelvra_render::batching::gpu_preprocessing::IndirectParametersBuffers>();
  // The phase's buffers exist but have no GPU buffers yet.
  indirect.phases.insert_or_assign(kelvra_ecs::type_id<MeshItem>(),
                                   kelvra_render::batching::gpu_preprocessing::UntypedPhaseIndirectParametersBuffers(false));
  // The whole list is compared, so exactly one warning per draw is expected. An entry without GPU
  // buffers and a missing entry give different texts, the second ending in `for this phase`.
  EXPECT_EQ(warnings_of(w.indexed), Lines{"Not rendering mesh because indexed indirect parameters buffer wasn't present"});
  EXPECT_EQ(warnings_of(w.non_indexed),
            Lines{"Not rendering mesh because non-indexed indirect parameters buffer wasn't present"});
  // The phase has no buffers at all.
  w.world.resource_mut<kelvra_render::batching::gpu_preprocessing::IndirectParametersBuffers>().phases.clear();
  EXPECT_EQ(warnings_of(w.indexed),
            Lines{"Not rendering mesh because indexed indirect parameters buffer wasn't present for this phase"});
  EXPECT_EQ(warnings_of(w.non_indexed),
            Lines{"Not rendering mesh because non-indexed indirect parameters buffer wasn't present for this phase"});
}

TEST(DrawMesh, WaitsForGpuPreprocessingWhileItIsInUse) {
  IndirectWorld w;
  // The component marks a view whose preprocessing is prepared. The plain `w.view` lacks it, which
  // the last check uses.
  const kelvra_ecs::Entity prepared_view = w.world.spawn(gpu_preprocess::PreprocessBindGroups{}).id();
  const auto draws = [&](kelvra_ecs::Entity view) {
    const auto [result, lines] = w.draw(w.id, view, MeshItem(w.non_indexed, {0, 1}, ExtraIndex::none()));
    EXPECT_TRUE(result.has_value());
    return has_draw(lines);
  };
  EXPECT_TRUE(draws(w.view));  // without preprocessing pipelines nothing is checked

  auto& cache = w.world.resource_mut<rr::PipelineCache>();
  const kelvra_asset::Handle<kelvra_shader::Shader> shader(platform::base::Uuid::from_u128(0xD8A3));
  cache.set_shader(shader.id(), kelvra_shader::Shader::from_wgsl(COMPUTE, "preprocess.wgsl"));
  rr::ComputePipelineDescriptor descriptor;
  descriptor.label = "preprocess";
  descriptor.shader = shader;
  // Queueing just hands out an id. The pipeline is not ready until process_queue() runs below, and
  // the first draw for `prepared_view` is skipped in that gap.
  const rr::CachedComputePipelineId compiling = cache.queue_compute_pipeline(descriptor);
  // A device that preprocesses without culling needs the direct and frustum-culling pipelines.
  w.world.insert_resource(
      kelvra_render::batching::GpuPreprocessingSupport{kelvra_render::batching::GpuPreprocessingLevel::WithoutCulling});
  const rr::BindGroupLayout layout(w.gpu.device.gpu_device().create_bind_group_layout({"preprocess", {}}));
  const gpu_preprocess::PreprocessPipelineRecord record{layout, shader, std::nullopt};
  gpu_preprocess::PreprocessPipelines pipelines{{record}, {record}, {record}, {record}, {record}, {record},
                                               {{record}, {record}, {record}}, {{record}, {record}, {record}},
                                               {{record}, {record}, {record}}};
  // Only these two records get a pipeline id. The draw after process_queue() goes ahead although
  // the others have none, so at the WithoutCulling level the rest do not hold a mesh back.
  pipelines.direct.pipeline_id = compiling;
  pipelines.gpu_frustum_culling.pipeline_id = compiling;
  w.world.insert_resource(std::move(pipelines));
  EXPECT_FALSE(draws(prepared_view));  // still compiling
  w.world.resource_mut<rr::PipelineCache>().process_queue();
  EXPECT_TRUE(draws(prepared_view));
  EXPECT_FALSE(draws(w.view));  // the view's preprocessing is not prepared
}

}  // namespace kelvra_pbr::render::mesh::draw_commands_test
