/*
 * Draws one mesh item through the registered material and prepass draw functions on the null GPU
 * device and compares the commands that the pass records. A world fixture fills in the resources a
 * draw reads, compiles one pipeline and registers the draw commands last, because registration
 * needs the phase registries to exist. Tests change or remove one resource and then draw; the
 * shared draw helper opens a pass, runs the function, submits, and returns the outcome with the
 * filtered trace. The prepass fixture builds on the material fixture, so both commands draw the
 * same entity, mesh and material.
 */
#include "kelvra_pbr/material/draw.hpp"

#include "kelvra_pbr/material/prepare.hpp"
#include "kelvra_pbr/prepass/draw.hpp"

#include "../render/render_device_support.hpp"

#include <kelvra_core_pipeline/core_3d/phase_items.hpp>
#include <kelvra_core_pipeline/deferred/phase_items.hpp>
#include <kelvra_core_pipeline/prepass/phase_items.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_mesh/vertex_buffer_layout.hpp>
#include <kelvra_render/render_phase/tracked_render_pass.hpp>
#include <kelvra_shader/shader.hpp>
#include <platform/base/uuid.hpp>
#include <platform/gpu/null.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace kelvra_pbr::material::draw_test {

namespace core_3d = kelvra_core_pipeline::core_3d;
namespace gpu = platform::gpu;
namespace mbg = kelvra_pbr::material_bind_groups;
namespace rp = kelvra_render::render_phase;
namespace rr = kelvra_render::render_resource;
namespace mesh = kelvra_pbr::render::mesh;
using kelvra_render::MainEntity;
using kelvra_render::mesh::RenderMesh;
using kelvra_render::render_asset::RenderAssets;
using Lines = std::vector<std::string>;
using MeshId = kelvra_asset::AssetId<kelvra_mesh::Mesh>;

// Empty tags that serve as type ids. The fixture registers a bind group allocator for
// DrawnMaterial and none for UnallocatedMaterial, so a material of the second type fails at the
// allocator lookup.
struct DrawnMaterial {};
struct UnallocatedMaterial {};

// The shader reads no vertex attribute and no binding, so the pipeline compiles without vertex
// buffer layouts or bind group layouts. The groups in the trace are there because the draw command
// sets them, not because the shader asks for them.
constexpr const char* DRAWN_TRIANGLE = R"(
@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    return vec4<f32>(f32(i), 0.0, 0.0, 1.0);
}
@fragment fn fs() -> @location(0) vec4<f32> { return vec4<f32>(1.0); }
)";

// A render world on the null device holding everything `DrawMeshWithMaterial` reads for one plain,
// non-indexed mesh entity with a material whose bind group is built, and a view with its groups.
struct MaterialDrawWorld {
  // Must stay the first member: the initializers of `uniforms` and `layout` below use this device,
  // and members are initialized in declaration order.
  render::device_support::TestRenderDevice gpu = render::device_support::null_render_device(gpu::null::Preset::Full, gpu::Features(), {});
  kelvra_ecs::World world;
  gpu::TextureView target;
  // Backs the dynamic bindings made by `group`. The largest offset in use is 1536 and a binding
  // spans 256 bytes, so the last byte range ends at 1792, inside the 4096 bytes.
  rr::Buffer uniforms = or_panic(gpu.device.create_buffer({"uniforms", 4096, gpu::BufferUsages::UNIFORM, false}));
  // An empty layout shared by the material allocator and by the test that allocates an unbuilt
  // group, so both describe the same group shape.
  rr::BindGroupLayout layout{gpu.device.gpu_device().create_bind_group_layout({"material", {}})};
  // Set by `make_pipeline`; the phase items copy it into their batch set keys, so it has to be
  // valid before `item` or `prepass_item` runs.
  rr::CachedRenderPipelineId pipeline;
  kelvra_ecs::Entity view;
  kelvra_ecs::Entity entity;
  // Shares its index pair with the mesh id and with the UnallocatedMaterial id in the tests; the
  // asset type is what tells them apart.
  kelvra_asset::UntypedAssetId material = kelvra_asset::AssetId<DrawnMaterial>(kelvra_asset::AssetIndex{0, 1}).untyped();

