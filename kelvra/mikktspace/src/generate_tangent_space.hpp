#pragma once

#include <kelvra_mikktspace/mikktspace.hpp>

namespace kelvra_mikktspace {

// How a group's triangles find the members whose directions disagree with theirs. Both give the
// same results; `Pairwise` compares every pair and serves to check `Indexed`.
enum class SubGroupSearch { Indexed, Pairwise };

void generate_tangent_space_and_write(TangentGeometry& geometry, float cosine_threshold,
                                      SubGroupSearch search);

}  // namespace kelvra_mikktspace
