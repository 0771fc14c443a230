// The registrations of the built-in types and their start-up nodes; the
// vector-math types have theirs in automatic_vecmath.cpp.
//
// Each built-in type declared with KELVRA_BUILTIN_REGISTRATION gets its `get_type_registration` here,
// one line naming its set of records (builtin_record_sets.hpp); every built-in type except the unit
// value also gets one start-up node. Adding a built-in type T is two lines here (and
// KELVRA_BUILTIN_REGISTRATION(T) in the header that reflects it):
//   KELVRA_BUILTIN_REGISTRATION_OF(T, pointer_conversion_default_serialisation)
//   KELVRA_REGISTER_FOR_REFLECTION(T);

#include "builtin_record_sets.hpp"

#include <string>

// Ties built-in types to the record sets in builtin_records and offers them for automatic
// registration. The first block defines, one type a line, the get_type_registration that calls the
// named set; the start-up nodes further down are for the list that
// TypeRegistry::register_derived_types walks. The set decides which records a type starts with:
// pointer_conversion_serialisation_default and pointer_conversion_default_serialisation insert the
// same five in a different order, pointer_conversion_serialisation leaves out the default, and
// pointer_conversion leaves out reading and writing as well.
KELVRA_BUILTIN_REGISTRATION_OF(bool, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(char32_t, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::u8, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::u16, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::u32, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::u64, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::u128, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::usize, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::i8, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::i16, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::i32, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::i64, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::i128, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::isize, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::f32, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::f64, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(std::string, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::Duration, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(std::filesystem::path, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(platform::base::Uuid, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(platform::base::SmolStr, pointer_conversion_default_serialisation)
KELVRA_BUILTIN_REGISTRATION_OF(platform::base::NodeIndex, pointer_conversion_default_serialisation)
KELVRA_BUILTIN_REGISTRATION_OF(platform::base::SocketAddr, pointer_conversion_serialisation)
KELVRA_BUILTIN_REGISTRATION_OF(platform::base::OsString, pointer_conversion_serialisation)
KELVRA_BUILTIN_REGISTRATION_OF(platform::base::NonNilUuid, pointer_conversion_serialisation)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::TypeId, pointer_conversion)
KELVRA_BUILTIN_REGISTRATION_OF(platform::base::RangeFull, pointer_conversion)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::Instant, pointer_conversion)

::kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<platform::base::CowStr>::get_type_registration() {
  // Written out by hand because the macro calls its set as a template, GROUP<TYPE>(), while
  // cow_str_registration is a plain function for this one type.
  return builtin_records::cow_str_registration();
}

// Pairs the definition and the start-up node so that neither can be forgotten for an integer. The
// argument is the bare name, since the macro adds the namespace: u32 becomes
// platform::base::NonZero<kelvra_reflect::u32>.
#define KELVRA_NON_ZERO_REGISTRATION(INTEGER)                                      \
  KELVRA_BUILTIN_REGISTRATION_OF(platform::base::NonZero<kelvra_reflect::INTEGER>, \
                                 pointer_conversion_serialisation)                 \
  KELVRA_REGISTER_FOR_REFLECTION(platform::base::NonZero<kelvra_reflect::INTEGER>);
// KELVRA_BUILTIN_REGISTRATION_OF is expanded here, not where the helper macro is defined, so this
// line has to stay above the #undef of that macro.
KELVRA_FOR_EACH_NON_ZERO_INTEGER(KELVRA_NON_ZERO_REGISTRATION)
#undef KELVRA_NON_ZERO_REGISTRATION

#undef KELVRA_BUILTIN_REGISTRATION_OF

// The start-up nodes of the built-in types, one per type.
KELVRA_REGISTER_FOR_REFLECTION(bool);
// The default constructor of TypeRegistry names the types from bool to std::string itself, so
// their nodes matter chiefly to a registry that began with TypeRegistry::empty().
KELVRA_REGISTER_FOR_REFLECTION(char32_t);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::u8);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::u16);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::u32);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::u64);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::u128);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::usize);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::i8);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::i16);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::i32);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::i64);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::i128);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::isize);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::f32);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::f64);
KELVRA_REGISTER_FOR_REFLECTION(std::string);
// From here on the types are not named by the default constructor of TypeRegistry; a registry that
// needs them has to call register_derived_types() or register them explicitly.
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::Duration);
KELVRA_REGISTER_FOR_REFLECTION(std::filesystem::path);
KELVRA_REGISTER_FOR_REFLECTION(platform::base::Uuid);
KELVRA_REGISTER_FOR_REFLECTION(platform::base::SmolStr);
KELVRA_REGISTER_FOR_REFLECTION(platform::base::NodeIndex);
// This type and the two after it use the set without ReflectDefault, so code that looks up that
// record must be ready to find none.
KELVRA_REGISTER_FOR_REFLECTION(platform::base::SocketAddr);
KELVRA_REGISTER_FOR_REFLECTION(platform::base::OsString);
KELVRA_REGISTER_FOR_REFLECTION(platform::base::NonNilUuid);
// The last three types use the smallest set, so their registrations are built without
// ReflectSerialize and ReflectDeserialize.
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::TypeId);
KELVRA_REGISTER_FOR_REFLECTION(platform::base::RangeFull);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::Instant);
