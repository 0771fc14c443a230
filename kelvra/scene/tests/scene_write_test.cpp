// The two scene writers: what reaches the destination world, the errors for types the registry
// cannot copy (and what stays written when one stops a write), entity mapping, and rewrites with
// the map of an earlier write.

#include "kelvra_scene/dynamic_scene.hpp"
#include "kelvra_scene/scene.hpp"

#include <kelvra_camera/clear_color/clear_color.hpp>
#include <kelvra_camera/clear_color/reflect.hpp>
#include <kelvra_camera/visibility/reflect.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/entity/entity_disabling.hpp>
#include <kelvra_ecs/entity/entity_mapper.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/reflect/entity.hpp>
#include <kelvra_ecs/reflect/entity_disabling.hpp>
#include <kelvra_ecs/reflect/hierarchy.hpp>
#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_scene/components.hpp>
#include <kelvra_scene/reflect/components.hpp>

#include <platform/testing/panic_text.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace scene_write_test {

using namespace kelvra_ecs;
using kelvra_ecs::reflect::AppTypeRegistry;
using kelvra_ecs::reflect::ReflectComponent;
using kelvra_ecs::reflect::ReflectMapEntities;
using kelvra_ecs::reflect::ReflectResource;
using kelvra_reflect::DynamicEnum;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::DynamicVariant;
using kelvra_reflect::i32;
using kelvra_reflect::partial_reflect_box;
using kelvra_reflect::PartialReflectBox;
using kelvra_reflect::Traits;
using kelvra_scene::DynamicEntity;
using kelvra_scene::DynamicScene;
using kelvra_scene::Scene;
using kelvra_scene::SceneSpawnError;

// A component and a resource registered with their type data.
struct Health {
  i32 hp = 0;
};
// The path string is part of the expected results below, in error texts as well as type names.
// Renaming it means changing those rows too.
KELVRA_REFLECT_STRUCT(Health, KELVRA_NAMED_PATH("scene_write_test", "Health"), Traits::Default,
                      field("hp", &Health::hp))
struct Score {
  i32 points = 0;
};
KELVRA_REFLECT_STRUCT(Score, KELVRA_NAMED_PATH("scene_write_test", "Score"), Traits::Default,
                      field("points", &Score::points))
// A resource naming an entity, registered with entity mapping.
struct Leader {
  Entity entity;
  // Changes the entity in place, so a writer that called this on the scene's own value would spoil
  // the scene for a second write. The resource test checks that the scene's value is left as it
  // was.
  void map_entities(EntityMapper& mapper) { entity = mapper.get_mapped(entity); }
};
KELVRA_REFLECT_STRUCT(Leader, KELVRA_NAMED_PATH("scene_write_test", "Leader"), Traits::Default,
                      field("entity", &Leader::entity))
// Registered without component or resource data.
struct Bare {
  i32 value = 0;
};
KELVRA_REFLECT_STRUCT(Bare, KELVRA_NAMED_PATH("scene_write_test", "Bare"), Traits::Default,
                      field("value", &Bare::value))
// Reflected but never registered.
struct Stray {
  i32 value = 0;
};
KELVRA_REFLECT_STRUCT(Stray, KELVRA_NAMED_PATH("scene_write_test", "Stray"), Traits::Default,
                      field("value", &Stray::value))
// Not even reflected.
struct Opaque {
  int value = 0;
};

// No test scene contains an entity with this index, so a reference to it points outside the scene.
// The hierarchy table repeats the number 900 as a plain index and has to match.
constexpr Entity OUTSIDE = Entity::from_index(900);

class SceneWriteTest : public ::testing::Test {
 protected:
  // Builds one registry with a type for each case: with component data, with resource data, with
  // entity mapping, and with neither. Stray and Opaque are left out on purpose, as their absence
  // is what some rows test.
  SceneWriteTest() {
    const auto registry = app_registry.write();
    registry->register_type<Health>();
    registry->register_type_data<Health, ReflectComponent>();
    registry->register_type<Score>();
    registry->register_type_data<Score, ReflectResource>();
    registry->register_type<Leader>();
    registry->register_type_data<Leader, ReflectResource>();
    registry->register_type_data<Leader, ReflectMapEntities>();
    // No type data follows, so Bare passes the check for registration and fails at the next one,
    // where a writer looks for component or resource data.
    registry->register_type<Bare>();
    registry->register_type<ChildOf>();
    registry->register_type<Children>();
    registry->register_type<DefaultQueryFilters>();
    // With resource data present, the writer would be able to copy these filters. That they do not
    // arrive in the copy test is therefore a deliberate skip and not a registration gap.
    registry->register_type_data<DefaultQueryFilters, ReflectResource>();
  }

