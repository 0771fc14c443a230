// The pointer types' own hashes, debug forms and required components.

#include "kelvra_picking/pointer.hpp"

#include "kelvra_picking/reflect/pointer.hpp"

#include <kelvra_ecs/component/component.hpp>
#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/hasher.hpp>

namespace kelvra_picking::pointer {

namespace {

using kelvra_reflect::Formatter;

// A field in its reflected debug form: vectors as "Vec2(1.0, 0.0)", entities as "3v0".
template <class V>
auto reflected_field(const V& value) {
  // The callable keeps a reference to `value`, so it must run while that object is alive. The
  // callers below pass members of `*this` and finish the chain in the same expression.
  return [&value](Formatter& out) { return kelvra_reflect::as_partial_reflect(value).debug(out); };
}

}  // namespace

// The variant index goes in first, so a `Touch` and a `Custom` with the same payload bits still
// feed different data. `Mouse` has no payload and writes the index alone. `RayId` hashes its
// pointer through this method as well.
void PointerId::reflect_hash_into(kelvra_reflect::ReflectHasher& hasher) const {
  hasher.write_u64(index());
  if (const auto* touch = std::get_if<Touch>(this)) {
    hasher.write_u64(touch->field0);
  } else if (const auto* custom = std::get_if<Custom>(this)) {
    hasher.write_u128(custom->field0.as_u128());
  }
}

DebugResult PointerId::debug(Formatter& f) const {
  if (const auto* touch = std::get_if<Touch>(this))
    return f.debug_tuple("Touch").field(touch->field0).finish();
  // The payload prints through its reflected form, whereas the integer of `Touch` goes to the
  // formatter directly.
  if (const auto* custom = std::get_if<Custom>(this)) {
    return f.debug_tuple("Custom").field_with(reflected_field(custom->field0)).finish();
  }
  // Neither payload type matched, so the unit variant is left.
  return f.write_str("Mouse");
}

// An entity that gets a `PointerId` also gets these three components, so a pointer has its
// location, press state and interaction list from the start.
void PointerId::register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar) {
  registrar.require<PointerLocation>();
  registrar.require<PointerPress>();
  registrar.require<PointerInteraction>();
}

DebugResult Location::debug(Formatter& f) const {
  return f.debug_struct("Location")
      .field_with("target", reflected_field(target))
      .field_with("position", reflected_field(position))
      .finish();
}

DebugResult PointerLocation::debug(Formatter& f) const {
  return f.debug_struct("PointerLocation").field("location", location).finish();
}

DebugResult PointerPress::debug(Formatter& f) const {
  return f.debug_struct("PointerPress")
      .field("primary", primary)
      .field("secondary", secondary)
      .field("middle", middle)
      .finish();
}

// The pair list prints through its reflected list form, like the vector and target of `Location`.
DebugResult PointerInteraction::debug(Formatter& f) const {
  return f.debug_struct("PointerInteraction")
      .field_with("sorted_entities", reflected_field(sorted_entities))
      .finish();
}

}  // namespace kelvra_picking::pointer
