#include "kelvra_ecs/entity/name.hpp"

#include <platform/base/hash.hpp>

namespace kelvra_ecs {

namespace {

// The text's bytes followed by a 0xFF terminator, as texts are hashed.
std::uint64_t mix_name_text(std::string_view text) noexcept {
  return platform::base::hash_combine(platform::base::hash_bytes(text.data(), text.size()), 0xFF);
}

}  // namespace

std::uint64_t Name::hash_text(std::string_view text) noexcept {
  // The mixed value is offset by a fixed key chosen so that the empty text
  // lands on EMPTY_HASH; any fixed key keeps the hash as good as the mix.
  static const std::uint64_t key = mix_name_text({}) ^ EMPTY_HASH;
  return mix_name_text(text) ^ key;
}

}  // namespace kelvra_ecs
