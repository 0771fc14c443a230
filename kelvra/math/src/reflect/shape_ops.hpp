#pragma once

// The operations every primitive shape shares, as templates over the shape; each dimension's unit
// instantiates them once per shape.

#include "kelvra_math/reflect/primitives.hpp"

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

namespace kelvra_math::primitives::shape_reflection {

template <class T>
struct ShapeOwn {
  static constexpr const kelvra_reflect::ReflectTable& TABLE = *kelvra_reflect::ReflectTableOf<T>::get();
  static std::string_view debug_name() { return kelvra_reflect::TypePath<T>::short_type_path(); }
};

template <class T>
using ShapeOps = kelvra_reflect::OwnStructOps<T, ShapeOwn<T>>;

// Each shape's type information, built on first use.
template <class T>
constinit inline kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> TYPE_INFO_CELL{};

// Pointer views, conversion, the default where it is reflected, writing, reading.
template <class T>
kelvra_reflect::TypeRegistration shape_registration() {
  using namespace kelvra_reflect;
  TypeRegistration registration = TypeRegistration::of<T>();
  registration.insert(ReflectFromPtr::from_type<T>());
  registration.insert(ReflectFromReflect::from_type<T>());
  if constexpr (has_trait(DECLARATION<T>.traits, Traits::Default)) {
    registration.insert(ReflectDefault::from_type<T>());
  }
  registration.insert(ReflectSerialize::from_type<T>());
  registration.insert(ReflectDeserialize::from_type<T>());
  return registration;
}

// The texts of a shape's struct form: "struct Cone", "struct Cone with 2 elements".
class ShapeFormText {
 public:
  ShapeFormText(std::string_view name, std::span<const std::string_view> fields);
  ShapeFormText(const ShapeFormText&) = delete;
  ShapeFormText& operator=(const ShapeFormText&) = delete;
  [[nodiscard]] const fields_form::Shape& shape() const { return shape_; }

 private:
  std::string expecting_;
  std::string length_expecting_;
  fields_form::Shape shape_;
};

template <class T>
const fields_form::Shape& shape_form() {
  static const ShapeFormText text(kelvra_reflect::TypePath<T>::short_type_path(), ShapeOps<T>::NAMES);
  return text.shape();
}

// The flattened form of the circular sector and segment: their arc's "radius" and "half_angle" in an
// unnamed map.
platform::serial::Status write_flat_arc(const dim2::Arc2d& arc, platform::serial::Writer& writer);
// Reads that map; any other input is refused against `expecting` ("struct CircularSector").
platform::serial::Result<dim2::Arc2d> read_flat_arc(platform::serial::Reader& reader,
                                                    std::string_view expecting);

template <class T>
inline constexpr bool FLAT_ARC =
    std::is_same_v<T, dim2::CircularSector> || std::is_same_v<T, dim2::CircularSegment>;

template <class T>
platform::serial::Status write_shape(const T& value, platform::serial::Writer& writer) {
  if constexpr (FLAT_ARC<T>) {
    return write_flat_arc(value.arc, writer);
  } else {
    constexpr auto& decl = kelvra_reflect::DECLARATION<T>;
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      const std::array<platform::serial::Serialize, sizeof...(I)> fields{
          platform::serial::Serialize::of(std::get<I>(decl.fields).get(value))...};
      return fields_form::write(writer, shape_form<T>(), fields);
    }
    (std::make_index_sequence<decl.FIELD_COUNT>{});
  }
}

template <class T>
platform::serial::Result<T> read_shape(platform::serial::Reader& reader) {
  if constexpr (FLAT_ARC<T>) {
    static const std::string expecting =
        "struct " + std::string(kelvra_reflect::TypePath<T>::short_type_path());
    auto arc = read_flat_arc(reader, expecting);
    if (!arc) return platform::serial::fail(std::move(arc).error());
    return T{*arc};
  } else {
    using Ops = ShapeOps<T>;
    return [&]<std::size_t... I>(std::index_sequence<I...>)->platform::serial::Result<T> {
      std::tuple<platform::serial::ValueSeed<typename Ops::template FieldType<I>>...> seeds;
      const std::array<platform::serial::Seed*, sizeof...(I)> each{&std::get<I>(seeds)...};
      if (auto r = fields_form::read(reader, shape_form<T>(), each); !r) {
        return platform::serial::fail(std::move(r).error());
      }
      return T{std::move(*std::get<I>(seeds).value)...};
    }
    (std::make_index_sequence<Ops::N>{});
  }
}

}  // namespace kelvra_math::primitives::shape_reflection

// The definitions the public header names, for one shape.
#define KELVRA_MATH_SHAPE_DEFINITIONS(DIM, NAME)                                                            \
  namespace kelvra_math::primitives::shape_tables {                                                         \
  constinit const kelvra_reflect::ReflectTable NAME =                                                       \
      kelvra_reflect::make_reflect_table<shape_reflection::ShapeOps<DIM::NAME>>();                          \
  }                                                                                                         \
  const kelvra_reflect::TypeInfo& kelvra_reflect::Typed<kelvra_math::primitives::DIM::NAME>::type_info() {  \
    return declared_type_info<kelvra_math::primitives::DIM::NAME>(                                          \
        kelvra_math::primitives::shape_reflection::TYPE_INFO_CELL<kelvra_math::primitives::DIM::NAME>);     \
  }                                                                                                         \
  std::optional<kelvra_math::primitives::DIM::NAME>                                                         \
  kelvra_reflect::FromReflect<kelvra_math::primitives::DIM::NAME>::from_reflect(PartialReflectRef value) {  \
    return kelvra_math::primitives::shape_reflection::ShapeOps<                                             \
        kelvra_math::primitives::DIM::NAME>::from_reflect(value);                                           \
  }                                                                                                         \
  kelvra_reflect::TypeRegistration                                                                          \
  kelvra_reflect::GetTypeRegistration<kelvra_math::primitives::DIM::NAME>::get_type_registration() {        \
    return kelvra_math::primitives::shape_reflection::shape_registration<                                   \
        kelvra_math::primitives::DIM::NAME>();                                                              \
  }                                                                                                         \
  void kelvra_reflect::GetTypeRegistration<kelvra_math::primitives::DIM::NAME>::register_type_dependencies( \
      TypeRegistry& registry) {                                                                             \
    DeclaredRegistration<kelvra_math::primitives::DIM::NAME>::register_type_dependencies(registry);         \
  }                                                                                                         \
  platform::serial::Status platform::serial::Form<kelvra_math::primitives::DIM::NAME>::write(               \
      const kelvra_math::primitives::DIM::NAME& value, Writer& writer) {                                    \
    return kelvra_math::primitives::shape_reflection::write_shape(value, writer);                           \
  }                                                                                                         \
  platform::serial::Result<kelvra_math::primitives::DIM::NAME>                                              \
  platform::serial::Form<kelvra_math::primitives::DIM::NAME>::read(Reader& reader) {                        \
    return kelvra_math::primitives::shape_reflection::read_shape<kelvra_math::primitives::DIM::NAME>(       \
        reader);                                                                                            \
  }
