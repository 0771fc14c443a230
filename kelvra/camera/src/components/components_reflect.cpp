// The reflection of the camera components and the 3D settings values: the generated struct and
// tuple-struct operations, the enum operations of the load op and the transmission quality, and
// their registrations.

#include "kelvra_camera/components/reflect.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_reflect/builtins/primitives.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/declare/own_tuple_struct_ops.hpp>
#include <kelvra_reflect/declare/unit_enum_ops.hpp>
#include <kelvra_reflect/declare/variant_enum_ops.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>

namespace kelvra_camera::components::components_reflect {

namespace {

using kelvra_reflect::EnumForm;
using kelvra_reflect::ReflectTable;

// The generic struct debug form, headed by the type path.
struct Camera3dOwn {
  // Refers to the table that is defined below from Camera3dOps, so this is a reference to a
  // declared object and not a copy.
  static constexpr const ReflectTable& TABLE = CAMERA3D_TABLE;
  static std::string_view debug_name() { return kelvra_reflect::TypePath<Camera3d>::type_path(); }
};
using Camera3dOps = kelvra_reflect::OwnStructOps<Camera3d, Camera3dOwn>;

// Differs from Camera3dOwn in type and table alone; OwnStructOps provides the rest for both.
struct Camera2dOwn {
  static constexpr const ReflectTable& TABLE = CAMERA2D_TABLE;
  static std::string_view debug_name() { return kelvra_reflect::TypePath<Camera2d>::type_path(); }
};
using Camera2dOps = kelvra_reflect::OwnStructOps<Camera2d, Camera2dOwn>;

// Reflected by position, so the usage bits are field 0 here, the same field from_reflect asks for
// below.
struct Camera3dDepthTextureUsageOps
    : kelvra_reflect::OwnTupleStructBase<Camera3dDepthTextureUsage, Camera3dDepthTextureUsageOps> {
  static constexpr const ReflectTable& TABLE = CAMERA3D_DEPTH_TEXTURE_USAGE_TABLE;
};

// Describes the load op at compile time; VariantEnumOps makes the type info, the conversion and
// the table operations from it.
struct Camera3dDepthLoadOpDesc {
  using Type = Camera3dDepthLoadOp;
  static constexpr const ReflectTable& TABLE = CAMERA3D_DEPTH_LOAD_OP_TABLE;
  // Clear stands first and Load second, matching the text form, where index 0 is read as Clear.
  // The member pointer gives access to the depth inside Clear.
  static constexpr auto VARIANTS =
      std::tuple(kelvra_reflect::tuple_variant("Clear", &camera3d_depth_load_op::Clear::field0),
                 kelvra_reflect::unit_variant<camera3d_depth_load_op::Load>("Load"));
  static constexpr EnumForm HASH = EnumForm::Reflected;
  static constexpr EnumForm EQUALITY = EnumForm::Reflected;
  static constexpr EnumForm DEBUG = EnumForm::Reflected;
  static constexpr bool DEFAULT = true;
};
using Camera3dDepthLoadOpOps = kelvra_reflect::VariantEnumOps<Camera3dDepthLoadOpDesc>;

// Describes an enum whose variants hold no data, so a list of names is enough where the load op
// needs a tuple of variant descriptions.
struct ScreenSpaceTransmissionQualityDesc {
  using Type = ScreenSpaceTransmissionQuality;
  // A view of the enum's own name list, not a second copy, so the names cannot drift apart.
  static constexpr std::span<const std::string_view> NAMES{ScreenSpaceTransmissionQuality::VARIANT_NAMES};
  static constexpr const ReflectTable& TABLE = SCREEN_SPACE_TRANSMISSION_QUALITY_TABLE;
  // The hash takes the reflected form while equality and debug text take the type's own, unlike
  // the load op, where all three are reflected.
  static constexpr EnumForm HASH = EnumForm::Reflected;
  static constexpr EnumForm EQUALITY = EnumForm::Own;
  static constexpr EnumForm DEBUG = EnumForm::Own;
  static constexpr bool DEFAULT = true;
};

// One cell for each of the three types that go through declared_type_info. The two enums have none
// here, because their type info comes from their enum operations.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> camera3d_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> camera2d_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> camera3d_depth_texture_usage_info_cell;

}  // namespace

// The tables follow the unnamed namespace because each needs its operations complete, while the
// operations get by with a reference to the table. constinit has them built at compile time, ready
// before any run-time initialisation.
constinit const ReflectTable CAMERA3D_TABLE = kelvra_reflect::make_reflect_table<Camera3dOps>();
constinit const ReflectTable CAMERA2D_TABLE = kelvra_reflect::make_reflect_table<Camera2dOps>();
constinit const ReflectTable CAMERA3D_DEPTH_TEXTURE_USAGE_TABLE =
    kelvra_reflect::make_reflect_table<Camera3dDepthTextureUsageOps>();
constinit const ReflectTable CAMERA3D_DEPTH_LOAD_OP_TABLE =
    kelvra_reflect::make_reflect_table<Camera3dDepthLoadOpOps>();
// UnitEnumOps is named in place here, as the functions further down work from the description
// itself.
constinit const ReflectTable SCREEN_SPACE_TRANSMISSION_QUALITY_TABLE =
    kelvra_reflect::make_reflect_table<kelvra_reflect::UnitEnumOps<ScreenSpaceTransmissionQualityDesc>>();

}  // namespace kelvra_camera::components::components_reflect

