// The reflection of the mesh asset (a struct of its five visible fields, debug-named by its full
// path) and of its index list (an enum over the two list widths).

#include "kelvra_mesh/reflect/mesh.hpp"

#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <platform/gpu/descriptors.hpp>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra_mesh {

// Builds a mesh from the values of its five reflected fields. The topology is not one of them, so
// a mesh made here is a triangle list whatever the source value was, and no vertex attributes are
// passed in either.
Mesh MeshReflection::make(std::optional<Indices> indices,
                          std::optional<kelvra_asset::Handle<kelvra_image::image::Image>> morph_targets,
                          std::optional<std::vector<std::string>> morph_target_names,
                          kelvra_asset::RenderAssetUsages asset_usage, bool enable_raytracing) {
  Mesh mesh(platform::gpu::PrimitiveTopology::TriangleList, asset_usage);
  // The members are set directly, because an empty optional has to be stored as it is: "no
  // indices" is a valid state of the mesh.
  mesh.indices_ = std::move(indices);
  mesh.morph_targets_ = std::move(morph_targets);
  mesh.morph_target_names_ = std::move(morph_target_names);
  mesh.enable_raytracing = enable_raytracing;
  return mesh;
}

namespace mesh_reflect {

namespace {

using kelvra_reflect::ApplyError;
using kelvra_reflect::ApplyResult;
using kelvra_reflect::EnumMut;
using kelvra_reflect::EnumRef;
using kelvra_reflect::OptionalText;
using kelvra_reflect::PartialReflectMut;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::ReflectTable;
using kelvra_reflect::usize;
using kelvra_reflect::VariantShape;

using U16List = std::vector<std::uint16_t>;
using U32List = std::vector<std::uint32_t>;

// ---- Mesh ----

struct MeshOwn {
  // Refers to the table that is itself built from MeshOps further down. Only its address is needed
  // here, so the cycle is harmless to the initialisation order.
  static constexpr const ReflectTable& TABLE = MESH_TABLE;
  static std::string_view debug_name() { return kelvra_reflect::TypePath<Mesh>::type_path(); }
};
using MeshOps = kelvra_reflect::OwnStructOps<Mesh, MeshOwn>;

// Holds the info that Typed<Mesh>::type_info returns by reference, and needs no run-time
// initialiser.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> mesh_type_info_cell;

// ---- Indices ----

constexpr std::string_view U16_NAME = "U16";
// Both names are exactly three characters long, and indices_variant depends on that. They are also
// the names published in the type info, so matching and description cannot drift apart.
constexpr std::string_view U32_NAME = "U32";

// The variant named `name`: 0 for "U16", 1 for "U32", none for any other name.
std::optional<usize> indices_variant(std::string_view name) {
  // The length test has to come first: it keeps each three-byte comparison inside `name`, which
  // need not end in a zero byte. It also turns away longer names such as "U16x" that merely begin
  // with a known one.
  if (name.size() != 3) return std::nullopt;
  // The comparison is exact, so "u16" in lower case matches neither variant.
  if (std::memcmp(name.data(), U16_NAME.data(), 3) == 0) return 0;
  if (std::memcmp(name.data(), U32_NAME.data(), 3) == 0) return 1;
  return std::nullopt;
}

// Indices of the variant `variant` holding the list `from` converts to; none when it does not.
std::optional<Indices> indices_from_field(usize variant, PartialReflectRef from) {
  // Any variant other than 0 is treated as U32. The callers pass only results of indices_variant,
  // which are 0 or 1.
  if (variant == 0) {
    std::optional<U16List> list = kelvra_reflect::FromReflect<U16List>::from_reflect(from);
    if (!list) return std::nullopt;
    return Indices::U16(std::move(*list));
  }
  std::optional<U32List> list = kelvra_reflect::FromReflect<U32List>::from_reflect(from);
  if (!list) return std::nullopt;
  return Indices::U32(std::move(*list));
}

// The hand-written operations of the index list as an enum. Each function takes an untyped pointer
// that must point to an Indices. Two tables lead here: TABLE for the general reflection calls and
// KIND for the enum calls. The enum_defaults helpers receive enum_ref(p) and so come back through
// KIND to the functions of this struct.
struct IndicesOps : kelvra_reflect::ConcreteBase<Indices, IndicesOps> {
  using Base = kelvra_reflect::ConcreteBase<Indices, IndicesOps>;
  using Base::self;

  static constexpr const ReflectTable& TABLE = INDICES_TABLE;
  // Only declared here, since an initialiser at this point could not name the functions declared
  // further down.
  static const kelvra_reflect::EnumTable KIND;

