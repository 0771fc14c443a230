// The scene root components as components: what inserting one brings, replacing and cloning it,
// and building it from reflected data (also through a scene write).

#include "kelvra_scene/components.hpp"
#include "kelvra_scene/reflect/components.hpp"

#include <kelvra_asset/assets.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/component/component.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_transform/global_transform.hpp>
#include <kelvra_transform/transform.hpp>

#include <gtest/gtest.h>

namespace components_test {

using namespace kelvra_ecs;
using kelvra_camera::visibility::InheritedVisibility;
using kelvra_camera::visibility::ViewVisibility;
using kelvra_camera::visibility::Visibility;
using kelvra_scene::DynamicScene;
using kelvra_scene::DynamicSceneRoot;
using kelvra_scene::Scene;
using kelvra_scene::SceneRoot;
using kelvra_transform::GlobalTransform;
using kelvra_transform::Transform;
using kelvra_transform::TransformTreeChanged;

// Maps a root component to the asset type its handle refers to. The primary template is only
// declared, so a root type without a specialisation fails to compile in the fixture.
template <class Root>
struct AssetOf;
template <>
struct AssetOf<SceneRoot> {
  using Type = Scene;
};
template <>
struct AssetOf<DynamicSceneRoot> {
  using Type = DynamicScene;
};

// GoogleTest builds a new fixture for each test, so each one starts with an empty asset store and
// an empty world. The base class depends on the type parameter, which is why the tests reach its
// members through `this->`.
template <class Root>
class SceneRootTest : public ::testing::Test {
 protected:
  using Asset = typename AssetOf<Root>::Type;

  kelvra_asset::Handle<Asset> add() { return assets.add(Asset()); }

