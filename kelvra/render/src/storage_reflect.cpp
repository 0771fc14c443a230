// The reflection of the storage-buffer asset: an opaque value taken in only from a concrete one.

#include "kelvra_render/storage_reflect.hpp"

#include <kelvra_reflect/declare/own_opaque_ops.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <optional>

namespace kelvra_render::storage::storage_reflect {

// The answers from which OwnOpaqueOps builds the reflection table. hash and eq return nullopt,
// which means no answer rather than unequal, so reflection cannot compare two buffers even though
// operator== exists for direct use.
struct ShaderStorageBufferRules {
  using Value = ShaderStorageBuffer;
  // Refers to the table defined further down, which is itself built from this struct. The circle
  // holds because a reference needs only the table's address, not its contents.
  static constexpr const kelvra_reflect::ReflectTable& TABLE = SHADER_STORAGE_BUFFER_TABLE;
  static bool accepts(const ShaderStorageBuffer&) { return true; }
  static std::optional<kelvra_reflect::u64> hash(const ShaderStorageBuffer&) { return std::nullopt; }
  static std::optional<bool> eq(const ShaderStorageBuffer&, kelvra_reflect::PartialReflectRef) {
    return std::nullopt;
  }
  static kelvra_reflect::FmtResult debug(const ShaderStorageBuffer& value, kelvra_reflect::Formatter& f) {
    return f.write_str(value.debug_string());
  }
};

// constinit here and on the table rules out dynamic initialisation, so a static initialiser in
// another source file can use either one without depending on initialisation order.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> shader_storage_buffer_type_info_cell;

constinit const kelvra_reflect::ReflectTable SHADER_STORAGE_BUFFER_TABLE =
    kelvra_reflect::make_reflect_table<kelvra_reflect::OwnOpaqueOps<ShaderStorageBufferRules>>();

}  // namespace kelvra_render::storage::storage_reflect

namespace kelvra_reflect {

using kelvra_render::storage::ShaderStorageBuffer;

const TypeInfo& Typed<ShaderStorageBuffer>::type_info() {
  return declared_type_info<ShaderStorageBuffer>(
      kelvra_render::storage::storage_reflect::shader_storage_buffer_type_info_cell);
}

std::optional<ShaderStorageBuffer> FromReflect<ShaderStorageBuffer>::from_reflect(PartialReflectRef value) {
  return own_opaque_from_reflect<kelvra_render::storage::storage_reflect::ShaderStorageBufferRules>(value);
}

// Attaches the type data that lets generic code work with the asset by its registered type alone,
// including making a default value.
TypeRegistration GetTypeRegistration<ShaderStorageBuffer>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<ShaderStorageBuffer>();
  registration.insert(ReflectFromPtr::from_type<ShaderStorageBuffer>());
  registration.insert(ReflectFromReflect::from_type<ShaderStorageBuffer>());
  registration.insert(ReflectDefault::from_type<ShaderStorageBuffer>());
  return registration;
}

// Empty because an opaque type exposes no fields whose types would need registering too.
void GetTypeRegistration<ShaderStorageBuffer>::register_type_dependencies(TypeRegistry&) {}

}  // namespace kelvra_reflect
