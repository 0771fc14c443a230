/*
 * Tests GPU mesh building at three levels: one extraction queue by itself, the extraction and
 * collection systems run over a main and a render world, and the collection function called on
 * hand-filled queues. In the world tests, components go through extraction into per-thread queues,
 * and collection turns those into instance records, input uniform records, previous-frame records
 * and culling records. The entity's input slot ties these together: it indexes both the input
 * buffer and the culling buffer. Extraction has to run before collection, and the queues are
 * inspected between the two. Everything runs on a no-op GPU, so the checks read the CPU side of
 * the buffers.
 */
#include "kelvra_pbr/render/gpu_mesh_building.hpp"

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/main_world.hpp>

#include <platform/base/panic.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/gpu/null.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace kelvra_pbr::render::mesh {
namespace {

using kelvra_camera::visibility::RenderLayers;
using kelvra_camera::visibility::ViewVisibility;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_render::MainEntity;
using kelvra_render::batching::gpu_preprocessing::BatchedInstanceBuffers;
using kelvra_render::batching::gpu_preprocessing::InstanceInputUniformBuffer;
using kelvra_transform::GlobalTransform;
namespace flags = mesh_instance_flags;

// Handles are made straight from a UUID and no asset is loaded behind them. That is why vertex and
// index ranges read back as zero in these tests.
kelvra_mesh::Mesh3d gpu_mesh_handle(unsigned n) {
  return kelvra_mesh::Mesh3d{
      kelvra_asset::Handle<kelvra_mesh::Mesh>(platform::base::Uuid::from_u128(0x200 + n))};
}
// Built as a mesh asset id and then untyped, because the material maps are keyed by untyped ids.
// The 0xA00 base keeps these ids apart from the mesh ids, the highest of which here is 0x200 + 30
// = 0x21E.
kelvra_asset::UntypedAssetId gpu_material(unsigned n) {
  return kelvra_asset::AssetId<kelvra_mesh::Mesh>(platform::base::Uuid::from_u128(0xA00 + n)).untyped();
}
// The buffer hands out raw bytes, so the record is copied out rather than cast in place. On a size
// mismatch the expectation fails and the copy is skipped, which avoids reading past the span.
MeshInputUniform input_at(const InstanceInputUniformBuffer& buffer, std::uint32_t slot) {
  MeshInputUniform record;
  const auto bytes = buffer.get(slot);
  EXPECT_EQ(bytes.size(), sizeof(record)) << slot;
  if (bytes.size() == sizeof(record)) std::memcpy(&record, bytes.data(), sizeof(record));
  return record;
}
// Compares bytes rather than fields, so integer members and padding are covered too, and a float
// of -0.0 would count as non-zero.
bool all_zero(const MeshInputUniform& record) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
  return std::all_of(bytes, bytes + sizeof(record), [](std::uint8_t b) { return b == 0; });
}
// The array is static because the returned span does not own its bytes and must stay valid after
// the call.
std::span<const std::uint8_t> record_bytes_for_test() {
  static const std::array<std::uint8_t, sizeof(MeshInputUniform)> ZEROS{};
  return ZEROS;
}
// Sets the transform and leaves the builder's other members at their defaults.
RenderMeshInstanceGpuBuilder builder_at(float x) {
  RenderMeshInstanceGpuBuilder builder;
  builder.world_from_local = kelvra_math::Affine3::from(GlobalTransform::from_xyz(x, 0.0F, 0.0F).affine());
  return builder;
}

