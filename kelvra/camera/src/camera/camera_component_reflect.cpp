// The reflection of the camera component.

#include "kelvra_camera/camera/camera_reflect.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <variant>

namespace kelvra_camera::camera::camera_component_reflect {

namespace {

using kelvra_reflect::FmtResult;
using kelvra_reflect::Formatter;
using kelvra_reflect::ReflectTable;

// Writes a reflected value with its own debug form.
template <class T>
auto reflected(const T& value) {
  // The closure keeps a reference, not a copy, so the value must outlive the formatting call. The
  // callers below pass fields of the object being printed and finish the text within the same
  // expression, which keeps that true.
  return [&value](Formatter& f) { return kelvra_reflect::as_partial_reflect(value).debug(f); };
}

// Looks the name up by the enumerator's numeric value, so the array must follow the enum's
// declaration order exactly. Value 4 gives "SrcAlpha" and value 16, the last entry, gives
// "OneMinusSrc1Alpha".
std::string_view blend_factor_name(platform::gpu::BlendFactor factor) {
  static constexpr std::array<std::string_view, 17> NAMES = {"Zero",
                                                             "One",
                                                             "Src",
                                                             "OneMinusSrc",
                                                             "SrcAlpha",
                                                             "OneMinusSrcAlpha",
                                                             "Dst",
                                                             "OneMinusDst",
                                                             "DstAlpha",
                                                             "OneMinusDstAlpha",
                                                             "SrcAlphaSaturated",
                                                             "Constant",
                                                             "OneMinusConstant",
                                                             "Src1",
                                                             "OneMinusSrc1",
                                                             "Src1Alpha",
                                                             "OneMinusSrc1Alpha"};
  // The conversion to an unsigned index lets one comparison cover every value outside the table:
  // 17 or more yields "?" instead of reading past the array.
  const auto index = static_cast<std::size_t>(factor);
  return index < NAMES.size() ? NAMES[index] : std::string_view("?");
}

// Works by position like the blend factor names: value 2 gives "ReverseSubtract", and 5 or above
// gives "?". A new enumerator needs its name added at the same position, or later names shift.
std::string_view blend_operation_name(platform::gpu::BlendOperation operation) {
  static constexpr std::array<std::string_view, 5> NAMES = {"Add", "Subtract", "ReverseSubtract", "Min",
                                                            "Max"};
  const auto index = static_cast<std::size_t>(operation);
  return index < NAMES.size() ? NAMES[index] : std::string_view("?");
}

FmtResult debug_blend_component(const platform::gpu::BlendComponent& component, Formatter& f) {
  // Wraps a name in a writer so that it comes out bare, as an enum variant would, and not as a
  // quoted string. The view is captured by value and points at a string literal, so it stays valid
  // until the field is written.
  const auto text = [](std::string_view name) {
    return [name](Formatter& inner) { return inner.write_str(name); };
  };
  return f.debug_struct("BlendComponent")
      .field("src_factor", text(blend_factor_name(component.src_factor)))
      .field("dst_factor", text(blend_factor_name(component.dst_factor)))
      .field("operation", text(blend_operation_name(component.operation)))
      .finish();
}

FmtResult debug_blend_state(const std::optional<platform::gpu::BlendState>& state, Formatter& f) {
  // Returning here for the empty case is what allows the nested closures below to dereference the
  // optional without checking again.
  if (!state) return f.write_str("None");
  return f.debug_tuple("Some")
      .field_with([&](Formatter& inner) {
        return inner.debug_struct("BlendState")
            .field("color", [&](Formatter& g) { return debug_blend_component(state->color, g); })
            .field("alpha", [&](Formatter& g) { return debug_blend_component(state->alpha, g); })
            .finish();
      })
      .finish();
}

FmtResult debug_target_info(const std::optional<RenderTargetInfo>& info, Formatter& f) {
  if (!info) return f.write_str("None");
  // The size goes through its reflected debug form, while the scale factor is handed to the
  // formatter directly. The result nests as Some(RenderTargetInfo { physical_size: ...,
  // scale_factor: ... }).
  return f.debug_tuple("Some")
      .field_with([&](Formatter& inner) {
        return inner.debug_struct("RenderTargetInfo")
            .field("physical_size", reflected(info->physical_size))
            .field("scale_factor", info->scale_factor)
            .finish();
      })
      .finish();
}

// These values are not among the camera's reflected fields, so their text is assembled by hand
// here. The target info needs its own helper, and the other three fields print through reflection.
FmtResult debug_computed(const ComputedCameraValues& computed, Formatter& f) {
  return f.debug_struct("ComputedCameraValues")
      .field("clip_from_view", reflected(computed.clip_from_view))
      .field("target_info", [&](Formatter& inner) { return debug_target_info(computed.target_info, inner); })
      .field("old_viewport_size", reflected(computed.old_viewport_size))
      .field("old_sub_camera_view", reflected(computed.old_sub_camera_view))
      .finish();
}

FmtResult debug_output_mode(const CameraOutputMode& mode, Formatter& f) {
  // The pointer is null when the mode holds another alternative than Write, and that case prints
  // as "Skip". An alternative added later would print as "Skip" too until it gets its own branch.
  const auto* write = std::get_if<CameraOutputMode::Write>(&mode);
  if (write == nullptr) return f.write_str("Skip");
  return f.debug_struct("Write")
      .field("blend_state", [&](Formatter& inner) { return debug_blend_state(write->blend_state, inner); })
      .field("clear_color", reflected(write->clear_color))
      .finish();
}

struct CameraOwn {
  // The table is defined further down and is itself built from CameraOps, which depends on this
  // struct. Binding a reference needs just the table's address, not its contents, so the circle
  // resolves at compile time.
  static constexpr const ReflectTable& TABLE = CAMERA_TABLE;
  static std::string_view debug_name() { return "Camera"; }
};

// The generated struct operations over the seven reflected fields, with a debug text of its own
// that shows the two fields reflection leaves out as well.
struct CameraOps : kelvra_reflect::OwnStructOps<Camera, CameraOwn> {
  // Hides the debug function of the base by name. The base is parameterised on CameraOwn and
  // cannot see this version, so the table has to be made from CameraOps for this text to be used.
  static FmtResult debug(const void* p, Formatter& f) {
    const Camera& camera = self(p);
    // Fields print in the order of these calls. The two that reflection leaves out are computed
    // and output_mode, which is why they go through helpers instead of reflected(). A new camera
    // field must be added here by hand to appear in the text.
    return f.debug_struct("Camera")
        .field("viewport", reflected(camera.viewport))
        .field("order", reflected(camera.order))
        .field("is_active", reflected(camera.is_active))
        .field("computed", [&](Formatter& inner) { return debug_computed(camera.computed, inner); })
        .field("target", reflected(camera.target))
        .field("output_mode", [&](Formatter& inner) { return debug_output_mode(camera.output_mode, inner); })
        .field("msaa_writeback", reflected(camera.msaa_writeback))
        .field("clear_color", reflected(camera.clear_color))
        .field("sub_camera_view", reflected(camera.sub_camera_view))
        .finish();
  }
};

// Constant initialisation means the cell is ready before any dynamic initialiser runs, so start-up
// registration in another translation unit can ask for the type info without depending on
// initialisation order.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> camera_info_cell;

}  // namespace

// Built at compile time from the static functions of CameraOps, so it too can be used during
// start-up.
constinit const ReflectTable CAMERA_TABLE = kelvra_reflect::make_reflect_table<CameraOps>();

}  // namespace kelvra_camera::camera::camera_component_reflect

