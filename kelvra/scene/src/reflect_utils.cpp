#include "kelvra_scene/reflect_utils.hpp"

#include <kelvra_reflect/reflect.hpp>
#include <kelvra_reflect/type/registration.hpp>
#include <kelvra_reflect/type/type_data.hpp>

namespace kelvra_scene::reflect_utils {

kelvra_reflect::PartialReflectBox clone_reflect_value(kelvra_reflect::PartialReflectRef value,
                                                      const kelvra_reflect::TypeRegistration& registration) {
  // A failed clone only means the type cannot clone itself: the next route is taken.
  if (auto clone = value.reflect_clone()) return std::move(*clone).into_partial_reflect();
  if (const auto* from_reflect = registration.data<kelvra_reflect::ReflectFromReflect>()) {
    if (std::optional<kelvra_reflect::ReflectBox> built = from_reflect->from_reflect(value)) {
      return std::move(*built).into_partial_reflect();
    }
  }
  return value.to_dynamic();
}

}  // namespace kelvra_scene::reflect_utils