TEST(GpuMeshQueue, KindFollowsTheCullingModeAndMismatchesStartOver) {
  const MainEntity a{Entity::from_index(1)};
  const MainEntity b{Entity::from_index(2)};
  RenderMeshInstanceGpuQueue queue;
  EXPECT_TRUE(queue.is_empty_kind());
  // The first entry settles the kind of an empty queue: passing true makes it a culling queue.
  queue.remove(a, true);
  ASSERT_NE(queue.with_culling_data(), nullptr);
  EXPECT_EQ(queue.with_culling_data()->removals, std::vector<MainEntity>{a});

  // A removal never changes a non-empty queue's kind.
  queue.remove(b, false);
  EXPECT_EQ(queue.with_culling_data()->removals, (std::vector<MainEntity>{a, b}));

  // An update without culling data in a culling queue discards everything before it.
  queue.enqueue(b, builder_at(1.0F), std::nullopt);
  ASSERT_NE(queue.without_culling_data(), nullptr);
  EXPECT_EQ(queue.update_count(), 1U);
  EXPECT_TRUE(queue.removals()->empty());
  // This update fits the kind the queue now has, so it is appended and the count goes from 1 to 2
  // instead of starting over.
  queue.enqueue(a, builder_at(2.0F), std::nullopt);
  EXPECT_EQ(queue.update_count(), 2U);

  // Reset to the same kind empties in place; to the other kind replaces.
  queue.reset(false);
  ASSERT_NE(queue.without_culling_data(), nullptr);
  EXPECT_EQ(queue.update_count(), 0U);
  // Two updates were held before the reset, so a capacity of at least 2 shows that the vector was
  // cleared and kept its storage.
  EXPECT_GE(queue.without_culling_data()->updates.capacity(), 2U);
  queue.reset(true);
  ASSERT_NE(queue.with_culling_data(), nullptr);
  queue.enqueue(a, builder_at(0.0F), MeshCullingData{});
  EXPECT_EQ(queue.update_count(), 1U);
}

// Throws instead of using a gtest assertion, since ASSERT macros need a void function and both
// fixtures call this from their constructors.
std::pair<platform::gpu::Device, platform::gpu::Queue> gpu_building_null_gpu() {
  namespace gpu = platform::gpu;
  gpu::InstanceDescriptor instance;
  // Restricted to the no-op backend so the tests need no graphics hardware or driver.
  instance.backends = gpu::Backends::NOOP;
  auto made = gpu::null::adapter(gpu::Instance(instance), gpu::null::Preset::Full).request_device({});
  if (!made) throw std::runtime_error(made.error().message);
  return *std::move(made);
}

// A render world on the GPU path lending a main world, with extraction and collection initialised.
class GpuMeshBuilding : public ::testing::Test {
 protected:
  // Declared before the render world so that it is destroyed after it: the render world's
  // MainWorld refers to this object, and extraction sees the changes tests make here later.
  World main;
  World render;
  // Both systems live as long as the fixture. Tests depend on extraction reporting what changed
  // since its previous run, so a new system per frame would not do.
  decltype(kelvra_ecs::into_system<&extract_meshes_for_gpu_building>()) extract =
      kelvra_ecs::into_system<&extract_meshes_for_gpu_building>();
  decltype(kelvra_ecs::into_system<&collect_meshes_for_gpu_building>()) collect =
      kelvra_ecs::into_system<&collect_meshes_for_gpu_building>();

  GpuMeshBuilding() {
    auto [device, queue] = gpu_building_null_gpu();
    // True selects the GPU variant. instances() dereferences that variant without a check, so the
    // helpers below depend on it.
    render.insert_resource(RenderMeshInstances(true));
    render.init_resource<kelvra_render::view::visibility::range::RenderVisibilityRanges>();
    render.init_resource<RenderMeshInstanceGpuQueues>();
    render.init_resource<MeshesToReextractNextFrame>();
    // The first size is that of an output record, the second that of an input record; input_at()
    // expects spans of exactly the second size.
    render.insert_resource(BatchedInstanceBuffers(sizeof(MeshUniform), sizeof(MeshInputUniform)));
    render.init_resource<MeshCullingDataBuffer>();
    render.init_resource<kelvra_render::mesh::allocator::MeshAllocator>();
    render.init_resource<material::RenderMaterialInstances>();
    render.init_resource<material::RenderMaterialBindings>();
    render.init_resource<lightmap::RenderLightmaps>();
    render.insert_resource(skin::SkinUniforms(kelvra_render::renderer::RenderDevice(device)));
    // A starting value other than zero makes the timestamp check meaningful: records written in
    // the first frame must carry 7.
    render.insert_resource(kelvra_diagnostic::FrameCount{7});
    render.insert_resource(kelvra_render::MainWorld(main));
    (void)extract.initialize(render);
    (void)collect.initialize(render);
  }

  // A failed ASSERT here leaves this helper but not the test that called it, so the test body goes
  // on.
  void extract_only() { ASSERT_TRUE(extract.run(render)); }
  void collect_only() { ASSERT_TRUE(collect.run(render)); }
  // The frame counter goes up after collection, so the first frame writes timestamp 7 and the
  // second 8. Tests that call extract_only() and collect_only() themselves do not advance it.
  void frame() {
    extract_only();
    collect_only();
    ++render.resource_mut<kelvra_diagnostic::FrameCount>().value;
  }

