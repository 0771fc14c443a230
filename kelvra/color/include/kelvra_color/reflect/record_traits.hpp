#pragma once

// What the ten color records declare to the reflection core: a default value, their own equality
// and a copy as their clone. No hash, and the reflected debug form (the full type path as the
// struct name) rather than the record's own debug text.

#include <kelvra_reflect/declare/declare.hpp>

namespace kelvra_color {

inline constexpr kelvra_reflect::Traits RECORD_TRAITS =
    kelvra_reflect::Traits::Default | kelvra_reflect::Traits::PartialEq | kelvra_reflect::Traits::Clone;

}  // namespace kelvra_color
