/*
 * Keeps custom attributes keyed by their type id, at most one per type, and writes the whole
 * collection as a debug set of the values without their ids.
 */
#include <kelvra_reflect/type/attributes.hpp>

namespace kelvra_reflect {

const CustomAttribute* CustomAttributes::get(TypeId id) const {
  auto it = attributes_.find(id);
  return it == attributes_.end() ? nullptr : &it->second;
}

void CustomAttributes::insert(TypeId id, CustomAttribute attribute) {
  // A second attribute under the same id replaces the first.
  attributes_.insert_or_assign(id, std::move(attribute));
}

FmtResult CustomAttributes::debug(Formatter& f) const {
  DebugList set = f.debug_set();
  for (const auto& [id, attribute] : attributes_) set.entry(attribute);
  return set.finish();
}

SharedAttributes fresh_attributes() { return std::make_shared<const CustomAttributes>(); }

// The pointer is dereferenced unchecked, so it must not be null; fresh_attributes() supplies an
// empty set for that.
FmtResult write_attributes(Formatter& f, const SharedAttributes& attributes) { return attributes->debug(f); }

}  // namespace kelvra_reflect
