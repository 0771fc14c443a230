/*
 * Tests how the window components behave inside an ECS world: which components a Window brings
 * along, how they are registered and stored, and how they are cloned. The cloning tests go through
 * cloned_through_behaviour, which calls a component's registered clone function directly and hands
 * back the value it wrote, without cloning a whole entity. The raw handle tests rely on shared_ptr
 * use counts to show who still owns the OS window.
 */
#include "kelvra_window/window/components.hpp"
#include "kelvra_window/raw_handle.hpp"
#include "kelvra_window/window/window.hpp"

#include <kelvra_ecs/component/component.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <tuple>

namespace kelvra_window::window {
namespace components_test {

using kelvra_ecs::ComponentId;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using raw_handle::RawDisplayHandle;
using raw_handle::RawHandleWrapper;
using raw_handle::RawHandleWrapperHolder;
using raw_handle::RawWindowHandle;

// Leaves entity references as they are. The clone context demands a mapper, but these tests look
// only at the copied value.
class IdentityMapper final : public kelvra_ecs::EntityMapper {
 public:
  Entity get_mapped(Entity source) override { return source; }
  void set_mapped(Entity, Entity) override {}
};

// The value the entity cloner writes for `source` through the component's clone behaviour, or
// nothing when the behaviour is not a clone function of the type's own.
template <class C>
std::optional<C> cloned_through_behaviour(World& world, const C& source) {
  // Registering is needed first, because the clone behaviour is read from the component's
  // registered info. Repeated calls in one world are harmless: a known type gets its existing id
  // back.
  const ComponentId id = world.register_component<C>();
  const kelvra_ecs::ComponentInfo& info = *world.components().get_info(id);
  if (!info.clone_behavior().is_custom()) return std::nullopt;
  // The context is built on these objects, so they are declared before it and outlive the call.
  // The clone function leaves its result in `pending`.
  kelvra_ecs::PendingComponents pending;
  IdentityMapper mapper;
  kelvra_ecs::EntityCloneState state;
  // Source and target are bare indices; neither entity is spawned, so the clone function runs
  // without any stored component.
  kelvra_ecs::ComponentCloneCtx ctx(id, info, Entity::from_index(0), Entity::from_index(1), pending,
                                    world.entities(), mapper, state);
  info.clone_behavior().custom(&source, ctx);
  if (pending.empty()) return std::nullopt;
  // The value is copied out as a C while `pending` still exists. Its first entry is the clone, as
  // this is the only component written.
  std::optional<C> out(*static_cast<const C*>(pending.values()[0]));
  return out;
}

TEST(WindowComponents, AWindowAloneBringsTheDefaultCursorOptions) {
  World world;
  const Entity alone = world.spawn(Window{}).id();
  ASSERT_NE(world.get<CursorOptions>(alone), nullptr);
  // The expected value is spelled out instead of using CursorOptions{}, so a change to the
  // defaults fails here.
  EXPECT_EQ(*world.get<CursorOptions>(alone), (CursorOptions{true, CursorGrabMode::None, true}));

  // Differs from the default in each of its three fields, so a default that overwrote any of them
  // would show.
  const CursorOptions hidden{false, CursorGrabMode::Locked, false};
  const Entity given = world.spawn(std::tuple{Window{}, hidden}).id();
  EXPECT_EQ(*world.get<CursorOptions>(given), hidden);

  // A later Window keeps the cursor options the entity already has.
  const Entity before = world.spawn(hidden).id();
  world.entity_mut(before).insert(Window{});
  EXPECT_EQ(*world.get<CursorOptions>(before), hidden);
}

TEST(WindowComponents, RegisteringAWindowRegistersItThenItsCursorOptions) {
  World world;
  const std::size_t before = world.components().len();
  const ComponentId window = world.register_component<Window>();
  // Two new ids: Window itself and the CursorOptions it requires.
  EXPECT_EQ(world.components().len(), before + 2);
  // Window takes its id before its requirement is registered, so CursorOptions gets the very next
  // index.
  EXPECT_EQ(world.components().component_id<CursorOptions>(), ComponentId{window.index() + 1});
  // Registering again returns the same id and adds nothing, as the unchanged length below
  // confirms.
  EXPECT_EQ(world.register_component<Window>(), window);
  EXPECT_EQ(world.components().len(), before + 2);
}

TEST(WindowComponents, AllAreTableStoredMutableAndSendable) {
  World world;
  // The list registers all six types in one world, so each id can be looked up there.
  for (const ComponentId id :
       {world.register_component<Window>(), world.register_component<CursorOptions>(),
        world.register_component<PrimaryWindow>(), world.register_component<ClosingWindow>(),
        world.register_component<RawHandleWrapper>(), world.register_component<RawHandleWrapperHolder>()}) {
    const kelvra_ecs::ComponentInfo& info = *world.components().get_info(id);
    EXPECT_EQ(info.storage_type(), kelvra_ecs::StorageType::Table);
    EXPECT_TRUE(info.is_mutable());
    EXPECT_TRUE(info.is_send());
  }
}

TEST(WindowComponents, EntityCloningCopiesByTheTypesOwnCopyButForClosingWindow) {
  World world;
  Window w;
  w.title = "cloned";
  // The title is changed from the default first, so a clone that was merely default-constructed
  // would not pass.
  const std::optional<Window> window = cloned_through_behaviour(world, w);
  ASSERT_TRUE(window.has_value());
  EXPECT_EQ(window->title, "cloned");
  EXPECT_TRUE(
      cloned_through_behaviour(world, CursorOptions{false, CursorGrabMode::Confined, true}).has_value());
  EXPECT_TRUE(cloned_through_behaviour(world, PrimaryWindow{}).has_value());
  // No copy of its own: the cloner's default rule.
  EXPECT_FALSE(cloned_through_behaviour(world, ClosingWindow{}).has_value());
}

TEST(WindowComponents, AClonedHolderSharesTheSlot) {
  World world;
  RawHandleWrapperHolder holder;
  // A new holder has an empty slot; it is filled later through set().
  EXPECT_EQ(holder.get(), std::nullopt);
  const std::optional<RawHandleWrapperHolder> clone = cloned_through_behaviour(world, holder);
  ASSERT_TRUE(clone.has_value());
  EXPECT_TRUE(clone->shares_slot_with(holder));
  // Sharing comes from cloning only: a holder constructed separately has its own slot.
  EXPECT_FALSE(RawHandleWrapperHolder().shares_slot_with(holder));

  // Handles stored after the clone was taken are seen through it.
  int display = 0;
  // The shared int stands in for the OS window object, so its use count shows how many wrappers
  // keep it alive.
  auto os_window = std::make_shared<int>(7);
  holder.set(RawHandleWrapper(os_window, RawWindowHandle{0x4a00007}, RawDisplayHandle{&display}));
  const std::optional<RawHandleWrapper> seen = clone->get();
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->window_handle(), RawWindowHandle{0x4a00007});
  EXPECT_EQ(seen->display_handle(), RawDisplayHandle{&display});
  EXPECT_EQ(seen->get_handle().window_handle(), RawWindowHandle{0x4a00007});
  EXPECT_EQ(seen->get_handle().display_handle(), RawDisplayHandle{&display});

