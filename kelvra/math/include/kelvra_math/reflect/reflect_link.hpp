/*
 * Declares, for one math type, the four template specialisations through which generic reflection
 * code finds its definitions. Apart from the table getter the members have no body here, so each
 * type that uses the macro needs them defined once in a source file.
 */
#pragma once

// Points the type information, the Reflect table, FromReflect and the
// registration of a math type at the library's definitions.

#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>

// Use it at global scope with a fully qualified TYPE, before anything instantiates these templates
// for that type. TABLE must have static storage, since get() is constexpr and returns its address.
#define KELVRA_MATH_REFLECT_LINK(TYPE, TABLE)                         \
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