namespace kelvra_reflect {

namespace camera = kelvra_camera::camera;
namespace camera_component_reflect = kelvra_camera::camera::camera_component_reflect;

const TypeInfo& Typed<camera::Camera>::type_info() {
  return declared_type_info<camera::Camera>(camera_component_reflect::camera_info_cell);
}
// Uses the generated conversion over the seven reflected fields, so computed and output_mode are
// not read from the source value. The result is empty when the conversion fails.
std::optional<camera::Camera> FromReflect<camera::Camera>::from_reflect(PartialReflectRef value) {
  return camera_component_reflect::CameraOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<camera::Camera>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<camera::Camera>();
  // Each insert attaches one capability that code holding just the registration can look up later.
  // ReflectComponent is the one that ties the camera to the entity component system; dropping it
  // would leave the camera a plain reflected value.
  registration.insert(ReflectFromPtr::from_type<camera::Camera>());
  registration.insert(ReflectFromReflect::from_type<camera::Camera>());
  registration.insert(kelvra_ecs::reflect::ReflectComponent::from_type<camera::Camera>());
  registration.insert(ReflectDefault::from_type<camera::Camera>());
  return registration;
}
void GetTypeRegistration<camera::Camera>::register_type_dependencies(TypeRegistry& registry) {
  // Six registrations cover seven reflected fields because is_active and msaa_writeback are both
  // bool. The types of computed and output_mode are absent since those fields are not reflected;
  // reflecting one of them would mean adding its type here.
  registry.register_type<std::optional<camera::Viewport>>();
  registry.register_type<isize>();
  registry.register_type<bool>();
  registry.register_type<camera::RenderTarget>();
  registry.register_type<kelvra_camera::clear_color::ClearColorConfig>();
  registry.register_type<std::optional<camera::SubCameraView>>();
}

}  // namespace kelvra_reflect
