/*
 * Checks system sets through their common SystemSet base: which ones count as equal, which kind
 * each reports itself to be, and what text it prints. Four kinds take part: sets standing for a
 * system type, numbered anonymous sets, a unit set and an enum set. The tests are tables of cases,
 * and the same questions are put to the plain set and to its interned handle, because interning
 * must not change the answers.
 */
#include "kelvra_ecs/schedule/schedule_set.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kelvra_ecs {
namespace schedule_set_test {

// Stand-ins for two system types.
struct MovePlayer {
  void operator()() const {}
};
struct SpawnEnemies {
  void operator()() const {}
};

struct PhysicsSystems : SystemSetBase<PhysicsSystems> {
  static constexpr std::string_view NAME = "PhysicsSystems";
};

struct VisibilitySystems : SystemSetEnumBase<VisibilitySystems> {
  enum Variant { CalculateBounds, CheckVisibility };
  static constexpr std::string_view NAMES[] = {"CalculateBounds", "CheckVisibility"};
  using EnumLabelBase::EnumLabelBase;
};

// Two sets are equal only if their kind matches as well as their value. The number 0 shows why:
// AnonymousSet(0) and the first enum variant, CalculateBounds, both carry 0 and must still differ.
TEST(EcsScheduleSet, SetsEqualExactlyWhenKindAndValueMatch) {
  const SystemTypeSet<MovePlayer> move_a;
  const SystemTypeSet<MovePlayer> move_b;
  const SystemTypeSet<SpawnEnemies> spawn;
  const AnonymousSet three_a(3);
  const AnonymousSet three_b(3);
  const AnonymousSet four(4);
  const AnonymousSet zero(0);
  const PhysicsSystems physics;
  const VisibilitySystems bounds = VisibilitySystems::CalculateBounds;
  const VisibilitySystems check = VisibilitySystems::CheckVisibility;
  // The members are references to the base type, so the comparisons go through virtual calls. The
  // sets are named locals because the table only refers to them.
  struct Case {
    const char* name;
    const SystemSet& a;
    const SystemSet& b;
    bool equal;
  };
  const Case cases[] = {
      {"type sets of one system type", move_a, move_b, true},
      {"type sets of two system types", move_a, spawn, false},
      {"anonymous 3 and 3", three_a, three_b, true},
      {"anonymous 3 and 4", three_a, four, false},
      {"type set and anonymous set", move_a, zero, false},
      {"type set and anonymous set", spawn, three_a, false},
      {"unit set and anonymous set", physics, zero, false},
      {"enum set and anonymous set with the same number", bounds, zero, false},
      {"two variants of one enum set", bounds, check, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Equality is asked in both directions, since each side checks the kind of the other and the
    // two answers must agree.
    EXPECT_EQ(c.a.dyn_eq(c.b), c.equal);
    EXPECT_EQ(c.b.dyn_eq(c.a), c.equal);
    // One side is interned through the global interner and the other through the member function.
    // Equal sets get equal handles only if both routes lead to the same store.
    const Interned<SystemSet> a = SYSTEM_SET_INTERNER.intern(c.a);
    const Interned<SystemSet> b = c.b.intern();
    EXPECT_EQ(a == b, c.equal);
    if (c.equal) {
      // Equal handles must lead to one stored object, not to two objects that merely compare
      // equal.
      EXPECT_EQ(&*a, &*b);
      EXPECT_EQ(a.fixed_hash(), b.fixed_hash());
    }
  }
}

TEST(EcsScheduleSet, KindQueriesSurviveInterning) {
  struct Case {
    const char* name;
    const SystemSet& set;
    std::optional<TypeId> system_type;
    bool anonymous;
  };
  const SystemTypeSet<MovePlayer> move;
  const SystemTypeSet<SpawnEnemies> spawn;
  const AnonymousSet seven(7);
  const PhysicsSystems physics;
  const VisibilitySystems check = VisibilitySystems::CheckVisibility;
  // Only a type set names a system type. The others answer nullopt, so the optional also tells the
  // kinds apart.
  const Case cases[] = {
      {"type set of one system type", move, type_id<MovePlayer>(), false},
      {"type set of another system type", spawn, type_id<SpawnEnemies>(), false},
      {"anonymous set", seven, std::nullopt, true},
      {"unit set", physics, std::nullopt, false},
      {"enum set", check, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.set.system_type(), c.system_type);
    EXPECT_EQ(c.set.is_anonymous(), c.anonymous);
    const Interned<SystemSet> handle = c.set.intern();
    EXPECT_EQ(handle->system_type(), c.system_type);
    EXPECT_EQ(handle->is_anonymous(), c.anonymous);
  }
  // The set's own type identity is not the system type it stands for.
  EXPECT_NE(move.type_id(), type_id<MovePlayer>());
}

TEST(EcsScheduleSet, DebugTexts) {
  struct Case {
    const SystemSet& set;
    const char* text;
  };
  const SystemTypeSet<MovePlayer> move;
  const SystemTypeSet<SpawnEnemies> spawn;
  const AnonymousSet seven(7);
  // This is the largest unsigned 64-bit value. It would print as -1 if the number passed through a
  // signed type.
  const AnonymousSet large(18446744073709551615ull);
  const PhysicsSystems physics;
  const VisibilitySystems check = VisibilitySystems::CheckVisibility;
  // Both type sets expect the same placeholder text although they are unequal, so the text must
  // not serve as a key for a set.
  const Case cases[] = {
      {move, "SystemTypeSet(fn Enable the debug feature to see the name())"},
      {spawn, "SystemTypeSet(fn Enable the debug feature to see the name())"},
      {seven, "AnonymousSet(7)"},
      {large, "AnonymousSet(18446744073709551615)"},
      {physics, "PhysicsSystems"},
      {check, "CheckVisibility"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.set.debug_text(), c.text);
    // Formatting a set and formatting its handle must both give the text of debug_text.
    EXPECT_EQ(fmt::format("{}", c.set), c.text);
    EXPECT_EQ(fmt::format("{}", c.set.intern()), c.text);
  }
}

}  // namespace schedule_set_test
}  // namespace kelvra_ecs
