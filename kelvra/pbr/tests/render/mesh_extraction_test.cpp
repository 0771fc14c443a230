/*
 * Runs the CPU mesh extraction system, and the system that marks last frame's skins and morphs,
 * against small hand-built worlds and checks the records they leave in `RenderMeshInstances`. The
 * fixture keeps a main world, where tests spawn meshes, and a render world that holds the output
 * table and the material and range resources. A test changes either world, runs a frame, then
 * reads records by main-world entity. Changes show up in records after the next frame, so the
 * order of edit, run and read matters. Two tests call the extraction body directly, to choose the
 * pool size and to inspect the queues afterwards.
 */
#include "kelvra_pbr/render/mesh_extraction.hpp"

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/system/system_state.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/main_world.hpp>
#include <kelvra_tasks/task_pool.hpp>

#include <platform/base/panic.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/gpu/null.hpp>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace kelvra_pbr::render::mesh {
namespace {

using kelvra_camera::visibility::RenderLayers;
using kelvra_camera::visibility::ViewVisibility;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_render::MainEntity;
using kelvra_render::view::visibility::range::RenderVisibilityRanges;
using kelvra_transform::GlobalTransform;
namespace flags = mesh_instance_flags;

// Builds a handle from a fixed UUID, so the same `n` gives the same asset id each time and a test
// can compare a record's id with a freshly made handle. No mesh asset is loaded behind it.
kelvra_mesh::Mesh3d cpu_mesh_handle(unsigned n) {
  return kelvra_mesh::Mesh3d{
      kelvra_asset::Handle<kelvra_mesh::Mesh>(platform::base::Uuid::from_u128(0x100 + n))};
}
// Material ids are made from a mesh-typed id and then untyped. The base 0x900 keeps them apart
// from the mesh ids at 0x100 for the small numbers used here: material 1 is 0x901, mesh 1 is
// 0x101.
kelvra_asset::UntypedAssetId cpu_material(unsigned n) {
  return kelvra_asset::AssetId<kelvra_mesh::Mesh>(platform::base::Uuid::from_u128(0x900 + n)).untyped();
}

// A render world with an empty CPU-variant table lending a main world.
class CpuMeshExtraction : public ::testing::Test {
 protected:
  // Declared before `render`, which is lent this world, so that it is destroyed after it.
  World main;
  World render;
  decltype(kelvra_ecs::into_system<&extract_meshes_for_cpu_building>()) extract =
      kelvra_ecs::into_system<&extract_meshes_for_cpu_building>();

  // Resources go in before the system is initialized against `render`. The `false` picks the CPU
  // variant of the table, which `table().cpu()` relies on. Meshes spawned after construction are
  // still seen, because the tests add them to `main` later and then run a frame.
  CpuMeshExtraction() {
    render.insert_resource(RenderMeshInstances(false));
    render.init_resource<material::RenderMaterialInstances>();
    render.init_resource<material::RenderMaterialBindings>();
    render.init_resource<RenderVisibilityRanges>();
    render.insert_resource(kelvra_render::MainWorld(main));
    (void)extract.initialize(render);
  }

  // The fatal assertion returns from this helper alone; a test that calls it carries on after a
  // failed run, with the failure recorded.
  void frame() { ASSERT_TRUE(extract.run(render)); }

