/*
 * Turns slot types and slot labels into text for messages.
 */
#include "kelvra_render/render_graph/node_slot.hpp"

#include <fmt/format.h>

namespace kelvra_render::render_graph {

std::string_view slot_type_name(SlotType type) noexcept {
  switch (type) {
    case SlotType::Buffer:
      return "Buffer";
    case SlotType::TextureView:
      return "TextureView";
    case SlotType::Sampler:
      return "Sampler";
    case SlotType::Entity:
      return "Entity";
  }
  // Reached only by a value outside the enumerators, which a cast can produce.
  return "SlotType(?)";
}

std::string SlotLabel::debug_text() const {
  if (const std::size_t* index = get_index()) return fmt::format("Index({})", *index);
  // The `:?` format quotes and escapes the name, giving Name("view") for view.
  return fmt::format("Name({:?})", *get_name());
}

}  // namespace kelvra_render::render_graph
