/*
 * Checks how a kelvra_ecs World stores the picking components and resources: the ids and
 * requirements set at registration, the ticks and observer events of inserts and removals, and the
 * cloning of a pointer location. Each test gets a fresh World from the fixture, acts on it
 * directly, then reads back component records, values, ticks or a log filled by observers. Ids are
 * compared by their distance from one another, so the order of registration calls within a test
 * matters. Tests that compare ticks advance the world's tick before a write, because writes made
 * under the same tick can't be told apart.
 */
#include <kelvra_picking/kelvra_picking.hpp>

#include <kelvra_asset/handle.hpp>
#include <kelvra_asset/id.hpp>
#include <kelvra_ecs/bundle/bundle.hpp>
#include <kelvra_ecs/component/component.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/observer/observer_component.hpp>
#include <kelvra_ecs/query/access.hpp>
#include <kelvra_ecs/world/filtered_resources.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_reflect/type/type_id.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvra_picking::world_test {
namespace {

using hover::DirectlyHovered;
using hover::Hovered;
using hover::PickingInteraction;
using input::PointerInputSettings;
using kelvra_ecs::ComponentId;
using kelvra_ecs::ComponentTicks;
using kelvra_ecs::Entity;
using kelvra_ecs::Tick;
using kelvra_ecs::World;
using pointer::PointerId;
using pointer::PointerInteraction;
using pointer::PointerLocation;
using pointer::PointerPress;
using ::testing::ElementsAre;

class PickingWorld : public ::testing::Test {
 protected:
  // Only looks the type up, so it gives nullopt for an unregistered type and can be used to prove
  // that some other call did not register it.
  template <class T>
  std::optional<ComponentId> id_of() {
    return world.components().component_id<T>();
  }
  // The value() call throws when the entity lacks the component, so a missing component fails the
  // test instead of giving made-up ticks.
  template <class T>
  ComponentTicks ticks_of(Entity entity) {
    return world.entity(entity).get_change_ticks<T>().value();
  }
  // Moves the world's change tick on, so that ticks written before and after differ.
  Tick advance() {
    world.increment_change_tick();
    return world.change_tick();
  }
  // Keeps the map's own iteration order, so an ElementsAre on the result checks the order of the
  // requirements as well as their presence.
  static std::vector<ComponentId> keys(const kelvra_ecs::RequiredComponents::Map& map) {
    std::vector<ComponentId> out;
    for (const auto& entry : map) out.push_back(entry.first);
    return out;
  }