  // Both overloads write into the same world with the same map. Calling them again within a test
  // is thus a repeated write that finds the entities of the earlier one.
  auto write(const Scene& scene) { return scene.write_to_world_with(world, map, app_registry); }
  auto write(const DynamicScene& scene) { return scene.write_to_world_with(world, map, app_registry); }

  AppTypeRegistry app_registry{kelvra_reflect::TypeRegistryArc()};
  World world;
  EntityHashMap<Entity> map;
};

// Takes functions that make the boxes, not the boxes themselves: elements of a braced list are
// const and can only be copied into a vector, while boxes made here are built in place.
std::vector<PartialReflectBox> boxes(std::vector<std::function<PartialReflectBox()>> makers) {
  std::vector<PartialReflectBox> out;
  for (auto& make : makers) out.push_back(make());
  return out;
}

// A dynamic struct that was never told which type it stands for. It has a field named like
// Health's, but a matching shape is not enough for the writer to know the type.
PartialReflectBox unrepresented() {
  DynamicStruct value;
  value.insert("hp", i32{1});
  return std::move(value).into_box();
}

TEST_F(SceneWriteTest, SceneCopiesResourcesAndHierarchyButNeitherDefaultQueryFiltersNorEmptyResources) {
  Scene scene;
  World& source = scene.world();
  source.insert_resource(Score{7});
  source.register_resource<Opaque>();  // registered, never holds a value
  // Health becomes a disabling component in the source world, and both entities spawned next carry
  // it. The writer must copy them all the same, and the destination's own filters must not change.
  source.resource_mut<DefaultQueryFilters>().register_disabling_component(source.register_component<Health>());
  const Entity parent = source.spawn(Health{1}).id();
  const Entity child = source.spawn(Health{2}).id();
  source.entity_mut(parent).add_child(child);
  // The ids are copied out before the write, because a view into the resource would show the state
  // after it and the comparison would prove nothing.
  const std::vector<ComponentId> filters_before(world.resource<DefaultQueryFilters>().disabling_ids().begin(),
                                                world.resource<DefaultQueryFilters>().disabling_ids().end());

  ASSERT_TRUE(write(scene));

  EXPECT_EQ(world.resource<Score>().points, 7);
  EXPECT_FALSE(world.contains_resource<Opaque>());
  const auto filters = world.resource<DefaultQueryFilters>().disabling_ids();
  EXPECT_EQ(std::vector<ComponentId>(filters.begin(), filters.end()), filters_before);
  // Two entries for two source entities, though each carries the component registered as disabling
  // above.
  ASSERT_EQ(map.size(), 2U);
  EXPECT_EQ(world.get<Health>(map.at(child))->hp, 2);
  // The copied link must name the destination's parent. Comparing through the map on both sides
  // would catch an id taken over unchanged from the source world.
  EXPECT_EQ(world.get<ChildOf>(map.at(child))->parent(), map.at(parent));
  const auto children = world.get<Children>(map.at(parent))->sources();
  EXPECT_EQ(std::vector<Entity>(children.begin(), children.end()), std::vector<Entity>{map.at(child)});
}

TEST_F(SceneWriteTest, EmptyScenesChangeNothing) {
  // The count is compared with the one before the writes and not with zero, so the test does not
  // depend on what a new world already contains.
  const std::size_t entities = world.entities().len();
  ASSERT_TRUE(write(Scene()));
  ASSERT_TRUE(write(DynamicScene()));
  EXPECT_EQ(world.entities().len(), entities);
  EXPECT_TRUE(map.empty());
}

// Each row fails a Scene write; what was written before the failure stays.
struct SceneFailure {
  // The name goes to SCOPED_TRACE, so a failed expectation inside the loop says which row it
  // belongs to.
  std::string name;
  // Adds the failing value to a scene that already holds a good resource and a good entity. It
  // runs last, so the good values come first.
  std::function<void(World&)> add_failing;
  SceneSpawnError expected;
  bool entities_reserved;  // false: a resource failed before pass 1
};

