/*
 * Turns the bit words of a layer set into layer numbers or text, and holds one shared default set.
 */
#include "kelvra_camera/visibility/render_layers.hpp"

#include <bit>
#include <string>
#include <platform/base/never_destroyed.hpp>

namespace kelvra_camera::visibility::render_layers {

const RenderLayers& RenderLayers::shared_default() noexcept {
  // Built on the first call, once even if several threads arrive together, and never destroyed, so
  // the reference stays valid during shutdown.
  static const platform::base::NeverDestroyed<RenderLayers> layer_zero;
  return layer_zero.get();
}

std::vector<std::size_t> RenderLayers::layers() const {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // bits & (bits - 1) drops the lowest set bit: 0b1001 gives 0, then 3, so layers come out
    // ascending.
    for (Word bits = words[i]; bits != 0; bits &= bits - 1) {
      out.push_back(i * BITS_PER_WORD + static_cast<std::size_t>(std::countr_zero(bits)));
    }
  }
  return out;
}

std::string RenderLayers::debug_string() const {
  std::string text = "RenderLayers([";
  bool first = true;
  for (std::size_t i = 0; i < words.size(); ++i) {
    for (Word bits = words[i]; bits != 0; bits &= bits - 1) {
      if (!first) text += ", ";
      first = false;
      text += std::to_string(i * BITS_PER_WORD + static_cast<std::size_t>(std::countr_zero(bits)));
    }
  }
  text += "])";
  return text;
}

}  // namespace kelvra_camera::visibility::render_layers
