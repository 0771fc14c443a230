/*
 * Checks how component and resource types get ids, descriptors and infos in a registry. Ids for
 * components, resources and queued registrations come from one counter, while lookup by type keeps
 * components and resources apart. The tests register through a registrator, or place entries in
 * Components directly, and read the result back through the Components getters. A queued
 * registration reserves its id first and stores a closure, which later runs either when the type
 * is registered or when the whole queue is applied.
 */
#include "kelvra_ecs/component/component.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvra_ecs {
namespace component_test {

struct Registry {
  Components components;
  ComponentIds ids;
  // Writes into the two members above, so they must be declared before it. Moving one of them
  // elsewhere does not redirect the registrator.
  ComponentsRegistrator registrator{components, ids};
};

struct Position {
  float x = 0;
  float y = 0;
};
struct Velocity {
  float dx = 0;
};
struct Score {
  int points = 0;
};
// The string needs destruction, which is what gives this type's descriptor a drop function.
struct Label {
  std::string text;
};
struct ParentLink {
  // Read by component_descriptor, which then reports mutable_ as false.
  static constexpr bool MUTABLE = false;
  int parent = 0;
};
struct Marker {
  static constexpr StorageType STORAGE_TYPE = StorageType::SparseSet;
};
struct Cloned {
  // Empty because the tests ask just whether a custom clone function is present and do not run it.
  static void clone_into(const void*, ComponentCloneCtx&) {}
  static ComponentCloneBehavior clone_behavior() { return ComponentCloneBehavior{&Cloned::clone_into}; }
};

// Hooks are only declared: they cannot be defined without a complete
// DeferredWorld, and these tests never call them.
struct Hooked {
  static void on_add(DeferredWorld, HookContext);
  static void on_remove(DeferredWorld, HookContext);
};
struct MemberHook {
  void on_insert(DeferredWorld, HookContext);
};
// The two kinds of trait work as a pair. DeclaresOnInsert accepts the static form, while
// NamesOnInsert also sees a non-static member. Named but not declared therefore means a hook of
// the wrong form, as in MemberHook, and neither means no hook, as for on_insert in Hooked.
static_assert(component_traits_detail::DeclaresOnAdd<Hooked>);
static_assert(component_traits_detail::DeclaresOnRemove<Hooked>);
static_assert(!component_traits_detail::DeclaresOnInsert<Hooked>);
static_assert(!component_traits_detail::NamesOnInsert<Hooked>);
// A non-static hook is seen, so that component_hooks<T>() rejects it.
static_assert(component_traits_detail::NamesOnInsert<MemberHook>);
static_assert(!component_traits_detail::DeclaresOnInsert<MemberHook>);

void add_placeholder() {}
void remove_placeholder() {}

TEST(EcsComponents, RegisteringTwiceGivesOneIdAndOneInfo) {
  Registry registry;
  const ComponentId first = registry.registrator.register_component_checked<Position>();
  const ComponentId second = registry.registrator.register_component_checked<Position>();
  EXPECT_EQ(first, second);
  EXPECT_EQ(registry.components.len(), 1u);
  // The second call must return before drawing an id; otherwise the counter would read 2 even with
  // a single info stored.
  EXPECT_EQ(registry.ids.len(), 1u);
  ASSERT_NE(registry.components.get_info(first), nullptr);
  EXPECT_EQ(registry.components.get_info(first)->id(), first);
  EXPECT_EQ(registry.components.component_id<Position>(), first);
  EXPECT_EQ(registry.components.get_id(type_id<Position>()), first);
  // A type registered as a component is not thereby a resource.
  EXPECT_EQ(registry.components.resource_id<Position>(), std::nullopt);
}

TEST(EcsComponents, ComponentsAndResourcesShareOneCounter) {
  Registry registry;
  registry.registrator.register_component_checked<Label>();
  const ComponentId a = registry.registrator.register_component_checked<Position>();
  const ComponentId r = registry.registrator.register_resource<Score>();
  const ComponentId b = registry.registrator.register_component_checked<Velocity>();
  // Label takes id 0, so Position, the Score resource and Velocity get 1, 2 and 3.
  EXPECT_EQ(r.value, a.value + 1);
  EXPECT_EQ(b.value, a.value + 2);

  // The resource map is separate: the same type as a component gets its own id.
  EXPECT_EQ(registry.registrator.register_resource<Score>(), r);
  // Registering the resource again drew no id, so Score as a component gets 4, right after
  // Velocity.
  const ComponentId score_component = registry.registrator.register_component_checked<Score>();
  EXPECT_EQ(score_component.value, b.value + 1);
  EXPECT_EQ(registry.components.resource_id<Score>(), r);
  EXPECT_EQ(registry.components.component_id<Score>(), score_component);

  // Label already has id 0 as a component; as a non-send resource it gets 5. Non-send and ordinary
  // resources are found through the same lookup.
  const ComponentId non_send = registry.registrator.register_non_send<Label>();
  EXPECT_EQ(non_send.value, score_component.value + 1);
  EXPECT_EQ(registry.components.get_resource_id(type_id<Label>()), non_send);
}

TEST(EcsComponents, PlainComponentHasEmptyHooksAndRequiredLists) {
  Registry registry;
  const ComponentId id = registry.registrator.register_component_checked<Position>();
  const ComponentInfo& info = *registry.components.get_info(id);
  EXPECT_TRUE(info.hooks().empty());
  // The direct list and the full list are separate, and a type that requires nothing leaves both
  // empty.
  EXPECT_TRUE(info.required_components().direct().empty());
  EXPECT_TRUE(info.required_components().full().empty());
  EXPECT_TRUE(info.required_by().empty());
}

TEST(EcsComponents, RegistrationInstallsTheDeclaredHooks) {
  Registry registry;
  // The cast pointer serves as a value to store and compare. Calling it through the ComponentHook
  // type would be undefined behaviour.
  const auto on_add = reinterpret_cast<ComponentHook>(&add_placeholder);
  const auto on_remove = reinterpret_cast<ComponentHook>(&remove_placeholder);
  ComponentRegistration registration{component_descriptor<Position>(), {}, nullptr};
  registration.hooks.on_add(on_add).on_remove(on_remove);
  // The unchecked path takes its id from the caller, so one must be drawn from the counter first.
  const ComponentId id = registry.ids.next();
  registry.registrator.register_component_unchecked(id, type_id<Position>(), std::move(registration));

  const ComponentHooks& hooks = registry.components.get_info(id)->hooks();
  EXPECT_EQ(hooks.on_add(), on_add);
  // A slot that was not set reads as null, so callers can tell it from an installed hook.
  EXPECT_EQ(hooks.on_insert(), nullptr);
  EXPECT_EQ(hooks.on_replace(), nullptr);
  EXPECT_EQ(hooks.on_remove(), on_remove);
  EXPECT_EQ(hooks.on_despawn(), nullptr);
  EXPECT_EQ(registry.components.component_id<Position>(), id);
}

TEST(EcsComponents, GetNameIsAbsentUnlessRegistered) {
  Registry registry;
  const ComponentId id = registry.registrator.register_component_checked<Position>();
  // The one registration above has id 0, so nothing is stored at 7 and the result is nullopt, not
  // a placeholder text.
  EXPECT_EQ(registry.components.get_name(ComponentId{7}), std::nullopt);
  ASSERT_TRUE(registry.components.get_name(id).has_value());
  EXPECT_EQ(fmt::format("{}", *registry.components.get_name(id)), "Enable the debug feature to see the name");
  EXPECT_EQ(fmt::format("{}", ComponentId{4}), "ComponentId(4)");
}

struct DescriptorCase {
  const char* type;
  ComponentDescriptor descriptor;
  StorageType storage_type;
  bool is_mutable;
  bool is_send;
  // Whether drop() is expected to be non-null, that is, whether values of the type need a
  // destructor call.
  bool has_drop;
  bool custom_clone;
};

TEST(EcsComponents, DescriptorsFollowTheDeclaredTraits) {
  // What a row expects depends on the descriptor function as well as on the type. Marker is
  // SparseSet as a component but Table as a resource, and Score, a plain int, is not send merely
  // because the non-send function built its descriptor.
  const std::vector<DescriptorCase> cases = {
      {"plain", component_descriptor<Position>(), StorageType::Table, true, true, false, false},
      {"owning", component_descriptor<Label>(), StorageType::Table, true, true, true, false},
      {"immutable", component_descriptor<ParentLink>(), StorageType::Table, false, true, false, false},
      {"sparse", component_descriptor<Marker>(), StorageType::SparseSet, true, true, false, false},
      {"custom clone", component_descriptor<Cloned>(), StorageType::Table, true, true, false, true},
      {"resource", resource_descriptor<Label>(), StorageType::Table, true, true, true, false},
      {"resource ignores component traits", resource_descriptor<Marker>(), StorageType::Table, true, true,
       false, false},
      {"non-send resource", non_send_resource_descriptor<Score>(), StorageType::Table, true, false, false,
       false},
  };
  for (const DescriptorCase& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(c.descriptor.storage_type, c.storage_type);
    EXPECT_EQ(c.descriptor.mutable_, c.is_mutable);
    EXPECT_EQ(c.descriptor.is_send, c.is_send);
    EXPECT_EQ(c.descriptor.drop() != nullptr, c.has_drop);
    EXPECT_EQ(c.descriptor.clone_behavior.is_custom(), c.custom_clone);
    // A descriptor built from a C++ type carries its type id, for resources as well as components.
    EXPECT_TRUE(c.descriptor.type_id.has_value());
  }
  EXPECT_EQ(component_descriptor<Label>().type_id, type_id<Label>());
  EXPECT_EQ(component_descriptor<Label>().reflect_type_id, kelvra_reflect::type_id_of<Label>());
  EXPECT_EQ(component_descriptor<Label>().layout(), Layout::of<Label>());
}

TEST(EcsComponents, RegisteredInfoCarriesTheDescriptor) {
  Registry registry;
  const ComponentInfo& info =
      *registry.components.get_info(registry.registrator.register_component_checked<ParentLink>());
  EXPECT_FALSE(info.is_mutable());
  EXPECT_EQ(info.storage_type(), StorageType::Table);
  EXPECT_EQ(info.type_id(), type_id<ParentLink>());
  EXPECT_EQ(info.layout(), Layout::of<ParentLink>());
}

TEST(EcsComponents, InnerRegistrationGrowsWithEmptySlots) {
  Components components;
  // Takes the id as given and grows the list to reach it: id 3 in an empty list gives length 4,
  // with slots 0 to 2 empty.
  components.register_component_inner(ComponentId{3}, component_descriptor<Position>());
  EXPECT_EQ(components.len(), 4u);
  // A null result covers two situations: slot 1 exists but is empty, and id 9 lies past the end.
  EXPECT_EQ(components.get_info(ComponentId{1}), nullptr);
  EXPECT_EQ(components.get_info(ComponentId{9}), nullptr);
  // Using the same id again overwrites the slot: the mutable Position gives way to the immutable
  // ParentLink.
  components.register_component_inner(ComponentId{3}, component_descriptor<ParentLink>());
  EXPECT_FALSE(components.get_info(ComponentId{3})->is_mutable());
}

// A queued registration completed by the registrator, recording when it ran.
template <class T>
QueuedRegistration queued_component(ComponentId id, std::vector<ComponentId>* applied) {
  return QueuedRegistration(
      id, component_descriptor<T>(),
      [applied](ComponentsRegistrator& registrator, ComponentId reserved, ComponentDescriptor d) {
        if (applied) applied->push_back(reserved);
        ComponentRegistration registration = component_registration<T>();
        // The descriptor stored with the queue entry replaces the newly built one, while the hooks
        // and the rest still come from component_registration<T>().
        registration.descriptor = std::move(d);
        registrator.register_component_unchecked(reserved, type_id<T>(), std::move(registration));
      });
}

template <class T>
QueuedRegistration queued_resource(ComponentId id, std::vector<ComponentId>* applied) {
  return QueuedRegistration(
      id, resource_descriptor<T>(),
      [applied](ComponentsRegistrator& registrator, ComponentId reserved, ComponentDescriptor d) {
        if (applied) applied->push_back(reserved);
        // A resource has no hooks to install, so the descriptor is passed on alone, without a
        // ComponentRegistration.
        registrator.register_resource_unchecked(reserved, type_id<T>(), std::move(d));
      });
}

TEST(EcsComponents, QueuedRegistrationsAreVisibleAndCompleteOnUse) {
  Registry registry;
  // The id is drawn before queueing, so it can be handed out while the registration is still
  // incomplete.
  const ComponentId reserved = registry.ids.next();
  const ComponentId reserved_resource = registry.ids.next();
  registry.components.queued_mut().components.insert(type_id<Position>().value,
                                                     queued_component<Position>(reserved, nullptr));
  registry.components.queued_mut().resources.insert(type_id<Score>().value,
                                                    queued_resource<Score>(reserved_resource, nullptr));

  EXPECT_EQ(registry.components.get_id(type_id<Position>()), reserved);
  // The getters differ on queued types: get_id finds the reserved id, get_valid_id reports
  // completed registrations alone, and get_info stays null until an info exists.
  EXPECT_EQ(registry.components.get_valid_id(type_id<Position>()), std::nullopt);
  EXPECT_EQ(registry.components.get_resource_id(type_id<Score>()), reserved_resource);
  EXPECT_EQ(registry.components.get_info(reserved), nullptr);
  // A name is available before completion, since the queue entry already holds the descriptor.
  EXPECT_TRUE(registry.components.get_name(reserved).has_value());
  EXPECT_TRUE(registry.components.get_name(reserved_resource).has_value());

  // Registering a queued type completes the queued registration, under its id.
  EXPECT_EQ(registry.registrator.register_component_checked<Position>(), reserved);
  EXPECT_EQ(registry.registrator.register_resource<Score>(), reserved_resource);
  EXPECT_NE(registry.components.get_info(reserved), nullptr);
  EXPECT_NE(registry.components.get_info(reserved_resource), nullptr);
  EXPECT_TRUE(registry.components.queued_mut().empty());
  // Still the two reserved ids: completing a queued registration draws no new one.
  EXPECT_EQ(registry.ids.len(), 2u);
}

TEST(EcsComponents, ApplyingTheQueueCompletesComponentsThenResourcesThenTheList) {
  Registry registry;
  std::vector<ComponentId> applied;
  QueuedComponents& queue = registry.components.queued_mut();
  // The ids are drawn as dynamic 0, resource 1, first 2, second 3, and the expected order is 2, 3,
  // 1, 0. Neither sorting by id nor following the order of insertion across the groups would give
  // that.
  const ComponentId dynamic = registry.ids.next();
  const ComponentId resource = registry.ids.next();
  const ComponentId first = registry.ids.next();
  const ComponentId second = registry.ids.next();
  queue.dynamic_registrations.emplace_back(
      dynamic, ComponentDescriptor{},
      [&applied](ComponentsRegistrator& registrator, ComponentId id, ComponentDescriptor descriptor) {
        applied.push_back(id);
        // This entry has no C++ type to map to an id, so it fills its slot directly instead of
        // going through a typed registration.
        registrator.components().register_component_inner(id, std::move(descriptor));
      });
  queue.resources.insert(type_id<Score>().value, queued_resource<Score>(resource, &applied));
  queue.components.insert(type_id<Position>().value, queued_component<Position>(first, &applied));
  // Within the group of components, Position was queued first and is expected to run first.
  queue.components.insert(type_id<Velocity>().value, queued_component<Velocity>(second, &applied));

  registry.registrator.apply_queued_registrations();
  EXPECT_EQ(applied, (std::vector<ComponentId>{first, second, resource, dynamic}));
  EXPECT_TRUE(registry.components.queued_mut().empty());
  for (const ComponentId id : applied) EXPECT_NE(registry.components.get_info(id), nullptr);
  EXPECT_EQ(registry.components.get_valid_id(type_id<Velocity>()), second);
  EXPECT_EQ(registry.components.get_valid_resource_id(type_id<Score>()), resource);

  registry.registrator.apply_queued_registrations();  // an empty queue is a no-op
  // Still four, so no closure ran a second time.
  EXPECT_EQ(applied.size(), 4u);
}

TEST(EcsComponents, MovedRegistryKeepsItsRegistrations) {
  Registry registry;
  const ComponentId id = registry.registrator.register_component_checked<Label>();
  // The registrator still refers to the member moved from here, so the checks below use the new
  // object alone.
  Components moved(std::move(registry.components));
  EXPECT_EQ(moved.component_id<Label>(), id);
  ASSERT_NE(moved.get_info(id), nullptr);
  // Label owns a string, so losing its drop function in the move would leak every stored value.
  EXPECT_NE(moved.get_info(id)->ops().drop, nullptr);
}

}  // namespace component_test
}  // namespace kelvra_ecs
