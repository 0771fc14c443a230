// The reflection of the visibility components: the unit enum `Visibility`, written out because its
// value sits in a wrapper struct, and the entity lists, which reflection sees as empty structs.

#include "kelvra_camera/visibility/reflect.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/reflect/entity.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/declare/unit_enum_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <platform/base/panic.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvra_camera::visibility::visibility_reflect {

namespace {

using kelvra_reflect::ApplyError;
using kelvra_reflect::ApplyResult;
using kelvra_reflect::EnumTable;
using kelvra_reflect::FmtResult;
using kelvra_reflect::Formatter;
using kelvra_reflect::OptionalText;
using kelvra_reflect::PartialReflectMut;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::ReflectTable;
using kelvra_reflect::TypeInfo;
using kelvra_reflect::usize;
using kelvra_reflect::VariantShape;

// ---- Visibility ----

// The variant names in index order, for the enum information.
struct VisibilityNames {
  using Type = Visibility;
  static constexpr std::span<const std::string_view> NAMES{Visibility::NAMES};
};

std::optional<Visibility> visibility_named(std::string_view name) {
  for (usize i = 0; i < std::size(Visibility::NAMES); ++i) {
    if (Visibility::NAMES[i] == name) return Visibility(static_cast<Visibility::Value>(i));
  }
  return std::nullopt;
}

struct VisibilityOps : kelvra_reflect::CopyEnumBase<Visibility, VisibilityOps> {
  using Base = kelvra_reflect::CopyEnumBase<Visibility, VisibilityOps>;
  using Base::as_enum_ref;
  using Base::enum_type_path;
  using Base::self;

  static constexpr const ReflectTable& TABLE = VISIBILITY_TABLE;
  static const EnumTable KIND;

  // ---- Enum: unit variants have no fields ----
  static std::optional<PartialReflectRef> field(const void*, std::string_view) { return std::nullopt; }
  static std::optional<PartialReflectMut> field_mut(void*, std::string_view) { return std::nullopt; }
  static std::optional<usize> index_of(const void*, std::string_view) { return std::nullopt; }
  static OptionalText name_at(const void*, usize) { return std::nullopt; }
  static std::optional<PartialReflectRef> field_at(const void*, usize) { return std::nullopt; }
  static std::optional<PartialReflectMut> field_at_mut(void*, usize) { return std::nullopt; }
  static usize field_len(const void*) { return 0; }
  static std::string_view variant_name(const void* p) { return self(p).name(); }
  static usize variant_index(const void* p) { return self(p).value; }
  static VariantShape variant_type(const void*) { return VariantShape::Unit; }
  static bool is_variant(const void*, VariantShape shape) { return shape == VariantShape::Unit; }
  static const kelvra_reflect::EnumInfo* represented_enum_info(const void*) {
    return kelvra_reflect::Typed<Visibility>::type_info().as_enum();
  }

  // ---- PartialReflect ----

  // By the source's variant name; naming the current variant changes nothing.
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    std::optional<kelvra_reflect::EnumRef> from = kelvra_reflect::as_enum(source);
    if (!from) {
      return platform::base::Unexpected(
          ApplyError::mismatched_kinds(source.reflect_kind(), kelvra_reflect::ReflectKind::Enum));
    }
    const std::string_view name = from->variant_name();
    if (name == variant_name(p)) {
      return kelvra_reflect::enum_defaults::apply_same_variant(kelvra_reflect::EnumMut(&KIND, p), *from);
    }
    std::optional<Visibility> target = visibility_named(name);
    if (!target) {
      return platform::base::Unexpected(
          ApplyError::unknown_variant(std::string(enum_type_path()), std::string(name)));
    }
    self(p) = *target;
    return {};
  }
  static std::optional<kelvra_reflect::u64> reflect_hash(const void* p) {
    return kelvra_reflect::enum_defaults::hash(as_enum_ref(p), kelvra_reflect::type_id_of<Visibility>());
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return Base::own_eq(p, other);
  }
  static FmtResult debug(const void* p, Formatter& f) { return f.write_str(variant_name(p)); }
};

constexpr EnumTable VisibilityOps::KIND = kelvra_reflect::enum_table<VisibilityOps>();

// ---- The entity lists: empty structs to reflection ----