namespace kelvra_reflect {

namespace components = kelvra_camera::components;
namespace components_reflect = kelvra_camera::components::components_reflect;

// ---- Camera3d ----

const TypeInfo& Typed<components::Camera3d>::type_info() {
  // The cell must be the one for Camera3d: all three cells share a type, so a mix-up with another
  // would still compile.
  return declared_type_info<components::Camera3d>(components_reflect::camera3d_info_cell);
}
std::optional<components::Camera3d> FromReflect<components::Camera3d>::from_reflect(PartialReflectRef value) {
  // Left to the generated operations, unlike the depth usage below, which picks out its field by
  // hand.
  return components_reflect::Camera3dOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<components::Camera3d>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<components::Camera3d>();
}
void GetTypeRegistration<components::Camera3d>::register_type_dependencies(TypeRegistry& registry) {
  // Float is not listed although the load op can hold a depth, because the load op names it among
  // its own dependencies.
  registry.register_type<components::Camera3dDepthLoadOp>();
  registry.register_type<components::Camera3dDepthTextureUsage>();
  registry.register_type<std::size_t>();
  registry.register_type<components::ScreenSpaceTransmissionQuality>();
}

// ---- Camera2d ----

const TypeInfo& Typed<components::Camera2d>::type_info() {
  return declared_type_info<components::Camera2d>(components_reflect::camera2d_info_cell);
}
std::optional<components::Camera2d> FromReflect<components::Camera2d>::from_reflect(PartialReflectRef value) {
  return components_reflect::Camera2dOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<components::Camera2d>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<components::Camera2d>();
}
// Registers no further types, in contrast to Camera3d with its settings.
void GetTypeRegistration<components::Camera2d>::register_type_dependencies(TypeRegistry&) {}

// ---- Camera3dDepthLoadOp ----

const TypeInfo& Typed<components::Camera3dDepthLoadOp>::type_info() {
  return components_reflect::Camera3dDepthLoadOpOps::type_info();
}
std::optional<components::Camera3dDepthLoadOp> FromReflect<components::Camera3dDepthLoadOp>::from_reflect(
    PartialReflectRef value) {
  // Goes by the variants in Camera3dDepthLoadOpDesc, so that list decides what can be converted.
  return components_reflect::Camera3dDepthLoadOpOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<components::Camera3dDepthLoadOp>::get_type_registration() {
  // Neither a component nor a resource entry is inserted: the load op is registered as a plain
  // value that Camera3d depends on.
  TypeRegistration registration = TypeRegistration::of<components::Camera3dDepthLoadOp>();
  registration.insert(ReflectFromPtr::from_type<components::Camera3dDepthLoadOp>());
  registration.insert(ReflectFromReflect::from_type<components::Camera3dDepthLoadOp>());
  // This entry and the next one let the type be written and read through reflection; they belong
  // with the serial form declared for the load op.
  registration.insert(ReflectSerialize::from_type<components::Camera3dDepthLoadOp>());
  registration.insert(ReflectDeserialize::from_type<components::Camera3dDepthLoadOp>());
  registration.insert(ReflectDefault::from_type<components::Camera3dDepthLoadOp>());
  return registration;
}
void GetTypeRegistration<components::Camera3dDepthLoadOp>::register_type_dependencies(
    TypeRegistry& registry) {
  // The payload type of Clear; Load adds none.
  registry.register_type<float>();
}

// ---- Camera3dDepthTextureUsage ----

const TypeInfo& Typed<components::Camera3dDepthTextureUsage>::type_info() {
  return declared_type_info<components::Camera3dDepthTextureUsage>(
      components_reflect::camera3d_depth_texture_usage_info_cell);
}
// From a tuple struct whose field 0 converts to u32; there is no default to fall back on.
std::optional<components::Camera3dDepthTextureUsage>
FromReflect<components::Camera3dDepthTextureUsage>::from_reflect(PartialReflectRef value) {
  // Three ways to come out empty: the value is no tuple struct, it has no field 0, or that field
  // does not convert to u32. With field 0 holding 16 the result is a usage of 16, and any further
  // fields are not looked at.
  std::optional<TupleStructRef> from = as_tuple_struct(value);
  if (!from) return std::nullopt;
  std::optional<PartialReflectRef> field = from->field(0);
  if (!field) return std::nullopt;
  std::optional<std::uint32_t> bits = FromReflect<std::uint32_t>::from_reflect(*field);
  if (!bits) return std::nullopt;
  return components::Camera3dDepthTextureUsage{*bits};
}
TypeRegistration GetTypeRegistration<components::Camera3dDepthTextureUsage>::get_type_registration() {
  // Has the serialize and deserialize entries but no ReflectDefault, which fits from_reflect
  // giving nothing when the bits are missing.
  TypeRegistration registration = TypeRegistration::of<components::Camera3dDepthTextureUsage>();
  registration.insert(ReflectFromPtr::from_type<components::Camera3dDepthTextureUsage>());
  registration.insert(ReflectFromReflect::from_type<components::Camera3dDepthTextureUsage>());
  registration.insert(ReflectSerialize::from_type<components::Camera3dDepthTextureUsage>());
  registration.insert(ReflectDeserialize::from_type<components::Camera3dDepthTextureUsage>());
  return registration;
}
void GetTypeRegistration<components::Camera3dDepthTextureUsage>::register_type_dependencies(
    TypeRegistry& registry) {
  // The bits are a plain u32, so that is the single type to register here.
  registry.register_type<std::uint32_t>();
}

// ---- ScreenSpaceTransmissionQuality ----

const TypeInfo& Typed<components::ScreenSpaceTransmissionQuality>::type_info() {
  // Built from the description and not from a cell in this namespace; from_reflect takes the same
  // description, so both work from one list of names.
  return unit_enum_type_info<components_reflect::ScreenSpaceTransmissionQualityDesc>();
}
std::optional<components::ScreenSpaceTransmissionQuality>
FromReflect<components::ScreenSpaceTransmissionQuality>::from_reflect(PartialReflectRef value) {
  return unit_enum_from_reflect<components_reflect::ScreenSpaceTransmissionQualityDesc>(value);
}
TypeRegistration GetTypeRegistration<components::ScreenSpaceTransmissionQuality>::get_type_registration() {
  // Registered as a resource, unlike the two cameras, which go through the component registration.
  // No serialize or deserialize entry is inserted.
  TypeRegistration registration = TypeRegistration::of<components::ScreenSpaceTransmissionQuality>();
  registration.insert(ReflectFromPtr::from_type<components::ScreenSpaceTransmissionQuality>());
  registration.insert(ReflectFromReflect::from_type<components::ScreenSpaceTransmissionQuality>());
  registration.insert(
      kelvra_ecs::reflect::ReflectResource::from_type<components::ScreenSpaceTransmissionQuality>());
  registration.insert(ReflectDefault::from_type<components::ScreenSpaceTransmissionQuality>());
  return registration;
}
// Unit variants carry no data, so there are no payload types to register.
void GetTypeRegistration<components::ScreenSpaceTransmissionQuality>::register_type_dependencies(
    TypeRegistry&) {}

}  // namespace kelvra_reflect
