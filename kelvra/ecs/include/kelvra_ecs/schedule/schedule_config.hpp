#pragma once

#include "kelvra_ecs/label/intern.hpp"
#include "kelvra_ecs/schedule/schedule_set.hpp"
#include "kelvra_ecs/system/system.hpp"
#include "kelvra_ecs/type_id.hpp"

#include <any>
#include <concepts>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// The configs through which systems and sets enter a schedule: leaves with
// their sets, ordering, conditions and ambiguity exemptions, and groups that
// can carry conditions for all members and can be chained.
namespace kelvra_ecs {

enum class OrderKind : std::uint8_t { Before = 0, After = 1 };

// Extra settings of one ordering edge for the build passes, one value per
// type: a pass looks up its own option type.
class EdgeOptions {
 public:
  template <class T>
  void insert(T value) {
    for (auto& [type, stored] : entries_) {
      if (type == type_id<T>()) {
        stored = std::move(value);
        return;
      }
    }
    entries_.emplace_back(type_id<T>(), std::any(std::move(value)));
  }
  template <class T>
  [[nodiscard]] const T* get() const noexcept {
    for (const auto& [type, stored] : entries_) {
      if (type == type_id<T>()) return std::any_cast<T>(&stored);
    }
    return nullptr;
  }
  template <class T>
  [[nodiscard]] bool contains() const noexcept {
    return get<T>() != nullptr;
  }
  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }

 private:
  std::vector<std::pair<TypeId, std::any>> entries_;
};

// One ordering constraint: the node runs before or after every member of `set`.
struct Dependency {
  OrderKind kind;
  Interned<SystemSet> set;
  EdgeOptions options;

  Dependency(OrderKind kind, Interned<SystemSet> set) : kind(kind), set(set) {}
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

// Exempts the node from conflicts with the members of `set`; a node that
// ignores everything already stays so.
void ambiguous_with(GraphInfo& info, Interned<SystemSet> set);

// Whether a group's members run one after another, with the options that the
// build passes read for the edges chaining creates.
class Chain {
 public:
  [[nodiscard]] bool is_chained() const noexcept { return chained_; }
  [[nodiscard]] const EdgeOptions& options() const noexcept { return options_; }
  // Unchained becomes chained with no options; chained stays as it is.
  void set_chained() noexcept { chained_ = true; }

 private:
  bool chained_ = false;
  EdgeOptions options_;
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

namespace config_detail {

template <class T>
concept SetValue = std::derived_from<std::remove_cvref_t<T>, SystemSet>;
template <class T>
concept SystemValue = std::derived_from<std::remove_cvref_t<T>, System<>> && !std::is_abstract_v<std::remove_cvref_t<T>>;
template <class T>
concept ConditionValue =
    std::derived_from<std::remove_cvref_t<T>, ReadOnlySystem<bool>> && !std::is_abstract_v<std::remove_cvref_t<T>>;

}  // namespace config_detail

// The interned set an ordering or exemption names: a set value, an interned
// set, or a system value standing for the set of its type.
[[nodiscard]] inline Interned<SystemSet> to_set(Interned<SystemSet> set) noexcept { return set; }
[[nodiscard]] inline Interned<SystemSet> to_set(const SystemSet& set) { return set.intern(); }
template <class S>
  requires config_detail::SystemValue<S>
[[nodiscard]] Interned<SystemSet> to_set(const S&) {
  return SystemTypeSetCore(type_id<std::remove_cvref_t<S>>()).intern();
}

// A run condition, boxed: a read-only system returning a bool.
[[nodiscard]] inline BoxedCondition to_condition(BoxedCondition condition) noexcept { return condition; }
template <class C>
  requires config_detail::ConditionValue<C>
[[nodiscard]] BoxedCondition to_condition(C&& condition) {
  return std::make_unique<std::remove_cvref_t<C>>(std::forward<C>(condition));
}

// A tree of configs: a leaf, or a group of configs with collective run
// conditions and a chain flag. Every operation consumes the config and
// returns it, so they compose: group(a, b).chain().run_if(c).
template <class T>
class ScheduleConfigs {
 public:
  struct Group {
    std::vector<ScheduleConfigs> members;
    std::vector<BoxedCondition> conditions;
    Chain chain;
  };

  ScheduleConfigs(ScheduleConfig<T> leaf) : value_(std::move(leaf)) {}
  ScheduleConfigs(Group group) : value_(std::move(group)) {}

  [[nodiscard]] bool is_leaf() const noexcept { return value_.index() == 0; }
  [[nodiscard]] ScheduleConfig<T>& leaf() noexcept { return std::get<0>(value_); }
  [[nodiscard]] Group& group() noexcept { return std::get<1>(value_); }

