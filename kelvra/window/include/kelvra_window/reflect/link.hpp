#pragma once

// Points the type information, the Reflect table, FromReflect and the registration of a window type
// at the definitions compiled once in the library, so that a translation unit that reflects the
// value compiles none of its operations. The type path comes from the type's declaration or from
// its own `TypePath` specialisation.

#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>

#define KELVRA_WINDOW_REFLECT_LINK(TYPE, TABLE)                       \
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