TEST_F(SceneWriteTest, SceneStopsAtTheFirstTypeItCannotCopy) {
  const std::vector<SceneFailure> rows = {
      {"unreflected resource", [](World& w) { w.insert_resource(Opaque{}); },
       SceneSpawnError::UnregisteredType(DebugName::type_name()), false},
      {"resource without ReflectResource", [](World& w) { w.insert_resource(Bare{}); },
       SceneSpawnError::UnregisteredResource("scene_write_test::Bare"), false},
      {"unreflected component", [](World& w) { w.spawn(Opaque{}); },
       SceneSpawnError::UnregisteredType(DebugName::type_name()), true},
      {"component without ReflectComponent", [](World& w) { w.spawn(Bare{}); },
       SceneSpawnError::UnregisteredComponent("scene_write_test::Bare"), true},
  };
  for (const SceneFailure& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own destination and map, as values left by one failed write would hide
    // what the next one did.
    World destination;
    EntityHashMap<Entity> entity_map;
    Scene scene;
    scene.world().insert_resource(Score{3});
    const Entity written = scene.world().spawn(Health{4}).id();
    row.add_failing(scene.world());

    const auto result = scene.write_to_world_with(destination, entity_map, app_registry);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), row.expected);
    // The good resource is there in all rows, including those that fail on a component: this
    // writer copies resources before entities.
    EXPECT_EQ(destination.resource<Score>().points, 3);
    if (row.entities_reserved) {
      // Both source entities are in the map before components are copied, including the one whose
      // component then fails.
      EXPECT_EQ(entity_map.size(), 2U);
      EXPECT_EQ(destination.get<Health>(entity_map.at(written))->hp, 4);
    } else {
      // A failing resource ends the write before any entity is created, so the map has no entries.
      EXPECT_TRUE(entity_map.empty());
    }
  }
}

// Each row fails a DynamicScene write; what was written before the failure stays.
struct DynamicFailure {
  std::string name;
  std::function<PartialReflectBox()> failing;
  // Chooses where the failing value goes: into the scene's resources, or onto its first entity
  // after the good component.
  bool as_resource;
  SceneSpawnError expected;
};

TEST_F(SceneWriteTest, DynamicSceneStopsAtTheFirstValueItCannotCopy) {
  // The path of the dynamic value is read from the value itself, so the expected error does not
  // depend on how that type is named.
  const std::string dynamic_path(unrepresented().as_ref().type_path());
  const std::vector<DynamicFailure> rows = {
      {"component without represented type", unrepresented, false, SceneSpawnError::NoRepresentedType(dynamic_path)},
      {"unregistered component", [] { return partial_reflect_box(Stray{}); }, false,
       SceneSpawnError::UnregisteredButReflectedType("scene_write_test::Stray")},
      {"unregistered clone-ignored component", [] { return partial_reflect_box(kelvra_camera::visibility::VisibilityClass{}); },
       false, SceneSpawnError::UnregisteredButReflectedType("kelvra_camera::visibility::VisibilityClass")},
      {"component without ReflectComponent", [] { return partial_reflect_box(Bare{}); }, false,
       SceneSpawnError::UnregisteredComponent("scene_write_test::Bare")},
      {"resource without represented type", unrepresented, true, SceneSpawnError::NoRepresentedType(dynamic_path)},
      {"unregistered resource", [] { return partial_reflect_box(Stray{}); }, true,
       SceneSpawnError::UnregisteredButReflectedType("scene_write_test::Stray")},
      {"resource without ReflectResource", [] { return partial_reflect_box(Bare{}); }, true,
       SceneSpawnError::UnregisteredResource("scene_write_test::Bare")},
  };
  for (const DynamicFailure& row : rows) {
    SCOPED_TRACE(row.name);
    World destination;
    EntityHashMap<Entity> entity_map;
    DynamicScene scene;
    scene.resources.push_back(partial_reflect_box(Score{3}));
    scene.entities.push_back(DynamicEntity{Entity::from_index(1), boxes({[] { return partial_reflect_box(Health{4}); }})});
    // An entity without components must still get a world entity, which the size of the map checks
    // below.
    scene.entities.push_back(DynamicEntity{Entity::from_index(2), {}});
    if (row.as_resource) {
      scene.resources.push_back(row.failing());
    } else {
      // The value is added behind Health on the same entity, so Health has been written when the
      // failure comes.
      scene.entities[0].components.push_back(row.failing());
    }

    const auto result = scene.write_to_world_with(destination, entity_map, app_registry);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), row.expected);
    // Unlike with Scene, both entities are mapped in the resource rows too, because here the
    // entities come before the resources.
    EXPECT_EQ(entity_map.size(), 2U);
    EXPECT_EQ(destination.get<Health>(entity_map.at(Entity::from_index(1)))->hp, 4);
    // Score is the first resource in the list. It is present when a later resource fails, and
    // absent when a component fails, since the resources were then never reached.
    EXPECT_EQ(destination.contains_resource<Score>(), row.as_resource);
  }
}

