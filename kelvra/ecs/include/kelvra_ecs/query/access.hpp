#pragma once

#include "kelvra_ecs/debug_name.hpp"
#include "kelvra_ecs/storage/ids.hpp"

#include <platform/base/bit_set.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The declared data access of system parameters, queries, systems and run
// conditions, and the rules that decide whether two of them may run at the
// same time. Every bit set here is indexed by `ComponentId::value`;
// components and resources share that number space.
namespace kelvra_ecs {

class Components;

using platform::base::FixedBitSet;

// Unites the set that (`other`, `other_inverted`) stands for into the one that
// (`set`, `inverted`) stands for. A set with its flag raised stands for its
// complement; the result may leave `inverted` raised.
void invertible_union_with(FixedBitSet& set, bool& inverted, const FixedBitSet& other, bool other_inverted);

// Which ids two accesses collide on: either everything (the collision cannot
// be listed) or a set of component and resource ids.
class AccessConflicts {
 public:
  // An empty list: no conflict.
  AccessConflicts() = default;
  [[nodiscard]] static AccessConflicts all() noexcept;
  [[nodiscard]] static AccessConflicts listed(const FixedBitSet& ids);

  [[nodiscard]] bool is_all() const noexcept { return all_; }
  // No conflict: a list that never had an id inserted.
  [[nodiscard]] bool is_empty() const noexcept { return !all_ && ids_.len() == 0; }
  // The listed ids; empty for `all`.
  [[nodiscard]] const FixedBitSet& ids() const noexcept { return ids_; }

  // Adds the members of `ids` to a list; `all` stays `all`.
  void add_ids(const FixedBitSet& ids);
  // Merges `other` in: `all` wins, lists unite.
  void add(const AccessConflicts& other);

  // The conflicting names for messages: empty for `all`, otherwise the short
  // name of each id in ascending order, joined with ", ".
  [[nodiscard]] std::string format_conflict_list(const Components& components) const;

  friend bool operator==(const AccessConflicts&, const AccessConflicts&) = default;

 private:
  FixedBitSet ids_;
  bool all_ = false;
};

// What one system parameter or query touches. Every write also records the
// matching read, and writing all resources also reads all resources.
class Access {
 public:
  // Accesses nothing.
  Access() = default;

  // --- building

  void add_component_read(ComponentId id);
  // Marks `id` read and written.
  void add_component_write(ComponentId id);
  // Marks `id` neither read nor written; carves exceptions out of an access
  // to all components.
  void remove_component_read(ComponentId id);
  void add_resource_read(ComponentId id);
  // Marks resource `id` read and written.
  void add_resource_write(ComponentId id);
  // Records that the presence of `id` is inspected without reading its data.
  void add_archetypal(ComponentId id);

  // Every component is read (the read set then lists exceptions).
  void read_all_components();
  // Every component is read and written.
  void write_all_components();
  void read_all_resources() noexcept;
  // Every resource is read and written.
  void write_all_resources() noexcept;
  void read_all();
  void write_all();

  // Union with `other`.
  void extend(const Access& other);

  // --- questions

  [[nodiscard]] bool has_component_read(ComponentId id) const noexcept {
    return component_reads_.contains(id.value) != component_reads_inverted_;
  }
  [[nodiscard]] bool has_component_write(ComponentId id) const noexcept {
    return component_writes_.contains(id.value) != component_writes_inverted_;
  }
  [[nodiscard]] bool has_resource_read(ComponentId id) const noexcept {
    return reads_all_resources_ || resource_reads_.contains(id.value);
  }
  [[nodiscard]] bool has_resource_write(ComponentId id) const noexcept {
    return writes_all_resources_ || resource_writes_.contains(id.value);
  }

  // Neither access writes a component the other reads.
  [[nodiscard]] bool is_components_compatible(const Access& other) const noexcept;
  // Neither access writes a resource the other reads.
  [[nodiscard]] bool is_resources_compatible(const Access& other) const noexcept;
  // Components both ways, then resources. The archetypal sets never count.
  [[nodiscard]] bool is_compatible(const Access& other) const noexcept;
  [[nodiscard]] AccessConflicts get_conflicts(const Access& other) const;

  // --- fields

  // Components read or written; when inverted, the components NOT read.
  [[nodiscard]] const FixedBitSet& component_reads() const noexcept { return component_reads_; }
  // Components written; when inverted, the components NOT written.
  [[nodiscard]] const FixedBitSet& component_writes() const noexcept { return component_writes_; }
  [[nodiscard]] const FixedBitSet& resource_reads() const noexcept { return resource_reads_; }
  [[nodiscard]] const FixedBitSet& resource_writes() const noexcept { return resource_writes_; }
  [[nodiscard]] const FixedBitSet& archetypal() const noexcept { return archetypal_; }
  [[nodiscard]] bool component_reads_inverted() const noexcept { return component_reads_inverted_; }
  [[nodiscard]] bool component_writes_inverted() const noexcept { return component_writes_inverted_; }
  [[nodiscard]] bool reads_all_resources() const noexcept { return reads_all_resources_; }
  [[nodiscard]] bool writes_all_resources() const noexcept { return writes_all_resources_; }

  friend bool operator==(const Access&, const Access&) = default;

