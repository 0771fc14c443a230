// The reflection of the readback event: the generated struct operations over the table the header
// names.

#include "kelvra_render/gpu_readback_reflect.hpp"

#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kelvra_render::gpu_readback::gpu_readback_reflect {

// Ties the generic struct operations to this type by giving them its table and the name to show in
// messages.
struct ReadbackCompleteOwn {
  // A reference is enough here because binding it needs only the table's declaration. The table
  // itself is built from ReadbackCompleteOps below, which in turn takes this struct, so holding
  // the table by value would make the definitions circular.
  static constexpr const kelvra_reflect::ReflectTable& TABLE = READBACK_COMPLETE_TABLE;
  static std::string_view debug_name() { return "ReadbackComplete"; }
};
using ReadbackCompleteOps = kelvra_reflect::OwnStructOps<ReadbackComplete, ReadbackCompleteOwn>;

// Constant initialisation makes the cell usable from other static initialisers, whatever order
// they run in.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> readback_complete_type_info_cell;

constinit const kelvra_reflect::ReflectTable READBACK_COMPLETE_TABLE =
    kelvra_reflect::make_reflect_table<ReadbackCompleteOps>();

}  // namespace kelvra_render::gpu_readback::gpu_readback_reflect

namespace kelvra_reflect {

using kelvra_render::gpu_readback::ReadbackComplete;
namespace readback_reflect = kelvra_render::gpu_readback::gpu_readback_reflect;

// Passes the same cell on each call, so the type information has one home for the whole program.
const TypeInfo& Typed<ReadbackComplete>::type_info() {
  return declared_type_info<ReadbackComplete>(readback_reflect::readback_complete_type_info_cell);
}

// From a struct value whose "entity" and "data" both convert.
std::optional<ReadbackComplete> FromReflect<ReadbackComplete>::from_reflect(PartialReflectRef value) {
  return readback_reflect::ReadbackCompleteOps::from_reflect(value);
}

// Starts from the basic registration and attaches the pointer and from-reflect conversions as type
// data, so code that holds just the registration can reach them.
TypeRegistration GetTypeRegistration<ReadbackComplete>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<ReadbackComplete>();
  registration.insert(ReflectFromPtr::from_type<ReadbackComplete>());
  registration.insert(ReflectFromReflect::from_type<ReadbackComplete>());
  return registration;
}

// Registers the entity and byte vector types that the event's fields use, so they are known along
// with it.
void GetTypeRegistration<ReadbackComplete>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<kelvra_ecs::Entity>();
  registry.register_type<std::vector<std::uint8_t>>();
}

}  // namespace kelvra_reflect