TEST_F(SceneWriteTest, CloneIgnoredComponentsAreSkippedBySceneUnregisteredAndByDynamicSceneOnceRegistered) {
  Scene scene;
  const Entity source = scene.world().spawn(Health{1}).id();
  scene.world().entity_mut(source).insert(kelvra_camera::visibility::VisibilityClass{});
  // VisibilityClass is not registered at this point and the write still succeeds: this writer
  // skips the component before it would need a registration.
  ASSERT_TRUE(write(scene));
  EXPECT_NE(world.get<Health>(map.at(source)), nullptr);
  EXPECT_EQ(world.get<kelvra_camera::visibility::VisibilityClass>(map.at(source)), nullptr);

  // The dynamic writer needs the type to be registered before it can see that the component is to
  // be skipped. Without this line the write below would fail, as a row of the previous test shows.
  app_registry.write()->register_type<kelvra_camera::visibility::VisibilityClass>();
  DynamicScene dynamic;
  dynamic.entities.push_back(DynamicEntity{Entity::from_index(5), {}});
  dynamic.entities[0].components.push_back(partial_reflect_box(kelvra_camera::visibility::VisibilityClass{}));
  // Health follows the skipped component, so its arrival proves that the writer goes on to the
  // next component and does not leave the entity.
  dynamic.entities[0].components.push_back(partial_reflect_box(Health{2}));
  ASSERT_TRUE(write(dynamic));
  const Entity target = map.at(Entity::from_index(5));
  EXPECT_EQ(world.get<kelvra_camera::visibility::VisibilityClass>(target), nullptr);
  EXPECT_EQ(world.get<Health>(target)->hp, 2);
}

// A reference out of the scene is mapped to an id that is reserved but not alive. Two entities
// refer to the same outside entity, so they must share one such id, and a second write must find
// it in the map again.
TEST_F(SceneWriteTest, OutsideEntitiesBecomeOneSharedDeadIdKeptAcrossWrites) {
  DynamicScene scene;
  const Entity inside = Entity::from_index(1);
  for (std::uint32_t i = 2; i <= 3; ++i) {
    scene.entities.push_back(DynamicEntity{Entity::from_index(i), {}});
    scene.entities.back().components.push_back(partial_reflect_box(ChildOf(OUTSIDE)));
  }
  scene.entities.push_back(DynamicEntity{inside, {}});
  // This parent is entity 2, inside the scene, so the link must survive. It contrasts with the two
  // links to the outside entity.
  scene.entities.back().components.push_back(partial_reflect_box(ChildOf(Entity::from_index(2))));

  ASSERT_TRUE(write(scene));
  const Entity dead = map.at(OUTSIDE);
  EXPECT_FALSE(world.get_entity(dead));
  // A parent that does not exist is no parent: those entities are roots, as the relationship
  // hooks would leave them; the child inside the scene is listed by its parent.
  EXPECT_EQ(world.get<ChildOf>(map.at(Entity::from_index(2))), nullptr);
  EXPECT_EQ(world.get<ChildOf>(map.at(Entity::from_index(3))), nullptr);
  EXPECT_EQ(world.get<ChildOf>(map.at(inside))->parent(), map.at(Entity::from_index(2)));
  ASSERT_NE(world.get<Children>(map.at(Entity::from_index(2))), nullptr);
  EXPECT_THAT(world.get<Children>(map.at(Entity::from_index(2)))->sources(), ::testing::ElementsAre(map.at(inside)));

  const std::size_t entities = world.entities().len();
  ASSERT_TRUE(write(scene));
  EXPECT_EQ(map.at(OUTSIDE), dead);
  EXPECT_EQ(world.get<ChildOf>(map.at(Entity::from_index(3))), nullptr);
  EXPECT_THAT(world.get<Children>(map.at(Entity::from_index(2)))->sources(), ::testing::ElementsAre(map.at(inside)));
  // The second write creates nothing new: the map already has an entry for each entity, and the
  // dead id is not replaced by a living one.
  EXPECT_EQ(world.entities().len(), entities);
  // The entries are the scene's entities 1, 2 and 3 plus the outside one.
  EXPECT_EQ(map.size(), 4U);
}