  // Spawns the components the tests need for a mesh to be extracted: a mesh handle, a transform
  // and a visible flag. Taking one away or hiding the entity is how tests make it lose its
  // instance.
  Entity mesh(unsigned n, float x = 0.0F) {
    return main
        .spawn(std::tuple{gpu_mesh_handle(n), GlobalTransform::from_xyz(x, 0.0F, 0.0F), ViewVisibility{true}})
        .id();
  }
  // Writing through get_mut marks the transform as changed, which is what makes the next
  // extraction pick the entity up again.
  void move(Entity e, float x) {
    *main.get_mut<GlobalTransform>(e) = GlobalTransform::from_xyz(x, 0.0F, 0.0F);
  }

  // What the queues hold after extraction, over every thread.
  struct Queued {
    // Updates of both kinds are merged here. The entries come from several threads' queues, so
    // tests that expect more than one compare sizes or sort first.
    std::vector<MainEntity> updates;
    std::vector<MainEntity> removals;
    std::size_t culled_updates = 0;
    // Set when some queue has this kind, even if it holds no entries, so the flags tell how the
    // queues were reset and not just what was queued.
    bool any_culling_kind = false;
    bool any_plain_kind = false;
  };
  // Reads the queues without emptying them, so it may be called several times between extraction
  // and collection.
  Queued queued() {
    Queued out;
    render.resource_mut<RenderMeshInstanceGpuQueues>().for_each([&out](RenderMeshInstanceGpuQueue& queue) {
      if (const auto* plain = queue.without_culling_data()) {
        out.any_plain_kind = true;
        for (const auto& update : plain->updates) out.updates.push_back(update.entity);
      }
      if (const auto* culled = queue.with_culling_data()) {
        out.any_culling_kind = true;
        out.culled_updates += culled->updates.size();
        for (const auto& update : culled->updates) out.updates.push_back(update.entity);
      }
      if (const auto* removals = queue.removals())
        out.removals.insert(out.removals.end(), removals->begin(), removals->end());
    });
    return out;
  }

  RenderMeshInstancesGpu& instances() { return *render.resource_mut<RenderMeshInstances>().gpu(); }
  // Returns null for an entity without an instance. The pointer goes into the instance map, so
  // look it up again after a collection, which may add or erase entries.
  const RenderMeshInstanceGpu* record(Entity e) {
    const auto it = instances().find(MainEntity{e});
    return it == instances().end() ? nullptr : &it->second;
  }
  BatchedInstanceBuffers& buffers() { return render.resource_mut<BatchedInstanceBuffers>(); }
  // Dereferences record() without a check: the entity must have an instance.
  MeshInputUniform input(Entity e) {
    return input_at(buffers().current_input, record(e)->input_uniform_index);
  }
  std::vector<MeshCullingData>& culling() {
    return render.resource_mut<MeshCullingDataBuffer>().buffer.values_mut();
  }
  MeshesToReextractNextFrame& reextract() { return render.resource_mut<MeshesToReextractNextFrame>(); }
  // Gives the entity a material and, if a slot is passed, makes that material's binding available.
  // Passing no slot does not take away a binding the material already has, so tests switch to an
  // unused material number to get one that is not ready.
  void bind(Entity e, unsigned material, std::optional<std::uint32_t> slot) {
    render.resource_mut<material::RenderMaterialInstances>().entity_materials.insert_or_assign(
        MainEntity{e}, material::RenderMaterialInstance{gpu_material(material), {}});
    auto& bindings = render.resource_mut<material::RenderMaterialBindings>().bindings;
    if (slot)
      bindings.insert_or_assign(gpu_material(material),
                                material_bind_groups::MaterialBindingId{{0}, {*slot}});
  }
};

