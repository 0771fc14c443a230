#pragma once

// KELVRA_REFLECT_LINK(TYPE, TABLE) points the type information, the Reflect table, FromReflect and
// the registration of TYPE at definitions compiled once in a library, so that a translation unit
// that reflects the value compiles none of its operations. TABLE names the library's extern
// ReflectTable; the library defines `Typed<TYPE>::type_info()`, `FromReflect<TYPE>::from_reflect`
// and the two functions of `GetTypeRegistration<TYPE>`. The type path comes from the type's
// declaration or from its own `TypePath` specialisation.

#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>

#define KELVRA_REFLECT_LINK(TYPE, TABLE)                              \
  template <>                                                         \
  struct kelvra_reflect::Typed<TYPE> {                                \
    static const TypeInfo& type_info();                               \
  };                                                                  \
  template <>                                                         \
  struct kelvra_reflect::ReflectTableOf<TYPE> {                       \
    static constexpr const ReflectTable* get() { return &TABLE; }     \
  };                                                                  \
  template <>                                                         \
  struct kelvra_reflect::FromReflect<TYPE> {                          \
    static std::optional<TYPE> from_reflect(PartialReflectRef value); \
  };                                                                  \
  template <>                                                         \
  struct kelvra_reflect::GetTypeRegistration<TYPE> {                  \
    static TypeRegistration get_type_registration();                  \
    static void register_type_dependencies(TypeRegistry& registry);   \
  };
