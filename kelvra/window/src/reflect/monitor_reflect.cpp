// The reflection of the display records: the generated struct operations with the tables the
// public header names and their own debug names.

#include "kelvra_window/reflect/monitor.hpp"

#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <string_view>

namespace kelvra_window::monitor::monitor_reflect {

namespace {

struct VideoModeOwn {
  static constexpr const kelvra_reflect::ReflectTable& TABLE = VIDEO_MODE_TABLE;
  static std::string_view debug_name() { return "VideoMode"; }
};
using VideoModeOps = kelvra_reflect::OwnStructOps<VideoMode, VideoModeOwn>;

}  // namespace

constinit const kelvra_reflect::ReflectTable VIDEO_MODE_TABLE =
    kelvra_reflect::make_reflect_table<VideoModeOps>();

}  // namespace kelvra_window::monitor::monitor_reflect

namespace kelvra_reflect {

using kelvra_window::monitor::VideoMode;

const TypeInfo& Typed<VideoMode>::type_info() {
  static constinit OnceCell<TypeInfo> cell{};
  return declared_type_info<VideoMode>(cell);
}
std::optional<VideoMode> FromReflect<VideoMode>::from_reflect(PartialReflectRef value) {
  return kelvra_window::monitor::monitor_reflect::VideoModeOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<VideoMode>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<VideoMode>();
  registration.insert(ReflectFromPtr::from_type<VideoMode>());
  registration.insert(ReflectFromReflect::from_type<VideoMode>());
  return registration;
}
void GetTypeRegistration<VideoMode>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<vecmath::UVec2>();
  registry.register_type<u16>();
  registry.register_type<u32>();
}

}  // namespace kelvra_reflect