TEST_F(GpuMeshBuilding, CullingDataOnlyWhenACameraCullsOnTheGpu) {
  const Entity a = mesh(1);
  const Entity b = mesh(2);
  // The box is symmetric, so its centre is the origin and its half extents are (1, 2, 3), the
  // values checked below.
  main.entity_mut(b).insert(kelvra_camera::primitives::Aabb::from_min_max({-1, -2, -3}, {1, 2, 3}));
  (void)main.spawn(std::tuple{kelvra_camera::camera::Camera{}, kelvra_render::view::NoIndirectDrawing{}});
  extract_only();
  Queued q = queued();
  EXPECT_EQ(q.updates.size(), 2U);
  EXPECT_TRUE(q.any_plain_kind);
  EXPECT_FALSE(q.any_culling_kind);
  collect_only();
  EXPECT_TRUE(culling().empty());

  (void)main.spawn(kelvra_camera::camera::Camera{});
  // Both meshes are moved because the new camera alone does not change them, and unchanged meshes
  // are not extracted again.
  move(a, 1.0F);
  move(b, 1.0F);
  extract_only();
  q = queued();
  EXPECT_FALSE(q.any_plain_kind);
  EXPECT_EQ(q.culled_updates, 2U);
  collect_only();
  ASSERT_EQ(culling().size(), 2U);
  // Culling records share the input slot numbering, so the input index finds the entity's box.
  const MeshCullingData& boxed = culling()[record(b)->input_uniform_index];
  EXPECT_EQ(boxed.aabb_half_extents, vecmath::Vec4(1, 2, 3, 0));
  // Entity a has no Aabb. Its half extents come out infinite rather than zero, since a zero box
  // would describe a point.
  EXPECT_TRUE(std::isinf(culling()[record(a)->input_uniform_index].aabb_half_extents.x));
}

TEST_F(GpuMeshBuilding, HiddenOrMeshlessEntitiesLoseTheirInstance) {
  const Entity hidden = mesh(1);
  const Entity stripped = mesh(2);
  const Entity swapped = mesh(3);
  const Entity quiet = mesh(4);
  frame();
  ASSERT_EQ(instances().size(), 4U);

  *main.get_mut<ViewVisibility>(hidden) = ViewVisibility{false};
  // Another tracked component changes along with the removal: the entity no longer matches.
  main.entity_mut(stripped).remove<kelvra_mesh::Mesh3d>();
  move(stripped, 9.0F);
  // Removing and reinserting the mesh within one frame has to count as an update and not as a
  // removal, because the entity is a mesh again when extraction runs.
  main.entity_mut(swapped).remove<kelvra_mesh::Mesh3d>();
  main.entity_mut(swapped).insert(gpu_mesh_handle(30));
  extract_only();
  Queued q = queued();
  EXPECT_EQ(q.updates, std::vector<MainEntity>{MainEntity{swapped}});
  // Hidden and stripped entities may be queued in either order, so the removals are sorted before
  // comparing.
  std::sort(q.removals.begin(), q.removals.end(),
            [](MainEntity x, MainEntity y) { return x.entity.index() < y.entity.index(); });
  EXPECT_EQ(q.removals, (std::vector<MainEntity>{MainEntity{hidden}, MainEntity{stripped}}));

  // Read before collection, which erases the record that holds the slot.
  const std::uint32_t hidden_slot = record(hidden)->input_uniform_index;
  collect_only();
  EXPECT_EQ(record(hidden), nullptr);
  EXPECT_EQ(record(stripped), nullptr);
  ASSERT_NE(record(swapped), nullptr);
  EXPECT_EQ(record(swapped)->shared.mesh_asset_id, gpu_mesh_handle(30).as_asset_id());
  ASSERT_NE(record(quiet), nullptr);
  // Four slots were taken and two entities removed. The swapped entity keeps its slot, so exactly
  // two are free.
  EXPECT_EQ(buffers().current_input.free_indices().size(), 2U);

  // Unchanged meshes cost nothing; a quiet frame queues nothing.
  extract_only();
  q = queued();
  EXPECT_TRUE(q.updates.empty());
  EXPECT_TRUE(q.removals.empty());
  collect_only();

  // The next new mesh takes the most recently freed slot.
  const std::uint32_t last_freed = buffers().current_input.free_indices().back();
  // The two removals may have been applied in either order, so the hidden entity's slot can be at
  // either end of the free list.
  EXPECT_TRUE(last_freed == hidden_slot || buffers().current_input.free_indices().front() == hidden_slot);
  const Entity fresh = mesh(5);
  frame();
  EXPECT_EQ(record(fresh)->input_uniform_index, last_freed);
}

