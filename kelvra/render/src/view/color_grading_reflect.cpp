// The reflection of the colour grading: the generated struct operations with the debug texts and
// conversions of each part.

#include "kelvra_render/view/color_grading_reflect.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <optional>
#include <string_view>

namespace kelvra_render::view::color_grading_reflect {

using kelvra_reflect::ReflectTable;

// Debug text headed by the full type path, each field through its own reflected debug text.
struct GlobalOwn {
  static constexpr const ReflectTable& TABLE = COLOR_GRADING_GLOBAL_TABLE;
  static std::string_view debug_name() { return "kelvra_render::view::ColorGradingGlobal"; }
};
struct SectionOwn {
  static constexpr const ReflectTable& TABLE = COLOR_GRADING_SECTION_TABLE;
  static std::string_view debug_name() { return "kelvra_render::view::ColorGradingSection"; }
};
struct GradingOwn {
  static constexpr const ReflectTable& TABLE = COLOR_GRADING_TABLE;
  static std::string_view debug_name() { return "ColorGrading"; }
};

using GlobalOps = kelvra_reflect::OwnStructOps<ColorGradingGlobal, GlobalOwn>;
using SectionOps = kelvra_reflect::OwnStructOps<ColorGradingSection, SectionOwn>;

// The whole grading prints its own debug text, the range as "0.2..0.7".
struct GradingOps : kelvra_reflect::OwnStructOps<ColorGrading, GradingOwn> {
  static kelvra_reflect::FmtResult debug(const void* p, kelvra_reflect::Formatter& f) {
    return f.write_str(self(p).debug_text());
  }
};

constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> color_grading_global_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> color_grading_section_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> color_grading_info_cell;

constinit const ReflectTable COLOR_GRADING_GLOBAL_TABLE = kelvra_reflect::make_reflect_table<GlobalOps>();
constinit const ReflectTable COLOR_GRADING_SECTION_TABLE = kelvra_reflect::make_reflect_table<SectionOps>();
constinit const ReflectTable COLOR_GRADING_TABLE = kelvra_reflect::make_reflect_table<GradingOps>();

}  // namespace kelvra_render::view::color_grading_reflect

namespace kelvra_reflect {

using kelvra_render::view::ColorGrading;
using kelvra_render::view::ColorGradingGlobal;
using kelvra_render::view::ColorGradingSection;
namespace color_grading_reflect = kelvra_render::view::color_grading_reflect;

// ---- ColorGradingGlobal ----

const TypeInfo& Typed<ColorGradingGlobal>::type_info() {
  return declared_type_info<ColorGradingGlobal>(color_grading_reflect::color_grading_global_info_cell);
}
// From any struct: each field that converts exactly (an `f32`, a concrete range), the default for
// the others.
std::optional<ColorGradingGlobal> FromReflect<ColorGradingGlobal>::from_reflect(PartialReflectRef value) {
  return color_grading_reflect::GlobalOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<ColorGradingGlobal>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<ColorGradingGlobal>();
  registration.insert(ReflectFromPtr::from_type<ColorGradingGlobal>());
  registration.insert(ReflectFromReflect::from_type<ColorGradingGlobal>());
  registration.insert(ReflectDefault::from_type<ColorGradingGlobal>());
  return registration;
}
void GetTypeRegistration<ColorGradingGlobal>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<f32>();
  registry.register_type<platform::base::Range<f32>>();
}

// ---- ColorGradingSection ----

const TypeInfo& Typed<ColorGradingSection>::type_info() {
  return declared_type_info<ColorGradingSection>(color_grading_reflect::color_grading_section_info_cell);
}
// Only from a struct holding all five fields as `f32`; there are no per-field defaults.
std::optional<ColorGradingSection> FromReflect<ColorGradingSection>::from_reflect(PartialReflectRef value) {
  return color_grading_reflect::SectionOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<ColorGradingSection>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<ColorGradingSection>();
  registration.insert(ReflectFromPtr::from_type<ColorGradingSection>());
  registration.insert(ReflectFromReflect::from_type<ColorGradingSection>());
  return registration;
}
void GetTypeRegistration<ColorGradingSection>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<f32>();
}

// ---- ColorGrading ----

const TypeInfo& Typed<ColorGrading>::type_info() {
  return declared_type_info<ColorGrading>(color_grading_reflect::color_grading_info_cell);
}
// From any struct, starting from the default: the global part and each section where it converts.
std::optional<ColorGrading> FromReflect<ColorGrading>::from_reflect(PartialReflectRef value) {
  return color_grading_reflect::GradingOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<ColorGrading>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<ColorGrading>();
}
void GetTypeRegistration<ColorGrading>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<ColorGradingGlobal>();
  registry.register_type<ColorGradingSection>();
}

}  // namespace kelvra_reflect