  // The order matters in three places: the pipeline comes before any item, the entity before the
  // mesh and material entries keyed by it, and the phase registries before the draw commands are
  // added.
  MaterialDrawWorld() {
    world.insert_resource(gpu.device);
    world.insert_resource(rp::DrawFunctions<core_3d::Opaque3d>{});
    world.insert_resource(rp::DrawFunctions<core_3d::AlphaMask3d>{});
    world.insert_resource(rp::DrawFunctions<core_3d::Transmissive3d>{});
    world.insert_resource(rp::DrawFunctions<core_3d::Transparent3d>{});
    // Passing false gives the instances their CPU form. `add_mesh` dereferences `cpu()` without a
    // check and the bind groups below use the `Cpu` alternative, so the three have to agree.
    world.insert_resource(mesh::RenderMeshInstances(false));
    world.insert_resource(render::skin::SkinUniforms(gpu.device));
    world.insert_resource(render::morph::MorphIndices{});
    world.insert_resource(lightmap::RenderLightmaps{});
    world.insert_resource(RenderAssets<RenderMesh>{});
    world.insert_resource(kelvra_render::batching::gpu_preprocessing::IndirectParametersBuffers{});
    world.insert_resource(kelvra_render::mesh::allocator::MeshAllocator{});
    world.insert_resource(kelvra_render::batching::GpuPreprocessingSupport{});
    world.insert_resource(PreparedMaterials{});
    world.insert_resource(RenderMaterialInstances{});
    world.insert_resource(mbg::MaterialBindGroupAllocators{});

    gpu::TextureDescriptor texture;
    texture.label = "target";
    texture.size = {4, 4, 1};
    // Has to equal the colour target format in `make_pipeline`. A pass and a pipeline with
    // different attachment formats are incompatible, and the error scope in `draw_with` would
    // report that as a test failure.
    texture.format = gpu::TextureFormat::Rgba8Unorm;
    texture.usage = gpu::TextureUsages::RENDER_ATTACHMENT;
    target = gpu.device.gpu_device().create_texture(texture).create_view({});
    make_pipeline();

    // The view: six offsets for the main group, and its binding-array group.
    view = world
               .spawn(std::tuple{kelvra_render::view::ViewUniformOffset{256}, render::light::ViewLightsUniformOffset{512},
                                 fog::ViewFogUniformOffset{768}, light_probe::ViewLightProbesUniformOffset{1024},
                                 ssr::ViewScreenSpaceReflectionsUniformOffset{1280},
                                 light_probe::ViewEnvironmentMapUniformOffset{1536},
                                 render::mesh_view_bindings::MeshViewBindGroup{group("view", 6), group("binding array", 0),
                                                                       group("empty", 0)}})
               .id();
    // The entity has no skin, morph targets or lightmap, so the model-only group is the one its
    // draw needs. It has no dynamic bindings, which is why the trace shows group 2 without
    // offsets.
    mesh::MeshPhaseBindGroups mesh_groups;
    mesh_groups.model_only_group = group("mesh", 0);
    world.insert_resource(mesh::MeshBindGroups{mesh::MeshBindGroups::Cpu{std::move(mesh_groups)}});

    // One id plays both roles here: it is the render entity and, wrapped in `MainEntity`, the key
    // of the mesh and material instance maps.
    entity = world.spawn_empty().id();
    add_mesh(MeshId(kelvra_asset::AssetIndex{0, 1}));

    // From here on the constructor links the entity to its bind group: entity to material id,
    // material id to prepared material, prepared material to binding, binding to a slot in the
    // allocator of the material's type. The skip test breaks these links one at a time.
    auto& allocators = world.resource_mut<mbg::MaterialBindGroupAllocators>();
    allocators.insert(kelvra_ecs::type_id<DrawnMaterial>(), kelvra_reflect::type_id_of<DrawnMaterial>(),
                      mbg::MaterialBindGroupAllocator::create(gpu.device, "DrawnMaterial", std::nullopt, layout,
                                                              std::nullopt));
    // A prepared allocation brings its finished group along, so the draw can bind it at once. An
    // unprepared one would leave the slot without a group until a later build step.
    const mbg::MaterialBindingId binding = allocators.get(kelvra_ecs::type_id<DrawnMaterial>())
                                               ->allocate_prepared(rr::PreparedBindGroup{{}, group("material", 0)});
    prepare_material(material, binding);
    world.resource_mut<RenderMaterialInstances>().entity_materials.insert_or_assign(
        MainEntity{entity}, RenderMaterialInstance{material, {}});
    // Comes last because it looks up the registries of the four main phases in the world and
    // panics when one is absent.
    add_material_draw_commands(world);
  }

