#pragma once

// Everything kelvra_mesh offers: the mesh record and its layouts, morph targets, skinning data, the
// shape builders, the mesh components and the mesh plugin. One include for a program that uses the
// module; the module's own sources and other modules include the single headers they need.

#include "kelvra_mesh/components.hpp"
#include "kelvra_mesh/mesh.hpp"
#include "kelvra_mesh/mesh_plugin.hpp"
#include "kelvra_mesh/morph.hpp"
#include "kelvra_mesh/primitives/dim2/rectangle.hpp"
#include "kelvra_mesh/primitives/dim3/cuboid.hpp"
#include "kelvra_mesh/primitives/dim3/plane.hpp"
#include "kelvra_mesh/skinning.hpp"
#include "kelvra_mesh/vertex_buffer_layout.hpp"