  // The one test of which list is held. The list access, variant name and variant index all rest
  // on it, so they agree with each other.
  static bool is_u16(const void* p) { return IndicesReflection::kind(self(p)) == Indices::Kind::U16; }
  static EnumRef enum_ref(const void* p) { return EnumRef(&KIND, p); }
  // The kind is tested before an accessor is called, so the accessor used is the one for the list
  // actually held.
  static PartialReflectRef list_ref(const void* p) {
    return is_u16(p) ? kelvra_reflect::as_partial_reflect(IndicesReflection::u16(self(p)))
                     : kelvra_reflect::as_partial_reflect(IndicesReflection::u32(self(p)));
  }
  // Gives access to the held list only. Changing to the other width takes a whole new Indices, as
  // in the last step of try_apply.
  static PartialReflectMut list_mut(void* p) {
    return is_u16(p) ? kelvra_reflect::as_partial_reflect_mut(IndicesReflection::u16(self(p)))
                     : kelvra_reflect::as_partial_reflect_mut(IndicesReflection::u32(self(p)));
  }

  // ---- Enum: both variants are tuples of one list ----
  static std::optional<PartialReflectRef> field(const void*, std::string_view) { return std::nullopt; }
  // Tuple fields have no names, so the lookups by name, and the name of an index, answer none for
  // both variants.
  static std::optional<PartialReflectMut> field_mut(void*, std::string_view) { return std::nullopt; }
  static std::optional<usize> index_of(const void*, std::string_view) { return std::nullopt; }
  static OptionalText name_at(const void*, usize) { return std::nullopt; }
  static std::optional<PartialReflectRef> field_at(const void* p, usize index) {
    // The single field is the list as a whole, so index 1 gives none even when the list holds many
    // indices.
    if (index != 0) return std::nullopt;
    return list_ref(p);
  }
  static std::optional<PartialReflectMut> field_at_mut(void* p, usize index) {
    if (index != 0) return std::nullopt;
    return list_mut(p);
  }
  static kelvra_reflect::VariantFieldIter iter_fields(const void* p) {
    return kelvra_reflect::enum_defaults::iter_fields(enum_ref(p));
  }
  // Counts the fields of the tuple, not the indices: an empty list and one of 36 entries both give
  // 1. It must agree with the bound in field_at and field_at_mut.
  static usize field_len(const void*) { return 1; }
  static std::string_view variant_name(const void* p) { return is_u16(p) ? U16_NAME : U32_NAME; }
  // These numbers have to match indices_variant and the order of the variants in type_info,
  // because try_apply compares them directly.
  static usize variant_index(const void* p) { return is_u16(p) ? 0 : 1; }
  static VariantShape variant_type(const void*) { return VariantShape::Tuple; }
  static kelvra_reflect::DynamicEnum to_dynamic_enum(const void* p) {
    return kelvra_reflect::enum_defaults::to_dynamic_enum(enum_ref(p));
  }
  static bool is_variant(const void*, VariantShape shape) { return shape == VariantShape::Tuple; }
  static std::string variant_path(const void* p) {
    return kelvra_reflect::enum_defaults::variant_path(enum_ref(p));
  }
  static const kelvra_reflect::EnumInfo* represented_enum_info(const void*) {
    return kelvra_reflect::Typed<Indices>::type_info().as_enum();
  }

