/*
 * Gives the holder of a boxed projection copy semantics: a default one boxes a
 * PerspectiveProjection, a copy asks the boxed object for a clone, and an empty box copies as an
 * empty box.
 */
#include "kelvra_camera/projection/camera_projection.hpp"
#include "kelvra_camera/projection/perspective.hpp"

#include <kelvra_reflect/debug.hpp>

#include <string>
#include <utility>

namespace kelvra_camera::projection {

CustomProjection::CustomProjection() : dyn_projection(box_projection(PerspectiveProjection{})) {}

CustomProjection::CustomProjection(const CustomProjection& other)
    : dyn_projection(other.dyn_projection ? other.dyn_projection->clone_box() : nullptr) {}

CustomProjection& CustomProjection::operator=(const CustomProjection& other) {
  if (this != &other) {
    // Cloning happens before *this is touched, so an exception from it leaves the old projection
    // in place.
    CustomProjection copy(other);
    *this = std::move(copy);
  }
  return *this;
}

CustomProjection::~CustomProjection() = default;

std::string debug_text(const CustomProjection& value) {
  // An emptied holder prints None here instead of dereferencing a null box.
  const std::string inner = value.dyn_projection ? value.dyn_projection->debug_text() : std::string("None");
  std::string out;
  kelvra_reflect::Formatter f(out);
  (void)f.debug_struct("CustomProjection")
      .field_with("dyn_projection", [&inner](kelvra_reflect::Formatter& w) { return w.write_str(inner); })
      .finish();
  return out;
}

}  // namespace kelvra_camera::projection
