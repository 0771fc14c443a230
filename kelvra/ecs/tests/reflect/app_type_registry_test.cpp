/*
 * Checks the shared type registry that new_with_derived_types builds: what it holds from the
 * start, which type data the entries carry, and how copies of the handle relate. Reads go through
 * read() and changes through write(), and comparing the registry member tells one shared registry
 * from two separate ones. The last test also stores the handle in a World as a resource and
 * changes the registry through a copy taken back out.
 */
#include "kelvra_ecs/reflect/app_type_registry.hpp"

#include "kelvra_ecs/reflect/component.hpp"
#include "kelvra_ecs/reflect/from_world.hpp"
#include "kelvra_ecs/reflect/hierarchy.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app_type_registry_test {

using kelvra_ecs::ChildOf;
using kelvra_ecs::Children;
using kelvra_ecs::Entity;
using kelvra_ecs::reflect::AppTypeRegistry;
using kelvra_ecs::reflect::ReflectComponent;
using kelvra_ecs::reflect::ReflectFromWorld;
using kelvra_reflect::TypeRegistry;

TEST(AppTypeRegistry, HoldsTheBuiltInsTheStartUpTypesAndWhatTheyReach) {
  const AppTypeRegistry types = AppTypeRegistry::new_with_derived_types();
  const auto registry = types.read();
  // A freshly built TypeRegistry is the baseline, so a strictly greater length shows that more
  // than its own contents was entered.
  EXPECT_GT(registry->len(), TypeRegistry().len());
  EXPECT_TRUE(registry->contains<bool>());
  EXPECT_TRUE(registry->contains<std::string>());
  EXPECT_TRUE(registry->contains<kelvra_reflect::u64>());
  EXPECT_TRUE(registry->contains<kelvra_reflect::Duration>());

  // On the start-up list, with their component and construction records.
  for (const kelvra_reflect::TypeId id : {kelvra_reflect::type_id_of<ChildOf>(), kelvra_reflect::type_id_of<Children>()}) {
    const kelvra_reflect::TypeRegistration* registration = registry->get(id);
    ASSERT_NE(registration, nullptr);
    EXPECT_TRUE(registration->contains<ReflectComponent>());
    EXPECT_TRUE(registration->contains<ReflectFromWorld>());
  }
  EXPECT_NE(registry->get_with_type_path("kelvra_ecs::hierarchy::ChildOf"), nullptr);
  EXPECT_NE(registry->get_with_short_type_path("Children"), nullptr);

  // Entered only as field types.
  EXPECT_TRUE(registry->contains<Entity>());
  EXPECT_TRUE(registry->contains<std::vector<Entity>>());
  // Being reached as a field type enters Entity in the registry but gives it no component record.
  EXPECT_EQ(registry->get<Entity>()->data<ReflectComponent>(), nullptr);
}

TEST(AppTypeRegistry, RegisteringChildOfBringsTheEntityOnce) {
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_type<ChildOf>();
  // ChildOf and the Entity it holds make 2. The second registration below must leave the count
  // there, so registering a known type again adds no entry.
  EXPECT_EQ(registry.len(), 2u);
  EXPECT_TRUE(registry.contains<ChildOf>());
  EXPECT_TRUE(registry.contains<Entity>());
  registry.register_type<ChildOf>();
  EXPECT_EQ(registry.len(), 2u);
}

TEST(AppTypeRegistry, CopiesShareTheRegistry) {
  const AppTypeRegistry original = AppTypeRegistry::new_with_derived_types();
  const AppTypeRegistry copy = original;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_EQ(copy.registry, original.registry);
  EXPECT_FALSE(original.read()->contains<std::vector<ChildOf>>());

  // The handle is const, yet the registry behind it can be changed. The temporary that write()
  // returns is gone at the end of this statement, before the original is read.
  copy.write()->register_type<std::vector<ChildOf>>();
  EXPECT_TRUE(original.read()->contains<std::vector<ChildOf>>());

  // Two registries made apart share nothing.
  const AppTypeRegistry other = AppTypeRegistry::new_with_derived_types();
  EXPECT_NE(other.registry, original.registry);
  EXPECT_FALSE(other.read()->contains<std::vector<ChildOf>>());

  // As a resource: a copy taken out of the world reaches the world's registry.
  kelvra_ecs::World world;
  world.insert_resource(AppTypeRegistry::new_with_derived_types());
  const AppTypeRegistry taken = world.resource<AppTypeRegistry>();
  taken.write()->register_type<std::vector<Children>>();
  EXPECT_TRUE(world.resource<AppTypeRegistry>().read()->contains<std::vector<Children>>());
}

}  // namespace app_type_registry_test
