#pragma once

// Reflection of `Color`: the enum "kelvra_color::color::Color" of ten tuple variants in index order,
// each with one unnamed field holding the record of its name.
//
// - `try_apply` takes any enum value by its variant name: the same name patches the held record
//   field by field from the source's field 0; another of the ten names switches to that variant with
//   a record built by the record's `from_reflect` (MissingEnumField (".0") without a field 0,
//   MismatchedTypes when it cannot be built); any other name is UnknownVariant. A failed switch
//   leaves the color unchanged.
// - `from_reflect` likewise builds the variant named; a name that is none of the ten stops the program.
// - Equal by reflection only to a `Color` (same variant, equal floats); no hash; the debug text names
//   the variant around the record's reflected debug text.
// - Registration: pointer views, conversion, default, writing, reading, in that order; the ten records
//   are its dependencies, in variant order. It has a start-up registration node.

#include "kelvra_color/color.hpp"
#include "kelvra_color/reflect/records.hpp"
#include "kelvra_color/serial.hpp"

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/registration.hpp>
#include <kelvra_reflect/type/type_path.hpp>

#include <optional>

namespace kelvra_reflect {
template <class T>
struct GetTypeRegistration;
class TypeRegistry;
}  // namespace kelvra_reflect

namespace kelvra_color::color_reflect {

inline constexpr kelvra_reflect::NamedPath COLOR_PATH = KELVRA_NAMED_PATH("kelvra_color::color", "Color");

extern const kelvra_reflect::ReflectTable COLOR_TABLE;
const kelvra_reflect::TypeInfo& color_type_info();
std::optional<Color> color_from_reflect(kelvra_reflect::PartialReflectRef value);
kelvra_reflect::TypeRegistration color_registration();
void register_color_dependencies(kelvra_reflect::TypeRegistry& registry);

}  // namespace kelvra_color::color_reflect

template <>
struct kelvra_reflect::TypePath<kelvra_color::Color>
    : NamedTypePath<kelvra_color::color_reflect::COLOR_PATH> {};
template <>
struct kelvra_reflect::Typed<kelvra_color::Color> {
  static const TypeInfo& type_info() { return kelvra_color::color_reflect::color_type_info(); }
};
template <>
struct kelvra_reflect::ReflectTableOf<kelvra_color::Color> {
  static constexpr const ReflectTable* get() { return &kelvra_color::color_reflect::COLOR_TABLE; }
};
template <>
struct kelvra_reflect::FromReflect<kelvra_color::Color> {
  static std::optional<kelvra_color::Color> from_reflect(PartialReflectRef value) {
    return kelvra_color::color_reflect::color_from_reflect(value);
  }
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_color::Color> {
  static TypeRegistration get_type_registration() {
    return kelvra_color::color_reflect::color_registration();
  }
  static void register_type_dependencies(TypeRegistry& registry) {
    kelvra_color::color_reflect::register_color_dependencies(registry);
  }
};
