// The glTF extras and name components in the ECS: registration, insertion with its observers,
// cloning, and the reflected component functions.

#include "kelvra_gltf/reflect/extras.hpp"

#include <kelvra_ecs/component/component.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/entity/entity_mapper.hpp>
#include <kelvra_ecs/observer/observer_component.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace extras_component_test {

namespace kr = kelvra_reflect;
using kelvra_ecs::Access;
using kelvra_ecs::Add;
using kelvra_ecs::ComponentId;
using kelvra_ecs::Entity;
using kelvra_ecs::EntityWorldMut;
using kelvra_ecs::FilteredEntityRef;
using kelvra_ecs::Insert;
using kelvra_ecs::On;
using kelvra_ecs::Query;
using kelvra_ecs::Replace;
using kelvra_ecs::World;
using kelvra_ecs::reflect::ReflectComponent;
using kelvra_gltf::GltfExtras;
using kelvra_gltf::GltfMaterialExtras;
using kelvra_gltf::GltfMaterialName;
using kelvra_gltf::GltfMeshExtras;
using kelvra_gltf::GltfMeshName;
using kelvra_gltf::GltfSceneExtras;

// Leaves every id as it is.
class IdentityMapper final : public kelvra_ecs::EntityMapper {
 public:
  // Gives cloning the mapper it asks for without changing any entity reference.
  Entity get_mapped(Entity source) override { return source; }
  void set_mapped(Entity, Entity) override {}
};

// Holds the storage facts that the six component types share, so each type is checked against the
// same list.
template <class C>
void expect_plain_table_component(World& world) {
  const ComponentId id = world.register_component<C>();
  const kelvra_ecs::ComponentInfo& info = *world.components().get_info(id);
  EXPECT_EQ(info.storage_type(), kelvra_ecs::StorageType::Table);
  EXPECT_TRUE(info.is_mutable());
  EXPECT_TRUE(info.is_send());
  EXPECT_TRUE(info.hooks().empty());
  EXPECT_TRUE(info.required_components().empty());
  // The types hold a string, so a clone needs a function of its own, not a plain copy of the
  // bytes.
  EXPECT_TRUE(info.clone_behavior().is_custom());
  // The component is exactly as large as its one string, with no further member or padding.
  EXPECT_EQ(info.descriptor().ops.layout.size, sizeof(std::string));
  // The string may own heap memory, so the world needs a drop function to release it.
  EXPECT_NE(info.descriptor().ops.drop, nullptr);
}

TEST(GltfExtrasComponents, AreTableStoredMutableAndHookFree) {
  World world;
  expect_plain_table_component<GltfExtras>(world);
  expect_plain_table_component<GltfSceneExtras>(world);
  expect_plain_table_component<GltfMeshExtras>(world);
  expect_plain_table_component<GltfMeshName>(world);
  expect_plain_table_component<GltfMaterialExtras>(world);
  expect_plain_table_component<GltfMaterialName>(world);
}

TEST(GltfExtrasComponents, RegistrationsAreKept) {
  World world;
  const ComponentId first = world.register_component<GltfExtras>();
  // Registering again must return the same id, as ids taken earlier would otherwise no longer
  // match the component.
  EXPECT_EQ(world.register_component<GltfExtras>(), first);
  const auto bundle = world.register_bundle_info<GltfExtras>();
  EXPECT_EQ(world.register_bundle_info<GltfExtras>(), bundle);
  const kelvra_ecs::BundleInfo& info = world.bundles()[bundle];
  // Asserted, since the next line reads element 0.
  ASSERT_EQ(info.explicit_components().size(), 1u);
  EXPECT_EQ(info.explicit_components()[0], first);
}

// Each observer logs the name it can read while it runs, so the log shows both the order of the
// events and whether the old or the new value is in place at each one.
TEST(GltfExtrasComponents, InsertOverAPresentNameReplacesBeforeTheOverwrite) {
  World world;
  std::vector<std::string> seen;
  const auto text_of = [](Query<const GltfMeshName&>& names, Entity e) {
    auto found = names.get(e);
    // The copy returned stays valid after the component is overwritten.
    return found ? found->get().name : std::string("<absent>");
  };
  world.add_observer([&](On<Add, GltfMeshName> e, Query<const GltfMeshName&> names) {
    seen.push_back("Add " + text_of(names, e.entity()));
  });
  world.add_observer([&](On<Replace, GltfMeshName> e, Query<const GltfMeshName&> names) {
    seen.push_back("Replace " + text_of(names, e.entity()));
  });
  world.add_observer([&](On<Insert, GltfMeshName> e, Query<const GltfMeshName&> names) {
    seen.push_back("Insert " + text_of(names, e.entity()));
  });
  const Entity e = world.spawn(GltfMeshName{"Body"}).id();
  EXPECT_EQ(seen, (std::vector<std::string>{"Add Body", "Insert Body"}));
  // Drops the events of the spawn, so the next comparison covers the second insert alone.
  seen.clear();
  world.entity_mut(e).insert(GltfMeshName{"Arm"});
  // Replace still reads "Body" because it runs before the overwrite, and Insert reads "Arm"
  // because it runs after. There is no Add, as the entity already had the component.
  EXPECT_EQ(seen, (std::vector<std::string>{"Replace Body", "Insert Arm"}));
  EXPECT_EQ(world.get<GltfMeshName>(e)->name, "Arm");
}