  World world;
};

// One registration must create four consecutive ids. If PointerId gets index 5, then
// PointerLocation is 6, PointerPress 7 and PointerInteraction 8. This holds only while none of the
// three was registered earlier in the same world.
TEST_F(PickingWorld, RegisteringPointerIdRegistersItsRequirementsNext) {
  const ComponentId id = world.register_component<PointerId>();
  const ComponentId location{id.index() + 1};
  const ComponentId press{id.index() + 2};
  const ComponentId interaction{id.index() + 3};
  EXPECT_EQ(id_of<PointerLocation>(), location);
  EXPECT_EQ(id_of<PointerPress>(), press);
  EXPECT_EQ(id_of<PointerInteraction>(), interaction);

  const kelvra_ecs::ComponentInfo& info = *world.components().get_info(id);
  // The direct and full lists are equal because the required components have no requirements of
  // their own, which the loop below confirms.
  EXPECT_THAT(keys(info.required_components().direct()), ElementsAre(location, press, interaction));
  EXPECT_THAT(keys(info.required_components().full()), ElementsAre(location, press, interaction));
  for (ComponentId required : {location, press, interaction}) {
    // The link is kept in both directions: the required component's record also names the
    // component that requires it.
    EXPECT_TRUE(world.components().get_info(required)->required_by().contains(id));
    EXPECT_TRUE(world.components().get_info(required)->required_components().empty());
  }
  // Registering again must be harmless: it returns the existing id, for the component and for its
  // requirements, and the list stays at three entries without duplicates.
  EXPECT_EQ(world.register_component<PointerId>(), id);
  EXPECT_EQ(world.register_component<PointerPress>(), press);
  EXPECT_EQ(world.components().get_info(id)->required_components().full().size(), 3u);
}

// With PointerLocation registered first at index n, PointerId takes n + 1 and only the two
// requirements still unknown get new ids, n + 2 and n + 3. The location still comes first in both
// requirement lists, although its id is now lower than that of PointerId.
TEST_F(PickingWorld, ARequirementRegisteredFirstKeepsItsId) {
  const ComponentId location = world.register_component<PointerLocation>();
  const ComponentId id = world.register_component<PointerId>();
  EXPECT_EQ(id.index(), location.index() + 1);
  EXPECT_EQ(id_of<PointerPress>(), ComponentId{id.index() + 1});
  EXPECT_EQ(id_of<PointerInteraction>(), ComponentId{id.index() + 2});
  const kelvra_ecs::ComponentInfo& info = *world.components().get_info(id);
  EXPECT_EQ(keys(info.required_components().direct()).front(), location);
  EXPECT_EQ(keys(info.required_components().full()).front(), location);
}

TEST_F(PickingWorld, RegistrationRecordsFollowTheComponentTraits) {
  struct Expected {
    std::optional<ComponentId> id;
    bool is_mutable;
  };
  // The braced list is evaluated from left to right, so the first call already registers the next
  // three types as requirements, and their own calls just return the ids they have. Only the two
  // hover components are expected to be immutable.
  const std::vector<Expected> components{{world.register_component<PointerId>(), true},
                                         {world.register_component<PointerLocation>(), true},
                                         {world.register_component<PointerPress>(), true},
                                         {world.register_component<PointerInteraction>(), true},
                                         {world.register_component<Pickable>(), true},
                                         {world.register_component<PickingInteraction>(), true},
                                         {world.register_component<Hovered>(), false},
                                         {world.register_component<DirectlyHovered>(), false}};
  for (const Expected& expected : components) {
    const kelvra_ecs::ComponentInfo& info = *world.components().get_info(*expected.id);
    // Adds the component's index to a failure message, since the checks in this loop are the same
    // for all eight rows.
    SCOPED_TRACE(expected.id->index());
    EXPECT_EQ(info.storage_type(), kelvra_ecs::StorageType::Table);
    EXPECT_EQ(info.is_mutable(), expected.is_mutable);
    EXPECT_TRUE(info.is_send());
    EXPECT_TRUE(info.clone_behavior().is_custom());
    EXPECT_TRUE(info.hooks().on_add() == nullptr && info.hooks().on_insert() == nullptr &&
                info.hooks().on_replace() == nullptr && info.hooks().on_remove() == nullptr);
  }
  // A resource is registered under a ComponentId too, so its record is read through the same
  // lookup. Unlike the components above, it has no custom clone behavior.
  const kelvra_ecs::ComponentInfo& settings =
      *world.components().get_info(world.register_resource<PickingSettings>());
  EXPECT_TRUE(settings.is_mutable());
  EXPECT_FALSE(settings.clone_behavior().is_custom());
}

TEST_F(PickingWorld, InsertingPointerIdAddsTheMissingRequirementsWithTheWorldsTick) {
  const Entity pointer = world.spawn_empty().id();
  // The entity is spawned before the tick moves, so the ticks checked below can only come from the
  // insert, not from the spawn.
  const Tick tick = advance();
  world.entity_mut(pointer).insert(PointerId::touch(7));
  EXPECT_EQ(*world.get<PointerId>(pointer), PointerId::touch(7));
  EXPECT_EQ(*world.get<PointerLocation>(pointer), PointerLocation{});
  EXPECT_EQ(*world.get<PointerPress>(pointer), PointerPress{});
  EXPECT_TRUE(world.get<PointerInteraction>(pointer)->sorted_entities.empty());
  // The three requirements are filled in by the same insert, so they must carry the same added and
  // changed tick as the PointerId that was passed in.
  for (const ComponentTicks& ticks :
       {ticks_of<PointerId>(pointer), ticks_of<PointerLocation>(pointer), ticks_of<PointerPress>(pointer),
        ticks_of<PointerInteraction>(pointer)}) {
    EXPECT_EQ(ticks.added, tick);
    EXPECT_EQ(ticks.changed, tick);
  }

  // A requirement the entity already has keeps its value and its ticks.
  const Entity pressed = world.spawn(PointerPress{true, false, false}).id();
  // Nothing advances the tick between the spawn and this line, so it is the tick at which
  // PointerPress was written.
  const Tick pressed_at = world.change_tick();
  const Tick later = advance();
  world.entity_mut(pressed).insert(PointerId{});
  EXPECT_EQ(*world.get<PointerPress>(pressed), (PointerPress{true, false, false}));
  EXPECT_EQ(ticks_of<PointerPress>(pressed).added, pressed_at);
  EXPECT_EQ(ticks_of<PointerPress>(pressed).changed, pressed_at);
  // Only the missing requirements are created by the later insert, so they carry the later tick
  // while PointerPress keeps the earlier one.
  EXPECT_EQ(ticks_of<PointerLocation>(pressed).added, later);
  EXPECT_EQ(ticks_of<PointerInteraction>(pressed).added, later);
}

TEST_F(PickingWorld, ReinsertingReplacesTheValueAndRemovingLeavesTheRequirements) {
  // The observers append to one shared log, so its contents show the order of events as well as
  // which ones fired. It is cleared before each step to keep the steps apart.
  std::vector<std::string> log;
  world.add_observer([&](kelvra_ecs::On<kelvra_ecs::Add, PointerId>) { log.emplace_back("Add"); });
  world.add_observer([&](kelvra_ecs::On<kelvra_ecs::Insert, PointerId>) { log.emplace_back("Insert"); });
  world.add_observer([&](kelvra_ecs::On<kelvra_ecs::Replace, PointerId>) { log.emplace_back("Replace"); });
  world.add_observer([&](kelvra_ecs::On<kelvra_ecs::Remove, PointerId>) { log.emplace_back("Remove"); });
  world.add_observer(
      [&](kelvra_ecs::On<kelvra_ecs::Remove, Pickable>) { log.emplace_back("Remove Pickable"); });

  const Tick added = advance();
  const Entity pointer = world.spawn(PointerId::touch(1)).id();
  EXPECT_THAT(log, ElementsAre("Add", "Insert"));
  log.clear();
  const Tick changed = advance();
  // The entity already has a PointerId, so this is a replacement: Replace fires in place of Add,
  // the added tick stays at the first insert and only the changed tick moves.
  world.entity_mut(pointer).insert(PointerId::touch(2));
  EXPECT_THAT(log, ElementsAre("Replace", "Insert"));
  EXPECT_EQ(*world.get<PointerId>(pointer), PointerId::touch(2));
  EXPECT_EQ(ticks_of<PointerId>(pointer).added, added);
  EXPECT_EQ(ticks_of<PointerId>(pointer).changed, changed);

  log.clear();
  // The entity never had a Pickable, so removing it must do nothing and trigger no event.
  world.entity_mut(pointer).remove<Pickable>();
  EXPECT_TRUE(log.empty());
  // Removal announces Replace before Remove. The requirements stay behind, because requiring a
  // component only matters when inserting, and nothing takes them away with the component that
  // brought them in.
  world.entity_mut(pointer).remove<PointerId>();
  EXPECT_THAT(log, ElementsAre("Replace", "Remove"));
  EXPECT_FALSE(world.entity(pointer).contains<PointerId>());
  EXPECT_TRUE(world.entity(pointer).contains<PointerLocation>());
  EXPECT_TRUE(world.entity(pointer).contains<PointerPress>());
  EXPECT_TRUE(world.entity(pointer).contains<PointerInteraction>());
}

// Being immutable rules out changes in place, not a new insert. Inserting Hovered again swaps its
// whole value and leaves DirectlyHovered as it was.
TEST_F(PickingWorld, ImmutableHoverComponentsAreInsertedAndReplacedWhole) {
  const Entity entity = world.spawn(kelvra_ecs::bundle(Hovered{true}, DirectlyHovered{true})).id();
  EXPECT_FALSE(world.components().get_info(*id_of<Hovered>())->is_mutable());
  EXPECT_FALSE(world.components().get_info(*id_of<DirectlyHovered>())->is_mutable());
  world.entity_mut(entity).insert(Hovered{false});
  EXPECT_EQ(*world.get<Hovered>(entity), Hovered{false});
  EXPECT_EQ(*world.get<DirectlyHovered>(entity), DirectlyHovered{true});
}

// The runner is a plain function and can't capture a test's local log, so it reaches it through
// this static pointer. The pointer must be set before the runner can be triggered, as the runner
// uses it without a null check.
struct ArchetypeLog {
  static inline std::vector<std::string>* log = nullptr;
  static void runner(kelvra_ecs::DeferredWorld, Entity, kelvra_ecs::TriggerContext, void*, void*) {
    log->emplace_back("ArchetypeCreated");
  }
};

TEST_F(PickingWorld, ANewArchetypeIsAnnouncedOnceAfterTheInsertObservers) {
  std::vector<std::string> log;
  ArchetypeLog::log = &log;
  const kelvra_ecs::EventKey key = world.register_event_key<kelvra_ecs::ArchetypeCreated>();
  // Puts the runner straight into the global observers for this event, bypassing add_observer. The
  // Entity made from index 7 serves as the map key here and does not come from a spawn.
  world.observers().get_observers_mut(key).global_observers.emplace(Entity::from_index(7),
                                                                    &ArchetypeLog::runner);
  world.add_observer([&](kelvra_ecs::On<kelvra_ecs::Insert, PointerId>) { log.emplace_back("Insert"); });
  const Entity first = world.spawn_empty().id();
  const Entity second = world.spawn_empty().id();
  // Drops whatever the two spawns logged, so that the checks below see only the inserts.
  log.clear();

  // This is the first entity with PointerId and its requirements, so the insert creates a new
  // archetype, and that is announced after the Insert observers have run.
  world.entity_mut(first).insert(PointerId{});
  EXPECT_THAT(log, ElementsAre("Insert", "ArchetypeCreated"));
  log.clear();
  // The second entity ends up with the same set of components and so joins the archetype that
  // already exists. The different PointerId value plays no part, since an archetype depends on
  // component types alone.
  world.entity_mut(second).insert(PointerId::touch(3));
  EXPECT_THAT(log, ElementsAre("Insert"));
  // The log is about to go out of scope, so the static pointer must not keep its address.
  ArchetypeLog::log = nullptr;
}

TEST_F(PickingWorld, ResourcesKeepTheFirstAddedTickAndReadThroughAFilteredView) {
  const Tick first = advance();
  world.insert_resource(PickingSettings{false, true, true, true});
  const Tick second = advance();
  // Both flags checked below differ between the two inserts, which shows that the whole value was
  // replaced. As with components, the added tick stays with the first insert and the changed tick
  // moves to the second.
  world.insert_resource(PickingSettings{true, false, true, true});
  EXPECT_FALSE(world.get_resource<PickingSettings>()->is_input_enabled);
  EXPECT_TRUE(world.get_resource<PickingSettings>()->is_enabled);
  const ComponentTicks ticks = world.get_resource_change_ticks<PickingSettings>().value();
  EXPECT_EQ(ticks.added, first);
  EXPECT_EQ(ticks.changed, second);

  kelvra_ecs::Access access;
  access.read_all_resources();
  // The view is built once and refers to the live world. The same view therefore reports the
  // resource as unregistered, then missing, then present as the world changes below.
  const kelvra_ecs::FilteredResources view(world.as_unsafe_world_cell(), access, Tick{}, world.change_tick());
  using Error = kelvra_ecs::ResourceViewError;
  const auto unregistered = view.get<PointerInputSettings>();
  ASSERT_FALSE(unregistered.has_value());
  EXPECT_EQ(unregistered.error().kind, Error::Kind::Unregistered);

  // Registering gives the type an id but no value, so the error changes from Unregistered to
  // Missing and can now name that id.
  const ComponentId id = world.register_resource<PointerInputSettings>();
  const auto missing = view.get<PointerInputSettings>();
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), (Error{Error::Kind::Missing, id}));

  world.insert_resource(PointerInputSettings{false, true});
  const auto present = view.get<PointerInputSettings>();
  ASSERT_TRUE(present.has_value());
  EXPECT_FALSE(present->get().is_touch_enabled);
}

