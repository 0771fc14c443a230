#pragma once

// `SubCameraView`, module kelvra_camera::camera: the sub-rectangle of a larger virtual image that
// one camera renders, so that several cameras (or windows) together show one continuous picture.
// The projections turn it into an off-centre clip-from-view matrix.
//
// A plain value, copied bitwise. Equality compares all six components with the scalars' own ==:
// the offset's floats as floats, so a NaN offset is unequal to itself and 0.0 equals -0.0. The
// reflection (kelvra_camera/camera/reflect.hpp) writes its debug form; this header does not include it.

#include <platform/vecmath/vec.hpp>

namespace kelvra_camera::camera {

struct SubCameraView {
  // Size of the whole virtual image, pixels.
  vecmath::UVec2 full_size{1, 1};
  // Corner of the sub-rectangle inside the whole image, pixels from its top-left corner (x to the
  // right, y downwards); may be fractional.
  vecmath::Vec2 offset{0.0F, 0.0F};
  // Size of the sub-rectangle, pixels.
  vecmath::UVec2 size{1, 1};

  friend constexpr bool operator==(const SubCameraView&, const SubCameraView&) = default;
};

}  // namespace kelvra_camera::camera
