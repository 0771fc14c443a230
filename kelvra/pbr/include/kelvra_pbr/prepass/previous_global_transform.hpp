#pragma once

// The world transform a mesh was drawn with in the previous frame, module kelvra_pbr::prepass.
//
// Stand-in: the component alone; the systems that record it each frame come with the prepass.

#include <platform/vecmath/affine.hpp>

namespace kelvra_pbr::prepass {

struct PreviousGlobalTransform {
  vecmath::Affine3A value{};
};

}  // namespace kelvra_pbr::prepass