  // Compiles the pipeline in a local cache and then moves the cache into the world. The id stays
  // valid across the move because it refers to an entry inside the cache.
  void make_pipeline() {
    rr::PipelineCache cache(gpu.device, kelvra_render::renderer::RenderAdapter(gpu.adapter), false);
    // A handle made from a fixed UUID needs no asset server. The shader is stored under the same
    // id, and both stages refer to it.
    const kelvra_asset::Handle<kelvra_shader::Shader> shader(platform::base::Uuid::from_u128(0x3A7));
    cache.set_shader(shader.id(), kelvra_shader::Shader::from_wgsl(DRAWN_TRIANGLE, "triangle.wgsl"));
    rr::RenderPipelineDescriptor descriptor;
    descriptor.label = "material";
    descriptor.vertex.shader = shader;
    rr::FragmentState fragment;
    fragment.shader = shader;
    fragment.targets.push_back(gpu::ColorTargetState{gpu::TextureFormat::Rgba8Unorm, std::nullopt, gpu::ColorWrites::ALL});
    descriptor.fragment = fragment;
    pipeline = cache.queue_render_pipeline(descriptor);
    // Turns the queued descriptor into a finished pipeline. Nothing in the fixture processes the
    // queue later, so without this call the item's pipeline would still be pending when it is
    // drawn.
    cache.process_queue();
    world.insert_resource(std::move(cache));
  }

  // Stores the binding under `id` with otherwise empty properties. Calling it again with the same
  // id replaces the entry, which is how the tests redirect the material to a freed or unbuilt
  // binding.
  void prepare_material(kelvra_asset::UntypedAssetId id, mbg::MaterialBindingId binding) {
    auto properties = std::make_shared<MaterialProperties>(
        MaterialProperties{.alpha_mode = {},
                           .material_key = ErasedMaterialKey(DrawnMaterialKey{}),
                           .mesh_pipeline_key_bits = {},
                           .material_layout = {},
                           .draw_functions = {},
                           .shaders = {},
                           .render_method = {}});
    world.resource_mut<PreparedMaterials>().insert(id, PreparedMaterial{binding, std::move(properties)});
  }

  // The least a key needs to be stored in an `ErasedMaterialKey`: equality and a hash that agrees
  // with it. It may be declared after its use above because member function bodies see the
  // complete class.
  struct DrawnMaterialKey {
    std::uint64_t word = 0;
    friend bool operator==(DrawnMaterialKey, DrawnMaterialKey) = default;
    [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return word; }
  };