  // Spawns the three components the tests build on. Optional ones, such as tags, layers or a
  // previous transform, are inserted by the test afterwards.
  Entity mesh(unsigned n, float x = 0.0F, bool visible = true) {
    return main
        .spawn(
            std::tuple{cpu_mesh_handle(n), GlobalTransform::from_xyz(x, 0.0F, 0.0F), ViewVisibility{visible}})
        .id();
  }
  RenderMeshInstances& table() { return render.resource_mut<RenderMeshInstances>(); }
  // Needs an entity that has a record. Fetch the reference again after another `frame()`, since
  // the table is rebuilt.
  const RenderMeshInstanceCpu& record(Entity e) { return table().cpu()->at(MainEntity{e}); }
};

// Covers one mesh with no optional components, one hidden, one with the optional components and
// one with a previous transform, then shows that the table follows changes in the main world on a
// second frame.
TEST_F(CpuMeshExtraction, VisibleMeshesGetRecordsRebuiltEveryFrame) {
  const Entity plain = mesh(1, 3.0F);
  const Entity hidden = mesh(2, 0.0F, false);
  const Entity marked = mesh(3);
  main.entity_mut(marked).insert(std::tuple{kelvra_light::NotShadowCaster{},
                                            kelvra_render::batching::NoAutomaticBatching{},
                                            kelvra_mesh::MeshTag{42}, RenderLayers::from_layers({3})});
  const Entity moved = mesh(4, 5.0F);
  // Last frame's position (1, 2, 3) shares no component with the current (5, 0, 0), so swapping
  // the two transforms in the record would be caught.
  vecmath::Affine3A last_frame = GlobalTransform::from_xyz(1.0F, 2.0F, 3.0F).affine();
  main.entity_mut(moved).insert(std::tuple{prepass::PreviousGlobalTransform{last_frame},
                                           kelvra_light::NotShadowCaster{},
                                           kelvra_render::batching::NoAutomaticBatching{}});
  frame();

  // Four entities were spawned and the hidden one gets no record, which leaves three.
  EXPECT_EQ(table().cpu()->size(), 3U);
  EXPECT_FALSE(table().mesh_asset_id(MainEntity{hidden}).has_value());
  EXPECT_FALSE(table().render_mesh_queue_data(MainEntity{hidden}).has_value());

  // No previous transform: the current one stands in for it and the bit stays clear.
  const RenderMeshInstanceCpu& a = record(plain);
  // Both bits are on by default; the marker components `NotShadowCaster` and `NoAutomaticBatching`
  // turn them off, as the next two entities show.
  EXPECT_EQ(a.shared.flags, flags::CASTS_SHADOWS | flags::AUTO_BATCH);
  EXPECT_EQ(a.transforms.previous_world_from_local.translation, vecmath::Vec3(3.0F, 0.0F, 0.0F));
  EXPECT_EQ(a.transforms.world_from_local.translation, vecmath::Vec3(3.0F, 0.0F, 0.0F));
  EXPECT_EQ(a.shared.mesh_asset_id, cpu_mesh_handle(1).as_asset_id());
  // The low 16 bits are all ones because the entity has no visibility range. The determinant bit
  // is set because a pure translation has an identity matrix, whose determinant is 1.
  EXPECT_EQ(a.transforms.flags,
            0xFFFFU | mesh_flags::SHADOW_RECEIVER | mesh_flags::SIGN_DETERMINANT_MODEL_3X3);
  EXPECT_FALSE(a.shared.lightmap_slab.has_value());
  EXPECT_FALSE(a.shared.render_layers.has_value());

  const RenderMeshInstanceCpu& b = record(marked);
  // Both markers are present and there is no previous transform, so no bit remains.
  EXPECT_EQ(b.shared.flags, 0);
  EXPECT_EQ(b.shared.tag, 42U);
  EXPECT_EQ(b.shared.render_layers, RenderLayers::from_layers({3}));

  const RenderMeshInstanceCpu& c = record(moved);
  // The two markers clear the default bits here as well, which isolates the one bit that the
  // previous transform adds.
  EXPECT_EQ(c.shared.flags, flags::HAS_PREV_TRANSFORM);
  EXPECT_EQ(c.transforms.previous_world_from_local.translation, vecmath::Vec3(1.0F, 2.0F, 3.0F));
  EXPECT_EQ(c.transforms.world_from_local.translation, vecmath::Vec3(5.0F, 0.0F, 0.0F));

  // The CPU variant has no input slots.
  const auto queue_data = table().render_mesh_queue_data(MainEntity{moved});
  // Fatal, because the next lines dereference the optional.
  ASSERT_TRUE(queue_data.has_value());
  EXPECT_EQ(queue_data->input_uniform_index, 0U);
  EXPECT_EQ(queue_data->translation, vecmath::Vec3(5.0F, 0.0F, 0.0F));

  // Hiding or despawning takes the record away in the next frame with no removal step.
  *main.get_mut<ViewVisibility>(plain) = ViewVisibility{false};
  main.despawn(marked);
  frame();
  // Of the four entities, `hidden` and now `plain` are invisible and `marked` is gone, so `moved`
  // is the one left.
  EXPECT_EQ(table().cpu()->size(), 1U);
  EXPECT_TRUE(table().cpu()->contains(MainEntity{moved}));
}

// Three lookups are told apart: a material with a binding, a material without one, and no material
// at all. The last goes through the placeholder's id.
TEST_F(CpuMeshExtraction, MaterialBindingsComeFromTheEntitysMaterialOrThePlaceholder) {
  const Entity bound = mesh(1);
  const Entity unbound = mesh(2);
  const Entity placeholder = mesh(3);
  auto& instances = render.resource_mut<material::RenderMaterialInstances>();
  instances.entity_materials.insert_or_assign(MainEntity{bound}, material::RenderMaterialInstance{cpu_material(1), {}});
  instances.entity_materials.insert_or_assign(MainEntity{unbound},
                                              material::RenderMaterialInstance{cpu_material(2), {}});
  const material_bind_groups::MaterialBindingId binding{{3}, {7}};
  // Material 2 is left out of the bindings on purpose, so `unbound` has a material instance that
  // resolves to nothing.
  render.resource_mut<material::RenderMaterialBindings>().bindings[cpu_material(1)] = binding;
  frame();
  EXPECT_EQ(record(bound).shared.material_binding, binding);
  EXPECT_EQ(record(unbound).shared.material_binding, material_bind_groups::MaterialBindingId{});
  // The placeholder has no binding yet in this frame, so this mesh also ends up with the default
  // value.
  EXPECT_EQ(record(placeholder).shared.material_binding, material_bind_groups::MaterialBindingId{});

  // Once the placeholder has a binding, meshes without a material use it.
  const material_bind_groups::MaterialBindingId fallback{{0}, {9}};
  render.resource_mut<material::RenderMaterialBindings>().bindings[material::placeholder_material_id()] =
      fallback;
  // A binding is written into the record during extraction, so the new entry needs another run
  // before it can be seen.
  frame();
  EXPECT_EQ(record(placeholder).shared.material_binding, fallback);
}

// Runs of one material, changes between materials and meshes without one, longer than the lookahead
// of the table's fill: every record gets its own material's binding.
TEST_F(CpuMeshExtraction, EveryRecordOfARunOfMaterialsGetsItsOwnBinding) {
  // 0: no material instance (the placeholder's binding); 1 and 2: materials; 3: a material with no binding.
  const std::vector<unsigned> materials{1, 1, 2, 1, 0, 0, 1, 3, 3, 2, 2, 2, 0, 1, 3, 1, 1, 1, 2, 0};
  // Indexed by the numbers in `materials`: entry 0 is the placeholder's binding and entry 3 the
  // default one expected for a material without a binding. Mesh 7 has material 3, for example, and
  // must get `{}` even though mesh 6 before it got `{{3}, {7}}`.
  const std::vector<material_bind_groups::MaterialBindingId> bindings{{{0}, {9}}, {{3}, {7}}, {{4}, {1}}, {}};
  auto& table_of_bindings = render.resource_mut<material::RenderMaterialBindings>().bindings;
  table_of_bindings[material::placeholder_material_id()] = bindings[0];
  table_of_bindings[cpu_material(1)] = bindings[1];
  table_of_bindings[cpu_material(2)] = bindings[2];
  std::vector<Entity> meshes;
  for (const unsigned material : materials) {
    meshes.push_back(mesh(1));
    // Number 0 gets no material instance, which is what sends the lookup to the placeholder. The
    // meshes all share one mesh asset, so the material is the one input that differs between them.
    if (material != 0) {
      render.resource_mut<material::RenderMaterialInstances>().entity_materials.insert_or_assign(
          MainEntity{meshes.back()}, material::RenderMaterialInstance{cpu_material(material), {}});
    }
  }
  frame();
  for (std::size_t i = 0; i < meshes.size(); ++i) {
    EXPECT_EQ(record(meshes[i]).shared.material_binding, bindings[materials[i]]) << "mesh " << i;
  }
}

// The component on the main-world entity is not enough to get an index; the entity must also be
// listed in `RenderVisibilityRanges`. Otherwise the low 16 bits stay 0xFFFF.
TEST_F(CpuMeshExtraction, VisibilityRangeIndexNeedsATrackedRange) {
  const kelvra_camera::visibility::VisibilityRange band({0.0F, 1.0F}, {5.0F, 6.0F});
  const Entity ranged = mesh(1);
  const Entity unlisted = mesh(2);
  for (Entity e : {ranged, unlisted}) main.entity_mut(e).insert(band);
  frame();
  EXPECT_EQ(record(ranged).transforms.flags & mesh_flags::VISIBILITY_RANGE_INDEX_BITS, 0xFFFFU);

  auto& ranges = render.resource_mut<RenderVisibilityRanges>();
  // Listing one of two otherwise alike entities shows that the index 5 is looked up per entity and
  // does not leak into the other record.
  ranges.entities[MainEntity{ranged}] =
      kelvra_render::view::visibility::range::RenderVisibilityEntityInfo{5, false};
  frame();
  EXPECT_EQ(record(ranged).transforms.flags & mesh_flags::VISIBILITY_RANGE_INDEX_BITS, 5U);
  EXPECT_EQ(record(unlisted).transforms.flags & mesh_flags::VISIBILITY_RANGE_INDEX_BITS, 0xFFFFU);
}

// Runs the body directly on pools of a chosen size.
TEST_F(CpuMeshExtraction, OneAndEightThreadsBuildTheSameMap) {
  for (unsigned i = 0; i < 300; ++i) {
    // The periods 7, 3 and 5 are coprime, so hidden, unshadowed and tagged meshes overlap in
    // changing combinations.
    const Entity e = mesh(i, static_cast<float>(i), i % 7 != 0);
    if (i % 3 == 0) main.entity_mut(e).insert(kelvra_light::NotShadowCaster{});
    if (i % 5 == 0) main.entity_mut(e).insert(kelvra_mesh::MeshTag{i});
  }
  kelvra_ecs::SystemState<CpuMeshQuery> state(main);
  std::vector<RenderMeshInstancesCpu> maps;
  for (std::size_t threads : {1U, 8U}) {
    const kelvra_tasks::TaskPool pool = kelvra_tasks::TaskPoolBuilder().worker_count(threads).build();
    // Queues and table are new for each thread count, so neither run can inherit anything from the
    // other.
    RenderMeshInstanceCpuQueues queues;
    RenderMeshInstances instances(false);
    auto [query] = state.get(main);
    extract_meshes_for_cpu_building_in(pool, instances, material::RenderMaterialInstances{},
                                       material::RenderMaterialBindings{}, RenderVisibilityRanges{}, queues,
                                       query);
    std::size_t left = 0;
    queues.for_each([&left](auto& list) { left += list.size(); });
    // The body must leave the lists empty once their contents have moved into the table.
    EXPECT_EQ(left, 0U);
    maps.push_back(*instances.cpu());
  }
  // Multiples of 7 below 300 run from 0 to 294, which is 43 hidden meshes, leaving 257 records.
  ASSERT_EQ(maps[0].size(), 300U - 43U);
  ASSERT_EQ(maps[0].size(), maps[1].size());
  // With equal sizes, finding each key of the first map in the second also proves that the second
  // has no extra keys.
  for (const auto& [entity, one] : maps[0]) {
    const auto it = maps[1].find(entity);
    ASSERT_NE(it, maps[1].end());
    const RenderMeshInstanceCpu& eight = it->second;
    EXPECT_EQ(one.shared.mesh_asset_id, eight.shared.mesh_asset_id);
    EXPECT_EQ(one.shared.flags, eight.shared.flags);
    EXPECT_EQ(one.shared.tag, eight.shared.tag);
    EXPECT_EQ(one.transforms.world_from_local.translation, eight.transforms.world_from_local.translation);
    EXPECT_EQ(one.transforms.flags, eight.transforms.flags);
  }
}

// The check for the table's variant comes after the queues are filled, and this order is pinned
// here: after the panic the two visible meshes are still queued and the GPU table is untouched.
TEST_F(CpuMeshExtraction, TheGpuVariantPanicsAfterTheListsAreFilled) {
  (void)mesh(1);
  (void)mesh(2);
  (void)mesh(3, 0.0F, false);
  kelvra_ecs::SystemState<CpuMeshQuery> state(main);
  const kelvra_tasks::TaskPool pool = kelvra_tasks::TaskPoolBuilder().worker_count(1).build();
  RenderMeshInstanceCpuQueues queues;
  RenderMeshInstances instances(true);
  auto [query] = state.get(main);
  try {
    extract_meshes_for_cpu_building_in(pool, instances, material::RenderMaterialInstances{},
                                       material::RenderMaterialBindings{}, RenderVisibilityRanges{}, queues,
                                       query);
    FAIL() << "no panic";
  } catch (const platform::base::Panic& panic) {
    EXPECT_EQ(
        panic.message(),
        "`extract_meshes_for_cpu_building` should only be called if we're using CPU `MeshUniform` building");
  }
  std::size_t filled = 0;
  queues.for_each([&filled](auto& list) { filled += list.size(); });
  EXPECT_EQ(filled, 2U);
  EXPECT_TRUE(instances.gpu()->empty());
}

// Makes a device on the no-op backend, so code that needs a device handle can run without graphics
// hardware. Throws if the request fails, which fails the calling test.
std::pair<platform::gpu::Device, platform::gpu::Queue> motion_null_gpu() {
  namespace gpu = platform::gpu;
  gpu::InstanceDescriptor instance;
  instance.backends = gpu::Backends::NOOP;
  auto made = gpu::null::adapter(gpu::Instance(instance), gpu::null::Preset::Full).request_device({});
  if (!made) throw std::runtime_error(made.error().message);
  return *std::move(made);
}

// Runs the same entities through both table variants. A record gets a bit when its entity is in
// the skin infos or in the previous morph offsets, and entities without a record are passed over.
TEST(MeshMotionVectorFlags, MarksLastFramesSkinsAndMorphsOnRecordsOnly) {
  World render;
  auto [device, queue] = motion_null_gpu();
  render.insert_resource(skin::SkinUniforms(kelvra_render::renderer::RenderDevice(device)));
  render.init_resource<morph::MorphIndices>();
  for (bool gpu : {false, true}) {
    SCOPED_TRACE(gpu ? "gpu" : "cpu");
    const MainEntity skinned{Entity::from_index(1)};
    const MainEntity morphed{Entity::from_index(2)};
    const MainEntity both{Entity::from_index(3)};
    const MainEntity current_morph_only{Entity::from_index(4)};
    const MainEntity skinned_without_record{Entity::from_index(5)};
    RenderMeshInstances instances(gpu);
    for (MainEntity e : {skinned, morphed, both, current_morph_only}) {
      if (gpu) {
        instances.gpu()->emplace(e, RenderMeshInstanceGpu{});
      } else {
        instances.cpu()->emplace(e, RenderMeshInstanceCpu{});
      }
    }
    // Replaces the table of the previous pass, so flags set on the CPU records cannot carry over
    // into the GPU pass.
    render.insert_resource(std::move(instances));
    auto& skins = render.resource_mut<skin::SkinUniforms>();
    // The skin and morph resources outlive a pass, so the skins are cleared here and the morph
    // offsets are overwritten by assignment below.
    skins.skin_infos.clear();
    for (MainEntity e : {skinned, both, skinned_without_record})
      skins.skin_infos.emplace(e, skin::SkinUniformInfo{});
    auto& morphs = render.resource_mut<morph::MorphIndices>();
    morphs.previous_offsets = {{morphed, {}}, {both, {}}};
    morphs.current_offsets = {{current_morph_only, {}}};

    auto system = kelvra_ecs::into_system<&set_mesh_motion_vector_flags>();
    (void)system.initialize(render);
    ASSERT_TRUE(system.run(render));
    const RenderMeshInstances& table = render.resource<RenderMeshInstances>();
    // Dereferences the queue data unchecked, so it may be used just for the four entities that
    // were given records.
    const auto flags_of = [&](MainEntity e) { return table.render_mesh_queue_data(e)->shared->flags; };
    EXPECT_EQ(flags_of(skinned), flags::HAS_PREV_SKIN);
    EXPECT_EQ(flags_of(morphed), flags::HAS_PREV_MORPH);
    EXPECT_EQ(flags_of(both), flags::HAS_PREV_SKIN | flags::HAS_PREV_MORPH);
    // A morph that starts this frame has no previous offset to compute motion from, so the bit
    // stays clear.
    EXPECT_EQ(flags_of(current_morph_only), 0);
    // Having a skin must not create a record.
    EXPECT_FALSE(table.render_mesh_queue_data(skinned_without_record).has_value());
  }
}

}  // namespace
}  // namespace kelvra_pbr::render::mesh