  // ---- PartialReflect ----
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    // A source that is not an enum is refused before anything is written, and the error carries
    // both the kind found and the kind wanted.
    std::optional<EnumRef> from = kelvra_reflect::as_enum(source);
    if (!from) {
      return platform::base::Unexpected(
          ApplyError::mismatched_kinds(source.reflect_kind(), kelvra_reflect::ReflectKind::Enum));
    }
    // The variant is matched by name and not by index, so another enum type, or a dynamic one, can
    // be applied even if it orders its variants differently.
    const std::string_view name = from->variant_name();
    std::optional<usize> target = indices_variant(name);
    if (!target) {
      return platform::base::Unexpected(ApplyError::unknown_variant(
          std::string(kelvra_reflect::TypePath<Indices>::type_path()), std::string(name)));
    }
    // With the same variant, the source is applied to the existing list in place, and the list's
    // own rules and errors decide the outcome.
    if (*target == variant_index(p)) {
      // Only a tuple's field 0 has a place to go; a unit or struct value changes nothing.
      if (from->variant_type() != VariantShape::Tuple) return {};
      std::optional<PartialReflectRef> list = from->field_at(0);
      if (!list) return {};
      return list_mut(p).try_apply(*list);
    }
    // With a different variant a new list must be built, so a missing field 0 is an error here,
    // though the branch above accepts it as no change.
    std::optional<PartialReflectRef> list = from->field_at(0);
    if (!list) return platform::base::Unexpected(ApplyError::missing_enum_field(std::string(name), ".0"));
    // The new value is built completely before the old one is touched, so a failed conversion
    // leaves `p` as it was.
    std::optional<Indices> built = indices_from_field(*target, *list);
    if (!built) {
      // Names the list type of the wanted variant: for a source named "U32" the target is 1, so
      // the error expects the 32-bit list.
      return kelvra_reflect::defaults::mismatched_types(
          *list, *target == 0 ? kelvra_reflect::TypePath<U16List>::type_path()
                              : kelvra_reflect::TypePath<U32List>::type_path());
    }
    // The only place that changes the variant. If `p` holds U16 and the source is "U32" with the
    // list 0, 1, 2, the target 1 differs from the current 0, the list converts, and `p` then holds
    // those three as 32-bit indices.
    self(p) = std::move(*built);
    return {};
  }
  // Returns nothing, so a caller that wants to handle a mismatch itself has to use try_apply.
  static void apply(void* p, PartialReflectRef source) { Base::apply_or_stop(p, source); }
  static kelvra_reflect::ReflectKind kind(const void*) { return kelvra_reflect::ReflectKind::Enum; }
  static kelvra_reflect::ReflectView view(const void* p) { return kelvra_reflect::enum_view(&KIND, p); }
  static kelvra_reflect::ReflectViewMut view_mut(void* p) { return kelvra_reflect::enum_view_mut(&KIND, p); }
  static kelvra_reflect::ReflectViewOwned view_owned(void* p) {
    return kelvra_reflect::enum_view_owned(&KIND, Base::into_partial(p));
  }
  static kelvra_reflect::PartialReflectBox to_dynamic(const void* p) {
    return kelvra_reflect::enum_defaults::to_dynamic(enum_ref(p));
  }
  static platform::base::Expected<kelvra_reflect::ReflectBox, kelvra_reflect::ReflectCloneError>
  reflect_clone(const void* p) {
    // The copy is made by the Indices copy constructor, so this function itself has no error
    // result to return.
    return kelvra_reflect::ReflectBox(&TABLE, new Indices(self(p)));
  }
  // The type, the variant and the list's hash, which a list of integers always has.
  static std::optional<kelvra_reflect::u64> reflect_hash(const void* p) {
    return kelvra_reflect::enum_defaults::hash(enum_ref(p), kelvra_reflect::type_id_of<Indices>());
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return kelvra_reflect::enum_defaults::partial_eq(enum_ref(p), other);
  }
  static kelvra_reflect::FmtResult debug(const void* p, kelvra_reflect::Formatter& f) {
    return kelvra_reflect::enum_debug(enum_ref(p), f);
  }
};

// Defined after the struct, where all its functions can be named. The `partial` entry takes an
// address inside INDICES_TABLE, which is a constant even though that table is defined later.
constexpr kelvra_reflect::EnumTable IndicesOps::KIND{
    .partial = &INDICES_TABLE.partial,
    .field = &IndicesOps::field,
    .field_at = &IndicesOps::field_at,
    .field_mut = &IndicesOps::field_mut,
    .field_at_mut = &IndicesOps::field_at_mut,
    .index_of = &IndicesOps::index_of,
    .name_at = &IndicesOps::name_at,
    .iter_fields = &IndicesOps::iter_fields,
    .field_len = &IndicesOps::field_len,
    .variant_name = &IndicesOps::variant_name,
    .variant_index = &IndicesOps::variant_index,
    .variant_type = &IndicesOps::variant_type,
    .to_dynamic_enum = &IndicesOps::to_dynamic_enum,
    .is_variant = &IndicesOps::is_variant,
    .variant_path = &IndicesOps::variant_path,
    .get_represented_enum_info = &IndicesOps::represented_enum_info,
};

// Filled by Typed<Indices>::type_info, which writes the description out by hand instead of
// deriving it from a declaration.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> indices_type_info_cell;

}  // namespace

constinit const ReflectTable MESH_TABLE = kelvra_reflect::make_reflect_table<MeshOps>();
// Built from IndicesOps once that type is complete. The table and the struct's TABLE member refer
// to each other through the address alone.
constinit const ReflectTable INDICES_TABLE = kelvra_reflect::make_reflect_table<IndicesOps>();

}  // namespace mesh_reflect

}  // namespace kelvra_mesh

