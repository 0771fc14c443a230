#pragma once

// What the ten color records declare to the reflection core: a default value, their own equality
// and a copy as their clone. No hash, and the reflected debug form (the full type path as the
// struct name) rather than the record's own debug text.
//
// Each record's registration carries its pointer views, conversion, default, writing and reading,
// in that order; f32 is its one dependency.

#include "kelvra_color/serial.hpp"

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

namespace kelvra_color {

inline constexpr kelvra_reflect::Traits RECORD_TRAITS =
    kelvra_reflect::Traits::Default | kelvra_reflect::Traits::PartialEq | kelvra_reflect::Traits::Clone;

}  // namespace kelvra_color

#define KELVRA_COLOR_RECORD_REGISTRATION(TYPE)                   \
  template <>                                                    \
  struct kelvra_reflect::GetTypeRegistration<kelvra_color::TYPE> \
      : DeclaredRegistration<kelvra_color::TYPE> {               \
    static TypeRegistration get_type_registration();             \
  };