  // Storing another wrapper drops the first one's share of its OS window.
  EXPECT_EQ(os_window.use_count(), 3);  // here, in the slot, in `seen`
  // This wrapper owns no window. Storing it releases the slot's share, leaving the local pointer
  // and `seen`, hence 2. The clone never added a share of its own, because it reads the same slot.
  holder.set(RawHandleWrapper(nullptr, RawWindowHandle{1}, RawDisplayHandle{}));
  EXPECT_EQ(os_window.use_count(), 2);
  EXPECT_EQ(clone->get()->window_handle(), RawWindowHandle{1});

  // The wrapper component copies its handles and its share of the OS window.
  const std::optional<RawHandleWrapper> wrapper =
      cloned_through_behaviour(world, RawHandleWrapper(os_window, RawWindowHandle{9}, RawDisplayHandle{}));
  ASSERT_TRUE(wrapper.has_value());
  EXPECT_EQ(wrapper->window_handle(), RawWindowHandle{9});
  // Comparing the pointers proves that the copy refers to the same object and not to an equal int.
  EXPECT_EQ(wrapper->window(), os_window);
}

TEST(WindowComponents, ThePrimaryMarkerPairsWithAHolderInOneInsertion) {
  World world;
  const Entity primary = world.spawn(Window{}).id();
  // The same pair that the plugin inserts for its primary window, here added to an entity that
  // already has a Window.
  world.entity_mut(primary).insert(std::tuple{PrimaryWindow{}, RawHandleWrapperHolder{}});
  EXPECT_NE(world.get<PrimaryWindow>(primary), nullptr);
  ASSERT_NE(world.get<RawHandleWrapperHolder>(primary), nullptr);
  // The holder is present but still empty, so code that finds the component must also check its
  // content.
  EXPECT_EQ(world.get<RawHandleWrapperHolder>(primary)->get(), std::nullopt);
  EXPECT_EQ(NormalizedWindowRef{primary}, NormalizedWindowRef{primary});
  // Index 99 was never spawned; the comparison looks at the entity value and needs no live window.
  EXPECT_NE(NormalizedWindowRef{primary}, NormalizedWindowRef{Entity::from_index(99)});
}

}  // namespace components_test
}  // namespace kelvra_window::window
