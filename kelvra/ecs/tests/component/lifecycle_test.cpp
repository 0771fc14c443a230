/*
 * Checks that a hook slot accepts one hook and that the lifecycle event markers receive their
 * fixed component ids. The hook tests work on ComponentHooks alone: a second hook for a filled
 * slot, set directly or through install, panics. The event tests register the markers in a new
 * registry, where the ids match the fixed keys as long as nothing was registered earlier.
 */
#include "kelvra_ecs/component/lifecycle.hpp"

#include "kelvra_ecs/component/component.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/base/panic.hpp>

#include <string>
#include <vector>

namespace kelvra_ecs {
namespace lifecycle_test {

using platform::base::Panic;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Hooks cannot be defined without a complete DeferredWorld; these tests only
// store and compare hook pointers, never call them.
void first_placeholder() {}
void second_placeholder() {}
// Two separate pointers, so that a comparison tells which of the hooks a slot holds.
const ComponentHook first_hook = reinterpret_cast<ComponentHook>(&first_placeholder);
const ComponentHook second_hook = reinterpret_cast<ComponentHook>(&second_placeholder);

struct HookSlot {
  const char* name;
  // Each slot name is overloaded as setter and getter. The types of these two members pick the
  // right overload, which is why the table below can name the same function twice in a row.
  ComponentHooks& (ComponentHooks::*set)(ComponentHook);
  ComponentHook (ComponentHooks::*get)() const noexcept;
};

TEST(EcsComponentHooks, EachSlotIsFilledOnceAndRefusesASecondHook) {
  const std::vector<HookSlot> slots = {
      {"on_add", &ComponentHooks::on_add, &ComponentHooks::on_add},
      {"on_insert", &ComponentHooks::on_insert, &ComponentHooks::on_insert},
      {"on_replace", &ComponentHooks::on_replace, &ComponentHooks::on_replace},
      {"on_remove", &ComponentHooks::on_remove, &ComponentHooks::on_remove},
      {"on_despawn", &ComponentHooks::on_despawn, &ComponentHooks::on_despawn},
  };
  for (const HookSlot& slot : slots) {
    SCOPED_TRACE(slot.name);
    ComponentHooks hooks;
    (hooks.*slot.set)(first_hook);
    EXPECT_EQ((hooks.*slot.get)(), first_hook);
    EXPECT_THAT([&] { (hooks.*slot.set)(second_hook); },
                ThrowsMessage<Panic>(StrEq(std::string("Component already has an ") + slot.name + " hook")));
    EXPECT_EQ((hooks.*slot.get)(), first_hook);  // no replacement
    // The other slots are untouched.
    int filled = 0;
    // The comparison adds 0 or 1, so the sum counts the filled slots of this newly made object.
    for (const HookSlot& other : slots) filled += (hooks.*other.get)() != nullptr;
    EXPECT_EQ(filled, 1);
  }
}

TEST(EcsComponentHooks, SettersChainAndInstallChecksEverySlot) {
  ComponentHooks hooks;
  hooks.on_add(first_hook).on_replace(second_hook);
  EXPECT_EQ(hooks.on_add(), first_hook);
  EXPECT_EQ(hooks.on_replace(), second_hook);

  ComponentHooks more;
  more.on_insert(first_hook);
  // The null on_add and on_replace in the argument do not clash with the filled slots here; just
  // its on_insert is installed.
  hooks.install(more);
  EXPECT_EQ(hooks.on_insert(), first_hook);

  ComponentHooks clashing;
  // on_replace already holds second_hook from the chained calls above, so installing this set must
  // fail on that slot.
  clashing.on_replace(first_hook);
  EXPECT_THAT([&] { hooks.install(clashing); },
              ThrowsMessage<Panic>(StrEq("Component already has an on_replace hook")));
}

struct Registry {
  Components components;
  ComponentIds ids;
  ComponentsRegistrator registrator{components, ids};
};

TEST(EcsLifecycleEvents, ANewRegistryGivesTheFixedKeysZeroToFour) {
  Registry registry;
  // Has to be the first registration in the registry: the counter starts at 0 and the five markers
  // take 0 to 4 in turn.
  register_lifecycle_event_keys(registry.registrator);
  EXPECT_EQ(registry.components.component_id<EventMarker<Add>>(), ADD.component_id());
  EXPECT_EQ(registry.components.component_id<EventMarker<Insert>>(), INSERT.component_id());
  EXPECT_EQ(registry.components.component_id<EventMarker<Replace>>(), REPLACE.component_id());
  EXPECT_EQ(registry.components.component_id<EventMarker<Remove>>(), REMOVE.component_id());
  EXPECT_EQ(registry.components.component_id<EventMarker<Despawn>>(), DESPAWN.component_id());
  const std::vector<EventKey> keys = {ADD, INSERT, REPLACE, REMOVE, DESPAWN};
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i].component_id().value, i);

  // Markers are zero-size, table-stored, mutable, with no hooks and no drop.
  const ComponentInfo& marker = *registry.components.get_info(ADD.component_id());
  EXPECT_EQ(marker.layout().size, 0u);
  EXPECT_EQ(marker.storage_type(), StorageType::Table);
  EXPECT_TRUE(marker.is_mutable());
  EXPECT_EQ(marker.ops().drop, nullptr);
  EXPECT_TRUE(marker.hooks().empty());
  EXPECT_EQ(registry.components.len(), 5u);
}

struct Early {};

TEST(EcsLifecycleEvents, AKeyOtherThanTheFixedOneFailsTheAssertion) {
  Registry registry;
  // Takes id 0, which pushes the marker for Add to 1. The check then compares the key received, on
  // the left, with the fixed key 0 on the right, and panics.
  registry.registrator.register_component_checked<Early>();
  EXPECT_THAT([&] { register_lifecycle_event_keys(registry.registrator); },
              ThrowsMessage<Panic>(StrEq("assertion `left == right` failed\n"
                                         "  left: EventKey(ComponentId(1))\n"
                                         " right: EventKey(ComponentId(0))")));
}

}  // namespace lifecycle_test
}  // namespace kelvra_ecs
