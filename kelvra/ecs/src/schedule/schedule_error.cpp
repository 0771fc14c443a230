/*
 * Turns schedule build errors and warnings into text. Each to_string visits the variant in value
 * and formats the alternative it holds, asking the caller's namer for node and component names, so
 * no graph is needed here. The two cycle errors share append_cycles and differ in the words they
 * pass. A warning raised to an error is rendered by the warning's own to_string, so it reads the
 * same at either level.
 */
#include "kelvra_ecs/schedule/schedule_error.hpp"

#include <platform/base/panic.hpp>

#include <fmt/format.h>

#include <iterator>
#include <span>
#include <type_traits>
#include "platform/base/overloaded.hpp"

namespace kelvra_ecs {

namespace {

using platform::base::Overloaded;

// The wording of one cycle family.
struct CycleWords {
  const char* family;   // "in_set" or "before/after"
  const char* closing;  // what the first node does to itself
  const char* link;     // how each node relates to the next
};

// Appends one paragraph per cycle and names the first node again at the end to close the loop.
// With the in_set words, sets A and B in one cycle give "cycle 1: system set A contains itself",
// then "system set A", "... which contains system set B", "... which contains system set A" and a
// blank line.
void append_cycles(std::string& out, const ScheduleBuildError::Cycles& cycles, const CycleWords& words,
                   const ScheduleNodeNamer& namer) {
  auto to = std::back_inserter(out);
  fmt::format_to(to, "schedule has {} {} cycle(s):\n", cycles.size(), words.family);
  for (std::size_t i = 0; i < cycles.size(); ++i) {
    const std::vector<NodeId>& cycle = cycles[i];
    // front() and subspan(1) below need at least one node.
    if (cycle.empty()) platform::base::panic("internal error: a reported cycle has no nodes");
    const NodeId first = cycle.front();
    const std::string first_name = namer.node_name(first);
    fmt::format_to(to, "cycle {}: {} `{}` {}\n", i + 1, node_kind_word(first), first_name, words.closing);
    fmt::format_to(to, "{} `{}`\n", node_kind_word(first), first_name);
    // The first node is already printed, so the loop starts at the second. A one-node cycle gives
    // an empty span and goes straight to the closing line.
    for (const NodeId node : std::span(cycle).subspan(1)) {
      fmt::format_to(to, " ... which {} {} `{}`\n", words.link, node_kind_word(node), namer.node_name(node));
    }
    fmt::format_to(to, " ... which {} {} `{}`\n", words.link, node_kind_word(first), first_name);
    out.push_back('\n');
  }
}

}  // namespace

// Returns string literals, so the pointer stays valid and needs no freeing.
const char* node_kind_word(NodeId node) noexcept { return node.is_system() ? "system" : "system set"; }

std::string ScheduleBuildWarning::to_string(const ScheduleNodeNamer& namer) const {
  std::string out;
  // The iterator appends to out just as += does, so both ways of writing can be mixed and the text
  // follows the order of the calls.
  auto to = std::back_inserter(out);
  std::visit(Overloaded{
                 [&](const RedundantHierarchyEdges& warning) {
                   out += "hierarchy contains redundant edge(s)";
                   // Edges are stored parent first, while the message names the child first.
                   for (const auto& [parent, child] : warning.edges) {
                     fmt::format_to(to, " -- {} `{}` cannot be child of {} `{}`, longer path exists\n",
                                    node_kind_word(child), namer.node_name(child), node_kind_word(parent),
                                    namer.node_name(parent));
                   }
                 },
                 [&](const UnorderedConflicts& warning) {
                   fmt::format_to(
                       to,
                       "{} pairs of systems with conflicting data access have indeterminate execution "
                       "order. Consider adding `before`, `after`, or `ambiguous_with` relationships "
                       "between these:\n",
                       warning.conflicts.size());
                   for (const SystemConflict& conflict : warning.conflicts) {
                     fmt::format_to(to, " -- {} and {}\n", namer.node_name(NodeId(conflict.a)),
                                    namer.node_name(NodeId(conflict.b)));
                     out += "    conflict on: ";
                     // An empty list does not mean that nothing conflicts. get_conflicting_systems
                     // leaves it empty for exclusive systems and for conflicts that are not
                     // limited to certain components, so the whole World is named instead.
                     if (conflict.components.empty()) {
                       out += "kelvra_ecs::world::World";
                     } else {
                       out.push_back('[');
                       for (std::size_t i = 0; i < conflict.components.size(); ++i) {
                         // The separator goes before each item but the first, so three components
                         // print as [A, B, C].
                         if (i != 0) out += ", ";
                         out += namer.component_name(conflict.components[i]);
                       }
                       out.push_back(']');
                     }
                     out.push_back('\n');
                   }
                 },
             },
             value);
  return out;
}

std::string ScheduleBuildError::to_string(const ScheduleNodeNamer& namer) const {
  // std::visit needs the same return type from each handler. That is why the fixed text for
  // NotInitialized is wrapped in std::string.
  return std::visit(
      Overloaded{
          [&](const SetContainsItself& error) {
            return fmt::format("{} `{}` contains itself", node_kind_word(error.node),
                               namer.node_name(error.node));
          },
          [&](const HierarchyCycles& error) {
            std::string out;
            append_cycles(out, error.cycles, {"in_set", "contains itself", "contains"}, namer);
            return out;
          },
          [&](const RunsBeforeItself& error) {
            return fmt::format("{} `{}` has been told to run before itself", node_kind_word(error.node),
                               namer.node_name(error.node));
          },
          [&](const DependencyCycles& error) {
            std::string out;
            append_cycles(out, error.cycles, {"before/after", "must run before itself", "must run before"},
                          namer);
            return out;
          },
          [&](const InSetAndOrdered& error) {
            return fmt::format(
                "{} `{}` and {} `{}` have both `in_set` and `before`-`after` relationships (these might be "
                "transitive). This combination is unsolvable as a system cannot run before or after a set it "
                "belongs to.",
                node_kind_word(error.first), namer.node_name(error.first), node_kind_word(error.second),
                namer.node_name(error.second));
          },
          [&](const OrderedSetsShareSystems& error) {
            return fmt::format(
                "`{}` and `{}` have a `before`-`after` relationship (which may be transitive) but share "
                "systems.",
                namer.node_name(NodeId(error.first)), namer.node_name(NodeId(error.second)));
          },
          [&](const AmbiguousSystemTypeSet& error) {
            // The numbered placeholder {0} puts a single name lookup in three places.
            return fmt::format(
                "Tried to order against `{0}` in a schedule that has more than one `{0}` instance. `{0}` is "
                "a "
                "`SystemTypeSet` and cannot be used for ordering if ambiguous. Use a different set without "
                "this "
                "restriction.",
                namer.node_name(NodeId(error.set)));
          },
          [&](const NotInitialized&) {
            return std::string("tried to run a schedule before all of its systems have been initialized");
          },
          [&](const WarningAsError& error) { return error.warning.to_string(namer); },
      },
      value);
}

}  // namespace kelvra_ecs
