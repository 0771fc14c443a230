// The reflection of the window records, the primary-window marker and the resolved window
// reference, with the records' debug texts.

#include "kelvra_window/reflect/records.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/declare/own_tuple_struct_ops.hpp>
#include <kelvra_reflect/hasher.hpp>
#include "reflect/window_struct_ops.hpp"

#include <string_view>

namespace kelvra_window::window {

namespace {

using kelvra_reflect::FmtResult;
using kelvra_reflect::Formatter;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::ReflectTable;
using kelvra_reflect::TypeInfo;

// The struct carries what `WindowStructOps` cannot derive from the record: its table and its
// printed name. The four that follow have the same form, and each must name its own table, since
// all tables share one type.
struct WindowResolutionOwn {
  static constexpr const ReflectTable& TABLE = window_reflection::WINDOW_RESOLUTION_TABLE;
  static std::string_view debug_name() { return "WindowResolution"; }
};
using WindowResolutionOps = WindowStructOps<WindowResolution, WindowResolutionOwn>;

struct WindowResizeConstraintsOwn {
  static constexpr const ReflectTable& TABLE = window_reflection::WINDOW_RESIZE_CONSTRAINTS_TABLE;
  static std::string_view debug_name() { return "WindowResizeConstraints"; }
};
using WindowResizeConstraintsOps = WindowStructOps<WindowResizeConstraints, WindowResizeConstraintsOwn>;

struct EnabledButtonsOwn {
  static constexpr const ReflectTable& TABLE = window_reflection::ENABLED_BUTTONS_TABLE;
  static std::string_view debug_name() { return "EnabledButtons"; }
};
using EnabledButtonsOps = WindowStructOps<EnabledButtons, EnabledButtonsOwn>;

struct InternalWindowStateOwn {
  static constexpr const ReflectTable& TABLE = window_reflection::INTERNAL_WINDOW_STATE_TABLE;
  static std::string_view debug_name() { return "InternalWindowState"; }
};
using InternalWindowStateOps = WindowStructOps<InternalWindowState, InternalWindowStateOwn>;

// The name here repeats the text that `PrimaryWindow::debug` writes by itself further down. The
// two strings are independent, so a rename has to change both.
struct PrimaryWindowOwn {
  static constexpr const ReflectTable& TABLE = window_reflection::PRIMARY_WINDOW_TABLE;
  static std::string_view debug_name() { return "PrimaryWindow"; }
};
using PrimaryWindowOps = WindowStructOps<PrimaryWindow, PrimaryWindowOwn>;

// The generated tuple-struct operations with the reference's own debug text and hash.
struct NormalizedWindowRefOps
    : kelvra_reflect::OwnTupleStructBase<NormalizedWindowRef, NormalizedWindowRefOps> {
  using Base = kelvra_reflect::OwnTupleStructBase<NormalizedWindowRef, NormalizedWindowRefOps>;
  using Base::self;

  static constexpr const ReflectTable& TABLE = window_reflection::NORMALIZED_WINDOW_REF_TABLE;

  // The type id, then the entity's 64 bits.
  static std::optional<kelvra_reflect::u64> reflect_hash(const void* p) {
    // The hash takes the entity's bits directly instead of asking the entity for its reflected
    // hash, so it always has a value. `WindowEvent`, in contrast, has none when its payload has
    // none.
    kelvra_reflect::ReflectHasher hasher;
    // The type id goes in first, so an unrelated type that feeds the same 64 bits still gives the
    // hasher different input.
    hasher.write_type_id(kelvra_reflect::type_id_of<NormalizedWindowRef>());
    hasher.write_u64(self(p).entity.to_u64());
    return hasher.finish();
  }
  // The table entry calls the member function here. For the four plain records the call runs the
  // other way, from the member to the reflected operations.
  static FmtResult debug(const void* p, Formatter& f) { return self(p).debug(f); }
};

// One cell serves one type. `declared_type_info` receives them in the specialisations below, where
// nothing but the argument ties a cell to its type.
constinit kelvra_reflect::OnceCell<TypeInfo> window_resolution_info_cell;
constinit kelvra_reflect::OnceCell<TypeInfo> window_resize_constraints_info_cell;
constinit kelvra_reflect::OnceCell<TypeInfo> enabled_buttons_info_cell;
constinit kelvra_reflect::OnceCell<TypeInfo> internal_window_state_info_cell;
constinit kelvra_reflect::OnceCell<TypeInfo> primary_window_info_cell;
constinit kelvra_reflect::OnceCell<TypeInfo> normalized_window_ref_info_cell;

// Pointer views, conversion, then the default.
template <class T>
kelvra_reflect::TypeRegistration window_value_registration() {
  // The four plain records share this sequence. `PrimaryWindow` and `NormalizedWindowRef` build
  // theirs by hand, as the first adds a component record and the second has no default.
  kelvra_reflect::TypeRegistration registration = kelvra_reflect::TypeRegistration::of<T>();
  registration.insert(kelvra_reflect::ReflectFromPtr::from_type<T>());
  registration.insert(kelvra_reflect::ReflectFromReflect::from_type<T>());
  registration.insert(kelvra_reflect::ReflectDefault::from_type<T>());
  return registration;
}

}  // namespace

namespace window_reflection {

// A `const` at namespace scope has internal linkage unless an earlier declaration says `extern`.
// Such a declaration has to be visible already, because the structs above bind to these names
// before they are defined.
constinit const ReflectTable WINDOW_RESOLUTION_TABLE =
    kelvra_reflect::make_reflect_table<WindowResolutionOps>();
constinit const ReflectTable WINDOW_RESIZE_CONSTRAINTS_TABLE =
    kelvra_reflect::make_reflect_table<WindowResizeConstraintsOps>();
constinit const ReflectTable ENABLED_BUTTONS_TABLE = kelvra_reflect::make_reflect_table<EnabledButtonsOps>();
constinit const ReflectTable INTERNAL_WINDOW_STATE_TABLE =
    kelvra_reflect::make_reflect_table<InternalWindowStateOps>();
constinit const ReflectTable PRIMARY_WINDOW_TABLE = kelvra_reflect::make_reflect_table<PrimaryWindowOps>();
constinit const ReflectTable NORMALIZED_WINDOW_REF_TABLE =
    kelvra_reflect::make_reflect_table<NormalizedWindowRefOps>();

}  // namespace window_reflection

// The records' own debug texts are their reflected field walks.
DebugResult WindowResolution::debug(Formatter& f) const {
  // This relies on the reflected debug operation printing the fields itself. If that operation
  // were changed to call this member, as the one of `NormalizedWindowRef` does, the two would call
  // each other without end.
  return kelvra_reflect::as_partial_reflect(*this).debug(f);
}
DebugResult WindowResizeConstraints::debug(Formatter& f) const {
  return kelvra_reflect::as_partial_reflect(*this).debug(f);
}
DebugResult EnabledButtons::debug(Formatter& f) const {
  return kelvra_reflect::as_partial_reflect(*this).debug(f);
}
DebugResult InternalWindowState::debug(Formatter& f) const {
  return kelvra_reflect::as_partial_reflect(*this).debug(f);
}
// The bare name is written directly, with no walk over fields and no trip through the table.
DebugResult PrimaryWindow::debug(Formatter& f) const { return f.write_str("PrimaryWindow"); }
DebugResult NormalizedWindowRef::debug(Formatter& f) const {
  // The entity is printed by its own reflected debug operation, inside the tuple builder. The
  // member can be reached from the table because only the entity, and not `*this`, is passed back
  // into reflection.
  return f.debug_tuple("NormalizedWindowRef")
      .field_with([&](Formatter& inner) { return kelvra_reflect::as_partial_reflect(entity).debug(inner); })
      .finish();
}

}  // namespace kelvra_window::window

