// Reads arbitrary bytes as a planting file, the way the vegetation reads it at start-up. The answer
// is either an accepted planting (1 to 4096 trees, each of variant 0 to 2 with finite coordinates
// and a scale in (0, 3]) or one non-empty message: never a crash, a hang or a runaway allocation.
#include "ostrel_client/environment/vegetation/planting.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel_client::environment::vegetation;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto trees = parse(text);
  if (!trees) {
    if (trees.error().empty()) std::abort();
    return 0;
  }
  if (trees->empty() || trees->size() > MAX_TREES) std::abort();
  for (const Tree& tree : *trees) {
    const bool finite = std::isfinite(tree.position[0]) && std::isfinite(tree.position[1]) &&
                        std::isfinite(tree.position[2]) && std::isfinite(tree.yaw);
    if (tree.variant > 2 || !finite || !(tree.scale > 0.0F && tree.scale <= 3.0F)) std::abort();
  }
  return 0;
}
