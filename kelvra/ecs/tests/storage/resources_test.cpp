/*
 * Checks the stores that hold at most one value per resource type, together with the ticks at
 * which it was added and last changed. `Resources<true>` takes only types registered as sendable,
 * while `Resources<false>` takes both kinds and records the thread that inserted each value. A
 * slot is made by `initialize_with`, filled by `insert`, and emptied by removal or by clearing the
 * store. Destroying or replacing a non-send value on another thread is refused, so those tests
 * expect a panic, a leak or the end of the process.
 */
#include "kelvra_ecs/storage/resources.hpp"

#include "storage_support.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace kelvra_ecs {
namespace resources_test {

using testing::expect_panic;
using testing::Marker;
using testing::Slot;
using testing::Tracked;

// A value that the thread checks leak on purpose: it owns no heap memory, so
// the leak shows only in its count.
struct Pinned {
  static inline int live = 0;
  int value = 0;
  explicit Pinned(int v) : value(v) { ++live; }
  // A moved-from object still counts until its own destructor runs, so each move balances out.
  Pinned(Pinned&& other) noexcept : value(other.value) { ++live; }
  ~Pinned() { --live; }
};

// The standard offers only stream output for thread ids, hence the string stream.
std::string thread_text(std::thread::id id) {
  std::ostringstream out;
  out << "ThreadId(" << id << ')';
  return out.str();
}

std::string wrong_thread_message(std::thread::id origin, std::thread::id current) {
  return "Attempted to access or drop non-send resource Enable the debug feature to see the name from "
         "thread " +
         thread_text(origin) + " on a thread " + thread_text(current) + ". This is not allowed. Aborting.";
}

// Inserts `value` into the slot on a thread of its own; returns that thread's id.
template <class T>
std::thread::id insert_elsewhere(ResourceData<false>& slot, T value) {
  // The insertion has to run inside the worker because the slot records the current thread as the
  // origin. `origin` is written there too and may be read only after `join`.
  std::thread::id origin;
  std::thread worker([&] {
    slot.insert(std::move(value), Tick{1});
    origin = std::this_thread::get_id();
  });
  worker.join();
  return origin;
}

class EcsResources : public ::testing::Test {
 protected:
  testing::TestRegistry registry;
  ComponentId tracked = registry.add<Tracked>();
  // The last argument registers the type as non-send.
  ComponentId pinned = registry.add<Pinned>(StorageType::Table, false);
  ComponentId marker = registry.add<Marker>();