  // Declared before the world and so destroyed after it: the handles held by the world's
  // components are released while the store still exists.
  kelvra_asset::Assets<Asset> assets;
  World world;
};

using RootTypes = ::testing::Types<SceneRoot, DynamicSceneRoot>;
// Runs each TYPED_TEST below once for SceneRoot and once for DynamicSceneRoot, with TypeParam as
// the root type.
TYPED_TEST_SUITE(SceneRootTest, RootTypes);

TYPED_TEST(SceneRootTest, AloneBringsTransformAndVisibilityWithWhatTheyRequire) {
  const Entity entity = this->world.spawn(TypeParam{}).id();
  EntityRef ref = this->world.entity(entity);
  // The root itself, three transform components (Transform, GlobalTransform, TransformTreeChanged)
  // and three visibility ones (Visibility, InheritedVisibility, ViewVisibility). The exact count
  // also catches a component that comes along unasked.
  EXPECT_EQ(ref.archetype().components().size(), 7U);
  EXPECT_TRUE(ref.get<TypeParam>()->handle.is_uuid());
  EXPECT_EQ(*ref.get<Transform>(), Transform{});
  EXPECT_NE(ref.get<GlobalTransform>(), nullptr);
  EXPECT_NE(ref.get<TransformTreeChanged>(), nullptr);
  EXPECT_EQ(ref.get<Visibility>()->value, Visibility::Inherited);
  EXPECT_NE(ref.get<InheritedVisibility>(), nullptr);
  EXPECT_NE(ref.get<ViewVisibility>(), nullptr);
  EXPECT_EQ(this->world.components().get_info(*this->world.template component_id<TypeParam>())->storage_type(),
            StorageType::Table);
}

TYPED_TEST(SceneRootTest, KeepsAGivenTransform) {
  const Transform placed = Transform::from_xyz(1.0F, 2.0F, 3.0F);
  // The bundle names Transform itself, so the default that the root would bring must not overwrite
  // it.
  const Entity entity = this->world.spawn(bundle(TypeParam{this->add()}, placed)).id();
  EXPECT_EQ(*this->world.template get<Transform>(entity), placed);
}

struct RemoveHooks {
  // Static because the hook is a plain function with no state of its own. The count outlives a
  // single test, so the test resets it before use, once per root type.
  static inline int runs = 0;
  static void count(DeferredWorld, HookContext) { ++runs; }
};

TYPED_TEST(SceneRootTest, SecondInsertReplacesAndReleasesTheOldHandleWithoutTheRemovalHook) {
  RemoveHooks::runs = 0;
  this->world.template register_component_hooks<TypeParam>().on_remove(&RemoveHooks::count);
  const auto first = this->add();
  const auto second = this->add();
  const Entity entity = this->world.spawn(TypeParam{first}).id();
  // One reference is the local handle, the other sits in the component; the temporary root is gone
  // by the end of the statement above.
  EXPECT_EQ(first.strong().use_count(), 2);

  this->world.entity_mut(entity).insert(TypeParam{second});

  // Falling back to 1 shows that the replaced component was really destroyed, while the zero count
  // of hook runs below shows that replacing is not treated as removal.
  EXPECT_EQ(first.strong().use_count(), 1);
  EXPECT_EQ(second.strong().use_count(), 2);
  EXPECT_EQ(this->world.template get<TypeParam>(entity)->handle, second);
  EXPECT_EQ(RemoveHooks::runs, 0);
}

TYPED_TEST(SceneRootTest, CloneSharesTheAsset) {
  const auto handle = this->add();
  const TypeParam source{handle};
  const ComponentId id = this->world.template register_component<TypeParam>();
  const ComponentInfo& info = *this->world.components().get_info(id);
  // Asserted rather than expected, because the test goes on to call the custom clone function
  // directly.
  ASSERT_TRUE(info.clone_behavior().is_custom());
  Entities entities;
  // Maps every entity to itself, so that the clone is not affected by any remapping.
  struct Identity final : EntityMapper {
    Entity get_mapped(Entity e) override { return e; }
    void set_mapped(Entity, Entity) override {}
  } mapper;
  EntityCloneState state;
  PendingComponents pending;
  {
    // The inner block ends the context before `pending` is examined. The two entities are bare ids
    // for source and target; neither is spawned.
    ComponentCloneCtx ctx(id, info, Entity::from_index(0), Entity::from_index(1), pending, entities, mapper, state);
    info.clone_behavior().custom(&source, ctx);
  }
  ASSERT_EQ(pending.size(), 1U);
  const auto* cloned = static_cast<const TypeParam*>(pending.values()[0]);
  EXPECT_EQ(cloned->handle, handle);
  EXPECT_EQ(handle.strong().use_count(), 3);  // ours, the source's and the clone's
  pending.clear();
  // Clearing destroys the pending clone, and only the local handle and the source's remain.
  EXPECT_EQ(handle.strong().use_count(), 2);
}

TYPED_TEST(SceneRootTest, BuiltFromReflectedDataWithItsHandle) {
  kelvra_reflect::TypeRegistry registry;
  kelvra_scene::components::register_scene_root_reflection(registry);
  const auto handle = this->add();
  kelvra_reflect::DynamicTupleStruct value;
  // The tuple struct is given the root's type info, so it stands for a TypeParam although it only
  // holds loose fields.
  value.set_represented_type(&kelvra_reflect::Typed<TypeParam>::type_info());
  value.insert(handle);

  const TypeParam built = kelvra_ecs::reflect::from_reflect_with_fallback<TypeParam>(value.as_partial(), this->world, registry);

  EXPECT_EQ(built.handle, handle);
  EXPECT_EQ(handle.strong().use_count(), 3);  // ours, the reflected value's and the root's
}

// A scene whose entity holds a root writes it, with its required components, onto a world
// entity that has none.
TEST(SceneRootWrite, SceneWriteInsertsARootWithItsRequiredComponents) {
  // The roots come with the start-up registrations.
  kelvra_ecs::reflect::AppTypeRegistry app_registry = kelvra_ecs::reflect::AppTypeRegistry::new_with_derived_types();
  kelvra_asset::Assets<Scene> assets;
  const kelvra_asset::Handle<Scene> nested = assets.add(Scene());
  Scene scene;
  const Entity source = scene.world().spawn(SceneRoot{nested}).id();
  World world;
  EntityHashMap<Entity> map;

  ASSERT_TRUE(scene.write_to_world_with(world, map, app_registry));

  const Entity target = map.at(source);
  EXPECT_EQ(world.get<SceneRoot>(target)->handle, nested);
  // One reference is the local handle, one is in the scene's own world and one is in the target
  // world: the write shares the asset instead of copying it.
  EXPECT_EQ(nested.strong().use_count(), 3);
  EXPECT_EQ(*world.get<Transform>(target), Transform{});
  EXPECT_EQ(world.get<Visibility>(target)->value, Visibility::Inherited);
  EXPECT_NE(world.get<ViewVisibility>(target), nullptr);
}

}  // namespace components_test