TEST_F(SceneWriteTest, SecondSceneWriteUpdatesTheSameEntitiesAndKeepsTheirOtherComponents) {
  Scene scene;
  const Entity source = scene.world().spawn(Health{1}).id();
  ASSERT_TRUE(write(scene));
  const Entity target = map.at(source);
  // The source entity has no Score, so its survival shows that a rewrite puts components onto the
  // entity without first clearing it.
  world.entity_mut(target).insert(Score{9});  // a component of the world's own
  const std::size_t entities = world.entities().len();

  // The source is changed between the writes. The new value 5 has to arrive on the entity that got
  // 1 before.
  scene.world().get_mut<Health>(source)->hp = 5;
  ASSERT_TRUE(write(scene));

  EXPECT_EQ(map.at(source), target);
  EXPECT_EQ(world.entities().len(), entities);
  EXPECT_EQ(world.get<Health>(target)->hp, 5);
  EXPECT_EQ(world.get<Score>(target)->points, 9);
}

// A map entry whose world entity is gone gets a fresh entity, which receives the components.
TEST_F(SceneWriteTest, DeadMapEntryIsReplacedByAFreshEntity) {
  Scene scene;
  const Entity source = scene.world().spawn(Health{3}).id();
  ASSERT_TRUE(write(scene));
  const Entity despawned = map.at(source);
  // The map still names this entity, so the next write meets an entry that is no longer alive.
  // Using it unchecked would lose the component or fail.
  world.despawn(despawned);

  ASSERT_TRUE(write(scene));

  // Read from the map again after the write, because the entry itself must have been replaced.
  const Entity fresh = map.at(source);
  EXPECT_NE(fresh, despawned);
  EXPECT_FALSE(world.get_entity(despawned));
  EXPECT_EQ(world.get<Health>(fresh)->hp, 3);
}

TEST_F(SceneWriteTest, DynamicResourcesAreAppliedInPlaceAndRemappedOnACopy) {
  world.insert_resource(Score{1});
  DynamicScene scene;
  scene.entities.push_back(DynamicEntity{Entity::from_index(4), {}});
  DynamicStruct points;
  // Tells the writer that this dynamic struct stands for Score. Without it the value would be
  // refused for having no represented type.
  points.set_represented_type(&kelvra_reflect::Typed<Score>::type_info());
  points.insert("points", i32{8});
  scene.resources.push_back(std::move(points).into_box());
  // The world has no Leader yet, so this covers a resource that is created, while Score above
  // covers one that is changed where it is.
  scene.resources.push_back(partial_reflect_box(Leader{Entity::from_index(4)}));

  ASSERT_TRUE(write(scene));

  EXPECT_EQ(world.resource<Score>().points, 8);
  // Index 4 means nothing outside the scene; the world's Leader must name the entity that index 4
  // was written to.
  EXPECT_EQ(world.resource<Leader>().entity, map.at(Entity::from_index(4)));
  // The scene still holds index 4, so the mapping was done on a copy. The same scene can then be
  // written into another world with another map.
  EXPECT_EQ(scene.resources[1].as_ref().try_as_reflect()->downcast_ref<Leader>()->entity, Entity::from_index(4));
}

TEST_F(SceneWriteTest, SceneResourcesReplaceTheWorldsValue) {
  world.insert_resource(Score{1});
  Scene scene;
  scene.world().insert_resource(Score{6});
  ASSERT_TRUE(write(scene));
  EXPECT_EQ(world.resource<Score>().points, 6);
}

