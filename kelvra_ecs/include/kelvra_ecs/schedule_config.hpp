#pragma once

#include "kelvra_ecs/intern.hpp"
#include "kelvra_ecs/schedule_set.hpp"
#include "kelvra_ecs/system.hpp"

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

// The leaf configs through which systems and sets enter a schedule graph.
namespace kelvra_ecs {

enum class OrderKind : std::uint8_t { Before = 0, After = 1 };

// One ordering constraint: the node runs before or after every member of `set`.
struct Dependency {
  OrderKind kind;
  Interned<SystemSet> set;
};

// Which access conflicts of a node are reported: all of them (the default),
// all but those with members of some sets, or none.
struct Ambiguity {
  struct Check {};
  struct IgnoreWithSet {
    std::vector<Interned<SystemSet>> sets;
  };
  struct IgnoreAll {};

  std::variant<Check, IgnoreWithSet, IgnoreAll> value;
};

// Where a node sits in the graph.
struct GraphInfo {
  // The sets the node belongs to.
  std::vector<Interned<SystemSet>> hierarchy;
  std::vector<Dependency> dependencies;
  Ambiguity ambiguous_with;
};

// One system or set with its graph information and run conditions.
template <class T>
struct ScheduleConfig {
  T node;
  GraphInfo metadata;
  std::vector<BoxedCondition> conditions;
};

// A system's config: it belongs to its default sets (the set of its own type)
// and has no ordering and no conditions.
[[nodiscard]] ScheduleConfig<BoxedSystem> into_config(BoxedSystem system);
// A set's config; a SystemTypeSet cannot be configured and aborts.
[[nodiscard]] ScheduleConfig<Interned<SystemSet>> into_config(Interned<SystemSet> set);

}  // namespace kelvra_ecs