TEST_F(GpuMeshBuilding, FirstFrameSlotsAndPreviousRecordsFollowTheMesh) {
  const Entity a = mesh(1, 1.0F);
  const Entity b = mesh(2, 2.0F);
  const Entity c = mesh(3, 3.0F);
  frame();
  std::set<std::uint32_t> slots;
  for (Entity e : {a, b, c}) {
    slots.insert(record(e)->input_uniform_index);
    const MeshInputUniform in = input(e);
    // All bits set means there is no previous record, as expected for a mesh seen for the first
    // time.
    EXPECT_EQ(in.previous_input_index, 0xFFFFFFFFU);
    EXPECT_EQ(in.timestamp, 7U);
    EXPECT_EQ(in.current_skin_index, NO_SKIN_INDEX);
    // Placeholder material and no lightmap.
    EXPECT_EQ(in.material_and_lightmap_bind_group_slot, 0xFFFF0000U);
  }
  // Compared as a set because which of the three entities gets which slot is left open.
  EXPECT_EQ(slots, (std::set<std::uint32_t>{0, 1, 2}));
  // Nothing moved in this frame, yet the buffer holds one zeroed element instead of being empty.
  ASSERT_EQ(buffers().previous_input.len(), 1U);
  EXPECT_TRUE(all_zero(input_at(buffers().previous_input, 0)));

  // A moving mesh keeps its slot; its record points at last frame's copy.
  const std::uint32_t slot = record(b)->input_uniform_index;
  // Starting from x = 2, the first pass expects 5 now and 2 before, the second 6 now and 5 before.
  // The second pass shows that the previous record follows the last frame and not the first.
  for (float x : {5.0F, 6.0F}) {
    const float before = input(b).world_from_local[0].w;
    move(b, x);
    frame();
    EXPECT_EQ(record(b)->input_uniform_index, slot);
    const MeshInputUniform now = input(b);
    EXPECT_EQ(now.world_from_local[0].w, x);
    // The length stays 1 over both moves: the buffer is rebuilt with this frame's previous
    // records, so index 0 is now b's old record and not the zeros of the first frame.
    ASSERT_EQ(buffers().previous_input.len(), 1U);
    EXPECT_EQ(now.previous_input_index, 0U);
    EXPECT_EQ(input_at(buffers().previous_input, now.previous_input_index).world_from_local[0].w, before);
    EXPECT_EQ(record(b)->translation, vecmath::Vec3(x, 0.0F, 0.0F));
  }
  // Unchanged meshes keep the record of their last write.
  EXPECT_EQ(input(a).timestamp, 7U);
}

// A mesh that comes (back) into view has no instance to take last frame's record from: its
// previous transform says where it was, so its first frame in view has its motion. A mesh without
// one, or one that did not move, has none.
TEST_F(GpuMeshBuilding, AMeshEnteringViewMovesFromItsPreviousTransform) {
  const auto previous_at = [](float x) {
    return kelvra_pbr::prepass::PreviousGlobalTransform{GlobalTransform::from_xyz(x, 0.0F, 0.0F).affine()};
  };
  const Entity entering = mesh(1, 3.0F);
  *main.get_mut<ViewVisibility>(entering) = ViewVisibility{false};
  // Its previous transform equals its current one, so it has no motion although the component is
  // there.
  const Entity still = mesh(2, 4.0F);
  main.entity_mut(still).insert(previous_at(4.0F));
  const Entity plain = mesh(3, 5.0F);
  frame();
  ASSERT_EQ(record(entering), nullptr);

  // The previous x is 2 while the transform says 3. Both must reach the GPU records in the first
  // visible frame.
  main.entity_mut(entering).insert(previous_at(2.0F));
  *main.get_mut<ViewVisibility>(entering) = ViewVisibility{true};
  frame();
  ASSERT_NE(record(entering), nullptr);
  const MeshInputUniform now = input(entering);
  EXPECT_EQ(now.world_from_local[0].w, 3.0F);
  ASSERT_NE(now.previous_input_index, 0xFFFFFFFFU);
  ASSERT_LT(now.previous_input_index, buffers().previous_input.len());
  const MeshInputUniform before = input_at(buffers().previous_input, now.previous_input_index);
  EXPECT_EQ(before.world_from_local[0].w, 2.0F);
  // The two transforms differ just in x, so the second row has to be the same in both records.
  EXPECT_EQ(before.world_from_local[1], now.world_from_local[1]);
  EXPECT_EQ(before.flags, now.flags);
  for (const Entity e : {still, plain}) EXPECT_EQ(input(e).previous_input_index, 0xFFFFFFFFU);
}

