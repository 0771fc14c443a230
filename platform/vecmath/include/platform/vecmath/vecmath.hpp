#pragma once

// The whole vector-math library: vectors, boolean masks, quaternions, Euler orders, matrices and
// affine transforms, with compile-time checks of every type's size, alignment and field offsets.

#include "platform/vecmath/affine.hpp"
#include "platform/vecmath/bvec.hpp"
#include "platform/vecmath/euler.hpp"
#include "platform/vecmath/fwd.hpp"
#include "platform/vecmath/layout.hpp"
#include "platform/vecmath/mat.hpp"
#include "platform/vecmath/quat.hpp"
#include "platform/vecmath/vec.hpp"
