#include "kelvra_ecs/entity/name.hpp"

#include <platform/base/hash.hpp>

namespace kelvra_ecs {

void Name::update_hash() noexcept {
  // The text's bytes followed by a 0xFF terminator, as texts are hashed.
  const std::string_view text = as_str();
  hash_ = platform::base::hash_combine(platform::base::hash_bytes(text.data(), text.size()), 0xFF);
}

}  // namespace kelvra_ecs