struct VisibleEntitiesOwn {
  static constexpr const ReflectTable& TABLE = VISIBLE_ENTITIES_TABLE;
  static std::string_view debug_name() { return "VisibleEntities"; }
};

FmtResult debug_entities(Formatter& f, std::span<const kelvra_ecs::Entity> entities) {
  kelvra_reflect::DebugList list = f.debug_list();
  for (const kelvra_ecs::Entity& entity : entities) {
    list.entry_with(
        [&](Formatter& inner) { return kelvra_reflect::as_partial_reflect(entity).debug(inner); });
  }
  return list.finish();
}

// "VisibleEntities { entities: {TypeId(3): [5v1, 6v1]} }": the classes in their stored order.
struct VisibleEntitiesOps : kelvra_reflect::OwnStructOps<VisibleEntities, VisibleEntitiesOwn> {
  static FmtResult debug(const void* p, Formatter& f) {
    return f.debug_struct("VisibleEntities")
        .field_with("entities",
                    [&](Formatter& inner) {
                      kelvra_reflect::DebugMap map = inner.debug_map();
                      for (const VisibleEntities::Class& c : self(p).classes) {
                        map.entry_with(
                            [&](Formatter& key) {
                              return key.write_str("TypeId(" + std::to_string(c.class_id.value) + ")");
                            },
                            [&](Formatter& value) { return debug_entities(value, c.entities); });
                      }
                      return map.finish();
                    })
        .finish();
  }
};

constinit kelvra_reflect::OnceCell<TypeInfo> visible_entities_info_cell;

}  // namespace

// The pointer views, conversion, the component functions and the default, in that order.
template <class C>
kelvra_reflect::TypeRegistration component_registration() {
  using namespace kelvra_reflect;
  TypeRegistration registration = TypeRegistration::of<C>();
  registration.insert(ReflectFromPtr::from_type<C>());
  registration.insert(ReflectFromReflect::from_type<C>());
  registration.insert(kelvra_ecs::reflect::ReflectComponent::from_type<C>());
  registration.insert(ReflectDefault::from_type<C>());
  return registration;
}

constinit const ReflectTable VISIBILITY_TABLE = kelvra_reflect::make_reflect_table<VisibilityOps>();
constinit const ReflectTable VISIBLE_ENTITIES_TABLE =
    kelvra_reflect::make_reflect_table<VisibleEntitiesOps>();

}  // namespace kelvra_camera::visibility::visibility_reflect

namespace kelvra_reflect {

using kelvra_camera::visibility::Visibility;
using kelvra_camera::visibility::VisibleEntities;
namespace visibility_reflect = kelvra_camera::visibility::visibility_reflect;

// ---- Visibility ----

const TypeInfo& Typed<Visibility>::type_info() {
  return unit_enum_type_info<visibility_reflect::VisibilityNames>();
}
// Only the source's variant name is read; a name of none of the three stops the program.
std::optional<Visibility> FromReflect<Visibility>::from_reflect(PartialReflectRef value) {
  std::optional<EnumRef> source = as_enum(value);
  if (!source) return std::nullopt;
  const std::string_view name = source->variant_name();
  if (std::optional<Visibility> found = visibility_reflect::visibility_named(name)) return found;
  platform::base::panic(
      ApplyError::unknown_variant(std::string(TypePath<Visibility>::type_path()), std::string(name))
          .message());
}
TypeRegistration GetTypeRegistration<Visibility>::get_type_registration() {
  return visibility_reflect::component_registration<Visibility>();
}
void GetTypeRegistration<Visibility>::register_type_dependencies(TypeRegistry&) {}

// ---- VisibleEntities ----

const TypeInfo& Typed<VisibleEntities>::type_info() {
  return declared_type_info<VisibleEntities>(visibility_reflect::visible_entities_info_cell);
}
std::optional<VisibleEntities> FromReflect<VisibleEntities>::from_reflect(PartialReflectRef value) {
  return visibility_reflect::VisibleEntitiesOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<VisibleEntities>::get_type_registration() {
  return visibility_reflect::component_registration<VisibleEntities>();
}
void GetTypeRegistration<VisibleEntities>::register_type_dependencies(TypeRegistry&) {}

}  // namespace kelvra_reflect
