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
  [[nodiscard]] const CustomAttribute* get(TypeId id) const {
    auto it = attributes_.find(id);
    return it == attributes_.end() ? nullptr : &it->second;
  }
  void insert(TypeId id, CustomAttribute attribute) {
    attributes_.insert_or_assign(id, std::move(attribute));
  }

  // Set style of the attribute values ("{}" when empty).
  FmtResult debug(Formatter& f) const {
    DebugList set = f.debug_set();
    for (const auto& [id, attribute] : attributes_) set.entry(attribute);
    return set.finish();
  }

 private:
  platform::base::HashMap<TypeId, CustomAttribute, TypeIdHash> attributes_;
};

using SharedAttributes = std::shared_ptr<const CustomAttributes>;

// A fresh, empty attribute map with one reference.
inline SharedAttributes fresh_attributes() { return std::make_shared<const CustomAttributes>(); }

// Debug form of a shared attribute map: the map itself.
inline FmtResult write_attributes(Formatter& f, const SharedAttributes& attributes) {
  return attributes->debug(f);
}

}  // namespace kelvra_reflect