 private:
  FixedBitSet component_reads_;
  FixedBitSet component_writes_;
  FixedBitSet resource_reads_;
  FixedBitSet resource_writes_;
  FixedBitSet archetypal_;
  bool component_reads_inverted_ = false;
  bool component_writes_inverted_ = false;
  bool reads_all_resources_ = false;
  bool writes_all_resources_ = false;
};

// One conjunction of filter terms. The default has no terms and matches every
// entity.
struct AccessFilters {
  // Components an entity must have.
  FixedBitSet with;
  // Components an entity must not have.
  FixedBitSet without;

  // True when no entity can satisfy both this and `other`.
  [[nodiscard]] bool is_ruled_out_by(const AccessFilters& other) const noexcept;

  friend bool operator==(const AccessFilters&, const AccessFilters&) = default;
};

// The access of one query: an `Access`, the components every matched entity
// carries, and the filters under which it applies, read as a disjunction. An
// empty filter list matches no entity.
class FilteredAccess {
 public:
  // The same as `matches_everything()`.
  FilteredAccess() = default;
  // No claims, and one empty filter set.
  [[nodiscard]] static FilteredAccess matches_everything() { return FilteredAccess{}; }
  // No claims and no filter set: matches no entity until a disjunction
  // (`append_or`) adds alternatives.
  [[nodiscard]] static FilteredAccess matches_nothing() {
    FilteredAccess access;
    access.filter_sets_.clear();
    return access;
  }

  // Reads / writes `id`, which every matched entity then carries.
  void add_component_read(ComponentId id);
  void add_component_write(ComponentId id);
  void add_resource_read(ComponentId id);
  void add_resource_write(ComponentId id);

  // Adds a term to every filter set; an empty list stays empty.
  void and_with(ComponentId id);
  void and_without(ComponentId id);
  // Disjunction: appends copies of `other`'s filter sets.
  void append_or(const FilteredAccess& other);

  // Unites only the plain access; filters and required components stay.
  void extend_access(const FilteredAccess& other);
  // Conjunction: unites accesses and required components, and pairs every
  // filter set of this access with every filter set of `other`.
  void extend(const FilteredAccess& other);

  // Compatible plain accesses, or filters that keep the two apart. Resources
  // are global: filters never separate a resource collision.
  [[nodiscard]] bool is_compatible(const FilteredAccess& other) const noexcept;

  [[nodiscard]] const Access& access() const noexcept { return access_; }
  [[nodiscard]] Access& access_mut() noexcept { return access_; }
  [[nodiscard]] const FixedBitSet& required() const noexcept { return required_; }
  // Replaces the required components; a disjunction keeps the required set
  // of the access it was built on.
  void set_required(FixedBitSet required) { required_ = std::move(required); }
  [[nodiscard]] const std::vector<AccessFilters>& filter_sets() const noexcept { return filter_sets_; }
  [[nodiscard]] std::vector<AccessFilters>& filter_sets_mut() noexcept { return filter_sets_; }

  friend bool operator==(const FilteredAccess&, const FilteredAccess&) = default;

 private:
  Access access_;
  FixedBitSet required_;
  std::vector<AccessFilters> filter_sets_{AccessFilters{}};
};

// The whole access of one system or run condition: its filtered accesses in
// declaration order and the union of their plain accesses. An exclusive
// system reports the empty set.
class FilteredAccessSet {
 public:
  FilteredAccessSet() = default;

  // Unites `filtered`'s access into the combined one, then keeps the entry.
  void add(FilteredAccess filtered);
  void add_unfiltered_resource_read(ComponentId id);
  void add_unfiltered_resource_write(ComponentId id);
  // Takes over every entry of `other`.
  void extend(FilteredAccessSet&& other);

  // The combined accesses agree, or else every pair of entries does.
  [[nodiscard]] bool is_compatible(const FilteredAccessSet& other) const noexcept;
  [[nodiscard]] AccessConflicts get_conflicts(const FilteredAccessSet& other) const;
  [[nodiscard]] AccessConflicts get_conflicts_single(const FilteredAccess& filtered) const;

  [[nodiscard]] const Access& combined() const noexcept { return combined_; }
  [[nodiscard]] const std::vector<FilteredAccess>& filtered() const noexcept { return filtered_; }

  friend bool operator==(const FilteredAccessSet&, const FilteredAccessSet&) = default;

 private:
  std::vector<FilteredAccess> filtered_;
  Access combined_;
};

// Stops system initialisation with error K0001 when the query's access
// collides with what the system's earlier parameters already claim.
void assert_component_access_compatibility(DebugName system_name, DebugName query_type, DebugName filter_type,
                                           const FilteredAccessSet& system_access,
                                           const FilteredAccess& current, const Components& components);

// The address of the help page for an engine error code such as "K0001":
// the configured pattern with every "{code}" replaced by the code.
inline constexpr std::string_view DEFAULT_ERROR_HELP_ADDRESS_PATTERN = "docs/errors/{code}.md";
[[nodiscard]] std::string error_help_address(std::string_view code);
// Replaces the pattern for the whole process (for example with a web address).
void set_error_help_address_pattern(std::string pattern);

}  // namespace kelvra_ecs