  // Builds a group with `dynamic` uniform bindings numbered from 0. The count fixes how many
  // offsets a caller must pass when setting the group: 6 demands six offsets, and 0 gives an empty
  // group that the trace prints without offsets.
  [[nodiscard]] rr::BindGroup group(const std::string& label, std::uint32_t dynamic) const {
    gpu::BindGroupLayoutDescriptor group_layout{label, {}};
    gpu::BindGroupDescriptor descriptor{label, {}, {}};
    for (std::uint32_t binding = 0; binding < dynamic; ++binding) {
      // The layout entry and the buffer entry of a binding must match in number and size, since
      // the group is validated against the layout created from these entries.
      group_layout.entries.push_back({binding, gpu::ShaderStages::VERTEX, gpu::BindingType::uniform_buffer(true, 256)});
      descriptor.entries.push_back({binding, gpu::BufferBinding{uniforms.value(), 0, 256}});
    }
    descriptor.layout = gpu.device.gpu_device().create_bind_group_layout(group_layout);
    return rr::BindGroup(gpu.device.gpu_device().create_bind_group(descriptor));
  }

  // Gives the entity a mesh instance of `id`, a render mesh of four vertices in slots 3..7 of a slab.
  void add_mesh(MeshId id) {
    (*world.resource_mut<mesh::RenderMeshInstances>().cpu())[MainEntity{entity}].shared.mesh_asset_id = id;
    // The render mesh needs a vertex layout reference. One attribute id is enough, as the pipeline
    // is fixed by the item and not specialized from this layout.
    auto layout_ref = std::make_shared<kelvra_mesh::MeshVertexBufferLayout>();
    layout_ref->attribute_ids.emplace_back(0);
    world.resource_mut<RenderAssets<RenderMesh>>().insert(
        id, RenderMesh{4, std::nullopt, {}, 0, kelvra_mesh::MeshVertexBufferLayoutRef(std::move(layout_ref))});
    using kelvra_render::mesh::allocator::ElementLayout;
    using kelvra_render::mesh::allocator::GeneralSlab;
    using kelvra_render::mesh::allocator::SlabAllocation;
    auto& allocator = world.resource_mut<kelvra_render::mesh::allocator::MeshAllocator>();
    // The mesh starts at slot 3 instead of 0 so that the trace proves the slab offset is applied:
    // start 3 plus 4 vertices gives "draw vertices 3..7", whereas a draw that ignored the slab
    // would record 0..4.
    GeneralSlab slab{platform::base::RangeAllocator(64),
                     or_panic(gpu.device.create_buffer({"vertices", 256, gpu::BufferUsages::VERTEX, false})),
                     {},
                     {},
                     ElementLayout::vertex(16),
                     64};
    slab.written_ranges.emplace(id, SlabAllocation{{3, 0}, 4});
    allocator.slabs.emplace(kelvra_render::mesh::allocator::SlabId{0}, std::move(slab));
    // Both maps are needed: this one leads from the mesh to a slab id, and the slab's own
    // `written_ranges` leads from the mesh to its slots.
    allocator.vertex_slab_of_mesh[id] = kelvra_render::mesh::allocator::SlabId{0};
  }

  // The range {0, 1} becomes "instances 0..1" in the trace, and having no extra index keeps the
  // item a direct draw without indirect parameters. The mesh id must equal the one given to
  // `add_mesh`.
  [[nodiscard]] core_3d::Opaque3d item() const {
    core_3d::Opaque3dBatchSetKey key;
    key.pipeline = pipeline;
    return core_3d::Opaque3d(key, core_3d::Opaque3dBinKey{MeshId(kelvra_asset::AssetIndex{0, 1}).untyped()}, {entity, MainEntity{entity}}, {0, 1},
                             rp::ExtraIndex::none());
  }

  // Draws the item with the opaque phase's material draw function; answers the outcome and the
  // pipeline, bind-group and draw commands of the pass.
  std::pair<platform::base::Expected<void, rp::DrawError>, Lines> draw() {
    return draw_with<DrawMeshWithMaterialFunction<core_3d::Opaque3d>>(item());
  }