namespace kelvra_reflect {

using kelvra_mesh::Indices;
using kelvra_mesh::Mesh;
namespace mesh_reflect = kelvra_mesh::mesh_reflect;

// ---- Mesh ----

const TypeInfo& Typed<Mesh>::type_info() {
  return declared_type_info<Mesh>(mesh_reflect::mesh_type_info_cell);
}

// Every one of the five fields must be there and convert; the rest of the value is not read.
std::optional<Mesh> FromReflect<Mesh>::from_reflect(PartialReflectRef value) {
  std::optional<StructRef> from = as_struct(value);
  if (!from) return std::nullopt;
  // Returns false both when the field is missing and when it does not convert, since `out` stays
  // empty in either case. F is deduced from `out`, so the variable passed in selects the
  // conversion.
  const auto convert = [&]<class F>(std::string_view name, std::optional<F>& out) {
    if (std::optional<PartialReflectRef> field = from->field(name))
      out = FromReflect<F>::from_reflect(*field);
    return out.has_value();
  };
  // The outer optional says whether the field was converted, the inner one whether the mesh has
  // the thing at all. A field that holds "none" sets the outer and leaves the inner empty, which
  // is accepted; an absent field leaves the outer empty, and the whole conversion fails.
  std::optional<std::optional<Indices>> indices;
  std::optional<std::optional<kelvra_asset::Handle<kelvra_image::image::Image>>> morph_targets;
  std::optional<std::optional<std::vector<std::string>>> morph_target_names;
  std::optional<kelvra_asset::RenderAssetUsages> asset_usage;
  std::optional<bool> enable_raytracing;
  // Stops at the first field that fails, so the later ones are then not converted.
  if (!convert("indices", indices) || !convert("morph_targets", morph_targets) ||
      !convert("morph_target_names", morph_target_names) || !convert("asset_usage", asset_usage) ||
      !convert("enable_raytracing", enable_raytracing)) {
    return std::nullopt;
  }
  // Each dereference removes the outer optional, which the test above has shown to be set. The
  // inner ones are passed on as they are, empty or not.
  return kelvra_mesh::MeshReflection::make(std::move(*indices), std::move(*morph_targets),
                                           std::move(*morph_target_names), *asset_usage, *enable_raytracing);
}

TypeRegistration GetTypeRegistration<Mesh>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<Mesh>();
  registration.insert(ReflectFromPtr::from_type<Mesh>());
  registration.insert(ReflectFromReflect::from_type<Mesh>());
  return registration;
}

// The field types in field order.
void GetTypeRegistration<Mesh>::register_type_dependencies(TypeRegistry& registry) {
  DeclaredRegistration<Mesh>::register_type_dependencies(registry);
}

// ---- Indices ----

const TypeInfo& Typed<Indices>::type_info() {
  // The function given to get_or_init runs only when the cell is still empty; later calls return
  // the same object.
  return mesh_reflect::indices_type_info_cell.get_or_init([] {
    const UnnamedField u16_list[] = {UnnamedField::of<std::vector<std::uint16_t>>(0)};
    const UnnamedField u32_list[] = {UnnamedField::of<std::vector<std::uint32_t>>(0)};
    // The position in this array is the variant's index: U16 is 0 and U32 is 1, as in
    // indices_variant and variant_index. Reordering it means changing those as well.
    const VariantInfo variants[] = {VariantInfo(TupleVariantInfo(mesh_reflect::U16_NAME, u16_list)),
                                    VariantInfo(TupleVariantInfo(mesh_reflect::U32_NAME, u32_list))};
    return TypeInfo(EnumInfo::of<Indices>(variants));
  });
}

// The list of the named width from field 0; none when it is missing or does not convert, or for
// any other variant name.
std::optional<Indices> FromReflect<Indices>::from_reflect(PartialReflectRef value) {
  std::optional<EnumRef> from = as_enum(value);
  if (!from) return std::nullopt;
  // Matching by name lets any enum with a variant called "U16" or "U32" convert, not just Indices
  // itself.
  std::optional<usize> variant = mesh_reflect::indices_variant(from->variant_name());
  if (!variant) return std::nullopt;
  std::optional<PartialReflectRef> list = from->field_at(0);
  if (!list) return std::nullopt;
  // The same conversion as in try_apply, so both accept the same lists.
  return mesh_reflect::indices_from_field(*variant, *list);
}

TypeRegistration GetTypeRegistration<Indices>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<Indices>();
  registration.insert(ReflectFromPtr::from_type<Indices>());
  registration.insert(ReflectFromReflect::from_type<Indices>());
  return registration;
}

// Both list types are registered, whichever one a given value holds, because the type info refers
// to both. They are listed by hand, so a new variant needs a line here too.
void GetTypeRegistration<Indices>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<std::vector<std::uint16_t>>();
  registry.register_type<std::vector<std::uint32_t>>();
}

}  // namespace kelvra_reflect
