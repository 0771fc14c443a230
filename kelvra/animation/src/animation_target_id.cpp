/*
 * Derives a stable id from a sequence of names by hashing them with BLAKE3 after a fixed
 * namespace. The constructor feeds the namespace, each push adds one name and finish shapes the
 * digest into a UUID, so the same names in the same order give the same id.
 */
#include "kelvra_animation/animation_target_id.hpp"

#include <platform/base/hash.hpp>

namespace kelvra_animation {

AnimationTargetIdHasher::AnimationTargetIdHasher() noexcept {
  blake3_hasher_init(&state_);
  blake3_hasher_update(&state_, ANIMATION_TARGET_NAMESPACE.data(), ANIMATION_TARGET_NAMESPACE.size());
}

AnimationTargetIdHasher& AnimationTargetIdHasher::push(std::string_view name) noexcept {
  blake3_hasher_update(&state_, name.data(), name.size());
  return *this;
}

// Finalizing leaves state_ unchanged, so more names can be pushed afterwards to get the id of a
// longer path.
AnimationTargetId AnimationTargetIdHasher::finish() const noexcept {
  AnimationTargetId id;
  std::array<std::uint8_t, BLAKE3_OUT_LEN> digest{};
  blake3_hasher_finalize(&state_, digest.data(), digest.size());
  for (std::size_t i = 0; i < id.uuid.bytes.size(); ++i) id.uuid.bytes[i] = digest[i];
  // The low four bits stay: 0xab becomes 0x5b.
  id.uuid.bytes[6] = static_cast<std::uint8_t>((id.uuid.bytes[6] & 0x0f) | 0x50);  // version 5
  id.uuid.bytes[8] = static_cast<std::uint8_t>((id.uuid.bytes[8] & 0x3f) | 0x80);  // the standard variant
  return id;
}

AnimationTargetId AnimationTargetId::from_names(std::span<const std::string_view> names) {
  AnimationTargetIdHasher hasher;
  for (const std::string_view name : names) hasher.push(name);
  return hasher.finish();
}

AnimationTargetId AnimationTargetId::from_name(std::string_view name) {
  return AnimationTargetIdHasher().push(name).finish();
}

std::uint64_t AnimationTargetId::fixed_hash() const noexcept { return platform::base::hash_u64(hash_word()); }

}  // namespace kelvra_animation