TEST_F(SceneWriteTest, WriteToWorldUsesTheWorldsRegistry) {
  DynamicScene scene;
  scene.entities.push_back(DynamicEntity{Entity::from_index(1), {}});
  scene.entities[0].components.push_back(partial_reflect_box(Health{2}));
  // The test world has no registry resource at this point, and this form of the call takes none as
  // an argument. That ends in a panic and not in a returned error.
  EXPECT_NE(platform::testing::panic_text([&] { (void)scene.write_to_world(world, map); }), "<no panic>");

  world.insert_resource(app_registry);
  ASSERT_TRUE(scene.write_to_world(world, map));
  EXPECT_EQ(world.get<Health>(map.at(Entity::from_index(1)))->hp, 2);
}

// A dynamic value representing T.
template <class T, class Dynamic>
PartialReflectBox representing(Dynamic value) {
  // Attaches the type a dynamic value stands for, then moves the value into a box. The value is
  // taken by copy or move and used up here, so callers hand over temporaries or moved values.
  value.set_represented_type(&kelvra_reflect::Typed<T>::type_info());
  return std::move(value).into_box();
}

// Builds a value of T with a single named field, whose content need not fit the field's type. The
// rows use it to put a string where an i32 belongs.
template <class T>
PartialReflectBox one_field(const std::string& name, PartialReflectBox field) {
  DynamicStruct value;
  value.insert_boxed(name, std::move(field));
  return representing<T>(std::move(value));
}

// Builds a tuple struct around one enum value whose variant is given by name. The enum sits in the
// first position, which is why the rows expect the failing field to be called "0".
template <class T>
PartialReflectBox one_variant(const std::string& variant, DynamicVariant payload) {
  kelvra_reflect::DynamicTupleStruct value;
  value.insert(DynamicEnum(variant, std::move(payload)));
  return representing<T>(std::move(value));
}

