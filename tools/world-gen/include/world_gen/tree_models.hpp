#pragma once

// The cypress models: three variants, each at three levels of detail (0 the finest), standing on
// their origin with +Y up.

#include <cstdint>
#include <string>
#include <vector>

namespace world_gen {

// "swamp-trees/models/cypress_0{variant + 1}_lod{level}.glb".
[[nodiscard]] std::string tree_model_path(int variant, int level);
// Variant 0, 1 or 2 at level 0, 1 or 2.
[[nodiscard]] std::vector<std::uint8_t> tree_model_glb(int variant, int level);

}  // namespace world_gen