TEST_F(GpuMeshBuilding, MissingBindingsDeferUntilTheMaterialIsReady) {
  const Entity waiting = mesh(1);
  // This entity gets no material instance at all, which is not the same as having a material
  // without a binding: it is collected at once with the placeholder binding.
  const Entity placeholder = mesh(2);
  bind(waiting, 1, std::nullopt);
  frame();
  EXPECT_EQ(record(waiting), nullptr);
  EXPECT_TRUE(reextract().entities.contains(MainEntity{waiting}));
  ASSERT_NE(record(placeholder), nullptr);
  EXPECT_FALSE(reextract().entities.contains(MainEntity{placeholder}));

  // Retried every frame without any change in the main world.
  frame();
  EXPECT_TRUE(reextract().entities.contains(MainEntity{waiting}));
  // Nothing changes in the main world here. The mesh is picked up again because its entity is
  // still in the re-extraction set.
  bind(waiting, 1, 4);
  frame();
  ASSERT_NE(record(waiting), nullptr);
  EXPECT_EQ(record(waiting)->shared.material_binding.slot.value, 4U);
  EXPECT_EQ(input(waiting).material_and_lightmap_bind_group_slot, 0xFFFF0004U);
  EXPECT_TRUE(reextract().entities.empty());

  // Deferred and changed in the same frame: extracted once by each pass.
  bind(waiting, 2, std::nullopt);
  move(waiting, 1.0F);
  frame();
  move(waiting, 2.0F);
  extract_only();
  // One entity yields two updates, one from change detection and one from the re-extraction set.
  // The queues do not merge them, and collection must cope with both.
  EXPECT_EQ(queued().updates.size(), 2U);
  collect_only();
}

TEST_F(GpuMeshBuilding, ADeferredMeshThatIsDespawnedLosesItsSlot) {
  const Entity e = mesh(1);
  bind(e, 1, 3);
  frame();
  ASSERT_NE(record(e), nullptr);
  const std::uint32_t slot = record(e)->input_uniform_index;

  // Its new material is not ready: the old record stays while the mesh waits.
  bind(e, 2, std::nullopt);
  move(e, 4.0F);
  frame();
  ASSERT_TRUE(reextract().entities.contains(MainEntity{e}));
  EXPECT_EQ(record(e)->input_uniform_index, slot);
  // The move to x = 4 has not reached the record: while the mesh is deferred, its last complete
  // record stays in use.
  EXPECT_EQ(input(e).world_from_local[0].w, 0.0F);

  main.despawn(e);
  extract_only();
  EXPECT_EQ(queued().removals, std::vector<MainEntity>{MainEntity{e}});
  collect_only();
  EXPECT_EQ(record(e), nullptr);
  EXPECT_EQ(std::vector<std::uint32_t>(buffers().current_input.free_indices().begin(),
                                       buffers().current_input.free_indices().end()),
            std::vector<std::uint32_t>{slot});
  // The removal must also clear the entity from the re-extraction set, or it would be retried
  // after its despawn.
  EXPECT_TRUE(reextract().entities.empty());
}

TEST_F(GpuMeshBuilding, LosingAMarkerOrChangingLayersReextracts) {
  const Entity e = mesh(1);
  main.entity_mut(e).insert(std::tuple{kelvra_light::NotShadowCaster{}, kelvra_light::NotShadowReceiver{},
                                       RenderLayers::from_layers({2}), kelvra_mesh::MeshTag{5}});
  const Entity other = mesh(2);
  frame();
  EXPECT_EQ(record(e)->shared.flags & flags::CASTS_SHADOWS, 0);
  EXPECT_EQ(input(e).flags & mesh_flags::SHADOW_RECEIVER, 0U);

  // Removing a component leaves nothing on the entity that could be seen as changed, so extraction
  // has to notice removals separately.
  main.entity_mut(e).remove<kelvra_light::NotShadowCaster>();
  main.entity_mut(e).remove<kelvra_light::NotShadowReceiver>();
  extract_only();
  // Two markers were removed, yet the entity is queued once.
  EXPECT_EQ(queued().updates, std::vector<MainEntity>{MainEntity{e}});
  collect_only();
  EXPECT_EQ(record(e)->shared.flags & flags::CASTS_SHADOWS, flags::CASTS_SHADOWS);
  EXPECT_EQ(input(e).flags & mesh_flags::SHADOW_RECEIVER, mesh_flags::SHADOW_RECEIVER);

  // Changes the layers in place rather than inserting a new component, so this covers change
  // detection and not insertion.
  main.get_mut<RenderLayers>(e)->words = RenderLayers::from_layers({4}).words;
  frame();
  EXPECT_EQ(record(e)->shared.render_layers, RenderLayers::from_layers({4}));

  main.entity_mut(e).remove<RenderLayers>();
  main.entity_mut(e).remove<kelvra_mesh::MeshTag>();
  frame();
  EXPECT_FALSE(record(e)->shared.render_layers.has_value());
  EXPECT_EQ(input(e).tag, 0U);

  // A marker lost by an entity that is no mesh any more queues nothing for it.
  main.entity_mut(other).insert(kelvra_light::NotShadowCaster{});
  frame();
  main.entity_mut(other).remove<kelvra_mesh::Mesh3d>();
  main.entity_mut(other).remove<kelvra_light::NotShadowCaster>();
  extract_only();
  EXPECT_TRUE(queued().updates.empty());
  EXPECT_EQ(queued().removals, std::vector<MainEntity>{MainEntity{other}});
  collect_only();
}

