/*
 * Prints the transform components for debugging; each field is handed to its reflected type's
 * debug form, so nested values print as reflection prints them.
 */
#include "kelvra_transform/transform_reflect.hpp"

namespace kelvra_transform::components {

using kelvra_reflect::FmtResult;
using kelvra_reflect::Formatter;

namespace {

// One field in its reflected type's own debug form.
template <class T>
auto reflected_debug(const T& value) {
  // The closure keeps a reference, so the value must outlive the formatting call; the members
  // passed below do.
  return [&value](Formatter& f) { return kelvra_reflect::as_partial_reflect(value).debug(f); };
}

}  // namespace

FmtResult transform::Transform::debug(Formatter& f) const {
  return f.debug_struct("Transform")
      .field_with("translation", reflected_debug(translation))
      .field_with("rotation", reflected_debug(rotation))
      .field_with("scale", reflected_debug(scale))
      .finish();
}

FmtResult transform::TransformTreeChanged::debug(Formatter& f) const {
  return f.write_str("TransformTreeChanged");
}

FmtResult global_transform::GlobalTransform::debug(Formatter& f) const {
  return f.debug_tuple("GlobalTransform").field_with(reflected_debug(affine_)).finish();
}

}  // namespace kelvra_transform::components
