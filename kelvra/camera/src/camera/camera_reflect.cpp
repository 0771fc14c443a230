// The reflection of the viewport, the sub-view and the render targets.

#include "kelvra_camera/camera/reflect.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/declare/own_tuple_struct_ops.hpp>
#include <kelvra_reflect/hasher.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include "camera/variant_enum_ops.hpp"

#include <optional>
#include <string_view>
#include <tuple>

namespace kelvra_camera::camera::camera_reflect {

namespace {

using kelvra_reflect::FmtResult;
using kelvra_reflect::Formatter;
using kelvra_reflect::ReflectTable;
using kelvra_reflect::TypeInfo;
using Form = kelvra_reflect::EnumForm;
using kelvra_reflect::struct_variant;
using kelvra_reflect::tuple_variant;

// The generic struct debug form starts with the type path.
struct ViewportOwn {
  // Refers to the table by address before its definition below, which is built from ViewportOps
  // and so from this struct in turn.
  static constexpr const ReflectTable& TABLE = VIEWPORT_TABLE;
  static std::string_view debug_name() { return "kelvra_camera::camera::Viewport"; }
};
using ViewportOps = kelvra_reflect::OwnStructOps<Viewport, ViewportOwn>;

struct SubCameraViewOwn {
  static constexpr const ReflectTable& TABLE = SUB_CAMERA_VIEW_TABLE;
  // Spells out the full type path by hand, so it must be changed together with any move or rename
  // of the type.
  static std::string_view debug_name() { return "kelvra_camera::camera::SubCameraView"; }
};
using SubCameraViewOps = kelvra_reflect::OwnStructOps<SubCameraView, SubCameraViewOwn>;

struct ImageRenderTargetOwn {
  static constexpr const ReflectTable& TABLE = IMAGE_RENDER_TARGET_TABLE;
  static std::string_view debug_name() { return "kelvra_camera::camera::ImageRenderTarget"; }
  // The type, then the target's own hash (asset id, then the scale factor as `FloatOrd`).
  static kelvra_reflect::u64 hash(const ImageRenderTarget& target) {
    // Reflected hashing for this type is replaced because the target supplies a hash of its own,
    // which is fed in as a single 64-bit number.
    kelvra_reflect::ReflectHasher hasher;
    // Mixing in the type first keeps values of different types apart even when their payload
    // hashes are equal. The order of the two writes is part of the result, so swapping them would
    // change every hash.
    hasher.write_type_id(kelvra_reflect::type_id_of<ImageRenderTarget>());
    hasher.write_u64(target.fixed_hash());
    return hasher.finish();
  }
};
using ImageRenderTargetOps = kelvra_reflect::OwnStructOps<ImageRenderTarget, ImageRenderTargetOwn>;

// Passes itself to its base, so the base can reach the table and the functions declared here
// without virtual calls. The struct types above instead put their custom parts in a separate Own
// type.
struct ManualTextureViewHandleOps
    : kelvra_reflect::OwnTupleStructBase<ManualTextureViewHandle, ManualTextureViewHandleOps> {
  using Base = kelvra_reflect::OwnTupleStructBase<ManualTextureViewHandle, ManualTextureViewHandleOps>;
  using Base::self;

  static constexpr const ReflectTable& TABLE = MANUAL_TEXTURE_VIEW_HANDLE_TABLE;

  // The type, then the number.
  static std::optional<kelvra_reflect::u64> reflect_hash(const void* p) {
    // The return type allows for values that cannot be hashed, but this handle holds just a
    // number, so a hash is produced each time.
    kelvra_reflect::ReflectHasher hasher;
    hasher.write_type_id(kelvra_reflect::type_id_of<ManualTextureViewHandle>());
    // The 32-bit number is widened to 64 bits before it is written, so no information is lost. A
    // handle of 7 hashes the type id followed by 7.
    hasher.write_u64(self(p).field0);
    return hasher.finish();
  }
  // "ManualTextureViewHandle(7)".
  static FmtResult debug(const void* p, Formatter& f) {
    // The name is the short one, unlike the full paths used by the structs above. The number is
    // printed by its own reflected debug form.
    return f.debug_tuple("ManualTextureViewHandle")
        .field_with(
            [&](Formatter& inner) { return kelvra_reflect::as_partial_reflect(self(p).field0).debug(inner); })
        .finish();
  }
};

// A compile-time description that VariantEnumOps turns into the full set of enum operations.
// Changing a variant's name or fields here changes how the target is seen through reflection,
// without touching the enum itself.
struct RenderTargetDesc {
  using Type = RenderTarget;
  static constexpr const ReflectTable& TABLE = RENDER_TARGET_TABLE;
  // Each entry pairs a variant name with pointers to its payload members. The first three carry
  // one unnamed field, while None is a struct variant whose size is reached by name, so renaming
  // "size" affects code that looks the field up.
  static constexpr auto VARIANTS =
      std::tuple(tuple_variant("Window", &render_target::Window::field0),
                 tuple_variant("Image", &render_target::Image::field0),
                 tuple_variant("TextureView", &render_target::TextureView::field0),
                 struct_variant("None", kelvra_reflect::field("size", &render_target::None::size)));
  // Hash, equality and debug text are all derived from the reflected contents, so this description
  // needs no value_hash function, unlike the normalized target below.
  static constexpr Form HASH = Form::Reflected;
  static constexpr Form EQUALITY = Form::Reflected;
  static constexpr Form DEBUG = Form::Reflected;
  static constexpr bool DEFAULT = false;
};

// Differs from the plain render target in its None variant, which exposes width and height as two
// separate numbers instead of one size vector, and in using the type's own hash and equality.
struct NormalizedRenderTargetDesc {
  using Type = NormalizedRenderTarget;
  static constexpr const ReflectTable& TABLE = NORMALIZED_RENDER_TARGET_TABLE;
  static constexpr auto VARIANTS = std::tuple(
      tuple_variant("Window", &normalized_render_target::Window::field0),
      tuple_variant("Image", &normalized_render_target::Image::field0),
      tuple_variant("TextureView", &normalized_render_target::TextureView::field0),
      struct_variant("None", kelvra_reflect::field("width", &normalized_render_target::None::width),
                     kelvra_reflect::field("height", &normalized_render_target::None::height)));
  // Hash and equality switch to the type's own forms together. They have to agree, because two
  // targets that compare equal must also hash equal for lookups in hashed containers to work.
  static constexpr Form HASH = Form::Own;
  static constexpr Form EQUALITY = Form::Own;
  static constexpr Form DEBUG = Form::Reflected;
  static constexpr bool DEFAULT = false;
  // Supplies the number that the Own hash form calls for. It returns the target's own hash and
  // adds no type id at this point.
  static kelvra_reflect::u64 value_hash(const NormalizedRenderTarget& target) { return target.fixed_hash(); }
};

using RenderTargetOps = enum_reflect::VariantEnumOps<RenderTargetDesc>;
using NormalizedRenderTargetOps = enum_reflect::VariantEnumOps<NormalizedRenderTargetDesc>;

// These four cells serve the struct and tuple struct types, whose type_info functions pass them in
// below. The two render target enums get their type info from VariantEnumOps and so have no cell
// here. Constant initialisation makes the cells usable from start-up registration in other
// translation units.
constinit kelvra_reflect::OnceCell<TypeInfo> viewport_info_cell;
constinit kelvra_reflect::OnceCell<TypeInfo> sub_camera_view_info_cell;
constinit kelvra_reflect::OnceCell<TypeInfo> manual_texture_view_handle_info_cell;
constinit kelvra_reflect::OnceCell<TypeInfo> image_render_target_info_cell;

}  // namespace

// The tables are compile-time constants, so a reference to one is valid even while other
// translation units are still initialising. Each is made from the most derived operations type, so
// that custom functions such as the handle's debug replace the generated ones.
constinit const ReflectTable VIEWPORT_TABLE = kelvra_reflect::make_reflect_table<ViewportOps>();
constinit const ReflectTable SUB_CAMERA_VIEW_TABLE = kelvra_reflect::make_reflect_table<SubCameraViewOps>();
constinit const ReflectTable MANUAL_TEXTURE_VIEW_HANDLE_TABLE =
    kelvra_reflect::make_reflect_table<ManualTextureViewHandleOps>();
constinit const ReflectTable IMAGE_RENDER_TARGET_TABLE =
    kelvra_reflect::make_reflect_table<ImageRenderTargetOps>();
constinit const ReflectTable RENDER_TARGET_TABLE = kelvra_reflect::make_reflect_table<RenderTargetOps>();
constinit const ReflectTable NORMALIZED_RENDER_TARGET_TABLE =
    kelvra_reflect::make_reflect_table<NormalizedRenderTargetOps>();

}  // namespace kelvra_camera::camera::camera_reflect