TEST_F(GpuMeshBuilding, UpdateReadsSkinLightmapAndMaterialSlots) {
  const Entity e = mesh(1);
  main.entity_mut(e).insert(lightmap::Lightmap{{}, kelvra_math::Rect{{0.0F, 0.0F}, {1.0F, 1.0F}}, false});
  bind(e, 1, 6);
  auto& skins = render.resource_mut<skin::SkinUniforms>();
  // The allocation starts at unit 2 and the expected skin index is 8, so one unit covers four
  // joints.
  skins.skin_infos.emplace(MainEntity{e}, skin::SkinUniformInfo{platform::base::RangeAllocation{2, 0}, {}});
  render.resource_mut<lightmap::RenderLightmaps>().lightmap_by_entity.emplace(
      MainEntity{e},
      lightmap::RenderLightmap{{}, lightmap::LightmapSlabIndex{3}, lightmap::LightmapSlotIndex{9}});
  frame();
  const MeshInputUniform in = input(e);
  EXPECT_EQ(in.current_skin_index, 8U);
  // Material slot 6 is in the low half and lightmap slot 9 in the high half, giving 0x00090006.
  // The slab goes into the shared record instead.
  EXPECT_EQ(in.material_and_lightmap_bind_group_slot, 6U | (9U << 16));
  // Each corner is packed as two 16-bit fractions: (0, 0) gives 0 and (1, 1) gives 0xFFFFFFFF.
  EXPECT_EQ(in.lightmap_uv_rect, vecmath::UVec2(0, 0xFFFFFFFF));
  EXPECT_EQ(record(e)->shared.lightmap_slab, lightmap::LightmapSlabIndex{3});
  // No allocated vertex or index data yet.
  EXPECT_EQ(in.first_vertex_index, 0U);
  EXPECT_EQ(in.index_count, 0U);
}

TEST_F(GpuMeshBuilding, TheCpuVariantPanicsInExtractionAndIsLeftByCollection) {
  // Replaces the GPU variant that the fixture inserted. From here on, instances() must not be
  // used.
  render.insert_resource(RenderMeshInstances(false));
  (void)mesh(1);
  try {
    extract_only();
    FAIL() << "no panic";
  } catch (const platform::base::Panic& panic) {
    EXPECT_EQ(
        panic.message(),
        "`extract_meshes_for_gpu_building` should only be called if we're using GPU `MeshUniform` building");
  }
  // This entry shows whether collection did any work: it survives because collection returns
  // before touching the set.
  reextract().entities.insert(MainEntity{Entity::from_index(3)});
  collect_only();
  EXPECT_EQ(reextract().entities.size(), 1U);
  // A collection on the GPU variant leaves at least one element here, so zero confirms the early
  // return.
  EXPECT_EQ(buffers().previous_input.len(), 0U);
}

// Collection driven by hand-filled queues, for exact slot orders.
class GpuMeshCollection : public ::testing::Test {
 protected:
  RenderMeshInstances instances{true};
  BatchedInstanceBuffers buffers{sizeof(MeshUniform), sizeof(MeshInputUniform)};
  MeshCullingDataBuffer culling;
  RenderMeshInstanceGpuQueues queues;
  kelvra_render::mesh::allocator::MeshAllocator allocator;
  material::RenderMaterialInstances materials;
  material::RenderMaterialBindings bindings;
  lightmap::RenderLightmaps lightmaps;
  // Optional because it needs a device, which is created in the constructor body after the members
  // are initialised.
  std::optional<skin::SkinUniforms> skins;
  MeshesToReextractNextFrame reextract;

  GpuMeshCollection() {
    auto [device, queue] = gpu_building_null_gpu();
    skins.emplace(kelvra_render::renderer::RenderDevice(device));
  }

