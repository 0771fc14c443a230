#pragma once

// Reflection of every mesh builder settings record and option enum: the two-dimensional ones
// (dim2/reflect.hpp, the rectangle's among them) and the three-dimensional ones (dim3/reflect.hpp,
// the cuboid's, the plane's and the 3D polyline's among them).

#include "kelvra_mesh/primitives/dim2/reflect.hpp"
#include "kelvra_mesh/primitives/dim3/reflect.hpp"
