/*
 * Exercises the cloning of single component values into a buffer of pending values, without
 * building a world. The fixture owns the entity allocator, the mapper, the clone state and a
 * default buffer, and the contexts it builds work on these, so what one context maps, queues or
 * writes stays visible after it is gone. The cases run a clone function or a direct write on a
 * context, then inspect the buffer, the live count of Tracked and the shared state. They cover who
 * destroys a pending value, writing order, refused and ignored values, and related entities under
 * plain, linked and moving clones.
 */
#include "kelvra_ecs/component/component_clone.hpp"

#include "kelvra_ecs/component/component.hpp"
#include "kelvra_ecs/entity/entities.hpp"
#include "support.hpp"

#include <platform/base/panic.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvra_ecs {
namespace component_clone_test {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::Tracked;

// Expected panic texts put this where the component's name goes, so one text serves for infos
// built from different types.
constexpr std::string_view NAME = "Enable the debug feature to see the name";

struct Plain {
  int value = 0;
};
struct Marker {};

// A component listing other entities, written out under the mapper of the
// clone, the way a relationship target keeps its sources.
struct Kids {
  std::vector<Entity> list;
  void map_entities(EntityMapper& mapper) {
    // Rewrites in place, so entry i of the result still corresponds to entry i of the source list.
    for (Entity& e : list) e = mapper.get_mapped(e);
  }
};

// Maps what it was told and leaves every other id as it is.
class MapMapper final : public EntityMapper {
 public:
  Entity get_mapped(Entity source) override {
    const auto found = map.find(source);
    return found == map.end() ? source : found->second;
  }
  void set_mapped(Entity source, Entity target) override { map.insert_or_assign(source, target); }
  EntityHashMap<Entity> map;
};

// Catches nothing but Panic; another exception passes through and fails the test. If f returns
// normally, the fixed marker is returned, which equals none of the expected messages, so a missing
// panic shows up as a text difference.
template <class F>
std::string panic_message(F&& f) {
  try {
    f();
  } catch (const platform::base::Panic& panic) {
    return panic.message();
  }
  return "<no panic>";
}

template <class T>
ComponentInfo info_of(ComponentId id) {
  ComponentDescriptor descriptor = component_descriptor<T>();
  // The clone function is set by hand for copyable types. For others the constexpr branch is
  // discarded, so clone_behavior_via_clone<T>() is not instantiated and the descriptor keeps the
  // behaviour it came with.
  if constexpr (std::is_copy_constructible_v<T>) descriptor.clone_behavior = clone_behavior_via_clone<T>();
  return ComponentInfo(id, descriptor);
}

// A component registered without a C++ type.
ComponentInfo untyped_info(ComponentId id) {
  ComponentDescriptor descriptor = component_descriptor<Plain>();
  // The rest of Plain's descriptor stays, so the absent id is the sole reason for a refusal: even
  // a write of Plain itself counts as a mismatch.
  descriptor.type_id = std::nullopt;
  return ComponentInfo(id, descriptor);
}

class EcsComponentClone : public ::testing::Test {
 protected:
  // Taking the buffer as a parameter lets a test choose its lifetime, or start each case with an
  // empty one.
  ComponentCloneCtx ctx(const ComponentInfo& info, PendingComponents& into) {
    return ComponentCloneCtx(info.id(), info, source, target, into, entities, mapper, state);
  }
  ComponentCloneCtx ctx(const ComponentInfo& info) { return ctx(info, pending); }

