// The backend types' own equality, hashes and debug forms.

#include "kelvra_picking/backend.hpp"

#include "kelvra_picking/backend/ray.hpp"
#include "kelvra_picking/reflect/backend.hpp"

#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/hasher.hpp>

namespace kelvra_picking::backend {

namespace {

// Absent on both sides, or present on both with equal coordinates (floats as floats).
bool same_point(const std::optional<vecmath::Vec3>& a, const std::optional<vecmath::Vec3>& b) noexcept {
  if (a.has_value() != b.has_value()) return false;
  return !a.has_value() || (a->x == b->x && a->y == b->y && a->z == b->z);
}

}  // namespace

bool operator==(const HitData& a, const HitData& b) noexcept {
  return a.camera == b.camera && a.depth == b.depth && same_point(a.position, b.position) &&
         same_point(a.normal, b.normal);
}

DebugResult PointerHits::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_struct("PointerHits")
      .field("pointer", pointer)
      .field_with("picks",
                  [this](kelvra_reflect::Formatter& out) {
                    return kelvra_reflect::as_partial_reflect(picks).debug(out);
                  })
      .field("order", order)
      .finish();
}

}  // namespace kelvra_picking::backend

namespace kelvra_picking::backend::ray {

void RayId::reflect_hash_into(kelvra_reflect::ReflectHasher& hasher) const {
  hasher.write_u64(camera.to_u64());
  pointer.reflect_hash_into(hasher);
}

}  // namespace kelvra_picking::backend::ray