// Every way a scene value reaches the world, with a value the type cannot take: the write ends with
// `InvalidValue` naming the type and the part at fault, and nothing stops.
TEST_F(SceneWriteTest, RefusedValuesAreSpawnErrorsNamingTypeAndField) {
  {
    // The inner block ends the registry handle's life before the rows run, since each write reads
    // the same registry.
    const auto registry = app_registry.write();
    registry->register_type<kelvra_camera::clear_color::ClearColor>();
    kelvra_scene::components::register_scene_root_reflection(*registry);
  }
  const auto text = [] { return partial_reflect_box(std::string("text")); };
  // A new component or resource is built by its FromReflect, which keeps the default for a field
  // that does not convert; a value applied onto one already there is where a scene fails.
  struct Row {
    const char* what;
    // Puts into the world the value that the scene's value is applied onto. Rows that bring their
    // own earlier value through `twice` need nothing here.
    std::function<void(World&)> prepare;
    // A function and not a finished scene, so each scene is made when its row runs.
    std::function<DynamicScene()> scene;
    std::string type_path;
    std::string field;
    std::string reason;
  };
  // A scene whose entity 1 gets `first`, then (a second entry of the same id) `second`.
  const auto twice = [](std::function<PartialReflectBox()> first, std::function<PartialReflectBox()> second) {
    DynamicScene scene;
    // Both entries use index 1 and so lead to the same world entity. The first creates the
    // component, and the second is applied onto it, which is the path that can be refused.
    for (int i = 0; i < 2; ++i) scene.entities.push_back(DynamicEntity{Entity::from_index(1), {}});
    scene.entities[0].components.push_back(first());
    scene.entities[1].components.push_back(second());
    return scene;
  };
  const auto resource = [](std::function<PartialReflectBox()> value) {
    DynamicScene scene;
    scene.resources.push_back(value());
    return scene;
  };
  const auto nothing = [](World&) {};
  const auto rgb = [] {
    kelvra_reflect::DynamicTuple payload;
    // One float is enough of a payload, because the write is refused over the variant's name.
    payload.insert(1.0F);
    return one_variant<kelvra_camera::clear_color::ClearColor>("Rgb", std::move(payload));
  };
  const std::vector<Row> rows = {
      {"a component applied onto the one written before", nothing,
       [&] { return twice([] { return partial_reflect_box(Health{3}); }, [&] { return one_field<Health>("hp", text()); }); },
       "scene_write_test::Health", "hp", "`std::String` is not `i32`"},
      {"a resource applied onto the world's", [](World& target) { target.insert_resource(Score{5}); },
       [&] { return resource([&] { return one_field<Score>("points", text()); }); }, "scene_write_test::Score", "points",
       "`std::String` is not `i32`"},
      {"a colour naming a variant Color lacks", [](World& target) { target.insert_resource(kelvra_camera::clear_color::ClearColor{}); },
       [&] { return resource(rgb); }, "kelvra_camera::clear_color::ClearColor", "0",
       "variant with name `Rgb` does not exist on enum `kelvra_color::color::Color`"},
      {"a handle naming a variant Handle lacks", nothing,
       [&] {
         return twice([] { return partial_reflect_box(kelvra_scene::SceneRoot{}); },
                      [] { return one_variant<kelvra_scene::SceneRoot>("Weak", DynamicVariant()); });
       },
       "kelvra_scene::components::SceneRoot", "0",
       "variant with name `Weak` does not exist on enum `kelvra_asset::handle::Handle<kelvra_scene::scene::Scene>`"},
  };
  for (const Row& row : rows) {
    World target;
    EntityHashMap<Entity> entity_map;
    row.prepare(target);
    const DynamicScene scene = row.scene();
    const auto written = scene.write_to_world_with(target, entity_map, app_registry);
    ASSERT_FALSE(written) << row.what;
    // The kind is asserted before the next line dereferences value_failure(), so a different error
    // ends the test with a message and not with a bad access.
    ASSERT_EQ(written.error().kind(), SceneSpawnError::Kind::InvalidValue) << row.what;
    const SceneSpawnError::ValueFailure& failure = *written.error().value_failure();
    EXPECT_EQ(failure.type_path, row.type_path) << row.what;
    EXPECT_EQ(failure.field, row.field) << row.what;
    EXPECT_EQ(failure.reason, row.reason) << row.what;
    // For the first row this gives "scene contains a value of `scene_write_test::Health` that
    // cannot be written into the world (at `hp`): `std::String` is not `i32`".
    EXPECT_EQ(written.error().to_string(), "scene contains a value of `" + row.type_path +
                                               "` that cannot be written into the world (at `" + row.field +
                                               "`): " + row.reason)
        << row.what;
  }
  // With an empty field, meaning the value as a whole, the debug form still prints the field as
  // "".
  EXPECT_EQ(SceneSpawnError::InvalidValue("game::Health", "", "attempted to apply `list` to `struct`").debug_string(),
            "InvalidValue { type_path: \"game::Health\", field: \"\", reason: \"attempted to apply `list` to "
            "`struct`\" }");
  // The readable form leaves out the "(at ...)" part when the field is empty, so that it does not
  // show an empty pair of quotes.
  EXPECT_EQ(SceneSpawnError::InvalidValue("game::Health", "", "attempted to apply `list` to `struct`").to_string(),
            "scene contains a value of `game::Health` that cannot be written into the world: attempted to apply "
            "`list` to `struct`");
}

