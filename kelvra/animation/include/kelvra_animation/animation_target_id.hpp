#pragma once

// `AnimationTargetId`: the 128-bit name of one animated object, the same wherever its scene is
// instantiated. Clips key their curves by it and `AnimationTarget` components carry it. Ids are
// derived from a node's path of names: a hash of the namespace and the names, in path order, with
// nothing between them, shaped as a version-5 UUID.

#include <platform/base/uuid.hpp>

#include <blake3.h>

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace kelvra_animation {

// The namespace every derived id starts from.
inline constexpr std::array<std::uint8_t, 16> ANIMATION_TARGET_NAMESPACE = {
    0x31, 0x79, 0xf5, 0x19, 0xd9, 0x27, 0x4f, 0xf2, 0xb5, 0x96, 0x6f, 0xd0, 0x77, 0x02, 0x39, 0x11};

struct AnimationTargetId {
  platform::base::Uuid uuid;

  // The id of the path `names` (outermost first).
  [[nodiscard]] static AnimationTargetId from_names(std::span<const std::string_view> names);
  // The id of a path of one name.
  [[nodiscard]] static AnimationTargetId from_name(std::string_view name);

  // The one value the id gives a hasher: its two 8-byte halves, each read big-endian, XORed. Maps
  // keyed by ids use it unchanged (`NoOpHash`) or mix it (`FixedHash`).
  [[nodiscard]] constexpr std::uint64_t hash_word() const noexcept {
    const platform::base::UuidBits bits = uuid.as_u128();
    return static_cast<std::uint64_t>(bits >> 64) ^ static_cast<std::uint64_t>(bits);
  }
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;

  friend bool operator==(const AnimationTargetId&, const AnimationTargetId&) = default;
};

// The id of a path built one name at a time: a child's hasher is a copy of its parent's with the
// child's name pushed, so a walk down a node tree hashes each name once.
class AnimationTargetIdHasher {
 public:
  // A hasher of the empty path (the namespace alone).
  AnimationTargetIdHasher() noexcept;

  AnimationTargetIdHasher& push(std::string_view name) noexcept;
  // The id of the names pushed so far; the hasher can go on.
  [[nodiscard]] AnimationTargetId finish() const noexcept;

 private:
  blake3_hasher state_;
};

}  // namespace kelvra_animation
