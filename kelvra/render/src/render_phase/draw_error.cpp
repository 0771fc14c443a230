/*
 * Describes a draw error as a sentence for people or as a variant-like name for debugging; only a
 * render command failure carries text of its own, which both forms quote.
 */
#include "kelvra_render/render_phase/draw_error.hpp"

#include "debug_text.hpp"

namespace kelvra_render::render_phase {

std::string DrawError::message() const {
  switch (kind_) {
    case Kind::RenderCommandFailure:
      return "Failed to execute render command " + debug_text::quoted(text_);
    case Kind::InvalidViewQuery:
      return "Failed to get execute view query";
    case Kind::ViewEntityNotFound:
      // Leaves the switch for the final return, which gives every path a value.
      break;
  }
  return "View entity not found";
}

std::string DrawError::debug_text() const {
  switch (kind_) {
    case Kind::RenderCommandFailure:
      return "RenderCommandFailure(" + debug_text::quoted(text_) + ")";
    case Kind::InvalidViewQuery:
      return "InvalidViewQuery";
    case Kind::ViewEntityNotFound:
      break;
  }
  return "ViewEntityNotFound";
}

}  // namespace kelvra_render::render_phase
