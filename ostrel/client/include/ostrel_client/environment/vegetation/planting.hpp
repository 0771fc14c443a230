#pragma once

// The planting file's reader: the text of "swamp-trees/did12-placements.json" into the planted
// trees, or the one message that says why the planting is refused. It needs nothing of the engine,
// so the fuzz target builds it on its own.

#include <platform/base/expected.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel_client::environment::vegetation {

// One planted tree. Its index in the planting is its identity: entity names and the spawned-tree
// map use it.
struct Tree {
  // The cypress family, 0 to 2; family v uses the model files numbered v + 1.
  std::uint64_t variant = 0;
  // World position of the tree root in metres, Y up.
  std::array<float, 3> position{};
  // Turn about +Y in radians.
  float yaw = 0.0F;
  // Uniform scale, in (0, 3].
  float scale = 1.0F;

  friend bool operator==(const Tree&, const Tree&) = default;
};

// A planting holds 1 to this many trees.
inline constexpr std::size_t MAX_TREES = 4096;

// The trees of a planting file's bytes, in file order, or the reason the file is refused: the JSON
// reader's message for a text that is not JSON, else "Unsupported planting frame/revision",
// "Missing trees", "Invalid tree position", "Invalid tree variant", "Invalid tree coordinate" or
// "Invalid planting data", the first check that fails deciding. Numbers become the nearest 32-bit
// float (integers directly, others through the nearest double); one that is infinite as a 32-bit
// float is refused. Bounded by the input: no more than the JSON value itself is ever held.
[[nodiscard]] platform::base::Expected<std::vector<Tree>, std::string> parse(std::string_view bytes);

}  // namespace ostrel_client::environment::vegetation
