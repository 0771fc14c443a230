// The reflection of the exposure, the main texture usages and the resolution override.

#include "kelvra_camera/camera/exposure_reflect.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/declare/own_opaque_ops.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/declare/own_tuple_struct_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <optional>

namespace kelvra_camera::camera::exposure_reflect {

namespace {

using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::ReflectTable;

// Any value of the type is taken in whole; no hash, no equality answer, and the debug text names
// only the type.
template <class T, const ReflectTable& Table>
struct WholeValueRules {
  using Value = T;
  // Binding the table by reference lets the rules name it before it is defined further down. That
  // definition is in turn built from these rules, so the two refer to each other without needing a
  // value too early.
  static constexpr const ReflectTable& TABLE = Table;
  static bool accepts(const T&) { return true; }
  // The empty optional says that there is no hash, which a caller can tell apart from a hash that
  // happens to be zero.
  static std::optional<kelvra_reflect::u64> hash(const T&) { return std::nullopt; }
  // An empty answer is neither true nor false: even a value compared with itself gets no verdict
  // here, so a caller has to handle the third state.
  static std::optional<bool> eq(const T&, PartialReflectRef) { return std::nullopt; }
  // Writes "Reflect(", the type path and ")" in turn. Each write runs only while the one before
  // succeeded, so the first failure is what the caller gets and nothing is written after it. The
  // value serves just to reach its type path; its contents never appear.
  static kelvra_reflect::FmtResult debug(const T& value, kelvra_reflect::Formatter& f) {
    kelvra_reflect::FmtResult r = f.write_str("Reflect(");
    if (r) r = f.write_str(kelvra_reflect::as_partial_reflect(value).type_path());
    if (r) r = f.write_str(")");
    return r;
  }
};

using ExposureRules = WholeValueRules<Exposure, EXPOSURE_TABLE>;
using CameraMainTextureUsagesRules =
    WholeValueRules<CameraMainTextureUsages, CAMERA_MAIN_TEXTURE_USAGES_TABLE>;

// The generated tuple-struct operations: applied and compared by position, debug text headed by
// the type path.
struct MainPassResolutionOverrideOps
    : kelvra_reflect::OwnTupleStructBase<MainPassResolutionOverride, MainPassResolutionOverrideOps> {
  // The base takes the type and this struct as arguments; the table is the one thing left to name
  // here.
  static constexpr const ReflectTable& TABLE = MAIN_PASS_RESOLUTION_OVERRIDE_TABLE;
};

// constinit makes the compiler reject a cell that needs run-time initialisation, so a type_info()
// call made during another object's static initialisation still finds the cell constructed.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> exposure_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> camera_main_texture_usages_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> main_pass_resolution_override_info_cell;

}  // namespace

// Stands after the rules because building the table instantiates them. constinit keeps it a
// compile-time constant, so there is no start-up order to mind.
constinit const ReflectTable EXPOSURE_TABLE =
    kelvra_reflect::make_reflect_table<kelvra_reflect::OwnOpaqueOps<ExposureRules>>();
constinit const ReflectTable CAMERA_MAIN_TEXTURE_USAGES_TABLE =
    kelvra_reflect::make_reflect_table<kelvra_reflect::OwnOpaqueOps<CameraMainTextureUsagesRules>>();
// Built from tuple-struct operations instead of the opaque ones, so the size inside stays
// reachable as field 0.
constinit const ReflectTable MAIN_PASS_RESOLUTION_OVERRIDE_TABLE =
    kelvra_reflect::make_reflect_table<MainPassResolutionOverrideOps>();

}  // namespace kelvra_camera::camera::exposure_reflect

namespace kelvra_reflect {

namespace camera = kelvra_camera::camera;
namespace exposure_reflect = kelvra_camera::camera::exposure_reflect;

// ---- Exposure ----

const TypeInfo& Typed<camera::Exposure>::type_info() {
  // The cells all have the same type, so the compiler would not notice if one type were handed
  // another's cell; each type_info() must pass its own.
  return declared_type_info<camera::Exposure>(exposure_reflect::exposure_info_cell);
}
std::optional<camera::Exposure> FromReflect<camera::Exposure>::from_reflect(PartialReflectRef value) {
  // Uses the same rules as the table, so a change to them reaches conversion and table operations
  // together.
  return own_opaque_from_reflect<exposure_reflect::ExposureRules>(value);
}
TypeRegistration GetTypeRegistration<camera::Exposure>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<camera::Exposure>();
}
// Nothing to register: the value is reflected as an opaque whole and shows no fields whose types a
// reader would have to look up.
void GetTypeRegistration<camera::Exposure>::register_type_dependencies(TypeRegistry&) {}

// ---- CameraMainTextureUsages ----

const TypeInfo& Typed<camera::CameraMainTextureUsages>::type_info() {
  return declared_type_info<camera::CameraMainTextureUsages>(
      exposure_reflect::camera_main_texture_usages_info_cell);
}
std::optional<camera::CameraMainTextureUsages> FromReflect<camera::CameraMainTextureUsages>::from_reflect(
    PartialReflectRef value) {
  return own_opaque_from_reflect<exposure_reflect::CameraMainTextureUsagesRules>(value);
}
TypeRegistration GetTypeRegistration<camera::CameraMainTextureUsages>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<camera::CameraMainTextureUsages>();
}
void GetTypeRegistration<camera::CameraMainTextureUsages>::register_type_dependencies(TypeRegistry&) {}

// ---- MainPassResolutionOverride ----

const TypeInfo& Typed<camera::MainPassResolutionOverride>::type_info() {
  return declared_type_info<camera::MainPassResolutionOverride>(
      exposure_reflect::main_pass_resolution_override_info_cell);
}
// From a tuple struct whose field 0 converts to `UVec2`; further fields are ignored. There is no
// default to fill a missing field from.
std::optional<camera::MainPassResolutionOverride>
FromReflect<camera::MainPassResolutionOverride>::from_reflect(PartialReflectRef value) {
  // Each step that fails ends with an empty result instead of a half-filled value. A tuple struct
  // holding UVec2(1280, 720) gives an override of 1280 by 720, while an empty one stops at
  // field(0).
  std::optional<TupleStructRef> from = as_tuple_struct(value);
  if (!from) return std::nullopt;
  std::optional<PartialReflectRef> field = from->field(0);
  if (!field) return std::nullopt;
  std::optional<vecmath::UVec2> size = FromReflect<vecmath::UVec2>::from_reflect(*field);
  if (!size) return std::nullopt;
  return camera::MainPassResolutionOverride{*size};
}
TypeRegistration GetTypeRegistration<camera::MainPassResolutionOverride>::get_type_registration() {
  // The type data is listed by hand, and no ReflectDefault is among it, in line with from_reflect,
  // which has no default to use either.
  TypeRegistration registration = TypeRegistration::of<camera::MainPassResolutionOverride>();
  registration.insert(ReflectFromPtr::from_type<camera::MainPassResolutionOverride>());
  registration.insert(ReflectFromReflect::from_type<camera::MainPassResolutionOverride>());
  registration.insert(kelvra_ecs::reflect::ReflectComponent::from_type<camera::MainPassResolutionOverride>());
  return registration;
}
void GetTypeRegistration<camera::MainPassResolutionOverride>::register_type_dependencies(
    TypeRegistry& registry) {
  // The type of field 0, through which from_reflect converts, so it is registered along with the
  // override.
  registry.register_type<vecmath::UVec2>();
}

}  // namespace kelvra_reflect
