// The reflection of the render-side camera components.

#include "kelvra_render/camera/camera_reflect.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/declare/own_opaque_ops.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/declare/own_tuple_struct_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <optional>
#include <string_view>

namespace kelvra_render::camera::camera_reflect {

namespace {

using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::ReflectTable;

// Taken in whole and only as itself; no equality answer, no hash.
struct CameraRenderGraphRules {
  using Value = CameraRenderGraph;
  // The table is defined further down and built from the ops type that uses these rules, so the
  // two refer to each other. That works because a constant reference needs only the table's
  // address, not its contents.
  static constexpr const ReflectTable& TABLE = CAMERA_RENDER_GRAPH_TABLE;
  static bool accepts(const CameraRenderGraph&) { return true; }
  static std::optional<kelvra_reflect::u64> hash(const CameraRenderGraph&) { return std::nullopt; }
  // An empty optional is not the same as `false`: it says that equality is not answered, not that
  // the values differ.
  static std::optional<bool> eq(const CameraRenderGraph&, PartialReflectRef) { return std::nullopt; }
  // Goes through `debug_string`, so the reflected text and the component's own debug text cannot
  // drift apart.
  static kelvra_reflect::FmtResult debug(const CameraRenderGraph& value, kelvra_reflect::Formatter& f) {
    return f.write_str(value.debug_string());
  }
};
using CameraRenderGraphOps = kelvra_reflect::OwnOpaqueOps<CameraRenderGraphRules>;

// The generic struct debug form starts with the type path.
struct TemporalJitterOwn {
  static constexpr const ReflectTable& TABLE = TEMPORAL_JITTER_TABLE;
  static std::string_view debug_name() { return "kelvra_render::camera::TemporalJitter"; }
};
using TemporalJitterOps = kelvra_reflect::OwnStructOps<TemporalJitter, TemporalJitterOwn>;

// Passes itself to its base as a template argument, which lets the base reach `TABLE` at compile
// time without a virtual call.
struct MipBiasOps : kelvra_reflect::OwnTupleStructBase<MipBias, MipBiasOps> {
  static constexpr const ReflectTable& TABLE = MIP_BIAS_TABLE;
};

// Each type needs its own cell, because the cell holds the type information that `type_info` hands
// out by reference; sharing one would give one type the description of another. `constinit` makes
// the cells ready before any run-time initializer, so `type_info` does not depend on the order in
// which source files are initialized.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> camera_render_graph_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> temporal_jitter_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> mip_bias_info_cell;

}  // namespace

// The tables come after the ops types because building one needs the complete type. They stand
// outside the unnamed namespace so that other code can refer to them, and `constinit` refuses to
// compile a table that would need code at startup.
constinit const ReflectTable CAMERA_RENDER_GRAPH_TABLE =
    kelvra_reflect::make_reflect_table<CameraRenderGraphOps>();
constinit const ReflectTable TEMPORAL_JITTER_TABLE = kelvra_reflect::make_reflect_table<TemporalJitterOps>();
constinit const ReflectTable MIP_BIAS_TABLE = kelvra_reflect::make_reflect_table<MipBiasOps>();

}  // namespace kelvra_render::camera::camera_reflect

namespace kelvra_reflect {

namespace render_camera = kelvra_render::camera;
namespace render_camera_reflect = kelvra_render::camera::camera_reflect;

// ---- CameraRenderGraph ----

const TypeInfo& Typed<render_camera::CameraRenderGraph>::type_info() {
  // The returned reference points into the static cell, so it stays valid after the call and
  // callers may keep it.
  return declared_type_info<render_camera::CameraRenderGraph>(
      render_camera_reflect::camera_render_graph_info_cell);
}
// Only from a `CameraRenderGraph` itself.
std::optional<render_camera::CameraRenderGraph> FromReflect<render_camera::CameraRenderGraph>::from_reflect(
    PartialReflectRef value) {
  return own_opaque_from_reflect<render_camera_reflect::CameraRenderGraphRules>(value);
}
// Each insert adds an ability that generic code can look up at run time, such as building the
// value from a reflected one or handling it as a component. `ReflectDefault` is not among them,
// unlike for the two types below, so generic code finds no way here to make a default
// `CameraRenderGraph`.
TypeRegistration GetTypeRegistration<render_camera::CameraRenderGraph>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<render_camera::CameraRenderGraph>();
  registration.insert(ReflectFromPtr::from_type<render_camera::CameraRenderGraph>());
  registration.insert(ReflectFromReflect::from_type<render_camera::CameraRenderGraph>());
  registration.insert(kelvra_ecs::reflect::ReflectComponent::from_type<render_camera::CameraRenderGraph>());
  return registration;
}
// The type is reflected as opaque, with no fields shown, so there are no field types to register.
void GetTypeRegistration<render_camera::CameraRenderGraph>::register_type_dependencies(TypeRegistry&) {}

