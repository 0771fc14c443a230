/*
 * Records which components and resources are read and written, and decides whether two such
 * records may be used side by side. Access holds the plain sets; FilteredAccess adds alternative
 * entity filters, which can show that two clashing component accesses share no entity.
 * FilteredAccessSet keeps its members along with their union, so that a cheap check on the union
 * can spare the comparison of pairs. Clashes are gathered as AccessConflicts and end in a panic
 * message, whose help address comes from a process-wide pattern behind a mutex.
 */
#include "kelvra_ecs/query/access.hpp"

#include "kelvra_ecs/component/component.hpp"

#include <platform/base/panic.hpp>

#include <fmt/format.h>

#include <iterator>
#include <mutex>
#include <utility>
#include <platform/base/never_destroyed.hpp>

namespace kelvra_ecs {

namespace {

// Inserts or removes `id` in a set that may stand for its complement, so that
// the represented set gains it.
void insert_represented(FixedBitSet& set, bool inverted, ComponentId id) {
  // An inverted set stores the ids that are left out. "All but 3" is stored as {3}; gaining 3
  // removes it, and the empty set left behind stands for everything.
  if (inverted) {
    set.remove(id.value);
  } else {
    set.insert(id.value);
  }
}

void remove_represented(FixedBitSet& set, bool inverted, ComponentId id) {
  // Taking 5 out of "everything", an inverted empty set, stores {5}, which reads as "all but 5".
  if (inverted) {
    set.insert(id.value);
  } else {
    set.remove(id.value);
  }
}

// Whether components written by one side (`writes`, `writes_inverted`) never
// meet those read by the other (`reads`, `reads_inverted`).
bool writes_miss_reads(const FixedBitSet& writes, bool writes_inverted, const FixedBitSet& reads,
                       bool reads_inverted) noexcept {
  if (!writes_inverted && !reads_inverted) return writes.is_disjoint(reads);
  // Writes {2} against reads of all but {2, 4}: {2} lies within {2, 4}, so nothing written is
  // read.
  if (!writes_inverted) return writes.is_subset(reads);  // everything written is unread
  if (!reads_inverted) return reads.is_subset(writes);   // everything read is unwritten
  return false;                                          // both cover all but finitely many
}

FixedBitSet intersection(const FixedBitSet& a, const FixedBitSet& b) {
  FixedBitSet result = a;
  result.intersect_with(b);
  return result;
}

FixedBitSet difference(const FixedBitSet& a, const FixedBitSet& b) {
  FixedBitSet result = a;
  result.difference_with(b);
  return result;
}

// Adds the components written by one side and read by the other to
// `conflicts`; false when they cannot be listed.
bool add_component_conflicts(AccessConflicts& conflicts, const FixedBitSet& writes, bool writes_inverted,
                             const FixedBitSet& reads, bool reads_inverted) {
  // Two complements overlap in an unbounded range of ids, so there is no finite list to give. The
  // caller has to report a conflict on everything instead.
  if (writes_inverted && reads_inverted) return false;
  if (writes_inverted) {
    // Writes of all but {1} against reads of {1, 2} leave {2} as the conflict.
    conflicts.add_ids(difference(reads, writes));
  } else if (reads_inverted) {
    conflicts.add_ids(difference(writes, reads));
  } else {
    conflicts.add_ids(intersection(writes, reads));
  }
  return true;
}

struct ErrorHelpSetting {
  std::mutex lock;
  std::string pattern{DEFAULT_ERROR_HELP_ADDRESS_PATTERN};
};

// The setting is built on the first call, and the language makes that initialization thread-safe.
// Reading or changing the pattern afterwards still needs the lock.
ErrorHelpSetting& error_help_setting() {
  static platform::base::NeverDestroyed<ErrorHelpSetting> setting;
  return setting.get();
}

}  // namespace

// Works in place on a set and its flag, and the result is inverted as soon as either input is. For
// example {1, 2} joined with all but {2, 3} becomes all but {3}: only 3 is missing from both
// sides.
void invertible_union_with(FixedBitSet& set, bool& inverted, const FixedBitSet& other, bool other_inverted) {
  if (!inverted && !other_inverted) {
    set.union_with(other);
  } else if (!inverted) {
    // S ∪ ¬O = ¬(O − S)
    set = difference(other, set);
    inverted = true;
  } else if (!other_inverted) {
    // ¬S ∪ O = ¬(S − O)
    set.difference_with(other);
  } else {
    // ¬S ∪ ¬O = ¬(S ∩ O)
    set.intersect_with(other);
  }
}

// --- AccessConflicts

AccessConflicts AccessConflicts::all() noexcept {
  AccessConflicts conflicts;
  conflicts.all_ = true;
  return conflicts;
}

AccessConflicts AccessConflicts::listed(const FixedBitSet& ids) {
  AccessConflicts conflicts;
  conflicts.add_ids(ids);
  return conflicts;
}

void AccessConflicts::add_ids(const FixedBitSet& ids) {
  // A conflict on everything absorbs whatever is added later, so ids_ stays empty while all_ is
  // set.
  if (all_) return;
  // Member by member, so that a list without members keeps a length of 0.
  ids.for_each_one([&](std::size_t id) { ids_.insert(id); });
}

void AccessConflicts::add(const AccessConflicts& other) {
  if (other.all_) {
    all_ = true;
    ids_ = FixedBitSet{};
    return;
  }
  add_ids(other.ids_);
}

// The text is empty both when nothing conflicts and when everything does, so callers can't tell
// the two apart from it.
std::string AccessConflicts::format_conflict_list(const Components& components) const {
  std::string list;
  if (all_) return list;
  ids_.for_each_one([&](std::size_t index) {
    if (!list.empty()) list += ", ";
    const ComponentId id{index};
    if (const std::optional<DebugName> name = components.get_name(id)) {
      list += name->shortname();
    } else {
      // An id without a name can't be reported to the user, so it counts as a broken precondition:
      // the ids must come from the same registry as `components`.
      platform::base::panic(fmt::format("The conflicting component {} has no registration", id));
    }
  });
  return list;
}

// --- Access

void Access::add_component_read(ComponentId id) {
  insert_represented(component_reads_, component_reads_inverted_, id);
}

void Access::add_component_write(ComponentId id) {
  // A write is entered as a read too. The compatibility checks rely on this: they compare writes
  // with reads only, and still catch two writers of the same component.
  insert_represented(component_reads_, component_reads_inverted_, id);
  insert_represented(component_writes_, component_writes_inverted_, id);
}

void Access::remove_component_read(ComponentId id) {
  // The write has to go along with the read, or a component would be left written but not read and
  // two writers of it could pass as compatible.
  remove_represented(component_writes_, component_writes_inverted_, id);
  remove_represented(component_reads_, component_reads_inverted_, id);
}

void Access::add_resource_read(ComponentId id) { resource_reads_.insert(id.value); }

void Access::add_resource_write(ComponentId id) {
  resource_reads_.insert(id.value);
  resource_writes_.insert(id.value);
}

// Kept and merged apart from reads and writes; the compatibility and conflict checks here don't
// consult it.
void Access::add_archetypal(ComponentId id) { archetypal_.insert(id.value); }

void Access::read_all_components() {
  // An inverted empty set leaves nothing out, so it covers every component, including ids
  // registered later.
  component_reads_inverted_ = true;
  component_reads_ = FixedBitSet{};
}

void Access::write_all_components() {
  // Widening the reads first keeps every write covered by a read.
  read_all_components();
  component_writes_inverted_ = true;
  component_writes_ = FixedBitSet{};
}

void Access::read_all_resources() noexcept { reads_all_resources_ = true; }

void Access::write_all_resources() noexcept {
  reads_all_resources_ = true;
  writes_all_resources_ = true;
}

void Access::read_all() {
  read_all_components();
  read_all_resources();
}

void Access::write_all() {
  write_all_components();
  write_all_resources();
}

void Access::extend(const Access& other) {
  invertible_union_with(component_reads_, component_reads_inverted_, other.component_reads_,
                        other.component_reads_inverted_);
  invertible_union_with(component_writes_, component_writes_inverted_, other.component_writes_,
                        other.component_writes_inverted_);
  reads_all_resources_ = reads_all_resources_ || other.reads_all_resources_;
  writes_all_resources_ = writes_all_resources_ || other.writes_all_resources_;
  resource_reads_.union_with(other.resource_reads_);
  resource_writes_.union_with(other.resource_writes_);
  archetypal_.union_with(other.archetypal_);
}

bool Access::is_components_compatible(const Access& other) const noexcept {
  // Checked in both directions, since either side may be the writer. Two readers pass because
  // neither write set is involved.
  return writes_miss_reads(component_writes_, component_writes_inverted_, other.component_reads_,
                           other.component_reads_inverted_) &&
         writes_miss_reads(other.component_writes_, other.component_writes_inverted_, component_reads_,
                           component_reads_inverted_);
}

bool Access::is_resources_compatible(const Access& other) const noexcept {
  // A write also counts as a read, so the read sets cover the writes.
  if (writes_all_resources_) return !other.reads_all_resources_ && other.resource_reads_.is_empty();
  if (other.writes_all_resources_) return !reads_all_resources_ && resource_reads_.is_empty();
  if (reads_all_resources_) return other.resource_writes_.is_empty();
  if (other.reads_all_resources_) return resource_writes_.is_empty();
  // Reached only when neither side covers all resources, so the listed ids tell the whole story.
  return resource_writes_.is_disjoint(other.resource_reads_) &&
         other.resource_writes_.is_disjoint(resource_reads_);
}

bool Access::is_compatible(const Access& other) const noexcept {
  return is_components_compatible(other) && is_resources_compatible(other);
}

AccessConflicts Access::get_conflicts(const Access& other) const {
  AccessConflicts conflicts;
  // Either direction may turn out to be unlistable. The ids gathered so far are then dropped in
  // favour of a conflict on everything.
  if (!add_component_conflicts(conflicts, component_writes_, component_writes_inverted_,
                               other.component_reads_, other.component_reads_inverted_) ||
      !add_component_conflicts(conflicts, other.component_writes_, other.component_writes_inverted_,
                               component_reads_, component_reads_inverted_)) {
    return AccessConflicts::all();
  }

  if (reads_all_resources_) {
    // One side reads all and the other writes all, so the clash has no finite list.
    if (other.writes_all_resources_) return AccessConflicts::all();
    conflicts.add_ids(other.resource_writes_);
  }
  if (other.reads_all_resources_) {
    if (writes_all_resources_) return AccessConflicts::all();
    conflicts.add_ids(resource_writes_);
  } else if (writes_all_resources_) {
    // With this side writing all resources and the other reading only resource 4, the conflict is
    // {4}.
    conflicts.add_ids(other.resource_reads_);
  }
  if (other.writes_all_resources_) conflicts.add_ids(resource_reads_);
  // Ids already added above may come up again here; a set keeps them once.
  conflicts.add_ids(intersection(resource_writes_, other.resource_reads_));
  conflicts.add_ids(intersection(resource_reads_, other.resource_writes_));
  return conflicts;
}

// --- AccessFilters

bool AccessFilters::is_ruled_out_by(const AccessFilters& other) const noexcept {
  // One side requires a component that the other forbids, so no entity can match both. With {3}
  // against without {3} is ruled out; with {3} against with {4} is not, as an entity may have
  // both.
  return !with.is_disjoint(other.without) || !without.is_disjoint(other.with);
}

// --- FilteredAccess

void FilteredAccess::add_component_read(ComponentId id) {
  access_.add_component_read(id);
  required_.insert(id.value);
  // Only entities that have the component can supply it, so every alternative gains it as a
  // requirement. This also lets a `without` on the other side rule the pair out.
  and_with(id);
}

void FilteredAccess::add_component_write(ComponentId id) {
  access_.add_component_write(id);
  required_.insert(id.value);
  and_with(id);
}

// Resources don't belong to the matched entities, so neither the filters nor required_ change.
void FilteredAccess::add_resource_read(ComponentId id) { access_.add_resource_read(id); }

void FilteredAccess::add_resource_write(ComponentId id) { access_.add_resource_write(id); }

void FilteredAccess::and_with(ComponentId id) {
  // The alternatives are joined by "or", so a condition that must hold for all matches goes into
  // each one. With no alternatives, nothing matches, and the loop leaves it so.
  for (AccessFilters& filters : filter_sets_) filters.with.insert(id.value);
}

void FilteredAccess::and_without(ComponentId id) {
  for (AccessFilters& filters : filter_sets_) filters.without.insert(id.value);
}

// Takes over the filters only. The other side's reads and writes have to be merged separately, as
// extend_access does.
void FilteredAccess::append_or(const FilteredAccess& other) {
  // Copied first: `other` may be this access.
  std::vector<AccessFilters> alternatives = other.filter_sets_;
  filter_sets_.insert(filter_sets_.end(), std::make_move_iterator(alternatives.begin()),
                      std::make_move_iterator(alternatives.end()));
}

void FilteredAccess::extend_access(const FilteredAccess& other) { access_.extend(other.access_); }

void FilteredAccess::extend(const FilteredAccess& other) {
  access_.extend(other.access_);
  required_.union_with(other.required_);

  // A single alternative can be merged in place, without building the product below.
  if (other.filter_sets_.size() == 1) {
    const AccessFilters& theirs = other.filter_sets_.front();
    for (AccessFilters& filters : filter_sets_) {
      filters.with.union_with(theirs.with);
      filters.without.union_with(theirs.without);
    }
    return;
  }

  // Both filters must hold, so "A or B" combined with "C or D" becomes AC, AD, BC, BD. The count
  // multiplies: 3 and 4 alternatives give 12. If either side has none, the result has none and
  // matches nothing.
  std::vector<AccessFilters> combined;
  combined.reserve(filter_sets_.size() * other.filter_sets_.size());
  for (const AccessFilters& ours : filter_sets_) {
    for (const AccessFilters& theirs : other.filter_sets_) {
      AccessFilters& both = combined.emplace_back(ours);
      both.with.union_with(theirs.with);
      both.without.union_with(theirs.without);
    }
  }
  filter_sets_ = std::move(combined);
}

bool FilteredAccess::is_compatible(const FilteredAccess& other) const noexcept {
  // Filters separate entities, not resources, so a resource clash can't be ruled out by them and
  // is decided first.
  if (!access_.is_resources_compatible(other.access_)) return false;
  if (access_.is_components_compatible(other.access_)) return true;
  // A side that matches no entity meets nothing.
  if (filter_sets_.empty() || other.filter_sets_.empty()) return true;
  // One pair of alternatives that some entity could satisfy is enough to fail. "With 1 or with 2"
  // against "without 1" fails, because an entity with only 2 matches both.
  for (const AccessFilters& ours : filter_sets_) {
    for (const AccessFilters& theirs : other.filter_sets_) {
      if (!ours.is_ruled_out_by(theirs)) return false;
    }
  }
  return true;
}

// --- FilteredAccessSet

void FilteredAccessSet::add(FilteredAccess filtered) {
  // Merged before the move below, which gives the contents of `filtered` away.
  combined_.extend(filtered.access());
  filtered_.push_back(std::move(filtered));
}

void FilteredAccessSet::add_unfiltered_resource_read(ComponentId id) {
  FilteredAccess filtered = FilteredAccess::matches_everything();
  filtered.add_resource_read(id);
  add(std::move(filtered));
}

void FilteredAccessSet::add_unfiltered_resource_write(ComponentId id) {
  FilteredAccess filtered = FilteredAccess::matches_everything();
  filtered.add_resource_write(id);
  add(std::move(filtered));
}

void FilteredAccessSet::extend(FilteredAccessSet&& other) {
  combined_.extend(other.combined_);
  // `other` must be a different set, since a vector can't insert a range of its own elements.
  filtered_.insert(filtered_.end(), std::make_move_iterator(other.filtered_.begin()),
                   std::make_move_iterator(other.filtered_.end()));
  other.filtered_.clear();
}

bool FilteredAccessSet::is_compatible(const FilteredAccessSet& other) const noexcept {
  // The union ignores filters, so a clash here may be a false alarm, such as two queries on
  // disjoint entities. Only then are the pairs compared.
  if (combined_.is_compatible(other.combined_)) return true;
  for (const FilteredAccess& ours : filtered_) {
    for (const FilteredAccess& theirs : other.filtered_) {
      if (!ours.is_compatible(theirs)) return false;
    }
  }
  return true;
}

AccessConflicts FilteredAccessSet::get_conflicts(const FilteredAccessSet& other) const {
  AccessConflicts conflicts;
  if (combined_.is_compatible(other.combined_)) return conflicts;
  for (const FilteredAccess& ours : filtered_) {
    for (const FilteredAccess& theirs : other.filtered_) {
      // Pairs kept apart by their filters are skipped, so their shared components aren't reported.
      // The result can therefore be empty even though the unions clash.
      if (!ours.is_compatible(theirs)) conflicts.add(ours.access().get_conflicts(theirs.access()));
    }
  }
  return conflicts;
}

AccessConflicts FilteredAccessSet::get_conflicts_single(const FilteredAccess& filtered) const {
  AccessConflicts conflicts;
  if (combined_.is_compatible(filtered.access())) return conflicts;
  for (const FilteredAccess& ours : filtered_) {
    if (!ours.is_compatible(filtered)) conflicts.add(ours.access().get_conflicts(filtered.access()));
  }
  return conflicts;
}

// --- K0001

void assert_component_access_compatibility(DebugName system_name, DebugName query_type, DebugName filter_type,
                                           const FilteredAccessSet& system_access,
                                           const FilteredAccess& current, const Components& components) {
  const AccessConflicts conflicts = system_access.get_conflicts_single(current);
  if (conflicts.is_empty()) return;
  std::string list = conflicts.format_conflict_list(components);
  // The message has no space after the list's placeholder. The list brings its own, so that an
  // empty one, as for a conflict on everything, leaves no double space.
  if (!list.empty()) list += ' ';
  platform::base::panic(fmt::format(
      "error[K0001]: Query<{}, {}> in system {} accesses component(s) {}in a way that conflicts with a "
      "previous system parameter. Consider using `Without<T>` to create disjoint Queries or merging "
      "conflicting Queries into a `ParamSet`. See: {}",
      query_type.shortname(), filter_type.shortname(), system_name, list, error_help_address("K0001")));
}

std::string error_help_address(std::string_view code) {
  std::string address;
  {
    ErrorHelpSetting& setting = error_help_setting();
    // Held only while the pattern is copied; the replacement below works on the private copy.
    std::lock_guard guard(setting.lock);
    address = setting.pattern;
  }
  constexpr std::string_view PLACEHOLDER = "{code}";
  // Each search resumes after the inserted code, so a code that itself contains the placeholder
  // can't loop forever. With "x/{code}" and "K0001" the match is at 2 and the next search starts
  // at 7. A pattern without the placeholder is returned unchanged.
  for (std::size_t at = address.find(PLACEHOLDER); at != std::string::npos;
       at = address.find(PLACEHOLDER, at + code.size())) {
    address.replace(at, PLACEHOLDER.size(), code);
  }
  return address;
}

// Applies to addresses built afterwards; strings already returned are separate copies.
void set_error_help_address_pattern(std::string pattern) {
  ErrorHelpSetting& setting = error_help_setting();
  std::lock_guard guard(setting.lock);
  setting.pattern = std::move(pattern);
}

}  // namespace kelvra_ecs
