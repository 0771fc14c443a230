/*
 * Words a bind group error as readable text, picking the sentence by which alternative the error's
 * variant holds.
 */
#include "kelvra_render/render_resource/as_bind_group_error.hpp"

namespace kelvra_render::render_resource {

std::string AsBindGroupError::display() const {
  // The case numbers follow the order of the variant's alternatives, so reordering those means
  // renumbering here; std::get throws when the two disagree.
  switch (value.index()) {
    case 0:
      return "The bind group could not be generated";
    case 1:
      return "Create the bind group via `as_bind_group()` instead";
    case 2: {
      const auto& m = std::get<SamplerTypeMismatch>(value);
      return "At binding index " + std::to_string(m.binding_index) + ", the provided image sampler `" +
             m.provided + "` does not match the required sampler type(s) `" + m.required + "`.";
    }
    case 3: {
      const auto& m = std::get<TextureViewDimensionMismatch>(value);
      return "At binding index " + std::to_string(m.binding_index) + ", the image " + m.image + " has a `" +
             m.provided + "` view where the binding takes `" + m.required + "` views.";
    }
    // Index 4 and above arrive here, where std::get expects Refused.
    default:
      return "The device refuses the bind group: " + std::get<Refused>(value).reason;
  }
}

}  // namespace kelvra_render::render_resource