  // Puts the node, or every member, into `set`.
  template <class S>
  ScheduleConfigs in_set(const S& set) && {
    in_set_inner(to_set(set));
    return std::move(*this);
  }
  // Runs the node, or every member, before every member of `set`.
  template <class S>
  ScheduleConfigs before(const S& set) && {
    before_inner(to_set(set));
    return std::move(*this);
  }
  template <class S>
  ScheduleConfigs after(const S& set) && {
    after_inner(to_set(set));
    return std::move(*this);
  }
  // Adds a run condition: the leaf's own, or the group's collective one.
  template <class C>
  ScheduleConfigs run_if(C&& condition) && {
    run_if_dyn(to_condition(std::forward<C>(condition)));
    return std::move(*this);
  }
  template <class S>
  ScheduleConfigs ambiguous_with(const S& set) && {
    ambiguous_with_inner(to_set(set));
    return std::move(*this);
  }
  ScheduleConfigs ambiguous_with_all() && {
    ambiguous_with_all_inner();
    return std::move(*this);
  }
  // Makes a group's members run one after another in order.
  ScheduleConfigs chain() && {
    chain_inner();
    return std::move(*this);
  }

  void in_set_inner(Interned<SystemSet> set) {
    visit_leaves([&](ScheduleConfig<T>& leaf) { leaf.metadata.hierarchy.push_back(set); });
  }
  void before_inner(Interned<SystemSet> set) {
    visit_leaves([&](ScheduleConfig<T>& leaf) { leaf.metadata.dependencies.emplace_back(OrderKind::Before, set); });
  }
  void after_inner(Interned<SystemSet> set) {
    visit_leaves([&](ScheduleConfig<T>& leaf) { leaf.metadata.dependencies.emplace_back(OrderKind::After, set); });
  }
  void run_if_dyn(BoxedCondition condition) {
    if (is_leaf()) {
      leaf().conditions.push_back(std::move(condition));
    } else {
      group().conditions.push_back(std::move(condition));
    }
  }
  void ambiguous_with_inner(Interned<SystemSet> set) {
    visit_leaves([&](ScheduleConfig<T>& leaf) { kelvra_ecs::ambiguous_with(leaf.metadata, set); });
  }
  void ambiguous_with_all_inner() {
    visit_leaves([](ScheduleConfig<T>& leaf) { leaf.metadata.ambiguous_with.value = Ambiguity::IgnoreAll{}; });
  }
  void chain_inner() {
    if (!is_leaf()) group().chain.set_chained();
  }

 private:
  template <class F>
  void visit_leaves(F&& visit) {
    if (is_leaf()) {
      visit(leaf());
    } else {
      for (ScheduleConfigs& member : group().members) member.visit_leaves(visit);
    }
  }

  std::variant<ScheduleConfig<T>, Group> value_;
};

using SystemConfigs = ScheduleConfigs<BoxedSystem>;
using SystemSetConfigs = ScheduleConfigs<Interned<SystemSet>>;

// Conversions into configs: systems (values, boxed, or lambdas), sets
// (values or interned), and configs themselves.
[[nodiscard]] inline SystemConfigs into_configs(BoxedSystem system) { return into_config(std::move(system)); }
template <class S>
  requires config_detail::SystemValue<S>
[[nodiscard]] SystemConfigs into_configs(S&& system) {
  return into_config(BoxedSystem(std::make_unique<std::remove_cvref_t<S>>(std::forward<S>(system))));
}
[[nodiscard]] inline SystemSetConfigs into_configs(Interned<SystemSet> set) { return into_config(set); }
[[nodiscard]] inline SystemSetConfigs into_configs(const SystemSet& set) { return into_config(set.intern()); }
template <class T>
[[nodiscard]] ScheduleConfigs<T> into_configs(ScheduleConfigs<T>&& configs) noexcept {
  return std::move(configs);
}

namespace config_detail {
template <class I>
using ConfigsOf = decltype(into_configs(std::declval<I>()));
}  // namespace config_detail

// A group of configs in the given order, with no collective conditions and
// not chained. Members are all systems or all sets.
template <class First, class... Rest>
[[nodiscard]] auto group(First&& first, Rest&&... rest) {
  using Configs = config_detail::ConfigsOf<First>;
  static_assert((std::is_same_v<Configs, config_detail::ConfigsOf<Rest>> && ...),
                "a group holds only systems or only sets");
  typename Configs::Group g;
  g.members.reserve(1 + sizeof...(Rest));
  g.members.push_back(into_configs(std::forward<First>(first)));
  (g.members.push_back(into_configs(std::forward<Rest>(rest))), ...);
  return Configs(std::move(g));
}

}  // namespace kelvra_ecs
