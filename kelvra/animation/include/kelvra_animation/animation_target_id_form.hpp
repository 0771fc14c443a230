#pragma once

// The object-notation forms of target ids, as animation-graph files hold them: a record
// `AnimationTargetId("<uuid>")` (the name may be left out; with the newtype-unwrapping extension
// the quoted UUID stands alone), the UUID in any of its four text forms; and maps from ids to
// 64-bit masks, read entry by entry in file order so that a repeated id keeps the last value.

#include "kelvra_animation/animation_target_id.hpp"

#include <platform/base/hash.hpp>
#include <platform/serial/form.hpp>

#include <cstdint>

namespace kelvra_animation {
// The mask of each target is an `unsigned long long`, the 64-bit integer that reflects as "u64"
// (`std::uint64_t` is `unsigned long` here, which reflects as "usize").
using AnimationMaskGroups = platform::base::HashMap<AnimationTargetId, unsigned long long>;
}  // namespace kelvra_animation

template <>
struct platform::serial::Form<kelvra_animation::AnimationTargetId> {
  static Status write(const kelvra_animation::AnimationTargetId& value, Writer& writer);
  static Result<kelvra_animation::AnimationTargetId> read(Reader& reader);
};

template <>
struct platform::serial::Form<kelvra_animation::AnimationMaskGroups> {
  static Result<kelvra_animation::AnimationMaskGroups> read(Reader& reader);
};