// ---- TemporalJitter ----

const TypeInfo& Typed<render_camera::TemporalJitter>::type_info() {
  return declared_type_info<render_camera::TemporalJitter>(render_camera_reflect::temporal_jitter_info_cell);
}
// From any struct: (0, 0), with `offset` taken when present and it converts.
std::optional<render_camera::TemporalJitter> FromReflect<render_camera::TemporalJitter>::from_reflect(
    PartialReflectRef value) {
  // The generic struct ops do the field matching here, while `MipBias` below does it by hand.
  return render_camera_reflect::TemporalJitterOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<render_camera::TemporalJitter>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<render_camera::TemporalJitter>();
  registration.insert(ReflectFromPtr::from_type<render_camera::TemporalJitter>());
  registration.insert(ReflectFromReflect::from_type<render_camera::TemporalJitter>());
  registration.insert(ReflectDefault::from_type<render_camera::TemporalJitter>());
  registration.insert(kelvra_ecs::reflect::ReflectComponent::from_type<render_camera::TemporalJitter>());
  return registration;
}
void GetTypeRegistration<render_camera::TemporalJitter>::register_type_dependencies(TypeRegistry& registry) {
  // Registers the type of `offset` too, so that registering `TemporalJitter` alone is enough to
  // reflect down to its field.
  registry.register_type<vecmath::Vec2>();
}

// ---- MipBias ----

const TypeInfo& Typed<render_camera::MipBias>::type_info() {
  return declared_type_info<render_camera::MipBias>(render_camera_reflect::mip_bias_info_cell);
}
// From any tuple struct: field 0 when present and it converts to f32, else the default -1.0.
std::optional<render_camera::MipBias> FromReflect<render_camera::MipBias>::from_reflect(
    PartialReflectRef value) {
  std::optional<TupleStructRef> from = as_tuple_struct(value);
  // Only a value of another shape gives no result. A tuple struct with an unfit or missing field 0
  // still succeeds.
  if (!from) return std::nullopt;
  // Starting from the default lets both tests below simply fall through: a field holding 0.5 gives
  // 0.5, an empty tuple struct gives -1.0. The caller cannot tell that -1.0 from one that was
  // really in the source.
  render_camera::MipBias out;
  if (std::optional<PartialReflectRef> field = from->field(0)) {
    if (std::optional<f32> bias = FromReflect<f32>::from_reflect(*field)) out.field0 = *bias;
  }
  return out;
}
TypeRegistration GetTypeRegistration<render_camera::MipBias>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<render_camera::MipBias>();
  registration.insert(ReflectFromPtr::from_type<render_camera::MipBias>());
  registration.insert(ReflectFromReflect::from_type<render_camera::MipBias>());
  // Offers the same default value that `from_reflect` falls back to.
  registration.insert(ReflectDefault::from_type<render_camera::MipBias>());
  registration.insert(kelvra_ecs::reflect::ReflectComponent::from_type<render_camera::MipBias>());
  return registration;
}
void GetTypeRegistration<render_camera::MipBias>::register_type_dependencies(TypeRegistry& registry) {
  // This is the type of field 0, and the one `from_reflect` converts to.
  registry.register_type<f32>();
}

}  // namespace kelvra_reflect
