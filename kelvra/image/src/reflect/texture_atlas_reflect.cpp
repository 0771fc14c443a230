// The reflection of the texture-atlas records: the generated struct operations with their own
// debug names and, for the atlas, its own hash.

#include "kelvra_image/reflect/texture_atlas.hpp"

#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/hasher.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <optional>
#include <string_view>
#include <vector>

namespace kelvra_image::texture_atlas::texture_atlas_reflect {

namespace {

using kelvra_reflect::ReflectTable;

// Passed as the second argument of OwnStructOps below, this supplies what is particular to the
// layout: its table and its debug name. It declares no hash, unlike the atlas's counterpart.
struct TextureAtlasLayoutOwn {
  // Binding a reference needs only the table's address, not its contents. That lets this be
  // constexpr although the table is defined further down, from operations that themselves take
  // this struct as a parameter.
  static constexpr const ReflectTable& TABLE = TEXTURE_ATLAS_LAYOUT_TABLE;
  static std::string_view debug_name() { return "TextureAtlasLayout"; }
};
using TextureAtlasLayoutOps = kelvra_reflect::OwnStructOps<TextureAtlasLayout, TextureAtlasLayoutOwn>;

struct TextureAtlasOwn {
  static constexpr const ReflectTable& TABLE = TEXTURE_ATLAS_TABLE;
  static std::string_view debug_name() { return "TextureAtlas"; }
  // The layout handle's hash (by asset id, so a strong handle and a UUID handle naming the same
  // id hash alike), then the index.
  static kelvra_reflect::u64 hash(const TextureAtlas& atlas) {
    kelvra_reflect::ReflectHasher hasher;
    // The result is dereferenced with no fallback, so the handle's reflection must give a hash.
    // Changing the handle type to one that gives none would break this line.
    hasher.write_u64(*kelvra_reflect::as_partial_reflect(atlas.layout).reflect_hash());
    // The index goes in second and as 64 bits. Atlases sharing a layout, at index 0 and index 1,
    // feed the same first word and differ only in this one.
    hasher.write_u64(atlas.index);
    return hasher.finish();
  }
};
using TextureAtlasOps = kelvra_reflect::OwnStructOps<TextureAtlas, TextureAtlasOwn>;

// One cell per type, each handed to declared_type_info by the matching type_info() below. Being
// constinit, the cells are ready before any dynamic initialiser runs, so type_info() does not
// depend on the initialisation order of other files.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> texture_atlas_layout_type_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> texture_atlas_type_info_cell;

}  // namespace

// Defined outside the unnamed namespace, since the name is already declared where TABLE above
// refers to it. With constinit, a table that cannot be built at compile time is a compile error.
constinit const ReflectTable TEXTURE_ATLAS_LAYOUT_TABLE =
    kelvra_reflect::make_reflect_table<TextureAtlasLayoutOps>();
constinit const ReflectTable TEXTURE_ATLAS_TABLE = kelvra_reflect::make_reflect_table<TextureAtlasOps>();

}  // namespace kelvra_image::texture_atlas::texture_atlas_reflect

namespace kelvra_reflect {

using kelvra_image::texture_atlas::TextureAtlas;
using kelvra_image::texture_atlas::TextureAtlasLayout;
namespace atlas_reflect = kelvra_image::texture_atlas::texture_atlas_reflect;

// ---- TextureAtlasLayout ----

const TypeInfo& Typed<TextureAtlasLayout>::type_info() {
  return declared_type_info<TextureAtlasLayout>(atlas_reflect::texture_atlas_layout_type_info_cell);
}

// From a struct value whose "size" and "textures" both convert.
std::optional<TextureAtlasLayout> FromReflect<TextureAtlasLayout>::from_reflect(PartialReflectRef value) {
  return atlas_reflect::TextureAtlasLayoutOps::from_reflect(value);
}

// No ReflectDefault is inserted here, while the atlas's registration has one.
TypeRegistration GetTypeRegistration<TextureAtlasLayout>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<TextureAtlasLayout>();
  registration.insert(ReflectFromPtr::from_type<TextureAtlasLayout>());
  registration.insert(ReflectFromReflect::from_type<TextureAtlasLayout>());
  return registration;
}

// A field of a new type added to the layout needs its own line here.
void GetTypeRegistration<TextureAtlasLayout>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<vecmath::UVec2>();
  registry.register_type<std::vector<kelvra_math::URect>>();
}

// ---- TextureAtlas ----

const TypeInfo& Typed<TextureAtlas>::type_info() {
  return declared_type_info<TextureAtlas>(atlas_reflect::texture_atlas_type_info_cell);
}

// From any struct value, starting from the default atlas.
std::optional<TextureAtlas> FromReflect<TextureAtlas>::from_reflect(PartialReflectRef value) {
  return atlas_reflect::TextureAtlasOps::from_reflect(value);
}

TypeRegistration GetTypeRegistration<TextureAtlas>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<TextureAtlas>();
  registration.insert(ReflectFromPtr::from_type<TextureAtlas>());
  registration.insert(ReflectFromReflect::from_type<TextureAtlas>());
  registration.insert(ReflectDefault::from_type<TextureAtlas>());
  return registration;
}

void GetTypeRegistration<TextureAtlas>::register_type_dependencies(TypeRegistry& registry) {
  // The atlas refers to its layout through a handle, so the handle type is registered here, not
  // the layout itself.
  registry.register_type<kelvra_asset::Handle<TextureAtlasLayout>>();
  registry.register_type<usize>();
}

}  // namespace kelvra_reflect
