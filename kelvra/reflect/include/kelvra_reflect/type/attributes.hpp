#pragma once

#include <kelvra_reflect/reflect.hpp>

#include <platform/base/hash.hpp>

#include <memory>
#include <optional>

namespace kelvra_reflect {

// One custom attribute: an owned reflected value.
struct CustomAttribute {
  ReflectBox value;

  FmtResult debug(Formatter& f) const { return value.as_partial().debug(f); }
};

// The custom attributes of a record or member, keyed by the attribute's type
// id. Records share theirs through SharedAttributes.
class CustomAttributes {
 public:
  CustomAttributes() = default;

  [[nodiscard]] bool is_empty() const { return attributes_.empty(); }
  [[nodiscard]] std::size_t len() const { return attributes_.size(); }
  [[nodiscard]] const CustomAttribute* get(TypeId id) const;
  void insert(TypeId id, CustomAttribute attribute);

  // Set style of the attribute values ("{}" when empty).
  FmtResult debug(Formatter& f) const;

 private:
  platform::base::HashMap<TypeId, CustomAttribute, TypeIdHash> attributes_;
};

using SharedAttributes = std::shared_ptr<const CustomAttributes>;

// A fresh, empty attribute map with one reference. The map's operations are
// compiled in the library (src/type/attributes.cpp), not in every unit that
// declares a record.
SharedAttributes fresh_attributes();

// Debug form of a shared attribute map: the map itself.
FmtResult write_attributes(Formatter& f, const SharedAttributes& attributes);

}  // namespace kelvra_reflect
