// The reflection and the written form of the plane rotation.

#include "kelvra_math/reflect/rotation2d.hpp"

#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include "fields_form.hpp"

#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <array>
#include <string_view>

namespace kelvra_math::rotation2d_reflection {

namespace {

// TABLE is a reference, so it can be bound here to ROT2_TABLE although that table is defined
// further down, from the very operations this struct feeds.
struct Rot2Own {
  static constexpr const kelvra_reflect::ReflectTable& TABLE = ROT2_TABLE;
  static std::string_view debug_name() { return "Rot2"; }
};
using Rot2Ops = kelvra_reflect::OwnStructOps<Rot2, Rot2Own>;

// Constant-initialised, so the cell is ready before any dynamic initialiser runs and type_info()
// may be called from one.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> rot2_type_info_cell;

// The order is shared by position: the values in write, the seeds in read and the members of Rot2
// must keep cos first, then sin. The element count spelled out in ROT2_SHAPE has to follow this
// list.
constexpr std::array<std::string_view, 2> ROT2_FIELDS{"cos", "sin"};
constexpr fields_form::Shape ROT2_SHAPE{"Rot2", ROT2_FIELDS, "struct Rot2", "struct Rot2 with 2 elements"};

}  // namespace

constinit const kelvra_reflect::ReflectTable ROT2_TABLE = kelvra_reflect::make_reflect_table<Rot2Ops>();

}  // namespace kelvra_math::rotation2d_reflection

namespace kelvra_reflect {

using kelvra_math::Rot2;

const TypeInfo& Typed<Rot2>::type_info() {
  return kelvra_reflect::declared_type_info<Rot2>(
      kelvra_math::rotation2d_reflection::rot2_type_info_cell);
}

std::optional<Rot2> FromReflect<Rot2>::from_reflect(PartialReflectRef value) {
  return kelvra_math::rotation2d_reflection::Rot2Ops::from_reflect(value);
}

TypeRegistration GetTypeRegistration<Rot2>::get_type_registration() {
  // The list is spelled out here, where struct_registration adds the default and the text form by
  // testing the type.
  TypeRegistration registration = TypeRegistration::of<Rot2>();
  registration.insert(ReflectFromPtr::from_type<Rot2>());
  registration.insert(ReflectFromReflect::from_type<Rot2>());
  registration.insert(ReflectDefault::from_type<Rot2>());
  registration.insert(ReflectSerialize::from_type<Rot2>());
  registration.insert(ReflectDeserialize::from_type<Rot2>());
  return registration;
}

void GetTypeRegistration<Rot2>::register_type_dependencies(TypeRegistry& registry) {
  // Both fields are f32, so this one registration covers the field types.
  registry.register_type<f32>();
}

}  // namespace kelvra_reflect

namespace platform::serial {

Status Form<kelvra_math::Rot2>::write(const kelvra_math::Rot2& value, Writer& writer) {
  const std::array<Serialize, 2> fields{Serialize::of(value.cos), Serialize::of(value.sin)};
  return kelvra_math::fields_form::write(writer, kelvra_math::rotation2d_reflection::ROT2_SHAPE, fields);
}

Result<kelvra_math::Rot2> Form<kelvra_math::Rot2>::read(Reader& reader) {
  ValueSeed<float> cos;
  ValueSeed<float> sin;
  const std::array<Seed*, 2> seeds{&cos, &sin};
  if (auto r = kelvra_math::fields_form::read(reader, kelvra_math::rotation2d_reflection::ROT2_SHAPE, seeds);
      !r) {
    return fail(std::move(r).error());
  }
  // The seeds are dereferenced only after the read has succeeded. The pair is used as read, with
  // no normalising; cos 1 and sin 0 give the default rotation.
  return kelvra_math::Rot2{*cos.value, *sin.value};
}

}  // namespace platform::serial
