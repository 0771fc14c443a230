#pragma once

// The reflection of the math structs whose operations are compiled in the library (the primitive
// shapes, the bounding volumes and casts), as templates over the struct: the generated struct
// operations with the table the public header names, a registration of what the type provides, and
// the fields form of the text.

#include <kelvra_reflect/type/reflect_link.hpp>

#include "fields_form.hpp"

#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <platform/serial/vecmath.hpp>

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <platform/base/never_destroyed.hpp>

namespace kelvra_math::struct_reflection {

template <class T>
using StructOps = kelvra_reflect::OwnStructOps<T, kelvra_reflect::DefaultOwn<T>>;

// Each type's type information, built on first use.
template <class T>
constinit inline kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> TYPE_INFO_CELL{};

// Pointer views, conversion, the default where it is reflected, writing and reading where the type
// has a text form.
template <class T>
kelvra_reflect::TypeRegistration struct_registration() {
  using namespace kelvra_reflect;
  TypeRegistration registration = TypeRegistration::of<T>();
  registration.insert(ReflectFromPtr::from_type<T>());
  registration.insert(ReflectFromReflect::from_type<T>());
  if constexpr (has_trait(DECLARATION<T>.traits, Traits::Default)) {
    registration.insert(ReflectDefault::from_type<T>());
  }
  if constexpr (platform::serial::Serializable<T>) {
    registration.insert(ReflectSerialize::from_type<T>());
    registration.insert(ReflectDeserialize::from_type<T>());
  }
  return registration;
}

// The texts of a type's struct form: "struct Cone", "struct Cone with 2 elements".
class FieldsFormText {
 public:
  FieldsFormText(std::string_view name, std::span<const std::string_view> fields);
  FieldsFormText(const FieldsFormText&) = delete;
  FieldsFormText& operator=(const FieldsFormText&) = delete;
  [[nodiscard]] const fields_form::Shape& shape() const { return shape_; }

 private:
  std::string expecting_;
  std::string length_expecting_;
  fields_form::Shape shape_;
};

template <class T>
const fields_form::Shape& fields_form_of() {
  static const platform::base::NeverDestroyed<FieldsFormText> text(kelvra_reflect::TypePath<T>::short_type_path(),
                                                                    StructOps<T>::NAMES);
  return text->shape();
}

template <class T>
platform::serial::Status write_fields(const T& value, platform::serial::Writer& writer) {
  constexpr auto& decl = kelvra_reflect::DECLARATION<T>;
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    const std::array<platform::serial::Serialize, sizeof...(I)> fields{
        platform::serial::Serialize::of(std::get<I>(decl.fields).get(value))...};
    return fields_form::write(writer, fields_form_of<T>(), fields);
  }
  (std::make_index_sequence<decl.FIELD_COUNT>{});
}

template <class T>
platform::serial::Result<T> read_fields(platform::serial::Reader& reader) {
  using Ops = StructOps<T>;
  return [&]<std::size_t... I>(std::index_sequence<I...>)->platform::serial::Result<T> {
    std::tuple<platform::serial::ValueSeed<typename Ops::template FieldType<I>>...> seeds;
    const std::array<platform::serial::Seed*, sizeof...(I)> each{&std::get<I>(seeds)...};
    if (auto r = fields_form::read(reader, fields_form_of<T>(), each); !r) {
      return platform::serial::fail(std::move(r).error());
    }
    return T{std::move(*std::get<I>(seeds).value)...};
  }
  (std::make_index_sequence<Ops::N>{});
}

}  // namespace kelvra_math::struct_reflection

// The reflection the public header names for TYPE, with its Reflect table TABLE (both qualified).
#define KELVRA_MATH_STRUCT_REFLECTION(TYPE, TABLE)                                                      \
  constinit const kelvra_reflect::ReflectTable TABLE =                                                  \
      kelvra_reflect::make_reflect_table<kelvra_math::struct_reflection::StructOps<TYPE>>();            \
  const kelvra_reflect::TypeInfo& kelvra_reflect::Typed<TYPE>::type_info() {                            \
    return declared_type_info<TYPE>(kelvra_math::struct_reflection::TYPE_INFO_CELL<TYPE>);              \
  }                                                                                                     \
  std::optional<TYPE> kelvra_reflect::FromReflect<TYPE>::from_reflect(PartialReflectRef value) {        \
    return kelvra_math::struct_reflection::StructOps<TYPE>::from_reflect(value);                        \
  }                                                                                                     \
  kelvra_reflect::TypeRegistration kelvra_reflect::GetTypeRegistration<TYPE>::get_type_registration() { \
    return kelvra_math::struct_reflection::struct_registration<TYPE>();                                 \
  }                                                                                                     \
  void kelvra_reflect::GetTypeRegistration<TYPE>::register_type_dependencies(TypeRegistry& registry) {  \
    DeclaredRegistration<TYPE>::register_type_dependencies(registry);                                   \
  }

// The fields form of TYPE's text.
#define KELVRA_MATH_STRUCT_FORM(TYPE)                                                               \
  platform::serial::Status platform::serial::Form<TYPE>::write(const TYPE& value, Writer& writer) { \
    return kelvra_math::struct_reflection::write_fields(value, writer);                             \
  }                                                                                                 \
  platform::serial::Result<TYPE> platform::serial::Form<TYPE>::read(Reader& reader) {               \
    return kelvra_math::struct_reflection::read_fields<TYPE>(reader);                               \
  }
