#pragma once

#include <kelvra_mikktspace/mikktspace.hpp>

#include "face_vertex.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kelvra_mikktspace {

// How a group's triangles find the members whose directions disagree with theirs. Both give the
// same results; `Pairwise` compares every pair and serves to check `Indexed`.
enum class SubGroupSearch { Indexed, Pairwise };

void generate_tangent_space_and_write(TangentGeometry& geometry, float cosine_threshold,
                                      SubGroupSearch search);

inline constexpr std::size_t NO_NEIGHBOUR = SIZE_MAX;

// The neighbours of triangles given by their welded values (three per triangle, all of them good
// triangles): entry k of a triangle is the triangle across its edge from vertex k to vertex k + 1,
// or NO_NEIGHBOUR.
[[nodiscard]] std::vector<std::array<std::size_t, 3>> find_neighbours(std::span<const FaceVertex> list);

}  // namespace kelvra_mikktspace
