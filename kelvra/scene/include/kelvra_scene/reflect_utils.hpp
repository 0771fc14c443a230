#pragma once

// Helpers of the scene writers for reflected values (module kelvra_scene::reflect_utils).

#include <kelvra_reflect/refs.hpp>

namespace kelvra_reflect {
class TypeRegistration;
}  // namespace kelvra_reflect

namespace kelvra_scene::reflect_utils {

// A new owned copy of `value`, whose type's registration is `registration`: the value's own
// reflected clone; else, when the registration can build the type from reflected data, the value
// so built; else a dynamic copy that represents the same type. Never fails.
[[nodiscard]] kelvra_reflect::PartialReflectBox clone_reflect_value(kelvra_reflect::PartialReflectRef value,
                                                                    const kelvra_reflect::TypeRegistration& registration);

}  // namespace kelvra_scene::reflect_utils
