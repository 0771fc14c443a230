#pragma once

#include <cstdint>
#include <string>

namespace kelvra_render::render_graph {

// The failure of one node's run. Stands in for the runner's error, which
// wraps the slot, sub-graph and draw errors; until those exist it carries the
// kind and the message only.
struct NodeRunError {
  enum class Kind : std::uint8_t { InputSlotError, OutputSlotError, RunSubGraphError, DrawError };

  Kind kind = Kind::DrawError;
  std::string message;
};

}  // namespace kelvra_render::render_graph
