#include "generate_tangent_space.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace neighbours_test {

using kelvra_mikktspace::FaceVertex;
using kelvra_mikktspace::find_neighbours;
using kelvra_mikktspace::NO_NEIGHBOUR;
using Neighbours = std::vector<std::array<std::size_t, 3>>;

std::vector<FaceVertex> values(std::initializer_list<std::size_t> list) {
  std::vector<FaceVertex> out;
  for (std::size_t v : list) out.push_back(FaceVertex{static_cast<std::uint32_t>(v)});
  return out;
}

constexpr std::size_t none = NO_NEIGHBOUR;

TEST(Neighbours, EdgesPairAcrossOppositeDirections) {
  // Triangles 0 and 1 share 8-9 in opposite directions. Triangles 1 and 2 both run 2 -> 9, so
  // triangle 1 skips 2 and pairs with 3, the first later one running 9 -> 2; 2 stays alone.
  EXPECT_EQ(find_neighbours(values({8, 9, 1, 9, 8, 2, 2, 9, 5, 9, 2, 6})),
            (Neighbours{{1, none, none}, {0, none, 3}, {none, none, none}, {1, none, none}}));
}

TEST(Neighbours, TailRunPairsOnlyAdjacentEdges) {
  // The edges whose smaller endpoint is the largest of all (here 8) keep the seeded sort's
  // arrangement. With the triangles in this order it is 8-9, 8-9, 8-10 and the pair meets...
  EXPECT_EQ(find_neighbours(values({8, 9, 1, 9, 8, 2, 8, 10, 3})),
            (Neighbours{{1, none, none}, {0, none, none}, {none, none, none}}));
  // ...in this order it is 8-9, 8-10, 8-9, and the edge between keeps the pair apart.
  EXPECT_EQ(find_neighbours(values({8, 9, 1, 8, 10, 3, 9, 8, 2})),
            (Neighbours{{none, none, none}, {none, none, none}, {none, none, none}}));
}

}  // namespace neighbours_test