TEST(GltfExtrasComponents, InsertOntoAnEntityWithoutItAdds) {
  World world;
  std::vector<std::string> seen;
  world.add_observer([&](On<Add, GltfSceneExtras>) { seen.push_back("Add"); });
  world.add_observer([&](On<Insert, GltfSceneExtras>) { seen.push_back("Insert"); });
  world.add_observer([&](On<Replace, GltfSceneExtras>) { seen.push_back("Replace"); });
  // The entity exists before the component does, so this is a first insert onto a live entity, not
  // a spawn with a bundle. Nothing is overwritten, so Replace must stay silent.
  const Entity root = world.spawn_empty().id();
  world.entity_mut(root).insert(GltfSceneExtras{R"({"level":1})"});
  EXPECT_EQ(seen, (std::vector<std::string>{"Add", "Insert"}));
}

// Clones `value` through the clone function of C's registration and hands back the value written.
template <class C>
C clone_through_registration(World& world, const C& value) {
  const ComponentId id = world.register_component<C>();
  const kelvra_ecs::ComponentInfo& info = *world.components().get_info(id);
  // The clone function does not return its result but leaves it here, from where drain picks it
  // up.
  kelvra_ecs::PendingComponents pending;
  kelvra_ecs::EntityCloneState state;
  IdentityMapper mapper;
  // Entities 0 and 1 are bare ids for source and target; nothing is spawned for them.
  kelvra_ecs::ComponentCloneCtx ctx(id, info, Entity::from_index(0), Entity::from_index(1), pending,
                                    world.entities(), mapper, state);
  // The function is type-erased: it gets the address of value, which must be of the type
  // registered under id.
  info.clone_behavior().custom(&value, ctx);
  EXPECT_EQ(pending.size(), 1u);
  std::optional<C> out;
  pending.drain([&](ComponentId, void* written) {
    auto* typed = static_cast<C*>(written);
    out.emplace(std::move(*typed));
    // The string has been moved out, but the object left behind still has to be destroyed, and
    // this callback does it by hand.
    typed->~C();
  });
  return std::move(*out);
}

TEST(GltfExtrasComponents, ClonesCopyTheText) {
  World world;
  GltfMaterialExtras source{R"({"rough":true})"};
  GltfMaterialExtras clone = clone_through_registration(world, source);
  EXPECT_EQ(clone, source);
  // Changing the clone and then reading the source shows that the two do not share their text.
  clone.value += " changed";
  EXPECT_EQ(source.value, R"({"rough":true})") << "the clone's text is its own";
  EXPECT_EQ(clone_through_registration(world, GltfMaterialName{}), GltfMaterialName{}) << "empty text";

  // An empty name is stored and dropped like any other.
  const Entity e = world.spawn(GltfMaterialName{}).id();
  EXPECT_EQ(world.get<GltfMaterialName>(e)->name, "");
  // Despawning runs the drop function on the empty string as well.
  world.despawn(e);
}

class GltfReflectedComponents : public ::testing::Test {
 protected:
  template <class C>
  const ReflectComponent& record() const {
    // The record belongs to the fixture's registry, so the reference returned is valid as long as
    // the fixture is.
    const ReflectComponent* found = registry.get_type_data<ReflectComponent>(kr::type_id_of<C>());
    EXPECT_NE(found, nullptr);
    return *found;
  }
  // Wraps an entity with read access to all its components, the form in which reflect and contains
  // take it.
  FilteredEntityRef readable(Entity entity) {
    Access access;
    access.read_all();
    return FilteredEntityRef(world.entity(entity).as_unsafe_entity_cell(), std::move(access));
  }

  // Starts from an empty registry, so whatever the tests find there was put in by
  // register_extras_reflection.
  kr::TypeRegistry registry = [] {
    kr::TypeRegistry out = kr::TypeRegistry::empty();
    kelvra_gltf::assets::register_extras_reflection(out);
    return out;
  }();
  World world;
};