  // Stores local to a test are gone by now, so a remaining instance would be a leak. `Pinned` is
  // left out because some tests leak it.
  void TearDown() override {
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_EQ(Marker::live, 0);
  }
};

TEST_F(EcsResources, SlotHoldsAtMostOneValueWithItsTicks) {
  Resources<true> resources;
  ResourceData<true>& slot = resources.initialize_with(tracked, registry.components);
  // Asking again for the same component returns the existing slot.
  EXPECT_EQ(&resources.initialize_with(tracked, registry.components), &slot);
  EXPECT_EQ(resources.len(), 1u);
  EXPECT_FALSE(slot.is_present());
  EXPECT_EQ(slot.get_data(), nullptr);
  EXPECT_FALSE(slot.get_ticks());
  EXPECT_FALSE(slot.get_with_ticks());

  slot.insert(Tracked("first"), Tick{3});
  EXPECT_TRUE(slot.is_present());
  EXPECT_EQ(slot.get_ticks(), (ComponentTicks{Tick{3}, Tick{3}}));
  slot.insert(Tracked("second"), Tick{5});
  EXPECT_EQ(*static_cast<Tracked*>(slot.get_data())->text, "second");
  // Overwriting a present value keeps the added tick 3 and moves only the changed tick to 5.
  EXPECT_EQ(slot.get_ticks(), (ComponentTicks{Tick{3}, Tick{5}}));
  EXPECT_EQ(Tracked::live, 1);
  const std::optional<ValueWithTicks> cells = slot.get_with_ticks();
  ASSERT_TRUE(cells);
  EXPECT_EQ(cells->value, slot.get_data());
  EXPECT_EQ(*cells->changed, Tick{5});

  Slot<Tracked> out;
  EXPECT_EQ(slot.remove(out.ptr()), (ComponentTicks{Tick{3}, Tick{5}}));
  EXPECT_EQ(*out.get().text, "second");
  out.destroy();
  EXPECT_FALSE(slot.is_present());
  // With nothing stored, the call reports no ticks and writes nothing, so `out`, already
  // destroyed, needs no second `destroy`.
  EXPECT_FALSE(slot.remove(out.ptr()));

  slot.insert(Tracked("third"), Tick{7});
  // Removal ended the earlier value's history, so both ticks start again at 7.
  EXPECT_EQ(slot.get_ticks(), (ComponentTicks{Tick{7}, Tick{7}}));
  EXPECT_TRUE(slot.remove_and_drop());
  EXPECT_FALSE(slot.remove_and_drop());
  EXPECT_EQ(Tracked::live, 0);

  slot.insert(Tracked("kept"), Tick{9});
  resources.initialize_with(marker, registry.components).insert(Marker{}, Tick{9});
  resources.clear();
  EXPECT_TRUE(resources.is_empty());
}

TEST_F(EcsResources, EmptyResourcesAreReplacedInPlace) {
  Resources<true> resources;
  ResourceData<true>& slot = resources.initialize_with(marker, registry.components);
  slot.insert(Marker{}, Tick{1});
  slot.insert(Marker{}, Tick{2});
  EXPECT_EQ(Marker::live, 1);
  EXPECT_TRUE(slot.is_present());
}

TEST_F(EcsResources, SendStoreRefusesNonSendTypesAndUnregisteredIds) {
  Resources<true> resources;
  // The refusal comes before a slot is added, which the emptiness check afterwards confirms.
  expect_panic(
      [&] { resources.initialize_with(pinned, registry.components); },
      "Send resource Enable the debug feature to see the name initialized as non_send. It may have been "
      "inserted via World::insert_non_send_resource by accident. Try using World::insert_resource instead.");
  EXPECT_TRUE(resources.is_empty());
  expect_panic([&] { resources.initialize_with(ComponentId{99}, registry.components); },
               "ComponentId(99) has no component info");

  Resources<false> non_send;
  EXPECT_FALSE(non_send.initialize_with(pinned, registry.components).is_present());
  EXPECT_FALSE(non_send.initialize_with(tracked, registry.components).is_present());
}

TEST_F(EcsResources, NonSendValueIsDestroyedSilentlyOnItsOriginThread) {
  {
    Resources<false> resources;
    ResourceData<false>& slot = resources.initialize_with(tracked, registry.components);
    // A slot without a value has no origin thread; the first insertion sets it.
    EXPECT_FALSE(slot.origin_thread_id());
    slot.insert(Tracked("here"), Tick{1});
    EXPECT_EQ(slot.origin_thread_id(), std::this_thread::get_id());
    slot.insert(Tracked("replaced here"), Tick{2});  // replacing on the origin thread is fine
  }
  EXPECT_EQ(Tracked::live, 0);

  // The whole life on another thread.
  std::thread worker([&] {
    // The store is local to the worker, so the second value is destroyed there too, when the
    // lambda returns. Clearing removed the slot itself, which is why `initialize_with` is called
    // again.
    Resources<false> resources;
    resources.initialize_with(tracked, registry.components).insert(Tracked("there"), Tick{1});
    resources.clear();
    resources.initialize_with(tracked, registry.components).insert(Tracked("there again"), Tick{1});
  });
  worker.join();
  EXPECT_EQ(Tracked::live, 0);
}

TEST_F(EcsResources, ForeignThreadClearPanicsLeaksThatValueAndStillEmptiesTheStore) {
  // Values leaked by other tests in the same process stay in the count, so only the difference is
  // compared.
  const int pinned_before = Pinned::live;
  Resources<false> resources;
  resources.initialize_with(tracked, registry.components).insert(Tracked("mine"), Tick{1});
  ResourceData<false>& foreign = resources.initialize_with(pinned, registry.components);
  const std::thread::id origin = insert_elsewhere(foreign, Pinned(4));
  EXPECT_EQ(foreign.origin_thread_id(), origin);

  const std::string message = wrong_thread_message(origin, std::this_thread::get_id());
  // A refused insertion leaves the stored value 4 in place. Reading it through `get_data` is not
  // checked against the thread.
  expect_panic([&] { foreign.insert(Pinned(5), Tick{2}); }, message);
  expect_panic([&] { foreign.validate_access(); }, message);
  EXPECT_EQ(static_cast<Pinned*>(foreign.get_data())->value, 4);

  expect_panic([&] { resources.clear(); }, message);
  EXPECT_TRUE(resources.is_empty());
  EXPECT_EQ(Tracked::live, 0);                 // the resource of this thread was destroyed
  EXPECT_EQ(Pinned::live, pinned_before + 1);  // the foreign one was leaked, not destroyed here
}

TEST_F(EcsResources, DestroyedWhileUnwindingLeaksSilently) {
  const int pinned_before = Pinned::live;
  // The store's destructor runs while the exception is in flight. A second exception from it would
  // terminate the process, so the foreign value is leaked and the original exception still
  // arrives.
  EXPECT_THROW(
      {
        Resources<false> resources;
        insert_elsewhere(resources.initialize_with(pinned, registry.components), Pinned(1));
        throw std::runtime_error("unwinding");
      },
      std::runtime_error);
  EXPECT_EQ(Pinned::live, pinned_before + 1);
}

TEST_F(EcsResources, CheckChangeTicksClampsBothTicks) {
  Resources<true> resources;
  ResourceData<true>& slot = resources.initialize_with(tracked, registry.components);
  // At MAX_TICK_AGE + 4 the added tick 0 is too old by 4 and is pulled up to 4. The changed tick
  // has an age of only 4 and stays.
  slot.insert_with_ticks(Slot<Tracked>().make("t"), ComponentTicks{Tick{0}, Tick{MAX_TICK_AGE}});
  resources.check_change_ticks(Tick{MAX_TICK_AGE + 4});
  EXPECT_EQ(slot.get_ticks(), (ComponentTicks{Tick{4}, Tick{MAX_TICK_AGE}}));
  resources.clear();
}

TEST(EcsResourcesDeathTest, DestroyingOnAForeignThreadEndsTheProcess) {
  // This style runs the test in a freshly started process instead of continuing in a forked one,
  // which matters because the statement starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::TestRegistry registry;
  const ComponentId pinned = registry.add<Pinned>(StorageType::Table, false);
  // No exception is in flight here, so the destructor does not leak quietly. Thread ids vary from
  // run to run, so the pattern leaves them open.
  EXPECT_DEATH(
      {
        Resources<false> resources;
        insert_elsewhere(resources.initialize_with(pinned, registry.components), Pinned(1));
      },
      "Attempted to access or drop non-send resource .* from thread ThreadId\\(.*\\) on a thread "
      "ThreadId\\(.*\\)\\. This is not allowed\\. Aborting\\.");
}

}  // namespace resources_test
}  // namespace kelvra_ecs
