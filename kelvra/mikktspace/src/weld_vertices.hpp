#pragma once

#include "face_vertex.hpp"

#include <span>

namespace kelvra_mikktspace {

// Number of coarse cells face vertices are bucketed into before welding.
inline constexpr std::size_t WELD_CELL_COUNT = 2048;

// Replaces every entry of `list` whose position, normal and texture coordinate
// exactly equal those of an earlier entry of its weld run by that entry's
// value. -0 equals +0; a NaN component matches nothing. Runs whose split
// point is not finite stay unwelded.
void weld_vertices(std::span<FaceVertex> list, const FaceVertexData& data);

}  // namespace kelvra_mikktspace
