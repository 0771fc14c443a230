/*
 * Checks the access sets that decide whether system parameters or whole systems may touch the same
 * data at once. The tests climb from plain sets of component and resource ids, through accesses
 * narrowed by with/without filters, to the collection a system declares and the panic text for
 * clashing queries. A set may be inverted, in which case it stores the exceptions instead of the
 * members, and much of the arithmetic here turns on that. Compatibility and pairwise conflicts are
 * symmetric, so the case tables ask each question in both directions.
 */
#include "kelvra_ecs/query/access.hpp"

#include "kelvra_ecs/component/component.hpp"

#include <platform/base/panic.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_ecs {
namespace access_test {

using platform::base::Panic;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using Ids = std::vector<std::size_t>;

// Both registered component types print as this one string, so the message tests can check the
// number of names and their separators but not which name came first.
constexpr std::string_view NAME = DebugName::DISPLAY;

ComponentId c(std::size_t index) { return ComponentId{index}; }

// insert grows the set as needed, so its length follows its largest member: bits({1, 70}) is
// longer than bits({1}). Some cases depend on such unequal lengths.
FixedBitSet bits(std::initializer_list<std::size_t> members) {
  FixedBitSet set;
  for (std::size_t member : members) set.insert(member);
  return set;
}

// One filter alternative: the components an entity must have and those it must not have.
AccessFilters filters(std::initializer_list<std::size_t> with, std::initializer_list<std::size_t> without) {
  return AccessFilters{bits(with), bits(without)};
}

// The expected answer of a conflict question.
struct Conflicts {
  // Set when the clash covers unboundedly many ids and cannot be listed; ids is then empty.
  bool all = false;
  Ids ids;
};

Conflicts listed(Ids ids) { return Conflicts{false, std::move(ids)}; }
const Conflicts NONE = listed({});
const Conflicts ALL{true, {}};

void expect_conflicts(const AccessConflicts& actual, const Conflicts& expected) {
  EXPECT_EQ(actual.is_all(), expected.all);
  EXPECT_EQ(actual.ids().ones(), expected.ids);
  // "All" counts as a conflict even though it carries no ids, so emptiness cannot be judged from
  // the id list alone.
  EXPECT_EQ(actual.is_empty(), !expected.all && expected.ids.empty());
}

// An inverted set means "everything except the stored ids". The union of two such sets therefore
// stores the intersection of their exceptions, and a union with a plain set strikes the plain
// members from the exceptions.
TEST(EcsAccess, InvertibleUnionCoversEveryCombination) {
  struct Case {
    FixedBitSet set;
    bool inverted;
    FixedBitSet other;
    bool other_inverted;
    Ids stored;
    bool inverted_after;
  };
  // Second row: {1, 2} joined with all but {2, 3} leaves only 3 uncovered, stored as {3} inverted.
  // Fourth row: all but {1, 2} joined with {2, 3} still lacks 1. Fifth row: only 2 is missing on
  // both sides, so {2} remains. The rows with 70 make one side longer, where ids past the shorter
  // set's end must still come out right.
  const Case cases[] = {
      {bits({1, 2}), false, bits({2, 3}), false, {1, 2, 3}, false},
      {bits({1, 2}), false, bits({2, 3}), true, {3}, true},
      {bits({1}), false, bits({1, 70}), true, {70}, true},  // the other side is longer
      {bits({1, 2}), true, bits({2, 3}), false, {1}, true},
      {bits({1, 2}), true, bits({2, 3}), true, {2}, true},
      {bits({1, 2, 70}), true, bits({2}), true, {2}, true},
  };
  for (const Case& test : cases) {
    // The function changes the set and its flag in place, so it works on copies and the table
    // stays constant.
    FixedBitSet set = test.set;
    bool inverted = test.inverted;
    invertible_union_with(set, inverted, test.other, test.other_inverted);
    EXPECT_EQ(set.ones(), test.stored) << "case " << (&test - cases);
    EXPECT_EQ(inverted, test.inverted_after) << "case " << (&test - cases);
  }
}

TEST(EcsAccess, CompatibilityAndConflictsOfPlainAccesses) {
  struct Case {
    const char* name;
    std::function<void(Access&)> x;
    std::function<void(Access&)> y;
    bool compatible;
    Conflicts conflicts;
  };
  // The order matters: write_all_components makes the sets inverted, and the removal then records
  // 5 as an exception to both reads and writes.
  const auto all_but_5 = [](Access& a) {
    a.write_all_components();
    a.remove_component_read(c(5));
  };
  // Two accesses clash where one writes what the other reads or writes; reads alone never clash.
  // If only one side is inverted the clash is bounded by the other side's ids and can be listed.
  // If both are, as with all written against all read, the answer is ALL. A presence test reads no
  // data, so it does not collide with a write.
  const Case cases[] = {
      {"write against read", [](Access& a) { a.add_component_write(c(3)); },
       [](Access& a) { a.add_component_read(c(3)); }, false, listed({3})},
      {"read against read", [](Access& a) { a.add_component_read(c(3)); },
       [](Access& a) { a.add_component_read(c(3)); }, true, NONE},
      {"writes of different components", [](Access& a) { a.add_component_write(c(1)); },
       [](Access& a) { a.add_component_write(c(2)); }, true, NONE},
      {"write against write", [](Access& a) { a.add_component_write(c(100)); },
       [](Access& a) { a.add_component_write(c(100)); }, false, listed({100})},
      {"everything but 5 against a read of 5", all_but_5, [](Access& a) { a.add_component_read(c(5)); }, true,
       NONE},
      {"everything but 5 against reads of 5 and 6", all_but_5,
       [](Access& a) {
         // 5 is the exception on the other side, so of the two reads only 6 collides.
         a.add_component_read(c(5));
         a.add_component_read(c(6));
       },
       false, listed({6})},
      {"inverted writes against inverted reads", [](Access& a) { a.write_all_components(); },
       [](Access& a) { a.read_all_components(); }, false, ALL},
      {"all components read on both sides", [](Access& a) { a.read_all_components(); },
       [](Access& a) { a.read_all_components(); }, true, NONE},
      {"all components read against one write", [](Access& a) { a.read_all_components(); },
       [](Access& a) { a.add_component_write(c(4)); }, false, listed({4})},
      {"all resources written against one resource read", [](Access& a) { a.write_all_resources(); },
       [](Access& a) { a.add_resource_read(c(9)); }, false, listed({9})},
      {"all resources written against all read", [](Access& a) { a.write_all_resources(); },
       [](Access& a) { a.read_all_resources(); }, false, ALL},
      {"all resources read on both sides", [](Access& a) { a.read_all_resources(); },
       [](Access& a) { a.read_all_resources(); }, true, NONE},
      {"all resources read against one write", [](Access& a) { a.read_all_resources(); },
       [](Access& a) { a.add_resource_write(c(2)); }, false, listed({2})},
      {"resource write against its read", [](Access& a) { a.add_resource_write(c(8)); },
       [](Access& a) { a.add_resource_read(c(8)); }, false, listed({8})},
      {"resource reads only", [](Access& a) { a.add_resource_read(c(8)); },
       [](Access& a) { a.add_resource_read(c(8)); }, true, NONE},
      {"all resources written against components only", [](Access& a) { a.write_all_resources(); },
       [](Access& a) { a.add_component_write(c(1)); }, true, NONE},
      {"presence test against a write", [](Access& a) { a.add_archetypal(c(3)); },
       [](Access& a) { a.add_component_write(c(3)); }, true, NONE},
      {"components and resources in one list",
       [](Access& a) {
         // Component and resource ids are held apart for the test itself, but the conflict list
         // joins them, giving {2, 10}.
         a.add_component_write(c(2));
         a.add_resource_write(c(10));
       },
       [](Access& a) {
         a.add_component_read(c(2));
         a.add_resource_read(c(10));
       },
       false, listed({2, 10})},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Access x;
    Access y;
    test.x(x);
    test.y(y);
    EXPECT_EQ(x.is_compatible(y), test.compatible);
    // Asked the other way round because the two sides may be inverted or of different lengths,
    // which takes another path through the set arithmetic.
    EXPECT_EQ(y.is_compatible(x), test.compatible);
    expect_conflicts(x.get_conflicts(y), test.conflicts);
    expect_conflicts(y.get_conflicts(x), test.conflicts);
  }
}

TEST(EcsAccess, WritesAreAlsoReadsAndExceptionsCanBeCarvedOut) {
  Access access;
  access.add_component_write(c(4));
  access.add_resource_write(c(9));
  // A write is entered in the read set too, so a check against reads alone also finds writers.
  EXPECT_TRUE(access.has_component_read(c(4)));
  EXPECT_TRUE(access.has_component_write(c(4)));
  EXPECT_TRUE(access.has_resource_read(c(9)));
  EXPECT_TRUE(access.has_resource_write(c(9)));
  EXPECT_FALSE(access.has_component_read(c(500)));  // past every set's length

  // Taking away the read takes the write with it; a write left without its read would break the
  // rule that writes are also reads.
  access.remove_component_read(c(4));
  EXPECT_TRUE(access.component_reads().is_empty());
  EXPECT_TRUE(access.component_writes().is_empty());

  Access everything;
  everything.write_all();
  EXPECT_TRUE(everything.reads_all_resources());
  EXPECT_TRUE(everything.has_component_write(c(500)));
  everything.remove_component_read(c(4));
  // The sets are inverted after write_all, so a stored 4 means "all but 4", not "only 4".
  EXPECT_EQ(everything.component_reads().ones(), Ids{4});
  EXPECT_EQ(everything.component_writes().ones(), Ids{4});
  EXPECT_FALSE(everything.has_component_read(c(4)));
  // Strikes 4 from the read exceptions only. The write exception stays, so 4 becomes readable but
  // not writable.
  everything.add_component_read(c(4));
  EXPECT_TRUE(everything.has_component_read(c(4)));
  EXPECT_FALSE(everything.has_component_write(c(4)));
}

TEST(EcsAccess, ExtendUnitesEveryPart) {
  Access x;
  x.write_all_components();
  x.remove_component_read(c(5));
  x.add_resource_read(c(20));
  x.add_archetypal(c(1));

  Access y;
  y.add_component_write(c(5));
  y.add_resource_write(c(21));
  y.write_all_resources();
  y.add_archetypal(c(2));

  // x covers all components but 5 and y covers exactly 5, so the union has no exceptions left:
  // both sets are inverted and empty.
  x.extend(y);
  EXPECT_TRUE(x.component_reads_inverted());
  EXPECT_TRUE(x.component_writes_inverted());
  EXPECT_TRUE(x.component_reads().is_empty());
  EXPECT_TRUE(x.component_writes().is_empty());
  // Only y had a resource flag, and it was set through write_all_resources, so writing all
  // resources implies reading all of them.
  EXPECT_TRUE(x.reads_all_resources());
  EXPECT_TRUE(x.writes_all_resources());
  // The single ids are kept beside the flag: 20 from x and 21 from y's write, which is also a
  // read.
  EXPECT_EQ(x.resource_reads().ones(), (Ids{20, 21}));
  EXPECT_EQ(x.resource_writes().ones(), Ids{21});
  EXPECT_EQ(x.archetypal().ones(), (Ids{1, 2}));
}

// Filter sets are alternatives, joined by "or". A component clash is lifted only if each
// alternative of x excludes each alternative of y, that is, one requires a component the other
// forbids. Filters choose entities and say nothing about resources, so a resource clash stands
// whatever they are.
TEST(EcsFilteredAccess, FiltersSeparateComponentButNotResourceCollisions) {
  struct Case {
    const char* name;
    std::vector<AccessFilters> x;
    std::vector<AccessFilters> y;
    bool resource_clash;  // else both write component 7
    bool compatible;
  };
  constexpr std::size_t A = 1;
  constexpr std::size_t B = 2;
  // In "each alternative excluded", A separates the first alternative of x from y and B separates
  // the second. In "one pair overlapping", "without A" and "with B" can match the same entity, and
  // that one pair is enough to clash. An empty list of alternatives matches no entity, so it has
  // no pair that could overlap.
  const Case cases[] = {
      {"with against without", {filters({A}, {})}, {filters({}, {A})}, false, true},
      {"with against an unrelated without", {filters({A}, {})}, {filters({}, {B})}, false, false},
      {"without against with", {filters({}, {A})}, {filters({A}, {})}, false, true},
      {"each alternative excluded", {filters({A}, {}), filters({}, {B})}, {filters({B}, {A})}, false, true},
      {"one pair overlapping",
       {filters({}, {A}), filters({}, {B})},
       {filters({A}, {}), filters({B}, {})},
       false,
       false},
      {"no filters at all", {filters({}, {})}, {filters({}, {})}, false, false},
      {"one side matching nothing", {}, {filters({}, {})}, false, true},
      {"resources under disjoint filters", {filters({A}, {})}, {filters({}, {A})}, true, false},
      {"resources against a side matching nothing", {}, {filters({}, {})}, true, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    FilteredAccess x;
    FilteredAccess y;
    if (test.resource_clash) {
      x.access_mut().add_resource_write(c(9));
      y.access_mut().add_resource_read(c(9));
    } else {
      x.access_mut().add_component_write(c(7));
      y.access_mut().add_component_write(c(7));
    }
    // Assigned after the accesses, since adding a component write also puts 7 into the "with" part
    // of the filters; this way the sets are exactly those of the case.
    x.filter_sets_mut() = test.x;
    y.filter_sets_mut() = test.y;
    EXPECT_EQ(x.is_compatible(y), test.compatible);
    EXPECT_EQ(y.is_compatible(x), test.compatible);
  }
}

TEST(EcsFilteredAccess, DataTermsRequireTheirComponents) {
  FilteredAccess query = FilteredAccess::matches_everything();
  EXPECT_EQ(query.filter_sets(), std::vector<AccessFilters>{AccessFilters{}});
  // Appends the query's own alternatives to itself, turning one filter set into two. The terms
  // added afterwards must then reach both.
  query.append_or(query);
  query.add_component_read(c(3));
  query.add_component_write(c(4));
  // A resource does not belong to an entity, so 30 shows up in the access but neither in
  // required() nor in the filters.
  query.add_resource_read(c(30));
  query.and_without(c(5));
  EXPECT_EQ(query.required().ones(), (Ids{3, 4}));
  EXPECT_EQ(query.filter_sets(), (std::vector<AccessFilters>{filters({3, 4}, {5}), filters({3, 4}, {5})}));
  EXPECT_TRUE(query.access().has_component_read(c(3)));
  EXPECT_FALSE(query.access().has_component_write(c(3)));
  EXPECT_TRUE(query.access().has_component_write(c(4)));
  EXPECT_EQ(query.access().resource_reads().ones(), Ids{30});
  EXPECT_TRUE(query.access().resource_writes().is_empty());

  FilteredAccess nothing;
  // Without alternatives the query matches nothing. Adding terms only narrows existing
  // alternatives, so the list has to stay empty and not gain a new one.
  nothing.filter_sets_mut().clear();
  nothing.and_with(c(1));
  nothing.and_without(c(2));
  EXPECT_TRUE(nothing.filter_sets().empty());
}

TEST(EcsFilteredAccess, ExtendIsAConjunctionOfFilterSets) {
  const AccessFilters f1 = filters({1}, {});
  const AccessFilters f2 = filters({}, {2});
  const AccessFilters g1 = filters({3}, {});
  const AccessFilters g2 = filters({}, {4});

  // Replaces the default "match everything" alternative, so the lists below hold only what is
  // passed in.
  const auto with_sets = [](std::vector<AccessFilters> sets) {
    FilteredAccess access;
    access.filter_sets_mut() = std::move(sets);
    return access;
  };
  // Takes the left side by value, so f1 and f2 stay unchanged for the later expectations.
  const auto sum = [](AccessFilters a, const AccessFilters& b) {
    a.with.union_with(b.with);
    a.without.union_with(b.without);
    return a;
  };

  // (f1 or f2) and (g1 or g2) multiplies out to four alternatives. The left side is the outer
  // loop, and the comparison fixes that order.
  FilteredAccess pairs = with_sets({f1, f2});
  pairs.extend(with_sets({g1, g2}));
  EXPECT_EQ(pairs.filter_sets(),
            (std::vector<AccessFilters>{sum(f1, g1), sum(f1, g2), sum(f2, g1), sum(f2, g2)}));

  FilteredAccess single = with_sets({f1, f2});
  single.extend(with_sets({g1}));
  EXPECT_EQ(single.filter_sets(), (std::vector<AccessFilters>{sum(f1, g1), sum(f2, g1)}));

  // Joining with a side that matches nothing yields nothing: 2 times 0 alternatives.
  FilteredAccess emptied = with_sets({f1, f2});
  emptied.extend(with_sets({}));
  EXPECT_TRUE(emptied.filter_sets().empty());

  // Accesses and required components unite; `extend_access` leaves the rest.
  FilteredAccess reader;
  reader.add_component_read(c(3));
  FilteredAccess writer;
  writer.add_component_write(c(6));
  writer.and_without(c(8));

  FilteredAccess optional = reader;
  // Takes over the write of 6 without making 6 required, so entities lacking it still match, as an
  // optional term needs.
  optional.extend_access(writer);
  EXPECT_TRUE(optional.access().has_component_write(c(6)));
  EXPECT_EQ(optional.required().ones(), Ids{3});
  EXPECT_EQ(optional.filter_sets(), reader.filter_sets());

  // A full extend takes over the conditions too: 6 becomes required and "without 8" joins the
  // single alternative, giving with {3, 6} and without {8}.
  reader.extend(writer);
  EXPECT_TRUE(reader.access().has_component_write(c(6)));
  EXPECT_EQ(reader.required().ones(), (Ids{3, 6}));
  EXPECT_EQ(reader.filter_sets(), std::vector<AccessFilters>{filters({3, 6}, {8})});
}

// Builds a query that writes one component under extra filters. The written component is itself
// required, so query_writing(7, {1}, {}) matches entities that have both 7 and 1.
FilteredAccess query_writing(std::size_t component, std::initializer_list<std::size_t> with,
                             std::initializer_list<std::size_t> without) {
  FilteredAccess query;
  query.add_component_write(c(component));
  for (std::size_t id : with) query.and_with(c(id));
  for (std::size_t id : without) query.and_without(c(id));
  return query;
}

FilteredAccess query_reading(std::initializer_list<std::size_t> components) {
  FilteredAccess query;
  for (std::size_t id : components) query.add_component_read(c(id));
  return query;
}

TEST(EcsFilteredAccessSet, CollectsEntriesAndTheirUnion) {
  FilteredAccessSet set;
  // Each call makes an entry of its own, so two resource accesses and one query give the three
  // entries expected below.
  set.add_unfiltered_resource_write(c(10));
  set.add_unfiltered_resource_read(c(11));
  set.add(query_writing(7, {1}, {}));
  ASSERT_EQ(set.filtered().size(), 3u);
  EXPECT_EQ(set.filtered()[0].access().resource_reads().ones(), Ids{10});
  EXPECT_EQ(set.filtered()[0].access().resource_writes().ones(), Ids{10});
  // A resource entry carries the default filter, which matches everything.
  EXPECT_EQ(set.filtered()[0].filter_sets(), std::vector<AccessFilters>{AccessFilters{}});
  EXPECT_EQ(set.combined().resource_reads().ones(), (Ids{10, 11}));
  EXPECT_EQ(set.combined().resource_writes().ones(), Ids{10});
  EXPECT_TRUE(set.combined().has_component_write(c(7)));

  FilteredAccessSet more;
  more.add(query_reading({8}));
  more.add_unfiltered_resource_read(c(12));
  // Entries of the other set are appended in order behind the existing three, so index 3 is its
  // query and index 4 its resource read. The combined access has to grow along with the list.
  set.extend(std::move(more));
  ASSERT_EQ(set.filtered().size(), 5u);
  EXPECT_EQ(set.filtered()[3], query_reading({8}));
  EXPECT_TRUE(set.combined().has_component_read(c(8)));
  EXPECT_TRUE(set.combined().has_resource_read(c(12)));
}

// Two systems may collide on their combined accesses and still be compatible, because filters
// belong to single entries. The pairs of entries then decide, and only those that really clash add
// to the list.
TEST(EcsFilteredAccessSet, CompatibilityAndConflictsBetweenSystems) {
  struct Case {
    const char* name;
    std::function<void(FilteredAccessSet&)> x;
    std::function<void(FilteredAccessSet&)> y;
    bool compatible;
    Conflicts conflicts;
  };
  const Case cases[] = {
      {"disjoint by filter", [](FilteredAccessSet& s) { s.add(query_writing(7, {1}, {})); },
       [](FilteredAccessSet& s) { s.add(query_writing(7, {}, {1})); }, true, NONE},
      {"overlapping filters", [](FilteredAccessSet& s) { s.add(query_writing(7, {1}, {})); },
       [](FilteredAccessSet& s) { s.add(query_writing(7, {}, {2})); }, false, listed({7})},
      {"only the colliding pair is listed",
       [](FilteredAccessSet& s) {
         // Both sides write 7, but under "with 1" and "without 1", so 7 is not listed. The write
         // of 8 meets a read, 9 is only read, and resource 10 is written and read: {8, 10}.
         s.add(query_writing(7, {1}, {}));
         s.add(query_writing(8, {}, {}));
         s.add_unfiltered_resource_write(c(10));
       },
       [](FilteredAccessSet& s) {
         s.add(query_writing(7, {}, {1}));
         s.add(query_reading({8, 9}));
         s.add_unfiltered_resource_read(c(10));
       },
       false, listed({8, 10})},
      {"everything against two readers",
       [](FilteredAccessSet& s) {
         // Collides with both readers separately, so their ids 1 and 2 have to be united into one
         // list.
         FilteredAccess all;
         all.access_mut().write_all();
         s.add(std::move(all));
       },
       [](FilteredAccessSet& s) {
         s.add(query_reading({1}));
         s.add(query_reading({2}));
       },
       false, listed({1, 2})},
      {"inverted on both sides",
       [](FilteredAccessSet& s) {
         // Both sides are inverted, so one pair already gives ALL, and the total for the systems
         // has to be ALL as well.
         FilteredAccess all;
         all.access_mut().write_all_components();
         s.add(std::move(all));
       },
       [](FilteredAccessSet& s) {
         FilteredAccess all;
         all.access_mut().read_all_components();
         s.add(std::move(all));
       },
       false, ALL},
      {"an exclusive system declares nothing", [](FilteredAccessSet&) {},
       [](FilteredAccessSet& s) { s.add(query_writing(7, {}, {})); }, true, NONE},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    FilteredAccessSet x;
    FilteredAccessSet y;
    test.x(x);
    test.y(y);
    EXPECT_EQ(x.is_compatible(y), test.compatible);
    EXPECT_EQ(y.is_compatible(x), test.compatible);
    expect_conflicts(x.get_conflicts(y), test.conflicts);
    expect_conflicts(y.get_conflicts(x), test.conflicts);
  }
}

TEST(EcsFilteredAccessSet, SingleConflictsListOnlyCollidingEntries) {
  FilteredAccessSet set;
  set.add(query_writing(7, {1}, {}));
  set.add(query_writing(8, {}, {}));
  set.add_unfiltered_resource_read(c(10));

  expect_conflicts(set.get_conflicts_single(query_reading({9})), NONE);
  // The set does write 7, but only for entities with 1, which this query rules out.
  expect_conflicts(set.get_conflicts_single(query_writing(7, {}, {1})), NONE);
  expect_conflicts(set.get_conflicts_single(query_reading({7, 8})), listed({7, 8}));

  FilteredAccess resource_writer;
  // This filter rules out the entry that writes 7 with 1, but it cannot lift the collision on
  // resource 10.
  resource_writer.and_without(c(1));
  resource_writer.add_resource_write(c(10));
  expect_conflicts(set.get_conflicts_single(resource_writer), listed({10}));
}

TEST(EcsAccessConflicts, MergeKeepsAllAndUnitesLists) {
  AccessConflicts list = AccessConflicts::listed(bits({3}));
  list.add(AccessConflicts::listed(bits({1, 3})));
  expect_conflicts(list, listed({1, 3}));
  // ALL absorbs the list: the ids 1 and 3 are dropped, and the 5 added afterwards leaves no trace.
  list.add(AccessConflicts::all());
  expect_conflicts(list, ALL);
  list.add(AccessConflicts::listed(bits({5})));
  expect_conflicts(list, ALL);

  // A list built from sets without members stays without length.
  AccessConflicts none = AccessConflicts::listed(FixedBitSet(64));
  none.add_ids(FixedBitSet(200));
  EXPECT_TRUE(none.is_empty());
  EXPECT_EQ(none.ids().len(), 0u);
}

struct Position {
  float x = 0;
};
struct Velocity {
  float dx = 0;
};

TEST(EcsAccessConflicts, FormatsNamesInIdOrder) {
  Components components;
  components.register_component_inner(c(1), component_descriptor<Position>());
  components.register_component_inner(c(4), component_descriptor<Velocity>());

  // "All" and "no conflict" both give an empty text, so a caller cannot tell them apart from this
  // result.
  EXPECT_EQ(AccessConflicts::all().format_conflict_list(components), "");
  EXPECT_EQ(AccessConflicts{}.format_conflict_list(components), "");
  EXPECT_EQ(AccessConflicts::listed(bits({4})).format_conflict_list(components), NAME);
  // Passed as 4, 1 but kept in a bit set, so the order of insertion is lost and the names come out
  // by rising id.
  EXPECT_EQ(AccessConflicts::listed(bits({4, 1})).format_conflict_list(components),
            fmt::format("{}, {}", NAME, NAME));
  // An id with no registration is a broken invariant, not a name to print.
  EXPECT_THROW((void)AccessConflicts::listed(bits({1, 9})).format_conflict_list(components), platform::base::Panic);
}

// The K0001 message for a conflict list `list` (already followed by its space).
std::string k0001(std::string_view list, std::string_view address) {
  // {1} is followed directly by "in a way", so the list has to bring its own trailing space or be
  // fully empty; otherwise the sentence gets a double or a missing space.
  return fmt::format(
      "error[K0001]: Query<{0}, {0}> in system {0} accesses component(s) {1}in a way that conflicts with a "
      "previous system parameter. Consider using `Without<T>` to create disjoint Queries or merging "
      "conflicting Queries into a `ParamSet`. See: {2}",
      NAME, list, address);
}

// Holds a component registry with T and U, so conflicting ids can be turned into names, and puts
// the help address pattern back after each test.
class EcsAccessK0001 : public ::testing::Test {
 protected:
  EcsAccessK0001() {
    components.register_component_inner(T, component_descriptor<Position>());
    components.register_component_inner(U, component_descriptor<Velocity>());
  }
  ~EcsAccessK0001() override {
    // The pattern is set through a free function and outlives the fixture; without this reset a
    // changed pattern would leak into later tests that expect the default address.
    set_error_help_address_pattern(std::string{DEFAULT_ERROR_HELP_ADDRESS_PATTERN});
  }

  // Tests `query` against `system` as a query parameter would.
  void check(const FilteredAccessSet& system, const FilteredAccess& query) const {
    // The three names are default-built and print as NAME in the message. The check either returns
    // or panics, and it does not add `query` to `system`.
    assert_component_access_compatibility(DebugName{}, DebugName{}, DebugName{}, system, query, components);
  }

  static constexpr ComponentId T{0};
  static constexpr ComponentId U{1};
  Components components;
};

TEST_F(EcsAccessK0001, ConflictingQueriesStopInitialisation) {
  FilteredAccessSet system;
  FilteredAccess writer;
  writer.add_component_write(T);
  system.add(writer);
  FilteredAccess reader;
  reader.add_component_read(T);

  EXPECT_EQ(error_help_address("K0001"), "docs/errors/K0001.md");
  EXPECT_THAT([&] { check(system, reader); },
              ThrowsMessage<Panic>(StrEq(k0001(fmt::format("{} ", NAME), "docs/errors/K0001.md"))));

  // "{code}" is the place where the error code goes: K0001 turns the pattern into an address
  // ending in /errors/K0001.
  set_error_help_address_pattern("https://help.example.test/errors/{code}");
  EXPECT_THAT(
      [&] { check(system, reader); },
      ThrowsMessage<Panic>(StrEq(k0001(fmt::format("{} ", NAME), "https://help.example.test/errors/K0001"))));
}

TEST_F(EcsAccessK0001, UnlistableConflictsLeaveNoListAndNoSpace) {
  FilteredAccessSet system;
  FilteredAccess everything;
  // Writing all against reading all cannot be listed, so the message must leave out the names
  // together with the space that would follow them.
  everything.access_mut().write_all_components();
  system.add(everything);
  FilteredAccess all_reader;
  all_reader.access_mut().read_all_components();

  EXPECT_THAT([&] { check(system, all_reader); },
              ThrowsMessage<Panic>(StrEq(k0001("", "docs/errors/K0001.md"))));
}

TEST_F(EcsAccessK0001, DisjointFiltersLetTheSystemInitialise) {
  FilteredAccessSet system;
  FilteredAccess writer;
  writer.add_component_write(T);
  writer.and_without(U);
  // Follows the order of a real parameter: check against what is declared so far, here nothing,
  // and then add. The other way round the query would be tested against itself and clash on T.
  check(system, writer);
  system.add(writer);

  FilteredAccess reader;
  reader.add_component_read(T);
  // Both queries touch T, but one requires U and the other forbids it, so no entity matches both
  // and the check passes.
  reader.and_with(U);
  EXPECT_NO_THROW(check(system, reader));
}

}  // namespace access_test
}  // namespace kelvra_ecs