  void collect() {
    collect_meshes_for_gpu_building_with(instances, buffers, culling, queues, allocator, materials, bindings,
                                         lightmaps, *skins, 1, reextract);
  }
  std::uint32_t slot(unsigned e) {
    return instances.gpu()->at(MainEntity{Entity::from_index(e)}).input_uniform_index;
  }
};

TEST_F(GpuMeshCollection, FreedSlotsAreReusedMostRecentFirst) {
  {
    // The borrow ends with this block, before collect() goes through the queues.
    auto queue = queues.borrow_local_mut();
    queue->reset(false);
    for (unsigned e = 0; e < 6; ++e)
      queue->enqueue(MainEntity{Entity::from_index(e)}, builder_at(0.0F), std::nullopt);
  }
  collect();
  // All entries come from one thread's queue, so slots follow the enqueue order exactly, unlike in
  // the world tests.
  for (unsigned e = 0; e < 6; ++e) EXPECT_EQ(slot(e), e);
  {
    auto queue = queues.borrow_local_mut();
    queue->reset(false);
    // Slot 3 is freed first and slot 5 after it. The next two new entities must therefore get 5
    // and then 3.
    queue->remove(MainEntity{Entity::from_index(3)}, false);
    queue->remove(MainEntity{Entity::from_index(5)}, false);
    // Removing an entity without an instance does nothing.
    queue->remove(MainEntity{Entity::from_index(40)}, false);
  }
  collect();
  {
    auto queue = queues.borrow_local_mut();
    queue->reset(false);
    queue->enqueue(MainEntity{Entity::from_index(10)}, builder_at(0.0F), std::nullopt);
    queue->enqueue(MainEntity{Entity::from_index(11)}, builder_at(0.0F), std::nullopt);
  }
  collect();
  EXPECT_EQ(slot(10), 5U);
  EXPECT_EQ(slot(11), 3U);
  // Both new entities reused freed slots, so the buffer did not grow beyond its six records.
  EXPECT_EQ(buffers.current_input.len(), 6U);
  // Without culling data the culling records are left alone.
  EXPECT_TRUE(culling.buffer.values().empty());
}

TEST_F(GpuMeshCollection, CullingRecordsZeroFillUpToANewSlot) {
  // Fills input slots 0 to 9 so that the new entity lands in slot 10, well past the four culling
  // records added next.
  for (int i = 0; i < 10; ++i) (void)buffers.current_input.add(record_bytes_for_test());
  const MeshCullingData old{vecmath::Vec4(1, 1, 1, 0), vecmath::Vec4(2, 2, 2, 0)};
  for (int i = 0; i < 4; ++i) (void)culling.buffer.push(old);
  const MeshCullingData boxed{vecmath::Vec4(5, 6, 7, 0), vecmath::Vec4(1, 1, 1, 0)};
  {
    auto queue = queues.borrow_local_mut();
    queue->reset(true);
    queue->enqueue(MainEntity{Entity::from_index(1)}, builder_at(0.0F), boxed);
  }
  collect();
  EXPECT_EQ(slot(1), 10U);
  const auto records = culling.buffer.values();
  // Writing slot 10 grows the culling buffer from 4 to 11 records: 0 to 3 keep their values, 4 to
  // 9 are zeroed and 10 gets the new box.
  ASSERT_EQ(records.size(), 11U);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(records[i].aabb_center, old.aabb_center) << i;
  for (std::size_t i = 4; i < 10; ++i) {
    EXPECT_EQ(records[i].aabb_center, vecmath::Vec4(0, 0, 0, 0)) << i;
    EXPECT_EQ(records[i].aabb_half_extents, vecmath::Vec4(0, 0, 0, 0)) << i;
  }
  EXPECT_EQ(records[10].aabb_center, boxed.aabb_center);
}

TEST_F(GpuMeshCollection, ARecordedSlotOutsideTheBufferPanics) {
  // The instance claims slot 3 while the input buffer is still empty, so the update below has no
  // record to overwrite.
  instances.gpu()->emplace(MainEntity{Entity::from_index(1)}, RenderMeshInstanceGpu{{}, 3, {}});
  {
    auto queue = queues.borrow_local_mut();
    queue->reset(false);
    queue->enqueue(MainEntity{Entity::from_index(1)}, builder_at(0.0F), std::nullopt);
  }
  EXPECT_THROW(collect(), platform::base::Panic);
}

}  // namespace
}  // namespace kelvra_pbr::render::mesh