TEST_F(GltfReflectedComponents, InsertApplyReadAndRemove) {
  // Walks one entity through the reflected functions in order; each step builds on the components
  // the earlier ones left.
  EntityWorldMut entity = world.spawn_empty();
  // A struct of any shape builds an extras record; "value" is taken where it is a text.
  kr::DynamicStruct extras;
  extras.insert("value", std::string(R"({"id":7})"));
  record<GltfMeshExtras>().insert(entity, extras.as_partial(), registry);
  ASSERT_NE(entity.get<GltfMeshExtras>(), nullptr);
  EXPECT_EQ(entity.get<GltfMeshExtras>()->value, R"({"id":7})");

  // The name types take their text from an unnamed first field, where the extras types look for
  // one called "value".
  kr::DynamicTupleStruct name;
  name.insert(std::string("Body"));
  record<GltfMeshName>().insert(entity, name.as_partial(), registry);
  EXPECT_EQ(entity.get<GltfMeshName>()->name, "Body");

  // The source is another type, GltfMaterialName. Apply goes by the shape of the value, so its
  // text lands in the mesh name.
  record<GltfMeshName>().apply(entity.as_mutable(), kr::as_partial_reflect(GltfMaterialName{"Arm"}));
  EXPECT_EQ(entity.get<GltfMeshName>()->name, "Arm");

  const Entity id = entity.id();
  std::optional<kr::ReflectRef> read = record<GltfMeshName>().reflect(readable(id));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->as_partial().reflect_partial_eq(kr::as_partial_reflect(GltfMeshName{"Arm"})),
            std::optional<bool>(true));
  // Reading a component the entity lacks gives nothing back and is not an error.
  EXPECT_FALSE(record<GltfMaterialName>().reflect(readable(id)));

  // Removing an absent component changes nothing.
  EntityWorldMut again = world.entity_mut(id);
  record<GltfMaterialName>().remove(again);
  EXPECT_FALSE(record<GltfMaterialName>().contains(readable(id)));
  EXPECT_TRUE(record<GltfMeshName>().contains(readable(id)));
  EXPECT_TRUE(record<GltfMeshExtras>().contains(readable(id)));
  record<GltfMeshName>().remove(again);
  EXPECT_FALSE(record<GltfMeshName>().contains(readable(id)));
  // Removing the name has left the extras on the same entity untouched.
  EXPECT_EQ(world.get<GltfMeshExtras>(id)->value, R"({"id":7})");
}

TEST_F(GltfReflectedComponents, CopyAndApplyOrInsert) {
  // A second world shows that copy does not depend on source and destination sharing one.
  World other;
  const Entity source = world.spawn(GltfExtras{"[1,2]"}).id();
  const Entity destination = other.spawn_empty().id();
  record<GltfExtras>().copy(world, other, source, destination, registry);
  EXPECT_EQ(*other.get<GltfExtras>(destination), GltfExtras{"[1,2]"});

  IdentityMapper mapper;
  EntityWorldMut target = other.entity_mut(destination);
  // The destination already has GltfExtras from the copy, so this takes the apply path: "[1,2]"
  // becomes "{}", again from a value of a different type with the same shape.
  record<GltfExtras>().apply_or_insert_mapped(target, kr::as_partial_reflect(GltfSceneExtras{"{}"}), registry, mapper,
                                              kelvra_ecs::RelationshipHookMode::Run);
  EXPECT_EQ(other.get<GltfExtras>(destination)->value, "{}");
  // GltfMaterialName is not on the entity yet, so the same call has to build and insert it.
  record<GltfMaterialName>().apply_or_insert_mapped(target, kr::as_partial_reflect(GltfMeshName{"Steel"}), registry,
                                                    mapper, kelvra_ecs::RelationshipHookMode::Run);
  EXPECT_EQ(other.get<GltfMaterialName>(destination)->name, "Steel");
}

// Unlike the fixture, this test makes no registration call of its own: the six types must already
// be in a registry made by new_with_derived_types.
TEST(GltfExtrasStartUp, AnAppRegistryHoldsTheFamily) {
  const kelvra_ecs::reflect::AppTypeRegistry app = kelvra_ecs::reflect::AppTypeRegistry::new_with_derived_types();
  const auto registry = app.read();
  for (const kr::TypeId id : {kr::type_id_of<GltfExtras>(), kr::type_id_of<GltfSceneExtras>(),
                              kr::type_id_of<GltfMeshExtras>(), kr::type_id_of<GltfMeshName>(),
                              kr::type_id_of<GltfMaterialExtras>(), kr::type_id_of<GltfMaterialName>()}) {
    EXPECT_NE(registry->get_type_data<ReflectComponent>(id), nullptr);
  }
}

}  // namespace extras_component_test
