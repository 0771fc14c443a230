// The reflection of `AlphaMode`: the generated enum operations with the generic equality, hash and
// debug text.

#include "kelvra_render/alpha_reflect.hpp"

#include <kelvra_reflect/declare/variant_enum_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <optional>
#include <tuple>

namespace kelvra_render::alpha::alpha_reflect {

namespace {

struct AlphaModeDesc {
  using Type = AlphaMode;
  static constexpr const kelvra_reflect::ReflectTable& TABLE = ALPHA_MODE_TABLE;
  static constexpr auto VARIANTS =
      std::tuple(kelvra_reflect::unit_variant<alpha_mode::Opaque>("Opaque"),
                 kelvra_reflect::tuple_variant("Mask", &alpha_mode::Mask::field0),
                 kelvra_reflect::unit_variant<alpha_mode::Blend>("Blend"),
                 kelvra_reflect::unit_variant<alpha_mode::Premultiplied>("Premultiplied"),
                 kelvra_reflect::unit_variant<alpha_mode::AlphaToCoverage>("AlphaToCoverage"),
                 kelvra_reflect::unit_variant<alpha_mode::Add>("Add"),
                 kelvra_reflect::unit_variant<alpha_mode::Multiply>("Multiply"));
  static constexpr kelvra_reflect::EnumForm HASH = kelvra_reflect::EnumForm::Reflected;
  static constexpr kelvra_reflect::EnumForm EQUALITY = kelvra_reflect::EnumForm::Reflected;
  static constexpr kelvra_reflect::EnumForm DEBUG = kelvra_reflect::EnumForm::Reflected;
};
using AlphaModeOps = kelvra_reflect::VariantEnumOps<AlphaModeDesc>;

}  // namespace

constinit const kelvra_reflect::ReflectTable ALPHA_MODE_TABLE =
    kelvra_reflect::make_reflect_table<AlphaModeOps>();

}  // namespace kelvra_render::alpha::alpha_reflect

namespace kelvra_reflect {

using kelvra_render::alpha::AlphaMode;

const TypeInfo& Typed<AlphaMode>::type_info() {
  return kelvra_render::alpha::alpha_reflect::AlphaModeOps::type_info();
}

std::optional<AlphaMode> FromReflect<AlphaMode>::from_reflect(PartialReflectRef value) {
  return kelvra_render::alpha::alpha_reflect::AlphaModeOps::from_reflect(value);
}

TypeRegistration GetTypeRegistration<AlphaMode>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<AlphaMode>();
  registration.insert(ReflectFromPtr::from_type<AlphaMode>());
  registration.insert(ReflectFromReflect::from_type<AlphaMode>());
  registration.insert(ReflectDefault::from_type<AlphaMode>());
  return registration;
}

void GetTypeRegistration<AlphaMode>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<f32>();
}

}  // namespace kelvra_reflect
