/*
 * Checks that interning turns equal labels into handles on one stored copy, so that comparing
 * handles or using them as map keys can go by identity. The interners are shared by the tests in
 * this program, so size checks compare against a count taken first and not against a fixed number.
 * Further tests make a copy panic in the middle of storing and let several threads intern the same
 * values at once.
 */
#include "kelvra_ecs/label/intern.hpp"
#include "kelvra_ecs/label/label.hpp"
#include "kelvra_ecs/schedule/schedule_set.hpp"

#include <platform/base/hash.hpp>
#include <platform/base/panic.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kelvra_ecs {
namespace intern_test {

struct InternUpdate : ScheduleLabelBase<InternUpdate> {
  static constexpr std::string_view NAME = "InternUpdate";
};
struct InternLast : ScheduleLabelBase<InternLast> {
  static constexpr std::string_view NAME = "InternLast";
};

// A schedule label whose copy panics on request, standing for a label whose
// own operations fail while the interner holds its lock.
struct FragileSchedule : ScheduleLabelBase<FragileSchedule> {
  int id;
  bool panic_on_copy;

  FragileSchedule(int id_, bool panic_on_copy_) : id(id_), panic_on_copy(panic_on_copy_) {}
  FragileSchedule(const FragileSchedule& other)
      : ScheduleLabelBase<FragileSchedule>(other), id(other.id), panic_on_copy(other.panic_on_copy) {
    // Storing a label copies it, so this panic strikes inside intern.
    if (panic_on_copy) platform::base::panic("label copy failed");
  }
  FragileSchedule& operator=(const FragileSchedule&) = default;

  // The panic switch is not part of the label's value.
  friend bool operator==(const FragileSchedule& a, const FragileSchedule& b) { return a.id == b.id; }
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return platform::base::hash_u64(id); }
  void debug_fmt(std::string& out) const { out += "FragileSchedule"; }
};

TEST(EcsIntern, HandlesPointAtOneStoredCopyAndKeyMapsByIdentity) {
  const InternUpdate first;
  const InternUpdate second;
  const Interned<ScheduleLabel> a = SCHEDULE_LABEL_INTERNER.intern(first);
  const Interned<ScheduleLabel> b = second.intern();

  EXPECT_EQ(a, b);
  EXPECT_EQ(&*a, &*b);
  EXPECT_NE(&*a, static_cast<const ScheduleLabel*>(&first));  // the interner keeps its own copy
  EXPECT_EQ(a.type_id(), type_id<InternUpdate>());
  EXPECT_EQ(a.fixed_hash(), b.fixed_hash());

  const Interned<ScheduleLabel> last = InternLast{}.intern();
  EXPECT_NE(a, last);

  platform::base::HashMap<Interned<ScheduleLabel>, int> fixed_map;
  std::unordered_map<Interned<ScheduleLabel>, int> std_map;
  fixed_map.emplace(a, 1);
  std_map.emplace(a, 1);
  // A third, temporary label finds the entries made under the first handle, because interning
  // leads back to the same stored copy.
  const Interned<ScheduleLabel> again = InternUpdate{}.intern();
  EXPECT_EQ(fixed_map.count(again), 1u);
  EXPECT_EQ(std_map.count(again), 1u);
  EXPECT_EQ(fixed_map.count(last), 0u);
  EXPECT_EQ(std_map.count(last), 0u);
}

TEST(EcsIntern, APanicWhileStoringLeavesTheInternerUsable) {
  const std::size_t before = SCHEDULE_LABEL_INTERNER->size();
  try {
    (void)FragileSchedule(1, true).intern();
    FAIL() << "interning a label whose copy panics must panic";
  } catch (const platform::base::Panic& panic) {
    EXPECT_EQ(panic.message(), "label copy failed");
  }
  // The failed copy must not leave a half-made entry behind.
  EXPECT_EQ(SCHEDULE_LABEL_INTERNER->size(), before);

  // Both locks are free again: this stores, and the lookup after it reads.
  const Interned<ScheduleLabel> stored = FragileSchedule(1, false).intern();
  EXPECT_EQ(SCHEDULE_LABEL_INTERNER->size(), before + 1);
  EXPECT_EQ(FragileSchedule(1, false).intern(), stored);
  // An equal value whose copy would panic is found, never copied.
  EXPECT_EQ(FragileSchedule(1, true).intern(), stored);
}

TEST(EcsIntern, ValuesInternedFromManyThreadsAtOnceAreStoredOnce) {
  constexpr std::size_t THREADS = 8;
  constexpr std::size_t VALUES = 64;
  constexpr std::size_t FIRST = 1'000'000;  // numbers no other test interns
  const std::size_t before = SYSTEM_SET_INTERNER->size();

  std::atomic<bool> go{false};
  // The outer vector has its full size before any thread starts, and each thread appends only to
  // its own inner vector, so the handles need no lock. They are read only after the joins.
  std::vector<std::vector<Interned<SystemSet>>> handles(THREADS);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < THREADS; ++t) {
    // The index t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      for (std::size_t i = 0; i < VALUES; ++i) handles[t].push_back(AnonymousSet(FIRST + i).intern());
    });
  }
  // Threads spin until this store, so their intern calls overlap instead of running one after
  // another as the threads are created.
  go.store(true, std::memory_order_release);
  for (std::thread& thread : threads) thread.join();

  // Eight threads make 512 intern calls on 64 distinct values, so the size grows by 64.
  EXPECT_EQ(SYSTEM_SET_INTERNER->size(), before + VALUES);
  for (std::size_t i = 0; i < VALUES; ++i) {
    for (std::size_t t = 1; t < THREADS; ++t) EXPECT_EQ(handles[t][i], handles[0][i]) << "value " << i;
    EXPECT_EQ(fmt::format("{}", handles[0][i]), fmt::format("AnonymousSet({})", FIRST + i));
  }
}

}  // namespace intern_test
}  // namespace kelvra_ecs