// Whichever side of the hierarchy a scene gives, both are there once it is written; what cannot
// be a relation (a parent that is not alive, the entity itself, a child claimed by another parent)
// is dropped, as the relationship hooks drop it.
TEST_F(SceneWriteTest, TheWrittenHierarchyIsWholeWhicheverSideTheSceneGives) {
  struct Given {
    // Indices start at 1 in all rows, because 0 is used as the mark for "no parent" in the
    // expected results.
    std::uint32_t index;
    // Without a value the entity gets no ChildOf component at all; the same holds for `children`
    // and the Children component.
    std::optional<std::uint32_t> parent;
    std::optional<std::vector<std::uint32_t>> children;
  };
  struct Row {
    const char* what;
    std::vector<Given> scene;
    // Each written entity's parent (0: none) and children, by scene index.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> parents;
    // An empty list stands for an entity that must have no Children component, not for one with an
    // empty component.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> lists;
  };
  constexpr std::uint32_t outside = 900;  // OUTSIDE
  // Where both sides are given, ChildOf decides. In one row, entity 1 lists 3 while 3 names 2 as
  // its parent: 2 ends up with {3} and 1 with nothing. In another, 1 lists {3} and both 2 and 3
  // name it, giving {3, 2}: the listed child keeps its place and the other is added behind it.
  const std::vector<Row> rows = {
      {"ChildOf alone", {{1, {}, {}}, {2, 1, {}}}, {{1, 0}, {2, 1}}, {{1, {2}}}},
      {"Children alone", {{1, {}, std::vector<std::uint32_t>{3, 2}}, {2, {}, {}}, {3, {}, {}}},
       {{1, 0}, {2, 1}, {3, 1}}, {{1, {3, 2}}}},
      {"both sides agree", {{1, {}, std::vector<std::uint32_t>{2}}, {2, 1, {}}}, {{1, 0}, {2, 1}}, {{1, {2}}}},
      {"the list first, then the children only ChildOf names",
       {{1, {}, std::vector<std::uint32_t>{3}}, {2, 1, {}}, {3, 1, {}}}, {{2, 1}, {3, 1}}, {{1, {3, 2}}}},
      {"ChildOf wins over another parent's list",
       {{1, {}, std::vector<std::uint32_t>{3}}, {2, {}, {}}, {3, 2, {}}}, {{1, 0}, {3, 2}}, {{1, {}}, {2, {3}}}},
      {"the first list claims an orphan",
       {{1, {}, std::vector<std::uint32_t>{3}}, {2, {}, std::vector<std::uint32_t>{3}}, {3, {}, {}}},
       {{3, 1}}, {{1, {3}}, {2, {}}}},
      {"a list naming itself, a child twice and an entity outside",
       {{1, {}, std::vector<std::uint32_t>{2, 2, 1, outside}}, {2, {}, {}}}, {{1, 0}, {2, 1}}, {{1, {2}}}},
      {"ChildOf naming itself or an entity outside", {{1, 1, {}}, {2, outside, {}}}, {{1, 0}, {2, 0}},
       {{1, {}}, {2, {}}}},
  };
  for (const Row& row : rows) {
    World target;
    EntityHashMap<Entity> entity_map;
    DynamicScene scene;
    for (const Given& given : row.scene) {
      DynamicEntity entity{Entity::from_index(given.index), {}};
      // The parent is given as a scene index and may be the entity's own or the outside one.
      // Nothing is filtered here, since sorting that out is the writer's part.
      if (given.parent) entity.components.push_back(partial_reflect_box(ChildOf(Entity::from_index(*given.parent))));
      if (given.children) {
        Children children;
        // Fills the list directly, without a world, so it can name children that do not point back
        // to this entity.
        for (const std::uint32_t child : *given.children) children.add_source(Entity::from_index(child));
        entity.components.push_back(partial_reflect_box(std::move(children)));
      }
      scene.entities.push_back(std::move(entity));
    }
    ASSERT_TRUE(scene.write_to_world_with(target, entity_map, app_registry)) << row.what;
    // Translates a scene index to the entity written for it, so that the expected results can be
    // stated in scene indices.
    const auto at = [&](std::uint32_t index) { return entity_map.at(Entity::from_index(index)); };
    // Rows may leave out entities they do not care about; those that are listed are checked
    // against the ChildOf side first, then against the lists.
    for (const auto& [child, parent] : row.parents) {
      const ChildOf* child_of = target.get<ChildOf>(at(child));
      if (parent == 0) {
        EXPECT_EQ(child_of, nullptr) << row.what << ": " << child;
      } else {
        ASSERT_NE(child_of, nullptr) << row.what << ": " << child;
        EXPECT_EQ(child_of->parent(), at(parent)) << row.what << ": " << child;
      }
    }
    for (const auto& [parent, expected] : row.lists) {
      const Children* listed = target.get<Children>(at(parent));
      std::vector<Entity> want;
      for (const std::uint32_t child : expected) want.push_back(at(child));
      // In the row where entity 1 claims itself and entity 2 names the outside one, both want
      // lists are empty, so neither entity may be left with a Children component.
      if (want.empty()) {
        EXPECT_EQ(listed, nullptr) << row.what << ": " << parent;
      } else {
        ASSERT_NE(listed, nullptr) << row.what << ": " << parent;
        // Compares the order as well as the members: the row that gives {3, 2} must not come back
        // as {2, 3}.
        EXPECT_EQ(std::vector<Entity>(listed->begin(), listed->end()), want) << row.what << ": " << parent;
      }
    }
  }
}

}  // namespace scene_write_test