  // Draws `drawn` with the draw function F of its phase.
  template <class F, class P>
  std::pair<platform::base::Expected<void, rp::DrawError>, Lines> draw_with(const P& drawn) {
    const gpu::Device& device = gpu.device.gpu_device();
    // Opened before any recording so that validation errors from the pass, from finishing the
    // encoder and from the submission are all collected and turned into a test failure below.
    device.push_error_scope(gpu::ErrorFilter::Validation);
    gpu::null::start_trace(device);
    gpu::RenderPassDescriptor descriptor;
    descriptor.color_attachments.push_back(gpu::RenderPassColorAttachment{
        target, std::nullopt, {gpu::LoadOp<gpu::Color>::clear({0, 0, 0, 1}), gpu::StoreOp::Store}});
    const auto encoder = device.create_command_encoder();
    // Holds the outcome outside the inner block, which has to close before the encoder can be
    // finished.
    std::optional<platform::base::Expected<void, rp::DrawError>> result;
    {
      // The pass lives in its own block because its end closes the render pass; an encoder cannot
      // be finished while a pass is still open. The write access to the draw functions ends there
      // too.
      rp::TrackedRenderPass pass(gpu.device, encoder.begin_render_pass(descriptor));
      auto functions = world.resource<rp::DrawFunctions<P>>().write();
      // Runs on each draw, after the test has made its changes, so the functions are prepared for
      // the world as it is now and not as it was at registration.
      functions->prepare(world);
      // The function is looked up by its type, as the phase registries index them, so this also
      // checks that F was registered for the phase of P.
      const auto id = functions->template get_id<F>();
      EXPECT_TRUE(id.has_value());
      result.emplace(functions->get(*id)->draw(world, pass, view, drawn));
    }
    gpu.queue.value().submit(encoder.finish());
    if (const std::optional<gpu::Error> error = device.pop_error_scope()) ADD_FAILURE() << error->message;
    Lines recorded;
    // Trace lines may be indented, so leading spaces are cut before the prefix test, and blank
    // lines are dropped. Other commands, such as setting vertex buffers, are left out to keep the
    // expected lists short; the prefix "draw" also lets indexed or indirect draws through, so an
    // unexpected one shows up.
    for (std::string& line : gpu::null::take_trace(device)) {
      const std::size_t start = line.find_first_not_of(' ');
      if (start == std::string::npos) continue;
      const std::string_view command = std::string_view(line).substr(start);
      if (command.starts_with("set_pipeline") || command.starts_with("set_bind_group") || command.starts_with("draw"))
        recorded.emplace_back(command);
    }
    return {std::move(*result), std::move(recorded)};
  }
};

// What a main-phase draw records before it reaches the material group. The six offsets are those
// of the view components in the fixture, in the order of the bindings in group 0: view, lights,
// fog, light probes, screen space reflections, environment map.
const Lines BEFORE_MATERIAL = {"set_pipeline 'material'",
                               "set_bind_group 0 'view' offsets [256, 512, 768, 1024, 1280, 1536]",
                               "set_bind_group 1 'binding array'", "set_bind_group 2 'mesh'"};

// The complete case: all links are present, so the material group follows the three common groups
// and one draw closes the list. Comparing the whole list also fixes the order and rules out
// repeated commands.
TEST(MaterialDrawCommand, DrawsAnItemWithItsPipelineFourGroupsAndOneDraw) {
  MaterialDrawWorld w;
  const auto [result, lines] = w.draw();
  EXPECT_TRUE(result.has_value());
  Lines expected = BEFORE_MATERIAL;
  expected.emplace_back("set_bind_group 3 'material'");
  expected.emplace_back("draw vertices 3..7 instances 0..1");
  EXPECT_EQ(lines, expected);
}

