/*
 * Stores what is known about each registered type and finds it again by type id, full path or
 * short path. A TypeRegistration pairs a type's description with records keyed by record type; the
 * TypeRegistry owns the registrations, while its path tables hold ids only, so a path lookup goes
 * from path to id to registration. New entries pass through add_registration, which refuses known
 * types, and insert_new, which updates the tables before storing.
 */
#include <kelvra_reflect/type/automatic.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/base/panic.hpp>

#include <string>
#include <utility>

namespace kelvra_reflect {

// ---- TypeRegistration ----

TypeRegistration::TypeRegistration(const TypeInfo& info) : info_(&info) {}
TypeRegistration::TypeRegistration(TypeRegistration&&) noexcept = default;
TypeRegistration& TypeRegistration::operator=(TypeRegistration&&) noexcept = default;
TypeRegistration::~TypeRegistration() = default;

void TypeRegistration::insert_boxed(TypeDataBox record) {
  const TypeId id = record.type_id();
  // A record of a type already present is replaced, so the last insertion wins.
  records_.insert_or_assign(id, std::move(record));
}

const TypeDataBox* TypeRegistration::find(TypeId record_type) const {
  if (records_.empty()) return nullptr;
  auto it = records_.find(record_type);
  return it != records_.end() ? &it->second : nullptr;
}

TypeDataBox* TypeRegistration::find_mut(TypeId record_type) {
  if (records_.empty()) return nullptr;
  auto it = records_.find(record_type);
  return it != records_.end() ? &it->second : nullptr;
}

// The copy points to the same type description but gets its own clone of each record, so inserting
// into one registration does not alter the other's table.
TypeRegistration TypeRegistration::clone() const {
  TypeRegistration copy(*info_);
  copy.records_.reserve(records_.size());
  for (const auto& [id, record] : records_) copy.records_.emplace(id, record.clone_type_data());
  return copy;
}

// ---- TypeRegistry ----

TypeRegistry::TypeRegistry(EmptyTag) {}

// Unlike the default constructor, this registers nothing, not even the unit type.
TypeRegistry TypeRegistry::empty() { return TypeRegistry(EmptyTag{}); }

TypeRegistry::TypeRegistry() {
  // The registry is empty here, so the unit type goes in without a presence check.
  insert_new(TypeRegistration::of<std::tuple<>>());
  register_type<bool>();
  register_type<char32_t>();
  register_type<u8>();
  register_type<u16>();
  register_type<u32>();
  register_type<u64>();
  register_type<u128>();
  register_type<usize>();
  register_type<i8>();
  register_type<i16>();
  register_type<i32>();
  register_type<i64>();
  register_type<i128>();
  register_type<isize>();
  register_type<f32>();
  register_type<f64>();
  register_type<std::string>();
}

TypeRegistry::TypeRegistry(TypeRegistry&&) noexcept = default;
TypeRegistry& TypeRegistry::operator=(TypeRegistry&&) noexcept = default;
TypeRegistry::~TypeRegistry() = default;

// The first registration of a type wins: a later one is dropped whole and false is returned, even
// if it carries records the first lacks.
bool TypeRegistry::add_registration(TypeRegistration registration) {
  if (contains(registration.type_id())) return false;
  insert_new(std::move(registration));
  return true;
}

void TypeRegistry::insert_new(TypeRegistration registration) {
  // The type must not be registered yet. Otherwise its own short path would already be in the
  // table and be marked ambiguous, and the emplace below would keep the old registration. The
  // tables are filled first because the registration is moved from afterwards.
  update_registration_indices(registration, id_by_short_path_, id_by_full_path_, ambiguous_short_paths_);
  // Read before the move, as the order in which the arguments of emplace are evaluated is
  // unspecified.
  const TypeId id = registration.type_id();
  // Each registration has its own heap allocation, so pointers returned by get() survive growth of
  // the table.
  registrations_.emplace(id, std::make_unique<TypeRegistration>(std::move(registration)));
}

void TypeRegistry::update_registration_indices(const TypeRegistration& registration,
                                               ShortPathIndex& short_paths, FullPathIndex& full_paths,
                                               AmbiguousPaths& ambiguous) {
  const TypeId id = registration.type_id();
  const std::string_view short_path = registration.short_type_path();
  // The ambiguous set has to be checked too. If a::Item and then b::Item are registered, the
  // second removes Item from the short paths and marks it; without the mark, a third c::Item would
  // find the name free and claim it.
  if (short_paths.contains(short_path) || ambiguous.contains(short_path)) {
    short_paths.erase(short_path);
    ambiguous.insert(short_path);
  } else {
    short_paths.emplace(short_path, id);
  }
  full_paths.insert_or_assign(registration.type_path(), id);
}

void TypeRegistry::unregistered_type_data(std::string_view type_path, std::string_view data_name) {
  std::string message = "attempted to call `TypeRegistry::register_type_data` for type `";
  message.append(type_path).append("` with data `").append(data_name).append("` without registering `");
  message.append(type_path).append("` first");
  platform::base::panic(std::move(message));
}

bool TypeRegistry::contains(TypeId id) const {
  return !registrations_.empty() && registrations_.contains(id);
}

// Null means the type is not registered. The registry keeps ownership of the result.
const TypeRegistration* TypeRegistry::get(TypeId id) const {
  if (registrations_.empty()) return nullptr;
  auto it = registrations_.find(id);
  return it != registrations_.end() ? it->second.get() : nullptr;
}

TypeRegistration* TypeRegistry::get_mut(TypeId id) {
  if (registrations_.empty()) return nullptr;
  auto it = registrations_.find(id);
  return it != registrations_.end() ? it->second.get() : nullptr;
}

const TypeRegistration* TypeRegistry::get_with_type_path(std::string_view path) const {
  if (id_by_full_path_.empty()) return nullptr;
  auto it = id_by_full_path_.find(path);
  return it != id_by_full_path_.end() ? get(it->second) : nullptr;
}

TypeRegistration* TypeRegistry::get_with_type_path_mut(std::string_view path) {
  if (id_by_full_path_.empty()) return nullptr;
  auto it = id_by_full_path_.find(path);
  return it != id_by_full_path_.end() ? get_mut(it->second) : nullptr;
}

// Null has two meanings here: the short path is unknown, or several types share it. is_ambiguous()
// tells them apart, and the full path still finds each of those types.
const TypeRegistration* TypeRegistry::get_with_short_type_path(std::string_view short_path) const {
  if (id_by_short_path_.empty()) return nullptr;
  auto it = id_by_short_path_.find(short_path);
  return it != id_by_short_path_.end() ? get(it->second) : nullptr;
}

TypeRegistration* TypeRegistry::get_with_short_type_path_mut(std::string_view short_path) {
  if (id_by_short_path_.empty()) return nullptr;
  auto it = id_by_short_path_.find(short_path);
  return it != id_by_short_path_.end() ? get_mut(it->second) : nullptr;
}

bool TypeRegistry::is_ambiguous(std::string_view short_path) const {
  return !ambiguous_short_paths_.empty() && ambiguous_short_paths_.contains(short_path);
}

// The constructors do not call this, so types known only through start-up nodes are absent until
// it runs.
void TypeRegistry::register_derived_types() { automatic_registrations().register_all(*this); }

}  // namespace kelvra_reflect