  Entities entities;
  MapMapper mapper;
  EntityCloneState state;
  PendingComponents pending;
  // Both ids are made from bare indices and take no row of the allocator. The reservation test
  // relies on this when it expects index 2 after two allocations.
  Entity source = Entity::from_index(0);
  Entity target = Entity::from_index(1);
};

TEST_F(EcsComponentClone, CopiesAValueOwningHeapMemoryWhetherOrNotItIsInserted) {
  // The three ways a pending value can end: moved out by drain, left to the buffer's destructor,
  // or destroyed by clear.
  enum class Outcome { Inserted, LeftPending, Cleared };
  const ComponentInfo info = info_of<Tracked>(ComponentId{4});
  for (Outcome outcome : {Outcome::Inserted, Outcome::LeftPending, Outcome::Cleared}) {
    SCOPED_TRACE(static_cast<int>(outcome));
    // Later counts are relative to this baseline, so Tracked values alive elsewhere do not disturb
    // them.
    const int live_before = Tracked::live;
    {
      const Tracked original("heap text");
      // Declared outside the inner block so that drained copies outlive the buffer, and the count
      // after the block shows what the buffer's destructor did.
      std::vector<Tracked> inserted;
      {
        PendingComponents into;
        ComponentCloneCtx clone_ctx = ctx(info, into);
        // As the driver does: through the clone function the descriptor stores.
        ASSERT_TRUE(info.clone_behavior().is_custom());
        info.clone_behavior().custom(&original, clone_ctx);

        EXPECT_TRUE(clone_ctx.target_component_written());
        ASSERT_THAT(into.ids(), ElementsAre(ComponentId{4}));
        const auto* copy = static_cast<const Tracked*>(into.values()[0]);
        EXPECT_EQ(*copy->text, "heap text");
        // Equal text behind a different pointer shows a deep copy.
        EXPECT_NE(copy->text.get(), original.text.get());
        EXPECT_EQ(Tracked::live, live_before + 2);

        if (outcome == Outcome::Inserted) {
          // The callback takes over each value: it must move the contents out and then run the
          // destructor itself. Without that call the moved-from object would still be counted; if
          // drain destroyed it as well, the count would fall too low.
          into.drain([&](ComponentId, void* value) {
            auto* pending_value = static_cast<Tracked*>(value);
            inserted.push_back(std::move(*pending_value));
            pending_value->~Tracked();
          });
          EXPECT_TRUE(into.empty());
          EXPECT_EQ(*inserted.at(0).text, "heap text");
        } else if (outcome == Outcome::Cleared) {
          into.clear();
          EXPECT_TRUE(into.empty());
          // The count drops from two above the baseline to one here, while the buffer is still in
          // scope, so clear destroys at once.
          EXPECT_EQ(Tracked::live, live_before + 1);
        }
      }
      // Whatever happened, exactly the original and the inserted copies live.
      EXPECT_EQ(Tracked::live, live_before + 1 + static_cast<int>(inserted.size()));
    }
    EXPECT_EQ(Tracked::live, live_before);
  }
}

TEST_F(EcsComponentClone, PendingValuesKeepWritingOrderAcrossContexts) {
  // Ids 5, 2 and 9 are in neither rising nor falling order, so a buffer that sorted by id would
  // fail the check below.
  const ComponentInfo tracked = info_of<Tracked>(ComponentId{5});
  const ComponentInfo marker = info_of<Marker>(ComponentId{2});
  const ComponentInfo plain = info_of<Plain>(ComponentId{9});
  const Tracked t("first");
  const Marker m;
  const Plain p{17};
  for (const ComponentInfo* info : {&tracked, &marker, &plain}) {
    // One context accepts one write, so each component gets its own; all three write into the
    // fixture's buffer.
    ComponentCloneCtx clone_ctx = ctx(*info);
    const void* src = info == &tracked  ? static_cast<const void*>(&t)
                      : info == &marker ? static_cast<const void*>(&m)
                                        : static_cast<const void*>(&p);
    info->clone_behavior().custom(src, clone_ctx);
    EXPECT_TRUE(clone_ctx.target_component_written());
  }
  EXPECT_THAT(pending.ids(), ElementsAre(ComponentId{5}, ComponentId{2}, ComponentId{9}));
  EXPECT_EQ(*static_cast<const Tracked*>(pending.values()[0])->text, "first");
  // Marker has no data, yet its entry must still carry a usable address.
  EXPECT_NE(pending.values()[1], nullptr);
  EXPECT_EQ(static_cast<const Plain*>(pending.values()[2])->value, 17);
}

TEST_F(EcsComponentClone, DrainThatThrowsDestroysTheValuesNotHandedOut) {
  const int live_before = Tracked::live;
  const ComponentInfo info = info_of<Tracked>(ComponentId{1});
  for (const char* text : {"a", "b", "c"}) {
    ComponentCloneCtx clone_ctx = ctx(info);
    clone_ctx.write_target_component(Tracked(text));
  }
  EXPECT_EQ(Tracked::live, live_before + 3);

  std::vector<std::string> taken;
  EXPECT_THROW(pending.drain([&](ComponentId, void* value) {
    auto* t = static_cast<Tracked*>(value);
    taken.push_back(*t->text);
    t->~Tracked();
    // Thrown after "b" is already destroyed, so the callback owns a value even in the call that
    // fails. "c" was not handed out, and the buffer must destroy it during unwinding; destroying
    // "b" again would push the live count below the baseline.
    if (taken.size() == 2) throw std::runtime_error("insert failed");
  }),
               std::runtime_error);
  EXPECT_THAT(taken, ElementsAre("a", "b"));
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(Tracked::live, live_before);
}

TEST_F(EcsComponentClone, WriteAbortsOnASecondWriteOrAnotherType) {
  const std::string twice = fmt::format("Trying to write component '{}' multiple times", NAME);
  const std::string mismatch =
      fmt::format("TypeId of component '{}' does not match source component TypeId", NAME);
  const ComponentInfo tracked = info_of<Tracked>(ComponentId{1});
  const ComponentInfo untyped = untyped_info(ComponentId{2});
  const int live_before = Tracked::live;
  struct Case {
    const char* name;
    const ComponentInfo* info;
    bool write_first;
    std::string message;
  };
  for (const Case& c :
       {Case{"second write", &tracked, true, twice}, Case{"another type", &tracked, false, mismatch},
        Case{"no type identifier", &untyped, false, mismatch}}) {
    SCOPED_TRACE(c.name);
    PendingComponents into;
    ComponentCloneCtx clone_ctx = ctx(*c.info, into);
    // Done outside panic_message, so the text captured below can come from the second write alone.
    if (c.write_first) clone_ctx.write_target_component(Tracked("kept"));
    EXPECT_EQ(panic_message([&] {
                if (c.write_first) {
                  clone_ctx.write_target_component(Tracked("again"));
                } else {
                  clone_ctx.write_target_component(Plain{1});
                }
              }),
              c.message);
    // The refused value was never stored; an earlier one still is.
    EXPECT_EQ(into.size(), c.write_first ? 1u : 0u);
    // A refused write leaves the flag as it was: true after an earlier write, false after a
    // mismatch.
    EXPECT_EQ(clone_ctx.target_component_written(), c.write_first);
  }
  EXPECT_EQ(Tracked::live, live_before);
}

TEST_F(EcsComponentClone, CloneViaCloneIgnoresASourceOfAnotherType) {
  const ComponentInfo plain = info_of<Plain>(ComponentId{1});
  const ComponentInfo untyped = untyped_info(ComponentId{2});
  const Plain value{3};
  for (const ComponentInfo* info : {&plain, &untyped}) {
    ComponentCloneCtx clone_ctx = ctx(*info);
    // The Tracked clone function must not even read the Plain value.
    component_clone_via_clone<Tracked>(&value, clone_ctx);
    // A direct write of the wrong type panics, whereas the clone function returns quietly and
    // leaves the target unwritten. Both the differing id and the absent id take this path.
    EXPECT_FALSE(clone_ctx.target_component_written());
  }
  EXPECT_TRUE(pending.empty());
}

TEST_F(EcsComponentClone, QueueEntityCloneReservesMapsAndQueues) {
  // One freed row to hand out first, then brand-new rows.
  const Entity a = entities.alloc();
  (void)entities.alloc();
  // Makes the row of a available again, under the next generation.
  ASSERT_TRUE(entities.free(a).has_value());
  // An entry already waiting shows that new sources are appended: the queue ends as 70, s1, s2.
  state.clone_queue.push_back(Entity::from_index(70));

  const ComponentInfo info = info_of<Plain>(ComponentId{1});
  ComponentCloneCtx clone_ctx = ctx(info);
  const Entity s1 = Entity::from_index(80, EntityGeneration{2});
  const Entity s2 = Entity::from_index(81);
  const Entity d1 = clone_ctx.queue_entity_clone(s1);
  const Entity d2 = clone_ctx.queue_entity_clone(s2);

  // The reused row comes back with generation 1; the generation 2 of s1 belongs to the source and
  // is not carried over.
  EXPECT_EQ(d1, Entity::from_row(a.row, EntityGeneration{1}));
  // Two rows were allocated above and the freed one is used up by d1, so the next reservation
  // opens row 2.
  EXPECT_EQ(d2, Entity::from_index(2));
  EXPECT_EQ(mapper.get_mapped(s1), d1);
  EXPECT_EQ(mapper.get_mapped(s2), d2);
  EXPECT_THAT(state.clone_queue, ElementsAre(Entity::from_index(70), s1, s2));
  // Queueing a related entity does not count as writing the component itself.
  EXPECT_FALSE(clone_ctx.target_component_written());

  // The reserved ids become entities at the allocator's next flush.
  std::vector<Entity> flushed;
  entities.flush([&](Entity e, std::optional<EntityPlacement>&) { flushed.push_back(e); }, Tick{1});
  EXPECT_THAT(flushed, ::testing::UnorderedElementsAre(d1, d2));
}

// The clone function of a component that lists related entities: under linked
// cloning each listed entity is cloned too; when moving, each is re-pointed
// after the move; a plain copy lists nothing.
void clone_kids(const void* source, ComponentCloneCtx& ctx) {
  // The pointer is untyped and not checked here, so the caller must pass a Kids.
  const auto& from = *static_cast<const Kids*>(source);
  Kids clone;
  for (Entity kid : from.list) {
    if (ctx.linked_cloning()) {
      // The source's id is stored for now. The queue call after it records the mapping that turns
      // this entry into the reserved clone when the list is written.
      clone.list.push_back(kid);
      (void)ctx.queue_entity_clone(kid);
    } else if (ctx.moving()) {
      clone.list.push_back(kid);
      // The deferred step has an empty body, since the test counts the steps and does not run
      // them.
      ctx.queue_deferred([](World&, EntityMapper&) {});
    }
  }
  // Must come after the loop, because writing sends the list through the mapper and every queued
  // kid needs its mapping by then. A plain copy still writes a Kids, with an empty list.
  ctx.write_target_component(std::move(clone));
}

TEST_F(EcsComponentClone, RelatedEntitiesFollowTheCloneMode) {
  struct Case {
    const char* name;
    bool linked;
    bool moving;
  };
  const ComponentInfo info = info_of<Kids>(ComponentId{3});
  const Kids source_kids{{Entity::from_index(10), Entity::from_index(11)}};
  for (const Case& c :
       {Case{"plain copy", false, false}, Case{"linked", true, false}, Case{"moving", false, true}}) {
    SCOPED_TRACE(c.name);
    // State and mapper are shared by the cases, so both are reset. Otherwise the mappings left by
    // the linked case would redirect the same two kids in the moving case.
    state = EntityCloneState{};
    state.linked_cloning = c.linked;
    state.moving = c.moving;
    mapper.map.clear();
    PendingComponents into;
    ComponentCloneCtx clone_ctx = ctx(info, into);
    clone_kids(&source_kids, clone_ctx);

    ASSERT_EQ(into.size(), 1u);
    const auto& written = *static_cast<const Kids*>(into.values()[0]);
    if (c.linked) {
      // Written through the mapper: the list names the reserved clones.
      EXPECT_THAT(state.clone_queue, ElementsAreArray(source_kids.list));
      EXPECT_THAT(written.list,
                  ElementsAre(mapper.map.at(source_kids.list[0]), mapper.map.at(source_kids.list[1])));
      // Rules out a mapping from the source to itself, which the comparison with the map alone
      // would accept.
      EXPECT_NE(written.list[0], source_kids.list[0]);
    } else {
      EXPECT_THAT(state.clone_queue, IsEmpty());
      EXPECT_THAT(written.list,
                  c.moving ? ElementsAreArray(source_kids.list) : ElementsAreArray(std::vector<Entity>{}));
    }
    // One deferred step for each of the two kids, and none in the other modes.
    EXPECT_EQ(state.deferred.size(), c.moving ? 2u : 0u);
  }
}

}  // namespace component_clone_test
}  // namespace kelvra_ecs
