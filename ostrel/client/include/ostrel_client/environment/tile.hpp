#pragma once

// The records of the terrain manifest: one tile and the scenes placed on it. Plain values, so that
// the manifest reader stands on its own.

#include <array>
#include <string>
#include <vector>

namespace ostrel_client::environment {

// One scene to place: its asset path ("terrain/" and the manifest's file) and its translation.
struct Placement {
  std::string file;
  std::array<float, 3> position{};

  friend bool operator==(const Placement&, const Placement&) = default;
};

// One terrain tile: its id, its own scene first and then its roads, and its square's minimum x,
// minimum z, maximum x and maximum z in metres.
struct Tile {
  std::string id;
  std::vector<Placement> scenes;
  std::array<float, 4> bounds{};

  friend bool operator==(const Tile&, const Tile&) = default;
};

}  // namespace ostrel_client::environment
