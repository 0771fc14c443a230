/*
 * Checks the exact text that schedule build errors and warnings produce. The tests build error
 * values by hand from a few fixed nodes and hand them to to_string with a namer that answers from
 * a table, so no graph or world has to exist. The expected strings pin down wording, numbering,
 * line breaks and the order in which nodes are listed. One further test covers malformed input,
 * where formatting must panic rather than return text.
 */
#include "kelvra_ecs/schedule/schedule_error.hpp"

#include "graph_support.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kelvra_ecs {
namespace schedule_error_test {

using namespace graph_support;
using graph_support::Edges;  // the storage layer has an Edges of its own
using Error = ScheduleBuildError;
using Warning = ScheduleBuildWarning;

// Systems and sets are numbered separately, so X and A both use index 0 and still have to stay
// distinct as map keys in the namer.
const NodeId X = system(0), Y = system(1), Z = system(2), A = set(0), B = set(1);

// Supplies names without a world. The name for Y already carries a set suffix and the one for B
// looks like a member list, which shows that the formatter inserts names unchanged.
class FakeNamer : public ScheduleNodeNamer {
 public:
  // The at() lookup throws for a node that has no entry, so a new node used in a case must be
  // added to names_ first.
  std::string node_name(NodeId node) const override { return names_.at(node); }
  // Id 7 is Position and any other id yields DebugName, which is enough to tell two listed
  // components apart.
  std::string component_name(ComponentId component) const override {
    return component.value == 7 ? "Position" : "DebugName";
  }

 private:
  std::map<NodeId, std::string> names_ = {{X, "x"}, {Y, "y (in set A)"}, {Z, "z"}, {A, "A"}, {B, "(x, z)"}};
};

TEST(EcsScheduleError, ErrorTexts) {
  struct Case {
    Error error;
    std::string expected;
  };
  // A cycle lists its nodes once and the text closes the loop by repeating the first: {Y, Z, A}
  // prints Y, Z, A, then Y again. A single node such as {X} therefore prints as x before x. Errors
  // that hold set keys instead of NodeIds print the bare name without the "system set" prefix, and
  // a wrapped warning prints just like the warning itself.
  const std::vector<Case> cases = {
      {Error{Error::SetContainsItself{A}}, "system set `A` contains itself"},
      {Error{Error::RunsBeforeItself{Y}}, "system `y (in set A)` has been told to run before itself"},
      {Error{Error::HierarchyCycles{{{A, B}}}},
       "schedule has 1 in_set cycle(s):\n"
       "cycle 1: system set `A` contains itself\n"
       "system set `A`\n"
       " ... which contains system set `(x, z)`\n"
       " ... which contains system set `A`\n"
       "\n"},
      {Error{Error::DependencyCycles{{{X}, {Y, Z, A}}}},
       "schedule has 2 before/after cycle(s):\n"
       "cycle 1: system `x` must run before itself\n"
       "system `x`\n"
       " ... which must run before system `x`\n"
       "\n"
       "cycle 2: system `y (in set A)` must run before itself\n"
       "system `y (in set A)`\n"
       " ... which must run before system `z`\n"
       " ... which must run before system set `A`\n"
       " ... which must run before system `y (in set A)`\n"
       "\n"},
      {Error{Error::InSetAndOrdered{X, A}},
       "system `x` and system set `A` have both `in_set` and `before`-`after` relationships (these might be "
       "transitive). This combination is unsolvable as a system cannot run before or after a set it belongs "
       "to."},
      {Error{Error::OrderedSetsShareSystems{set_key(0), set_key(1)}},
       "`A` and `(x, z)` have a `before`-`after` relationship (which may be transitive) but share systems."},
      {Error{Error::AmbiguousSystemTypeSet{set_key(0)}},
       "Tried to order against `A` in a schedule that has more than one `A` instance. `A` is a "
       "`SystemTypeSet` "
       "and cannot be used for ordering if ambiguous. Use a different set without this restriction."},
      {Error{Error::NotInitialized{}},
       "tried to run a schedule before all of its systems have been initialized"},
      {Error{Error::WarningAsError{Warning{Warning::RedundantHierarchyEdges{{{A, X}}}}}},
       "hierarchy contains redundant edge(s) -- system `x` cannot be child of system set `A`, longer path "
       "exists\n"},
  };
  const FakeNamer namer;
  for (const Case& c : cases) EXPECT_EQ(c.error.to_string(namer), c.expected);
}

TEST(EcsScheduleError, WarningTexts) {
  struct Case {
    Warning warning;
    std::string expected;
  };
  // A redundant edge is stored as parent then child, so {A, X} reads "x cannot be child of A".
  // Only the first edge follows the heading on its line; later ones start a new line. A conflict
  // with an empty component list is reported as a conflict on the whole World, while a filled list
  // is printed in brackets.
  const std::vector<Case> cases = {
      {Warning{Warning::RedundantHierarchyEdges{{{A, X}, {A, B}}}},
       "hierarchy contains redundant edge(s) -- system `x` cannot be child of system set `A`, longer path "
       "exists\n"
       " -- system set `(x, z)` cannot be child of system set `A`, longer path exists\n"},
      {Warning{Warning::UnorderedConflicts{{SystemConflict{system_key(0), system_key(1), {}}}}},
       "1 pairs of systems with conflicting data access have indeterminate execution order. Consider adding "
       "`before`, `after`, or `ambiguous_with` relationships between these:\n"
       " -- x and y (in set A)\n"
       "    conflict on: kelvra_ecs::world::World\n"},
      {Warning{Warning::UnorderedConflicts{{
           SystemConflict{system_key(0), system_key(2), {ComponentId{3}, ComponentId{7}}},
           SystemConflict{system_key(2), system_key(1), {ComponentId{7}}},
       }}},
       "2 pairs of systems with conflicting data access have indeterminate execution order. Consider adding "
       "`before`, `after`, or `ambiguous_with` relationships between these:\n"
       " -- x and z\n"
       "    conflict on: [DebugName, Position]\n"
       " -- z and y (in set A)\n"
       "    conflict on: [Position]\n"},
  };
  const FakeNamer namer;
  for (const Case& c : cases) EXPECT_EQ(c.warning.to_string(namer), c.expected);
}

TEST(EcsScheduleError, AnEmptyCycleIsAnInternalFailure) {
  // The first cycle is well formed and the second is empty, so the panic has to come from checking
  // the later entry too. An empty cycle has no first node to name or to close the loop with.
  const Error error{Error::DependencyCycles{{{X, Y}, {}}}};
  EXPECT_EQ(testing::panic_text([&] { (void)error.to_string(FakeNamer{}); }),
            "internal error: a reported cycle has no nodes");
}

}  // namespace schedule_error_test
}  // namespace kelvra_ecs
