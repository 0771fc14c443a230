/*
 * Pins how the mesh components behave inside an ECS world: what registration records about them,
 * when two values compare equal, what a spawn brings along, and what cloning and entity mapping do
 * to the stored data. The tests build a fresh World and look at the result through component infos
 * or entity references. The clone tests go through clone_through_registration, which runs the
 * clone function stored at registration and takes the written value back out of a pending buffer.
 * MapMapper supplies the entity mapping for those clones, while the last test maps a component in
 * place through a SceneEntityMapper.
 */
#include "kelvra_mesh/components.hpp"

#include "kelvra_mesh/mesh.hpp"
#include "kelvra_mesh/morph.hpp"
#include "kelvra_mesh/skinning.hpp"

#include <kelvra_asset/asset_changed.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/component/component.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/entity/entity_mapper.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_transform/components.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvra_mesh {
namespace components_test {

using kelvra_asset::Handle;
using kelvra_ecs::ComponentCloneCtx;
using kelvra_ecs::ComponentId;
using kelvra_ecs::Entity;
using kelvra_ecs::EntityCloneState;
using kelvra_ecs::PendingComponents;
using kelvra_ecs::World;
using kelvra_transform::GlobalTransform;
using kelvra_transform::Transform;
using kelvra_transform::TransformTreeChanged;

// Checked when the test is compiled. Mesh2d holds the same kind of handle as Mesh3d, yet it must
// not satisfy AsAssetId.
static_assert(kelvra_asset::AsAssetId<Mesh3d>);
static_assert(kelvra_asset::AsAssetId<SkinnedMesh>);
static_assert(!kelvra_asset::AsAssetId<Mesh2d>);
static_assert(std::is_same_v<SkinnedMesh::Asset, SkinnedMeshInverseBindposes>);

// Maps what it was told and leaves every other id as it is.
class MapMapper final : public kelvra_ecs::EntityMapper {
 public:
  Entity get_mapped(Entity source) override {
    const auto found = map.find(source);
    return found == map.end() ? source : found->second;
  }
  // Mapping the same source twice keeps the later target.
  void set_mapped(Entity source, Entity target) override { map.insert_or_assign(source, target); }
  kelvra_ecs::EntityHashMap<Entity> map;
};

// Clones `value`, a component of `world`, through the clone function its registration stores, and
// hands back the value written for the clone target.
template <class C>
C clone_through_registration(World& world, const C& value, kelvra_ecs::EntityMapper& mapper) {
  const ComponentId id = world.register_component<C>();
  const kelvra_ecs::ComponentInfo& info = *world.components().get_info(id);
  EXPECT_TRUE(info.clone_behavior().is_custom());
  PendingComponents pending;
  EntityCloneState state;
  // Source and target are bare ids made from the indices 0 and 1. No entity is spawned for them,
  // because the clone function gets the source value by address.
  ComponentCloneCtx ctx(id, info, Entity::from_index(0), Entity::from_index(1), pending, world.entities(),
                        mapper, state);
  // The function takes the source type-erased, so `value` must be of exactly the type registered
  // under `id`.
  info.clone_behavior().custom(&value, ctx);
  // One clone writes one component, and the return below needs that value in `out`.
  EXPECT_EQ(pending.size(), 1U);
  // The optional lets the value be built inside the callback without asking for a default
  // constructor of C.
  std::optional<C> out;
  pending.drain([&](ComponentId, void* written) {
    auto* typed = static_cast<C*>(written);
    out.emplace(std::move(*typed));
    // A moved-from C is still a live object in raw storage, so the callback ends its lifetime
    // itself after taking the value out.
    typed->~C();
  });
  return std::move(*out);
}

// The mesh has no attributes. The tests that use it look at handles and ids, not at vertex data.
Mesh triangles() {
  return Mesh(platform::gpu::PrimitiveTopology::TriangleList, kelvra_asset::RenderAssetUsages());
}

TEST(MeshComponents, AreTableStoredMutableHookFreeAndRequireWhatTheTableSays) {
  World world;
  // Registered up front so that its id can be looked for in the requirements of the drawn meshes.
  const ComponentId transform = world.register_component<Transform>();
  struct Row {
    std::string name;
    ComponentId id;
    bool requires_transform;
  };
  const std::vector<Row> rows{
      {"Mesh2d", world.register_component<Mesh2d>(), true},
      {"Mesh3d", world.register_component<Mesh3d>(), true},
      {"MeshTag", world.register_component<MeshTag>(), false},
      {"MorphWeights", world.register_component<MorphWeights>(), false},
      {"MeshMorphWeights", world.register_component<MeshMorphWeights>(), false},
      {"SkinnedMesh", world.register_component<SkinnedMesh>(), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const kelvra_ecs::ComponentInfo& info = *world.components().get_info(row.id);
    EXPECT_EQ(info.storage_type(), kelvra_ecs::StorageType::Table);
    EXPECT_TRUE(info.is_mutable());
    EXPECT_TRUE(info.is_send());
    EXPECT_TRUE(info.hooks().empty());
    EXPECT_TRUE(info.clone_behavior().is_custom());
    const auto& direct = info.required_components().direct();
    if (row.requires_transform) {
      // Transform is the single direct requirement. The components that Transform itself requires
      // are not listed here, although a spawn adds them too.
      EXPECT_EQ(direct.size(), 1U);
      EXPECT_TRUE(direct.contains(transform));
    } else {
      // Here the whole set of requirements must be empty, not just the direct ones.
      EXPECT_TRUE(info.required_components().empty());
    }
  }
}

TEST(MeshComponents, DefaultsAndEqualityByAssetId) {
  EXPECT_EQ(MeshTag{}.value, 0U);
  EXPECT_EQ(Mesh3d{}.handle, Handle<Mesh>());
  EXPECT_EQ(Mesh3d{}.as_asset_id(), kelvra_asset::AssetId<Mesh>());
  EXPECT_EQ(Mesh2d{}.handle, Handle<Mesh>());

  kelvra_asset::Assets<Mesh> meshes;
  const Handle<Mesh> strong = meshes.add(triangles());
  const Handle<Mesh> other = meshes.add(triangles());
  // A strong handle and a UUID handle naming the same id are equal; so are the components.
  EXPECT_EQ(Mesh3d{strong}, Mesh3d{Handle<Mesh>(strong.strong())});
  // Both meshes have equal content, so the inequality can come only from their different ids.
  EXPECT_NE(Mesh3d{strong}, Mesh3d{other});
  EXPECT_NE(Mesh2d{strong}, Mesh2d{});
  EXPECT_EQ(Mesh3d{strong}.as_asset_id(), strong.id());
}

TEST(MeshComponents, DrawnMeshOnAnEmptyEntityBringsTransformAndItsRequirements) {
  World world;
  // The ids are kept rather than the spawn results, and the entities are looked up again once both
  // exist.
  const Entity mesh3d = world.spawn(Mesh3d{}).id();
  const Entity mesh2d = world.spawn(Mesh2d{}).id();
  for (const Entity entity : {mesh3d, mesh2d}) {
    auto ref = world.entity(entity);
    ASSERT_NE(ref.get<Transform>(), nullptr);
    EXPECT_EQ(*ref.get<Transform>(), Transform{});
    EXPECT_TRUE(ref.contains<GlobalTransform>());
    EXPECT_TRUE(ref.contains<TransformTreeChanged>());
  }
  // A tag brings nothing.
  const Entity tagged = world.spawn(MeshTag{7}).id();
  EXPECT_FALSE(world.entity(tagged).contains<Transform>());
  EXPECT_EQ(world.entity(tagged).get<MeshTag>()->value, 7U);
}

TEST(MeshComponents, AnExistingTransformIsKept) {
  World world;
  const Transform placed = Transform::from_xyz(1.0F, 2.0F, 3.0F);
  const Entity entity = world.spawn(placed).id();
  // Inserting the mesh asks for a Transform as well, but a required component fills a gap and does
  // not overwrite one that is present.
  world.entity_mut(entity).insert(Mesh3d{});
  EXPECT_EQ(*world.entity(entity).get<Transform>(), placed);
  // Inserted together, the given Transform wins over the default one.
  const Entity both = world.spawn(std::make_tuple(Mesh3d{}, placed)).id();
  EXPECT_EQ(*world.entity(both).get<Transform>(), placed);
}

TEST(MeshComponents, CloneCopiesTheValueAndAStrongHandleGainsAReference) {
  World world;
  MapMapper mapper;
  kelvra_asset::Assets<Mesh> meshes;
  const Handle<Mesh> handle = meshes.add(triangles());
  // Sampled before any component holds the handle, so the later check measures just what the
  // components add.
  const long before = handle.strong().use_count();

  const Mesh3d original{handle};
  const Mesh3d copy = clone_through_registration(world, original, mapper);
  EXPECT_EQ(copy, original);
  EXPECT_EQ(copy.handle.strong(), handle.strong());
  // `original` and `copy` add one reference each, so a count of 1 before would now be 3. The value
  // that passed through the pending buffer was moved out and adds none.
  EXPECT_EQ(handle.strong().use_count(), before + 2);

  // The temporary Mesh2d lives until the end of the full expression, so the reference to it stays
  // valid while the clone runs.
  const Mesh2d copy2d = clone_through_registration(world, Mesh2d{handle}, mapper);
  EXPECT_EQ(copy2d.handle.strong(), handle.strong());
  EXPECT_EQ(clone_through_registration(world, MeshTag{9}, mapper), MeshTag{9});

  auto weights = MorphWeights::make({0.25F, 0.5F}, handle);
  // `make` can answer without a value, so this is settled before the result is dereferenced.
  ASSERT_TRUE(weights.has_value());
  EXPECT_EQ(clone_through_registration(world, *weights, mapper), *weights);
  const MeshMorphWeights mesh_weights{{1.0F, 2.0F, 3.0F}};
  EXPECT_EQ(clone_through_registration(world, mesh_weights, mapper).weights, mesh_weights.weights);
}

TEST(MeshComponents, SkinnedMeshCloneMapsEveryJointInOrder) {
  World world;
  const Entity a = world.spawn_empty().id();
  const Entity b = world.spawn_empty().id();
  const Entity c = world.spawn_empty().id();
  const Entity d = world.spawn_empty().id();
  MapMapper mapper;
  mapper.set_mapped(a, b);
  mapper.set_mapped(c, d);

  // The list holds a repeated joint and one without a mapping. With a→b and c→d, {a, a, c, b}
  // becomes {b, b, d, b}: duplicates are kept, and the last b stays because it has no entry of its
  // own.
  const SkinnedMesh original{Handle<SkinnedMeshInverseBindposes>(), {a, a, c, b}};
  const SkinnedMesh copy = clone_through_registration(world, original, mapper);
  EXPECT_THAT(copy.joints, ::testing::ElementsAre(b, b, d, b));
  EXPECT_EQ(copy.inverse_bindposes, original.inverse_bindposes);
  // The source keeps its joints.
  EXPECT_THAT(original.joints, ::testing::ElementsAre(a, a, c, b));
}

TEST(MeshComponents, SkinnedMeshWhoseJointsAreGoneMapsToDeadIds) {
  World world;
  const Entity alive = world.spawn_empty().id();
  const Entity gone = world.spawn_empty().id();
  // The id stays usable as a value after the despawn but no longer names a live entity.
  ASSERT_TRUE(world.despawn(gone));
  SkinnedMesh skin{Handle<SkinnedMeshInverseBindposes>(), {gone, alive, gone, kelvra_ecs::PLACEHOLDER}};

  kelvra_ecs::EntityHashMap<Entity> map;
  // `alive` maps to itself and therefore keeps its id. The despawned joint and the placeholder
  // have no entry, so what they become is up to the mapper.
  map.insert_or_assign(alive, alive);
  kelvra_ecs::SceneEntityMapper::world_scope(
      map, world, [&](World&, kelvra_ecs::SceneEntityMapper& mapper) { skin.map_entities(mapper); });
  // Mapping must not shorten the list, since skin weights refer to joints by position. The checks
  // below also index up to 3.
  ASSERT_EQ(skin.joints.size(), 4U);
  EXPECT_EQ(skin.joints[1], alive);
  // Both entries of the gone joint map to the same id, which names no live entity.
  EXPECT_EQ(skin.joints[0], skin.joints[2]);
  for (const std::size_t i : {0U, 2U, 3U}) {
    EXPECT_FALSE(world.get_entity(skin.joints[i]).has_value()) << i;
  }
}

}  // namespace components_test
}  // namespace kelvra_mesh
