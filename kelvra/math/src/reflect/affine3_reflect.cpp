// The reflection of the compact affine transform: the reflection core's rules
// for structs, under its own type path.

#include "kelvra_math/reflect/affine3.hpp"

#include <kelvra_reflect/declare/own_struct_ops.hpp>

#include <kelvra_reflect/type/type_data.hpp>

#include <string_view>

namespace kelvra_math::affine3_reflection {

namespace {

// The struct debug form names the full type path.
struct Affine3Own {
  static constexpr const kelvra_reflect::ReflectTable& TABLE = AFFINE3_TABLE;
  static std::string_view debug_name() { return kelvra_reflect::TypePath<Affine3>::type_path(); }
};
using Affine3Ops = kelvra_reflect::OwnStructOps<Affine3, Affine3Own>;

constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> affine3_type_info_cell;

}  // namespace

constinit const kelvra_reflect::ReflectTable AFFINE3_TABLE = kelvra_reflect::make_reflect_table<Affine3Ops>();

}  // namespace kelvra_math::affine3_reflection

namespace kelvra_reflect {

using kelvra_math::Affine3;

const TypeInfo& Typed<Affine3>::type_info() {
  return kelvra_reflect::declared_type_info<Affine3>(
      kelvra_math::affine3_reflection::affine3_type_info_cell);
}

// From a struct whose "matrix3" converts as a Mat3 and whose "translation"
// converts as a Vec3; a missing or unconvertible field gives nothing.
std::optional<Affine3> FromReflect<Affine3>::from_reflect(PartialReflectRef value) {
  return kelvra_math::affine3_reflection::Affine3Ops::from_reflect(value);
}

TypeRegistration GetTypeRegistration<Affine3>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<Affine3>();
  registration.insert(ReflectFromPtr::from_type<Affine3>());
  registration.insert(ReflectFromReflect::from_type<Affine3>());
  return registration;
}

void GetTypeRegistration<Affine3>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<vecmath::Mat3>();
  registry.register_type<vecmath::Vec3>();
}

}  // namespace kelvra_reflect