// A material that is not ready is a normal state, so the command gives up on the item without an
// error. The pipeline and groups 0 to 2 are already set by then; group 3 and the draw must be
// absent.
TEST(MaterialDrawCommand, EachMissingLinkToTheMaterialGroupSkipsTheItem) {
  struct Case {
    const char* name;
    std::function<void(MaterialDrawWorld&)> remove;
  };
  const std::vector<Case> cases = {
      {"material instance",
       [](MaterialDrawWorld& w) { w.world.resource_mut<RenderMaterialInstances>().entity_materials.clear(); }},
      {"allocator of the material type",
       [](MaterialDrawWorld& w) {
         // This material is prepared and assigned to the entity, so the lookup gets past both of
         // those steps and stops at the missing allocator for its type.
         const auto other = kelvra_asset::AssetId<UnallocatedMaterial>(kelvra_asset::AssetIndex{0, 1}).untyped();
         w.prepare_material(other, {});
         w.world.resource_mut<RenderMaterialInstances>().entity_materials.insert_or_assign(
             MainEntity{w.entity}, RenderMaterialInstance{other, {}});
       }},
      {"prepared material", [](MaterialDrawWorld& w) { (void)w.world.resource_mut<PreparedMaterials>().remove(w.material); }},
      {"group of the binding (freed)",
       [](MaterialDrawWorld& w) {
         auto& allocator = *w.world.resource_mut<mbg::MaterialBindGroupAllocators>().get(
             kelvra_ecs::type_id<DrawnMaterial>());
         // Allocates a second slot and frees it at once, then points the material at it. The
         // original binding stays allocated, so the binding id is the one thing that has gone
         // stale.
         const mbg::MaterialBindingId freed = allocator.allocate_prepared(rr::PreparedBindGroup{{}, w.group("freed", 0)});
         allocator.free(freed);
         w.prepare_material(w.material, freed);
       }},
      {"bind group not built yet",
       [](MaterialDrawWorld& w) {
         auto& allocator = *w.world.resource_mut<mbg::MaterialBindGroupAllocators>().get(
             kelvra_ecs::type_id<DrawnMaterial>());
         // The slot exists, but no step here builds the group for it, so the allocator has a valid
         // binding with nothing to bind.
         w.prepare_material(w.material, allocator.allocate_unprepared(rr::UnpreparedBindGroup{}, w.layout));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh world for each case, because the removals cannot be undone and would otherwise add
    // up.
    MaterialDrawWorld w;
    c.remove(w);
    const auto [result, lines] = w.draw();
    EXPECT_TRUE(result.has_value()) << "a skip is no draw error";
    EXPECT_EQ(lines, BEFORE_MATERIAL);
  }
}

TEST(MaterialDrawCommand, RegisteredInTheFourMainPhasesAndNamedForThePreparation) {
  MaterialDrawWorld w;
  const auto& types = w.world.resource<MaterialDrawCommandTypes>();
  // The pointer argument exists to deduce the phase type P; callers pass a typed null and it is
  // not dereferenced.
  const auto id_in = [&]<class P>(P*, kelvra_ecs::TypeId type) {
    return w.world.resource<rp::DrawFunctions<P>>().read()->get_id(type);
  };
  // Ids count from 0 separately in each phase's registry, so the first function added to a phase
  // gets 0 in all four. The `material` array is ordered opaque, alpha mask, transmissive,
  // transparent.
  EXPECT_EQ(id_in(static_cast<core_3d::Opaque3d*>(nullptr), types.material[0]), std::optional<rp::DrawFunctionId>(0));
  EXPECT_EQ(id_in(static_cast<core_3d::AlphaMask3d*>(nullptr), types.material[1]), std::optional<rp::DrawFunctionId>(0));
  EXPECT_EQ(id_in(static_cast<core_3d::Transmissive3d*>(nullptr), types.material[2]),
            std::optional<rp::DrawFunctionId>(0));
  EXPECT_EQ(id_in(static_cast<core_3d::Transparent3d*>(nullptr), types.material[3]),
            std::optional<rp::DrawFunctionId>(0));
  EXPECT_NE(
      types.opaque_prepass,
      kelvra_ecs::type_id<DrawMeshWithMaterialFunction<kelvra_core_pipeline::prepass::Opaque3dPrepass>>());

  // Without a main phase's registry the set-up stops.
  kelvra_ecs::World bare;
  // AlphaMask3d and Transparent3d are missing as well, but the message names Transmissive3d, so
  // the test also pins which registry is asked for right after the opaque one.
  bare.insert_resource(rp::DrawFunctions<core_3d::Opaque3d>{});
  EXPECT_EQ(platform::testing::panic_text([&] { add_material_draw_commands(bare); }),
            "DrawFunctions<kelvra_core_pipeline::core_3d::Transmissive3d> must be added to the world as a resource "
            "before adding render commands to it");
}

// ---- The prepass draw command ---------------------------------------------------------------------

// The material world with the four prepass and deferred registries, the prepass command in them and
// the prepass view groups.
struct PrepassDrawWorld : MaterialDrawWorld {
  // The base constructor has already registered the main-phase commands by now. The four
  // registries must precede `add_prepass_draw_commands`, which panics on a missing one.
  PrepassDrawWorld() {
    world.insert_resource(rp::DrawFunctions<kelvra_core_pipeline::prepass::Opaque3dPrepass>{});
    world.insert_resource(rp::DrawFunctions<kelvra_core_pipeline::prepass::AlphaMask3dPrepass>{});
    world.insert_resource(rp::DrawFunctions<kelvra_core_pipeline::deferred::Opaque3dDeferred>{});
    world.insert_resource(rp::DrawFunctions<kelvra_core_pipeline::deferred::AlphaMask3dDeferred>{});
    prepass::add_prepass_draw_commands(world);
    // The groups differ in their number of dynamic bindings: two with motion vectors, for the
    // current and the previous view, and one without. Binding the wrong one would need a different
    // number of offsets and fail validation.
    world.insert_resource(prepass::PrepassViewBindGroup{group("motion", 2), group("no motion", 1), group("empty", 0)});
  }

  // Same entity, mesh, pipeline and instance range as `item`, but with the prepass key types, so a
  // difference in the trace comes from the draw command.
  [[nodiscard]] kelvra_core_pipeline::prepass::Opaque3dPrepass prepass_item() const {
    kelvra_core_pipeline::prepass::OpaqueNoLightmap3dBatchSetKey key;
    key.pipeline = pipeline;
    return kelvra_core_pipeline::prepass::Opaque3dPrepass(
        key, kelvra_core_pipeline::prepass::OpaqueNoLightmap3dBinKey{MeshId(kelvra_asset::AssetIndex{0, 1}).untyped()},
        {entity, MainEntity{entity}}, {0, 1}, rp::ExtraIndex::none());
  }
  std::pair<platform::base::Expected<void, rp::DrawError>, Lines> draw_prepass() {
    return draw_with<prepass::PrepassDrawCommandsFunction<kelvra_core_pipeline::prepass::Opaque3dPrepass>>(
        prepass_item());
  }
};

// The motion group needs two things on the view: the marker component and the previous view's
// offset. The table covers the four combinations, and the three incomplete ones fall back to the
// group with one offset.
TEST(PrepassDrawCommand, BindsTheViewGroupThatMatchesTheViewsMotionVectors) {
  namespace cpp = kelvra_core_pipeline::prepass;
  // The part of the trace that does not depend on the view: an empty group fills slot 1, so mesh
  // and material keep the indices 2 and 3 that they have in the main pass.
  const Lines after_view = {"set_bind_group 1 'empty'", "set_bind_group 2 'mesh'", "set_bind_group 3 'material'",
                            "draw vertices 3..7 instances 0..1"};
  struct Case {
    const char* name;
    bool motion_vectors;
    bool previous_offset;
    const char* view_group;
  };
  const std::vector<Case> cases = {
      {"no motion vectors", false, false, "set_bind_group 0 'no motion' offsets [256]"},
      {"a previous view without the marker", false, true, "set_bind_group 0 'no motion' offsets [256]"},
      {"motion vectors before a previous view", true, false, "set_bind_group 0 'no motion' offsets [256]"},
      {"motion vectors", true, true, "set_bind_group 0 'motion' offsets [256, 1024]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrepassDrawWorld w;
    if (c.motion_vectors) w.world.entity_mut(w.view).insert(cpp::MotionVectorPrepass{});
    // 1024 must appear as the second offset after the view's 256, which shows that the previous
    // offset is read from this component and passed in binding order.
    if (c.previous_offset) w.world.entity_mut(w.view).insert(cpp::PreviousViewUniformOffset{1024});
    const auto [result, lines] = w.draw_prepass();
    EXPECT_TRUE(result.has_value());
    Lines expected{"set_pipeline 'material'", c.view_group};
    expected.insert(expected.end(), after_view.begin(), after_view.end());
    EXPECT_EQ(lines, expected);
  }
}

TEST(PrepassDrawCommand, RegisteredInTheFourPrepassPhasesAndFoundByThePreparation) {
  PrepassDrawWorld w;
  // Built directly from the two command templates and compared with the resource that the material
  // registration stored, so both sides have to name the same function type.
  const MaterialDrawCommandTypes types =
      MaterialDrawCommandTypes::of<DrawMeshWithMaterialFunction, prepass::PrepassDrawCommandsFunction>();
  EXPECT_EQ(w.world.resource<MaterialDrawCommandTypes>().opaque_prepass, types.opaque_prepass)
      << "the material command registration names the prepass command for the preparation";
  const auto id_in = [&]<class P>(P*, kelvra_ecs::TypeId type) {
    return w.world.resource<rp::DrawFunctions<P>>().read()->get_id(type);
  };
  const std::optional<rp::DrawFunctionId> first(0);
  EXPECT_EQ(id_in(static_cast<kelvra_core_pipeline::prepass::Opaque3dPrepass*>(nullptr), types.opaque_prepass), first);
  EXPECT_EQ(id_in(static_cast<kelvra_core_pipeline::prepass::AlphaMask3dPrepass*>(nullptr), types.alpha_mask_prepass),
            first);
  EXPECT_EQ(id_in(static_cast<kelvra_core_pipeline::deferred::Opaque3dDeferred*>(nullptr), types.opaque_deferred), first);
  EXPECT_EQ(id_in(static_cast<kelvra_core_pipeline::deferred::AlphaMask3dDeferred*>(nullptr), types.alpha_mask_deferred),
            first);

  kelvra_ecs::World bare;
  // With both prepass registries present, registration gets as far as the deferred phases, and the
  // message names the opaque one as the first that is missing.
  bare.insert_resource(rp::DrawFunctions<kelvra_core_pipeline::prepass::Opaque3dPrepass>{});
  bare.insert_resource(rp::DrawFunctions<kelvra_core_pipeline::prepass::AlphaMask3dPrepass>{});
  EXPECT_EQ(platform::testing::panic_text([&] { prepass::add_prepass_draw_commands(bare); }),
            "DrawFunctions<kelvra_core_pipeline::deferred::Opaque3dDeferred> must be added to the world as a resource "
            "before adding render commands to it");
}

TEST(PrepassDrawCommand, AViewGroupNeverBuiltStopsTheDraw) {
  PrepassDrawWorld w;
  // The view has no motion vector marker, so this is the group the draw will choose. Unlike an
  // unready material, a missing view group is not skipped: the draw panics, and an empty panic
  // text would mean that it did not.
  w.world.resource_mut<prepass::PrepassViewBindGroup>().no_motion_vectors.reset();
  EXPECT_FALSE(platform::testing::panic_text([&] { (void)w.draw_prepass(); }).empty());
}

}  // namespace kelvra_pbr::material::draw_test
