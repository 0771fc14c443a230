// The reflection of the screenshot request and event, and the debug forms the screenshot warnings
// name targets with.

#include "kelvra_render/view/window/screenshot_reflect.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/declare/own_tuple_struct_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "kelvra_render/view/window/screenshot_capture.hpp"

namespace kelvra_render::view::window::screenshot {

// The text comes from the target's own reflected debug form, so it follows that type's reflection
// instead of being spelled out here. ScreenshotOps::debug nests this text as its single field.
std::string render_target_debug(const kelvra_camera::camera::RenderTarget& target) {
  return kelvra_reflect::debug_string(kelvra_reflect::as_partial_reflect(target));
}

std::string normalized_target_debug(const kelvra_camera::camera::NormalizedRenderTarget& target) {
  return kelvra_reflect::debug_string(kelvra_reflect::as_partial_reflect(target));
}

namespace screenshot_reflect {

// The debug form names the type by its short name: "Screenshot(Window(Primary))".
struct ScreenshotOps : kelvra_reflect::OwnTupleStructBase<Screenshot, ScreenshotOps> {
  // The table is built from ScreenshotOps while ScreenshotOps refers to the table. A reference to
  // the table, declared ahead of its definition, closes that circle, since binding it needs the
  // address and not the contents.
  static constexpr const kelvra_reflect::ReflectTable& TABLE = SCREENSHOT_TABLE;
  static kelvra_reflect::FmtResult debug(const void* p, kelvra_reflect::Formatter& f) {
    // The pointer is type-erased and the cast is unchecked, so p has to point at a Screenshot.
    return f.write_str("Screenshot(" + render_target_debug(static_cast<const Screenshot*>(p)->field0) + ")");
  }
};

// Supplies just the table and the printed name. OwnStructOps combines them with ScreenshotCaptured
// into the full operations, including the from_reflect that the conversion further down calls.
struct ScreenshotCapturedOwn {
  static constexpr const kelvra_reflect::ReflectTable& TABLE = SCREENSHOT_CAPTURED_TABLE;
  static std::string_view debug_name() { return "ScreenshotCaptured"; }
};
using ScreenshotCapturedOps = kelvra_reflect::OwnStructOps<ScreenshotCaptured, ScreenshotCapturedOwn>;

// Each type has its own cell, which its type_info function hands to declared_type_info. constinit
// rules out a run-time initialiser, so a static object in another translation unit can ask for the
// type info during start-up without meeting an unconstructed cell.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> screenshot_type_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> screenshot_captured_type_info_cell;

// constinit stops the build if the table can't be computed at compile time, which keeps it usable
// before dynamic initialisation begins.
constinit const kelvra_reflect::ReflectTable SCREENSHOT_TABLE =
    kelvra_reflect::make_reflect_table<ScreenshotOps>();
constinit const kelvra_reflect::ReflectTable SCREENSHOT_CAPTURED_TABLE =
    kelvra_reflect::make_reflect_table<ScreenshotCapturedOps>();

}  // namespace screenshot_reflect

}  // namespace kelvra_render::view::window::screenshot

namespace kelvra_reflect {

using kelvra_render::view::window::screenshot::Screenshot;
using kelvra_render::view::window::screenshot::ScreenshotCaptured;
namespace shot_reflect = kelvra_render::view::window::screenshot::screenshot_reflect;

const TypeInfo& Typed<Screenshot>::type_info() {
  return declared_type_info<Screenshot>(shot_reflect::screenshot_type_info_cell);
}

// Only from a tuple struct whose field 0 converts to a render target.
std::optional<Screenshot> FromReflect<Screenshot>::from_reflect(PartialReflectRef value) {
  std::optional<TupleStructRef> from = as_tuple_struct(value);
  if (!from) return std::nullopt;
  std::optional<PartialReflectRef> field = from->field(0);
  // A tuple struct without a field 0 ends here. Further fields are not looked at, so they don't
  // make the conversion fail.
  if (!field) return std::nullopt;
  std::optional<kelvra_camera::camera::RenderTarget> target =
      FromReflect<kelvra_camera::camera::RenderTarget>::from_reflect(*field);
  if (!target) return std::nullopt;
  return Screenshot{std::move(*target)};
}

TypeRegistration GetTypeRegistration<Screenshot>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<Screenshot>();
  registration.insert(ReflectFromPtr::from_type<Screenshot>());
  registration.insert(ReflectFromReflect::from_type<Screenshot>());
  // Component type data goes in for Screenshot alone. The registration of ScreenshotCaptured below
  // has the two conversion entries and no component entry.
  registration.insert(kelvra_ecs::reflect::ReflectComponent::from_type<Screenshot>());
  return registration;
}

void GetTypeRegistration<Screenshot>::register_type_dependencies(TypeRegistry& registry) {
  // RenderTarget is the type of field 0, so registering it here lets the registry describe the
  // field along with its wrapper.
  registry.register_type<kelvra_camera::camera::RenderTarget>();
}

const TypeInfo& Typed<ScreenshotCaptured>::type_info() {
  return declared_type_info<ScreenshotCaptured>(shot_reflect::screenshot_captured_type_info_cell);
}

// From a struct value whose "entity" and "image" both convert.
std::optional<ScreenshotCaptured> FromReflect<ScreenshotCaptured>::from_reflect(PartialReflectRef value) {
  return shot_reflect::ScreenshotCapturedOps::from_reflect(value);
}

TypeRegistration GetTypeRegistration<ScreenshotCaptured>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<ScreenshotCaptured>();
  registration.insert(ReflectFromPtr::from_type<ScreenshotCaptured>());
  registration.insert(ReflectFromReflect::from_type<ScreenshotCaptured>());
  return registration;
}

void GetTypeRegistration<ScreenshotCaptured>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<kelvra_ecs::Entity>();
  registry.register_type<kelvra_image::Image>();
}

}  // namespace kelvra_reflect
