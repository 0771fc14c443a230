// The registrations of the vector-math types and their start-up nodes, apart
// from the other built-in types for the compile time: these are the bulk.

#include "builtin_record_sets.hpp"

::kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<vecmath::EulerRot>::get_type_registration() {
  return builtin_records::euler_rot_registration();
}
KELVRA_REGISTER_FOR_REFLECTION(vecmath::EulerRot);

#define KELVRA_VECMATH_REGISTRATION(TYPE)                                                 \
  KELVRA_BUILTIN_REGISTRATION_OF(vecmath::TYPE, pointer_conversion_default_serialisation) \
  KELVRA_REGISTER_FOR_REFLECTION(vecmath::TYPE);
KELVRA_FOR_EACH_VECMATH_TYPE(KELVRA_VECMATH_REGISTRATION)
#undef KELVRA_VECMATH_REGISTRATION

#undef KELVRA_BUILTIN_REGISTRATION_OF
