// The reflection of the display records: the generated struct operations with the tables the
// public header names and their own debug names.

#include "kelvra_window/reflect/monitor.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <string_view>

namespace kelvra_window::monitor::monitor_reflect {

namespace {

using kelvra_reflect::ReflectTable;

// This struct hands `OwnStructOps` the two things that differ between the display records, the
// table and the debug name. The table is defined below from those very operations, so only a
// reference can be bound here.
struct VideoModeOwn {
  static constexpr const ReflectTable& TABLE = VIDEO_MODE_TABLE;
  static std::string_view debug_name() { return "VideoMode"; }
};
using VideoModeOps = kelvra_reflect::OwnStructOps<VideoMode, VideoModeOwn>;

struct MonitorOwn {
  static constexpr const ReflectTable& TABLE = MONITOR_TABLE;
  static std::string_view debug_name() { return "Monitor"; }
};
using MonitorOps = kelvra_reflect::OwnStructOps<Monitor, MonitorOwn>;

struct PrimaryMonitorOwn {
  static constexpr const ReflectTable& TABLE = PRIMARY_MONITOR_TABLE;
  static std::string_view debug_name() { return "PrimaryMonitor"; }
};
using PrimaryMonitorOps = kelvra_reflect::OwnStructOps<PrimaryMonitor, PrimaryMonitorOwn>;

// Each type has a cell of its own, as a shared one would hand the first type's information to the
// others. The specialisations at the end of the file can name these cells because an unnamed
// namespace is visible throughout its translation unit.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> video_mode_type_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> monitor_type_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> primary_monitor_type_info_cell;

// The pointer views and conversion; a component's record after them.
template <class T>
kelvra_reflect::TypeRegistration monitor_registration() {
  kelvra_reflect::TypeRegistration registration = kelvra_reflect::TypeRegistration::of<T>();
  registration.insert(kelvra_reflect::ReflectFromPtr::from_type<T>());
  registration.insert(kelvra_reflect::ReflectFromReflect::from_type<T>());
  // `VideoMode` is the one record here that is not registered as a component. `if constexpr`
  // discards the branch for it, so `ReflectComponent::from_type` is not even instantiated with
  // that type.
  if constexpr (!std::is_same_v<T, VideoMode>) {
    registration.insert(kelvra_ecs::reflect::ReflectComponent::from_type<T>());
  }
  return registration;
}

}  // namespace

// These three definitions have to stay constant expressions; an operation that needs run-time work
// would fail the build here.
constinit const ReflectTable VIDEO_MODE_TABLE = kelvra_reflect::make_reflect_table<VideoModeOps>();
constinit const ReflectTable MONITOR_TABLE = kelvra_reflect::make_reflect_table<MonitorOps>();
constinit const ReflectTable PRIMARY_MONITOR_TABLE = kelvra_reflect::make_reflect_table<PrimaryMonitorOps>();

}  // namespace kelvra_window::monitor::monitor_reflect

namespace kelvra_reflect {

using kelvra_window::monitor::Monitor;
using kelvra_window::monitor::PrimaryMonitor;
using kelvra_window::monitor::VideoMode;
namespace monitor_reflect = kelvra_window::monitor::monitor_reflect;

// ---- VideoMode ----

const TypeInfo& Typed<VideoMode>::type_info() {
  // The cell passed must be the one declared for this type. The three cells have the same C++
  // type, so the compiler would accept a mix-up.
  return declared_type_info<VideoMode>(monitor_reflect::video_mode_type_info_cell);
}
std::optional<VideoMode> FromReflect<VideoMode>::from_reflect(PartialReflectRef value) {
  return monitor_reflect::VideoModeOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<VideoMode>::get_type_registration() {
  return monitor_reflect::monitor_registration<VideoMode>();
}
void GetTypeRegistration<VideoMode>::register_type_dependencies(TypeRegistry& registry) {
  // These are types to register and not a field list, so a new field needs an entry only when its
  // type is not here yet.
  registration_detail::register_distinct<vecmath::UVec2, u16, u32>(registry);
}

// ---- Monitor ----

const TypeInfo& Typed<Monitor>::type_info() {
  return declared_type_info<Monitor>(monitor_reflect::monitor_type_info_cell);
}
std::optional<Monitor> FromReflect<Monitor>::from_reflect(PartialReflectRef value) {
  return monitor_reflect::MonitorOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<Monitor>::get_type_registration() {
  return monitor_reflect::monitor_registration<Monitor>();
}
void GetTypeRegistration<Monitor>::register_type_dependencies(TypeRegistry& registry) {
  // `u32` appears twice, so `register_distinct` has to accept a repeated type. The vector of
  // `VideoMode` ties this record to the one above, which has its own registration.
  registration_detail::register_distinct<std::optional<std::string>, u32, u32, vecmath::IVec2,
                                         std::optional<u32>, f64, std::vector<VideoMode>>(registry);
}

// ---- PrimaryMonitor ----

const TypeInfo& Typed<PrimaryMonitor>::type_info() {
  return declared_type_info<PrimaryMonitor>(monitor_reflect::primary_monitor_type_info_cell);
}
std::optional<PrimaryMonitor> FromReflect<PrimaryMonitor>::from_reflect(PartialReflectRef value) {
  return monitor_reflect::PrimaryMonitorOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<PrimaryMonitor>::get_type_registration() {
  return monitor_reflect::monitor_registration<PrimaryMonitor>();
}
// Nothing is registered for this type and the parameter stays unnamed. Its own registration,
// component record included, still comes from `monitor_registration`.
void GetTypeRegistration<PrimaryMonitor>::register_type_dependencies(TypeRegistry&) {}

}  // namespace kelvra_reflect