namespace kelvra_reflect {

namespace camera = kelvra_camera::camera;
namespace camera_reflect = kelvra_camera::camera::camera_reflect;

namespace {

// Pointer views, conversion, then the default.
template <class T>
TypeRegistration value_registration() {
  // Shared by Viewport and SubCameraView, whose registrations are alike. The other two struct-like
  // types write out their own lists: the handle adds component data, and the image target leaves
  // the default out.
  TypeRegistration registration = TypeRegistration::of<T>();
  registration.insert(ReflectFromPtr::from_type<T>());
  registration.insert(ReflectFromReflect::from_type<T>());
  registration.insert(ReflectDefault::from_type<T>());
  return registration;
}

}  // namespace

// ---- Viewport ----

const TypeInfo& Typed<camera::Viewport>::type_info() {
  // The description is kept in the cell, which has static storage, so the returned reference can
  // be held for the rest of the program.
  return declared_type_info<camera::Viewport>(camera_reflect::viewport_info_cell);
}
std::optional<camera::Viewport> FromReflect<camera::Viewport>::from_reflect(PartialReflectRef value) {
  return camera_reflect::ViewportOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<camera::Viewport>::get_type_registration() {
  return value_registration<camera::Viewport>();
}
void GetTypeRegistration<camera::Viewport>::register_type_dependencies(TypeRegistry& registry) {
  // Covers the types of the viewport's fields, so that registering a viewport also makes its parts
  // known to the registry. A field of a new type needs a line here.
  registry.register_type<vecmath::UVec2>();
  registry.register_type<platform::base::Range<f32>>();
}

// ---- SubCameraView ----

const TypeInfo& Typed<camera::SubCameraView>::type_info() {
  return declared_type_info<camera::SubCameraView>(camera_reflect::sub_camera_view_info_cell);
}
std::optional<camera::SubCameraView> FromReflect<camera::SubCameraView>::from_reflect(
    PartialReflectRef value) {
  return camera_reflect::SubCameraViewOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<camera::SubCameraView>::get_type_registration() {
  return value_registration<camera::SubCameraView>();
}
void GetTypeRegistration<camera::SubCameraView>::register_type_dependencies(TypeRegistry& registry) {
  // Two vector types are needed because the sub-view mixes whole-number and floating-point
  // vectors.
  registry.register_type<vecmath::UVec2>();
  registry.register_type<vecmath::Vec2>();
}

// ---- ManualTextureViewHandle ----

const TypeInfo& Typed<camera::ManualTextureViewHandle>::type_info() {
  return declared_type_info<camera::ManualTextureViewHandle>(
      camera_reflect::manual_texture_view_handle_info_cell);
}
// From a tuple struct: field 0 when it converts to u32, else the default number 0.
std::optional<camera::ManualTextureViewHandle> FromReflect<camera::ManualTextureViewHandle>::from_reflect(
    PartialReflectRef value) {
  // A value of any other reflected kind, such as a bare u32 or a struct, gives an empty result.
  // This is the one way in which the conversion fails as a whole.
  std::optional<TupleStructRef> from = as_tuple_struct(value);
  if (!from) return std::nullopt;
  camera::ManualTextureViewHandle out;
  // A missing or unconvertible field is tolerated and leaves the default in place. A tuple struct
  // holding u32 7 gives handle 7, while an empty one, or one holding a string, gives handle 0.
  // Callers therefore cannot tell a real 0 from a fallback. Fields after the first are not looked
  // at.
  if (std::optional<PartialReflectRef> field = from->field(0)) {
    if (std::optional<u32> number = FromReflect<u32>::from_reflect(*field)) out.field0 = *number;
  }
  return out;
}
TypeRegistration GetTypeRegistration<camera::ManualTextureViewHandle>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<camera::ManualTextureViewHandle>();
  // The list is written out instead of using value_registration because the handle is also a
  // component and needs ReflectComponent beside the common three entries.
  registration.insert(ReflectFromPtr::from_type<camera::ManualTextureViewHandle>());
  registration.insert(ReflectFromReflect::from_type<camera::ManualTextureViewHandle>());
  registration.insert(kelvra_ecs::reflect::ReflectComponent::from_type<camera::ManualTextureViewHandle>());
  registration.insert(ReflectDefault::from_type<camera::ManualTextureViewHandle>());
  return registration;
}
void GetTypeRegistration<camera::ManualTextureViewHandle>::register_type_dependencies(
    TypeRegistry& registry) {
  registry.register_type<u32>();
}

// ---- ImageRenderTarget ----

const TypeInfo& Typed<camera::ImageRenderTarget>::type_info() {
  return declared_type_info<camera::ImageRenderTarget>(camera_reflect::image_render_target_info_cell);
}
// From a struct holding both `handle` and `scale_factor`; other fields are ignored.
std::optional<camera::ImageRenderTarget> FromReflect<camera::ImageRenderTarget>::from_reflect(
    PartialReflectRef value) {
  // Stricter than the handle's conversion above: a missing field makes the result empty here
  // instead of falling back to a default.
  return camera_reflect::ImageRenderTargetOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<camera::ImageRenderTarget>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<camera::ImageRenderTarget>();
  // No ReflectDefault is inserted, so code working through the registry cannot create a default
  // image target. That is why value_registration, which inserts one, is not used for this type.
  registration.insert(ReflectFromPtr::from_type<camera::ImageRenderTarget>());
  registration.insert(ReflectFromReflect::from_type<camera::ImageRenderTarget>());
  return registration;
}
void GetTypeRegistration<camera::ImageRenderTarget>::register_type_dependencies(TypeRegistry& registry) {
  // The handle type covers the image reference, and FloatOrd covers the scale factor, which is a
  // float wrapped to have a total order and a hash.
  registry.register_type<kelvra_asset::Handle<kelvra_image::Image>>();
  registry.register_type<kelvra_math::FloatOrd>();
}

// ---- RenderTarget and NormalizedRenderTarget ----

const TypeInfo& Typed<camera::RenderTarget>::type_info() {
  // The enum operations manage the type info themselves, so no cell is passed in as for the types
  // above.
  return camera_reflect::RenderTargetOps::type_info();
}
std::optional<camera::RenderTarget> FromReflect<camera::RenderTarget>::from_reflect(PartialReflectRef value) {
  return camera_reflect::RenderTargetOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<camera::RenderTarget>::get_type_registration() {
  // Takes the description and not the enum type, so the registration follows the flags set in
  // RenderTargetDesc.
  return enum_registration<camera_reflect::RenderTargetDesc>();
}
void GetTypeRegistration<camera::RenderTarget>::register_type_dependencies(TypeRegistry& registry) {
  // One line for each variant's payload, in variant order: Window, Image, TextureView, then the
  // size held by None. A new variant with a new payload type needs its type added here as well.
  registry.register_type<kelvra_window::window::WindowRef>();
  registry.register_type<camera::ImageRenderTarget>();
  registry.register_type<camera::ManualTextureViewHandle>();
  registry.register_type<vecmath::UVec2>();
}

const TypeInfo& Typed<camera::NormalizedRenderTarget>::type_info() {
  return camera_reflect::NormalizedRenderTargetOps::type_info();
}
std::optional<camera::NormalizedRenderTarget> FromReflect<camera::NormalizedRenderTarget>::from_reflect(
    PartialReflectRef value) {
  // Gives an empty result when the value cannot be converted to one of the described variants, so
  // callers must check before using it.
  return camera_reflect::NormalizedRenderTargetOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<camera::NormalizedRenderTarget>::get_type_registration() {
  return enum_registration<camera_reflect::NormalizedRenderTargetDesc>();
}
void GetTypeRegistration<camera::NormalizedRenderTarget>::register_type_dependencies(TypeRegistry& registry) {
  // The window variant holds a NormalizedWindowRef here, not the WindowRef of the plain target.
  // The last line registers u32 once for both width and height of None.
  registry.register_type<kelvra_window::window::NormalizedWindowRef>();
  registry.register_type<camera::ImageRenderTarget>();
  registry.register_type<camera::ManualTextureViewHandle>();
  registry.register_type<u32>();
}

}  // namespace kelvra_reflect
