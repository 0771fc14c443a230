/*
 * Tests the views that pair a value with its change ticks: Ref, Mut, the resource views and the
 * untyped one. A view refers to the caller's value and tick cells instead of copying them, so a
 * write through one view shows in the others and in the fixture. Mutable access stamps the current
 * run's tick into the changed cell, while reads and bypasses leave it alone. Tests that check
 * several accesses in a row put the changed cell back first, so that an old stamp cannot satisfy a
 * later check.
 */
#include "kelvra_ecs/change_detection/change_detection.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace kelvra_ecs {
namespace change_detection_test {

struct Value {
  int a = 0;
  std::string b;
  // Needed by set_if_neq, which compares before it writes.
  friend bool operator==(const Value&, const Value&) = default;
};

constexpr Tick ADDED{5};
constexpr Tick CHANGED{8};
constexpr Tick LAST_RUN{10};
constexpr Tick THIS_RUN{20};

// One stored value with its tick cells, seen by a holder whose previous run
// was at 10 and whose current run is at 20: added and last changed before it.
class EcsChangeDetection : public ::testing::Test {
 protected:
  Value value{1, "one"};
  ComponentTicks cells{ADDED, CHANGED};

  // Each call makes a new view over the same cells, so marks left by an earlier view stay visible.
  Mut<Value> mut() { return Mut<Value>(value, cells.added, cells.changed, LAST_RUN, THIS_RUN); }
  Ref<Value> ref() const { return Ref<Value>(value, cells.added, cells.changed, LAST_RUN, THIS_RUN); }
};

TEST_F(EcsChangeDetection, AddedAndChangedFollowTheTickRules) {
  struct Case {
    std::uint32_t added, changed, last_run, this_run;
    bool is_added, is_changed;
  };
  // Ticks are judged by their age at this_run. In the last row, seen from 5, the added tick 2 is 3
  // old, last_run is 11 old and the changed tick is 21 old, so only the added one is newer than
  // last_run.
  const Case cases[] = {
      {5, 15, 10, 20, false, true},
      {15, 15, 10, 20, true, true},
      {10, 10, 10, 20, false, false},                       // at last_run: not more recent
      {20, 20, 10, 20, true, true},                         // set during this run
      {2, 4'294'967'280u, 4'294'967'290u, 5, true, false},  // across the wrap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "added " << c.added << " changed " << c.changed);
    Tick added{c.added};
    Tick changed{c.changed};
    const Ref<Value> r(value, added, changed, Tick{c.last_run}, Tick{c.this_run});
    const Mut<Value> m(value, added, changed, Tick{c.last_run}, Tick{c.this_run});
    // All three kinds of view share the same two cells and must give the same answers.
    const MutUntyped u(&value, TickRefsMut{&added, &changed, Tick{c.last_run}, Tick{c.this_run}});
    EXPECT_EQ(r.is_added(), c.is_added);
    EXPECT_EQ(r.is_changed(), c.is_changed);
    EXPECT_EQ(m.is_added(), c.is_added);
    EXPECT_EQ(m.is_changed(), c.is_changed);
    EXPECT_EQ(u.is_added(), c.is_added);
    EXPECT_EQ(u.is_changed(), c.is_changed);
    EXPECT_EQ(r.added(), added);
    EXPECT_EQ(m.last_changed(), changed);
  }
}

TEST_F(EcsChangeDetection, MutMarksChangedOnlyOnMutableAccess) {
  struct Access {
    const char* name;
    std::function<void(Mut<Value>&)> use;
    // Whether the access must stamp the changed cell with THIS_RUN.
    bool marks;
  };
  // Asking for mutable access is what marks, not writing: "arrow read" changes nothing and still
  // marks. std::as_const selects the const operators, which do not.
  const Access accesses[] = {
      {"get", [](Mut<Value>& m) { EXPECT_EQ(m.get().a, 1); }, false},
      {"const arrow", [](Mut<Value>& m) { EXPECT_EQ(std::as_const(m)->a, 1); }, false},
      {"const deref", [](Mut<Value>& m) { EXPECT_EQ((*std::as_const(m)).b, "one"); }, false},
      {"as_ref", [](Mut<Value>& m) { EXPECT_EQ(m.as_ref()->a, 1); }, false},
      {"bypass", [](Mut<Value>& m) { m.bypass_change_detection().a = 7; }, false},
      {"arrow", [](Mut<Value>& m) { m->a = 7; }, true},
      {"arrow read", [](Mut<Value>& m) { (void)m->a; }, true},
      {"deref", [](Mut<Value>& m) { (*m).b = "seven"; }, true},
      {"get_mut", [](Mut<Value>& m) { m.get_mut().a = 7; }, true},
      {"into_inner", [](Mut<Value>& m) { m.into_inner().a = 7; }, true},
      {"set_changed", [](Mut<Value>& m) { m.set_changed(); }, true},
  };
  for (const Access& access : accesses) {
    SCOPED_TRACE(access.name);
    // Without this reset, a stamp left by one access would carry over to the next one in the list.
    value = Value{1, "one"};
    cells = ComponentTicks{ADDED, CHANGED};
    Mut<Value> m = mut();
    access.use(m);
    EXPECT_EQ(cells.changed, access.marks ? THIS_RUN : CHANGED);
    // Mutable access never counts as adding, so the added tick stays as it was.
    EXPECT_EQ(cells.added, ADDED);
    EXPECT_EQ(m.is_changed(), access.marks);
  }
}

TEST_F(EcsChangeDetection, SetIfNeqMarksOnlyADifferentValue) {
  Mut<Value> m = mut();
  // An equal value returns false and leaves the tick alone, so systems watching for changes are
  // not woken by a write of the same content.
  EXPECT_FALSE(m.set_if_neq(Value{1, "one"}));
  EXPECT_EQ(cells.changed, CHANGED);

  EXPECT_TRUE(m.set_if_neq(Value{2, "two"}));
  EXPECT_EQ(value, (Value{2, "two"}));
  EXPECT_EQ(cells.changed, THIS_RUN);
}

TEST_F(EcsChangeDetection, MappedAndReborrowedViewsShareTheTickCells) {
  Mut<Value> m = mut();
  // Mapping marks nothing by itself, but the field has no ticks of its own: a write through b
  // marks the whole Value.
  Mut<std::string> b = m.map_unchanged([](Value& v) -> std::string& { return v.b; });
  EXPECT_EQ(cells.changed, CHANGED);
  EXPECT_EQ(b.get(), "one");
  *b = "mapped";
  EXPECT_EQ(value.b, "mapped");
  EXPECT_EQ(cells.changed, THIS_RUN);
  EXPECT_TRUE(m.is_changed());

  cells.changed = CHANGED;
  {
    // Scoped so that the lent view is gone before m is used again; its mark remains in the shared
    // cells.
    Mut<Value> lent = m.reborrow();
    lent->a = 9;
  }
  EXPECT_EQ(m.get().a, 9);
  EXPECT_EQ(cells.changed, THIS_RUN);

  cells.changed = CHANGED;
  const Ref<int> a = ref().map([](const Value& v) -> const int& { return v.a; });
  EXPECT_EQ(*a, 9);
  // The changed tick 8 is older than the last run at 10, and mapping a Ref keeps that verdict.
  EXPECT_FALSE(a.is_changed());
  EXPECT_EQ(a.last_changed(), CHANGED);

  // The setters store exactly the tick they are given instead of THIS_RUN.
  m.set_last_changed(Tick{3});
  m.set_last_added(Tick{2});
  EXPECT_EQ(cells, (ComponentTicks{Tick{2}, Tick{3}}));
}

TEST_F(EcsChangeDetection, ResourceViewsReadWithoutMarkingAndMarkOnWrite) {
  ResMut<Value> res(value, cells.added, cells.changed, LAST_RUN, THIS_RUN);
  EXPECT_EQ(res.get().b, "one");
  // This view reads the live cells, so the write through res below turns its is_changed() true
  // without a new view being made.
  const Res<Value> shared = res.as_ref();
  EXPECT_EQ(shared->a, 1);
  EXPECT_FALSE(shared.is_changed());
  EXPECT_EQ(cells.changed, CHANGED);

  *res = Value{4, "four"};
  EXPECT_EQ(cells.changed, THIS_RUN);
  EXPECT_TRUE(shared.is_changed());

  // A resource view is a view of its kind: a Mut or Ref of the same cells.
  cells.changed = CHANGED;
  // Converting moves res away, and it is not used after this point.
  Mut<Value> as_mut = std::move(res);
  as_mut->a = 5;
  EXPECT_EQ(cells.changed, THIS_RUN);
  const Ref<Value> as_ref = shared;
  EXPECT_EQ(as_ref->a, 5);
}

TEST_F(EcsChangeDetection, UntypedViewMarksLikeMut) {
  // The untyped view knows only a void pointer, so each cast below has to name the real type,
  // Value.
  MutUntyped untyped(ValueWithTicks{&value, &cells.added, &cells.changed}, LAST_RUN, THIS_RUN);
  EXPECT_EQ(static_cast<const Value*>(untyped.get())->a, 1);
  static_cast<Value*>(untyped.bypass_change_detection())->a = 2;
  EXPECT_EQ(cells.changed, CHANGED);

  Mut<int> a = untyped.map_unchanged([](void* v) -> int& { return static_cast<Value*>(v)->a; });
  EXPECT_EQ(a.get(), 2);
  EXPECT_EQ(cells.changed, CHANGED);

  // The reborrowed view is the one converted to a typed view, which leaves `untyped` usable for
  // get_mut() below.
  Mut<Value> typed = untyped.reborrow().with_type<Value>();
  EXPECT_EQ(typed.get().b, "one");
  EXPECT_EQ(cells.changed, CHANGED);

  static_cast<Value*>(untyped.get_mut())->a = 3;
  EXPECT_EQ(value.a, 3);
  EXPECT_EQ(cells.changed, THIS_RUN);
}

}  // namespace change_detection_test
}  // namespace kelvra_ecs