TEST_F(PickingWorld, TheContainsTestNeverRegisters) {
  const Entity entity = world.spawn(PointerPress{}).id();
  // The query goes by type id alone. Had it registered Pickable on the way, the lookup on the next
  // line would find an id.
  EXPECT_FALSE(world.entity(entity).contains_type_id(kelvra_ecs::type_id<Pickable>()));
  EXPECT_EQ(id_of<Pickable>(), std::nullopt);
  EXPECT_TRUE(world.entity(entity).contains_type_id(kelvra_ecs::type_id<PointerPress>()));
}

// Maps every entity to itself: the picking components map no entities.
class SameEntity final : public kelvra_ecs::EntityMapper {
 public:
  Entity get_mapped(Entity source) override { return source; }
  // There is nothing to record, because get_mapped returns its argument whatever was set.
  void set_mapped(Entity, Entity) override {}
};

// Follows the strong handle's use count to show that a cloned location shares the image record and
// later gives its share back. The count goes 2, 3, 2, 1.
TEST_F(PickingWorld, CloningALocationOnAnImageSharesTheStrongHandle) {
  auto allocator = std::make_shared<kelvra_asset::AssetIndexAllocator>();
  kelvra_asset::AssetHandleProvider images{kelvra_reflect::type_id_of<kelvra_image::Image>(), allocator};
  const kelvra_asset::Handle<kelvra_image::Image> handle(
      images.get_handle(kelvra_asset::InternalAssetId(kelvra_asset::AssetIndex{0, 1}), false));
  // This is a reference to the handle's own pointer, not a copy, so it adds nothing to the counts
  // checked below.
  const std::shared_ptr<kelvra_asset::StrongHandle>& record = handle.strong();
  kelvra_camera::camera::NormalizedRenderTarget target(
      kelvra_camera::camera::NormalizedRenderTarget::Image{kelvra_camera::camera::ImageRenderTarget{handle}});

  const Entity source = world.spawn(PointerLocation{pointer::Location{target, vecmath::Vec2(1, 2)}}).id();
  // Lets go of the local target's share. The two left are the handle and the PointerLocation on
  // the source entity; without this reset the count would be 3.
  target = kelvra_camera::camera::NormalizedRenderTarget::None{};
  ASSERT_EQ(record.use_count(), 2);

  const kelvra_ecs::ComponentInfo& info = *world.components().get_info(*id_of<PointerLocation>());
  kelvra_ecs::PendingComponents pending;
  SameEntity mapper;
  kelvra_ecs::EntityCloneState state;
  const Entity target_entity = world.spawn_empty().id();
  {
    kelvra_ecs::ComponentCloneCtx ctx(info.id(), info, source, target_entity, pending, world.entities(),
                                      mapper, state);
    // Calls the clone function directly. Its result goes into the pending components and not onto
    // the target entity, which is why the checks below look there.
    info.clone_behavior().custom(world.get<PointerLocation>(source), ctx);
    EXPECT_TRUE(ctx.target_component_written());
  }
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(record.use_count(), 3);
  // The pending values are untyped, so the cast relies on the single entry being the
  // PointerLocation just cloned. The size assertion above guards the index.
  EXPECT_EQ(*static_cast<const PointerLocation*>(pending.values()[0]), *world.get<PointerLocation>(source));
  // Clearing destroys the pending clone and returns its share. Removing the source component then
  // leaves the handle as the only owner.
  pending.clear();
  EXPECT_EQ(record.use_count(), 2);
  world.entity_mut(source).remove<PointerLocation>();
  EXPECT_EQ(record.use_count(), 1);
}

}  // namespace
}  // namespace kelvra_picking::world_test
