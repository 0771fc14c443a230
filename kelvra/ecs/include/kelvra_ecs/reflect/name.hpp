#pragma once

// Reflection of the entity name.
//
// - `Name` reflects as a struct "kelvra_ecs::name::Name" of two fields: "hash"
//   (the cached hash, a `u64`) and "name" (the text, the borrowed-or-owned
//   string "std::Cow<str>"). Each field takes only a value of exactly its own
//   type, and reflection sets the two independently: applying or building
//   from a struct never recomputes the hash, so a name may come out holding
//   one text and another text's hash.
// - Equality is the name's own (same type, same cached hash, same text); the
//   reflected hash is the type id and the text alone; the debug form is the
//   quoted text. It is built from any struct, missing fields keeping those of
//   the default name (borrowed "", hash `Name::EMPTY_HASH`).
// - Its written form is one string, the text; reading one makes an owned text
//   and computes its hash (`NameVisitor`).
//
// The operations of the ECS's own reflected types (this one, the hierarchy
// and observer components, the lifecycle records) are compiled once, in the
// library; the headers declare them through `OwnTypeReflection`.

#include "kelvra_ecs/entity/name.hpp"

#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/serial/form.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace kelvra_ecs::reflect {

// The reflection of one of the ECS's own types: its Reflect table, its type
// information and its construction from reflected data, defined and
// instantiated once in src/reflect/.
template <class T>
struct OwnTypeReflection {
  static const kelvra_reflect::ReflectTable TABLE;
  static const kelvra_reflect::TypeInfo& type_info();
  static std::optional<T> from_reflect(kelvra_reflect::PartialReflectRef value);
};

}  // namespace kelvra_ecs::reflect

// Points the type information, the Reflect table and FromReflect of a declared
// ECS type at the library's instantiation, and declares its registration
// (defined with it).
#define KELVRA_ECS_OWN_REFLECTION(TYPE)                                           \
  template <>                                                                     \
  struct kelvra_reflect::Typed<TYPE> {                                            \
    static const TypeInfo& type_info() {                                          \
      return ::kelvra_ecs::reflect::OwnTypeReflection<TYPE>::type_info();         \
    }                                                                             \
  };                                                                              \
  template <>                                                                     \
  struct kelvra_reflect::ReflectTableOf<TYPE> {                                   \
    static constexpr const ReflectTable* get() {                                  \
      return &::kelvra_ecs::reflect::OwnTypeReflection<TYPE>::TABLE;              \
    }                                                                             \
  };                                                                              \
  template <>                                                                     \
  struct kelvra_reflect::FromReflect<TYPE> {                                      \
    static std::optional<TYPE> from_reflect(PartialReflectRef value) {            \
      return ::kelvra_ecs::reflect::OwnTypeReflection<TYPE>::from_reflect(value); \
    }                                                                             \
  };                                                                              \
  template <>                                                                     \
  struct kelvra_reflect::GetTypeRegistration<TYPE> {                              \
    static TypeRegistration get_type_registration();                              \
    static void register_type_dependencies(TypeRegistry& registry);               \
  };                                                                              \
  extern template struct ::kelvra_ecs::reflect::OwnTypeReflection<TYPE>

namespace kelvra_ecs {

KELVRA_REFLECT_STRUCT(Name, KELVRA_NAMED_PATH("kelvra_ecs::name", "Name"),
                      Traits::Default | Traits::Clone | Traits::PartialEq, field("hash", &Name::hash_),
                      field("name", &Name::text_))

}  // namespace kelvra_ecs

// Type data, in this order: ReflectFromPtr, ReflectFromReflect,
// ReflectComponent, ReflectDefault, ReflectDeserialize, ReflectSerialize.
// Dependencies: u64, then the borrowed-or-owned string.
KELVRA_ECS_OWN_REFLECTION(kelvra_ecs::Name);

namespace kelvra_ecs {

// The expectation text of every error reading a name reports.
inline constexpr std::string_view NAME_EXPECTING = "kelvra_ecs::name::Name";

// Reads a name from text: a borrowed text is copied into an owned one of its
// exact length, an owned text is taken over, a single character becomes the
// text of its UTF-8 bytes; the hash is computed from the text. Any other
// shape is refused as an invalid type expecting "kelvra_ecs::name::Name".
class NameVisitor final : public platform::serial::ValueVisitor<Name> {
 public:
  [[nodiscard]] std::string expecting() const override;
  platform::serial::Status visit_str(std::string_view value) override;
  platform::serial::Status visit_string(std::string&& value) override;
};

}  // namespace kelvra_ecs

// The written form of a name: its text, one string. The cached hash is never
// written; it is recomputed when a name is read.
template <>
struct platform::serial::Form<kelvra_ecs::Name> {
  static Status write(const kelvra_ecs::Name& value, Writer& writer);
  static Result<kelvra_ecs::Name> read(Reader& reader);
};