namespace kelvra_reflect {

namespace window = kelvra_window::window;

// ---- WindowResolution ----

const TypeInfo& Typed<window::WindowResolution>::type_info() {
  // A `Typed` specialisation supplies the type and its cell and leaves the building to
  // `declared_type_info`. Each record below repeats the pattern with its own cell.
  return declared_type_info<window::WindowResolution>(window::window_resolution_info_cell);
}
std::optional<window::WindowResolution> FromReflect<window::WindowResolution>::from_reflect(
    PartialReflectRef value) {
  return window::WindowResolutionOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<window::WindowResolution>::get_type_registration() {
  return window::window_value_registration<window::WindowResolution>();
}
void GetTypeRegistration<window::WindowResolution>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<u32>();
  // `std::optional<f32>` and `f32` are separate types to the registry calls, so the record asks
  // for both explicitly.
  registry.register_type<std::optional<f32>>();
  registry.register_type<f32>();
}

// ---- WindowResizeConstraints ----

const TypeInfo& Typed<window::WindowResizeConstraints>::type_info() {
  return declared_type_info<window::WindowResizeConstraints>(window::window_resize_constraints_info_cell);
}
std::optional<window::WindowResizeConstraints> FromReflect<window::WindowResizeConstraints>::from_reflect(
    PartialReflectRef value) {
  return window::WindowResizeConstraintsOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<window::WindowResizeConstraints>::get_type_registration() {
  return window::window_value_registration<window::WindowResizeConstraints>();
}
void GetTypeRegistration<window::WindowResizeConstraints>::register_type_dependencies(
    TypeRegistry& registry) {
  // One line covers all the constraints, since a type is registered once and not per field.
  registry.register_type<f32>();
}

// ---- EnabledButtons ----

const TypeInfo& Typed<window::EnabledButtons>::type_info() {
  return declared_type_info<window::EnabledButtons>(window::enabled_buttons_info_cell);
}
std::optional<window::EnabledButtons> FromReflect<window::EnabledButtons>::from_reflect(
    PartialReflectRef value) {
  return window::EnabledButtonsOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<window::EnabledButtons>::get_type_registration() {
  return window::window_value_registration<window::EnabledButtons>();
}
void GetTypeRegistration<window::EnabledButtons>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<bool>();
}

// ---- InternalWindowState ----

const TypeInfo& Typed<window::InternalWindowState>::type_info() {
  return declared_type_info<window::InternalWindowState>(window::internal_window_state_info_cell);
}
std::optional<window::InternalWindowState> FromReflect<window::InternalWindowState>::from_reflect(
    PartialReflectRef value) {
  return window::InternalWindowStateOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<window::InternalWindowState>::get_type_registration() {
  return window::window_value_registration<window::InternalWindowState>();
}
void GetTypeRegistration<window::InternalWindowState>::register_type_dependencies(TypeRegistry& registry) {
  // As with the resolution, the optional and the plain `bool` are requested separately. A field of
  // a new type needs its line here.
  registry.register_type<std::optional<bool>>();
  registry.register_type<bool>();
  registry.register_type<std::optional<kelvra_math::CompassOctant>>();
  registry.register_type<std::optional<vecmath::DVec2>>();
}

// ---- PrimaryWindow ----

const TypeInfo& Typed<window::PrimaryWindow>::type_info() {
  return declared_type_info<window::PrimaryWindow>(window::primary_window_info_cell);
}
// The marker, from any struct whatever its fields.
std::optional<window::PrimaryWindow> FromReflect<window::PrimaryWindow>::from_reflect(
    PartialReflectRef value) {
  return window::PrimaryWindowOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<window::PrimaryWindow>::get_type_registration() {
  // This registration is written out because `window_value_registration` has no component step.
  // The component record goes in between the conversion and the default.
  TypeRegistration registration = TypeRegistration::of<window::PrimaryWindow>();
  registration.insert(ReflectFromPtr::from_type<window::PrimaryWindow>());
  registration.insert(ReflectFromReflect::from_type<window::PrimaryWindow>());
  registration.insert(kelvra_ecs::reflect::ReflectComponent::from_type<window::PrimaryWindow>());
  registration.insert(ReflectDefault::from_type<window::PrimaryWindow>());
  return registration;
}
void GetTypeRegistration<window::PrimaryWindow>::register_type_dependencies(TypeRegistry&) {}

// ---- NormalizedWindowRef ----

const TypeInfo& Typed<window::NormalizedWindowRef>::type_info() {
  return declared_type_info<window::NormalizedWindowRef>(window::normalized_window_ref_info_cell);
}
// Only from a tuple struct whose field 0 converts to an entity.
std::optional<window::NormalizedWindowRef> FromReflect<window::NormalizedWindowRef>::from_reflect(
    PartialReflectRef value) {
  // The check is on the kind and not on the exact type, so any tuple struct may be the source.
  // Further fields are ignored: one holding an entity and the number 7 converts from the entity
  // alone.
  std::optional<TupleStructRef> from = as_tuple_struct(value);
  if (!from) return std::nullopt;
  std::optional<PartialReflectRef> field = from->field(0);
  if (!field) return std::nullopt;
  // The field goes through the entity's own conversion, so what counts as an entity is decided
  // there. A failure gives an empty result and never a reference with a made-up entity.
  std::optional<kelvra_ecs::Entity> entity = FromReflect<kelvra_ecs::Entity>::from_reflect(*field);
  if (!entity) return std::nullopt;
  return window::NormalizedWindowRef{*entity};
}
TypeRegistration GetTypeRegistration<window::NormalizedWindowRef>::get_type_registration() {
  // Neither a default nor a component record is inserted, so this type can be viewed and converted
  // through its registration but not default-built from it.
  TypeRegistration registration = TypeRegistration::of<window::NormalizedWindowRef>();
  registration.insert(ReflectFromPtr::from_type<window::NormalizedWindowRef>());
  registration.insert(ReflectFromReflect::from_type<window::NormalizedWindowRef>());
  return registration;
}
void GetTypeRegistration<window::NormalizedWindowRef>::register_type_dependencies(TypeRegistry&) {}

}  // namespace kelvra_reflect
