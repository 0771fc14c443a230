/*
 * These tests drive the reflection of a mesh material component: its paths and type data,
 * conversion from dynamic values, applying, comparing, and insertion into an ECS world. The
 * helpers build dynamic input from the inside out: a uuid goes into a handle variant, and that
 * variant goes into a one-field tuple struct shaped like the component. The central contrast is
 * between `from_reflect`, which falls back to the default handle when the field does not convert,
 * and `try_apply`, which reports the error and leaves the handle alone. Each test builds its own
 * values, registry and world, so the order of tests does not matter.
 */
#include "kelvra_pbr/reflect/mesh_material.hpp"
#include "kelvra_pbr/reflect/standard_material.hpp"

#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/reflect/reflect_asset.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>

#include <platform/testing/panic_text.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mesh_material_reflect_test {

using namespace kelvra_reflect;
using kelvra_asset::Handle;
using kelvra_asset::Uuid;
using kelvra_image::Image;
using kelvra_pbr::mesh_material::MeshMaterial3d;
using kelvra_pbr::pbr_material::StandardMaterial;
using kelvra_reflect::checks::debug_of;
using kelvra_reflect::checks::error_as;
using platform::testing::panic_text;
using Component = MeshMaterial3d<StandardMaterial>;

constexpr std::string_view COMPONENT_PATH =
    "kelvra_pbr::mesh_material::MeshMaterial3d<kelvra_pbr::pbr_material::StandardMaterial>";
constexpr std::string_view HANDLE_PATH = "kelvra_asset::handle::Handle<kelvra_pbr::pbr_material::StandardMaterial>";

// Tests call this again with the same `last` to build the expected handle, so equal arguments must
// give equal ids and different ones must not.
Uuid material_uuid(std::uint8_t last) {
  Uuid uuid;
  uuid.bytes[0] = 0x5a;
  uuid.bytes[15] = last;
  return uuid;
}

// Appends `value` to a dynamic tuple or tuple struct, a dynamic value as it is.
template <class Target, class F>
void insert_into(Target& target, F value) {
  // A dynamic value is boxed so that it is stored as the variant or tuple it is. The choice is
  // made at compile time, so plain types such as `float` need no `into_box`.
  if constexpr (requires { std::move(value).into_box(); }) {
    target.insert_boxed(std::move(value).into_box());
  } else {
    target.insert(std::move(value));
  }
}

// The name is taken unchecked, which lets tests build variants that do not exist, such as "Weak".
// With no further arguments the variant is a unit, which is how "Strong without fields" arises.
template <class... F>
DynamicEnum handle_variant(std::string_view name, F... fields) {
  if constexpr (sizeof...(F) == 0) {
    return DynamicEnum(name, DynamicVariant());
  } else {
    // The comma fold inserts from left to right, so an argument's position is its field index; the
    // first one becomes the field that errors call ".0".
    DynamicTuple tuple;
    (insert_into(tuple, std::move(fields)), ...);
    return DynamicEnum(name, DynamicVariant(std::move(tuple)));
  }
}

// Wraps one field in the component's own shape. Passing a bare handle variant instead is refused,
// as the last check of the `FromReflect` test shows.
template <class F>
DynamicTupleStruct tuple_struct_of(F field) {
  DynamicTupleStruct out;
  insert_into(out, std::move(field));
  return out;
}


TEST(MeshMaterialReflect, PathsAndTypeInformationOfTheGenericInstance) {
  EXPECT_EQ(TypePath<Component>::type_path(), COMPONENT_PATH);
  EXPECT_EQ(TypePath<Component>::short_type_path(), "MeshMaterial3d<StandardMaterial>");
  EXPECT_EQ(TypePath<Component>::type_ident(), std::optional(std::string_view("MeshMaterial3d")));
  EXPECT_EQ(TypePath<Component>::module_path(), std::optional(std::string_view("kelvra_pbr::mesh_material")));
  EXPECT_EQ(TypePath<Component>::crate_name(), std::optional(std::string_view("kelvra_pbr")));
  EXPECT_EQ(TypePath<Handle<StandardMaterial>>::type_path(), HANDLE_PATH);
  EXPECT_EQ(TypePath<Handle<StandardMaterial>>::short_type_path(), "Handle<StandardMaterial>");

  const TypeInfo& info = Typed<Component>::type_info();
  // Two calls must return the same object, because type information is compared by address further
  // down.
  EXPECT_EQ(&info, &Typed<Component>::type_info());
  const TupleStructInfo* tuple = info.as_tuple_struct();
  ASSERT_NE(tuple, nullptr);
  EXPECT_EQ(tuple->field_len(), 1U);
  EXPECT_EQ(tuple->field_at(0)->type_info(), &Typed<Handle<StandardMaterial>>::type_info());
  EXPECT_EQ(info.generics().get_named("M")->ty().path(), "kelvra_pbr::pbr_material::StandardMaterial");

  const Component component;
  const std::optional<TupleStructRef> view = as_tuple_struct(as_partial_reflect(component));
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->field_len(), 1U);
  // Index 1 is one past the single field and gives an empty optional instead of stopping.
  EXPECT_FALSE(view->field(1).has_value());
  // A default component already holds the `Uuid` variant, so its variant path is the handle's path
  // followed by "::Uuid".
  EXPECT_EQ(as_enum(*view->field(0))->variant_path(), std::string(HANDLE_PATH) + "::Uuid");
  const DynamicTupleStruct dynamic = view->to_dynamic_tuple_struct();
  EXPECT_EQ(dynamic.field_len(), 1U);
  // The dynamic copy still points at the type information of the component it was made from.
  EXPECT_EQ(dynamic.represented_type(), &info);
}

TEST(MeshMaterialReflect, DefaultHoldsTheDefaultUuidHandle) {
  // Starting from an empty registry shows that the entries found below come from the one
  // registration call.
  TypeRegistry registry = TypeRegistry::empty();
  kelvra_pbr::mesh_material::register_mesh_material_reflection<StandardMaterial>(registry);
  const TypeRegistration& registration = *registry.get(type_id_of<Component>());
  // The four records are the three checked next and the `ReflectDefault` used further down.
  EXPECT_EQ(registration.len(), 4U);
  EXPECT_TRUE(registration.contains<ReflectFromPtr>());
  EXPECT_TRUE(registration.contains<ReflectFromReflect>());
  EXPECT_TRUE(registration.contains<kelvra_ecs::reflect::ReflectComponent>());
  // Registering the component brings in its field's type too.
  EXPECT_TRUE(registry.contains(type_id_of<Handle<StandardMaterial>>()));

  const ReflectBox made = registration.data<ReflectDefault>()->create_default();
  // This reference looks into `made`, so the box has to stay alive while it is used.
  const Component& component = *made.as_ref().downcast_ref<Component>();
  EXPECT_EQ(component.handle, Handle<StandardMaterial>(kelvra_asset::DEFAULT_ASSET_UUID));
  const std::string text = debug_of(made.as_ref().as_partial());
  // Searching backwards from position 0 can match only at the start, so this is a prefix check.
  // The uuid's own text is left out of the comparison.
  EXPECT_EQ(text.rfind(std::string(COMPONENT_PATH) + "(UuidHandle<StandardMaterial>(", 0), 0U) << text;
  EXPECT_EQ(text.back(), ')');
}

TEST(MeshMaterialReflect, FromReflectKeepsTheDefaultHandleForWhatDoesNotConvert) {
  const Component defaults;
  struct Row {
    const char* what;
    DynamicTupleStruct source;
  };
  std::vector<Row> rows;
  rows.push_back({"no fields", DynamicTupleStruct()});
  rows.push_back({"a float", tuple_struct_of(1.0F)});
  // The payload is a valid uuid, so the lower-case name alone makes this row fall back: variant
  // names are case-sensitive.
  rows.push_back({"an undeclared variant", tuple_struct_of(handle_variant("uuid", material_uuid(1)))});
  rows.push_back({"Strong without a shared record", tuple_struct_of(handle_variant("Strong", 3.0F))});
  rows.push_back({"Strong without fields", tuple_struct_of(handle_variant("Strong"))});
  rows.push_back({"Uuid holding text", tuple_struct_of(handle_variant("Uuid", std::string("5a")))});
  // Each row is a tuple struct, so the conversion as a whole succeeds; only the handle inside
  // falls back to the default.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::optional<Component> built = FromReflect<Component>::from_reflect(row.source);
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(*built, defaults);
  }

  // The second field has no counterpart in the component and is ignored, while the first converts
  // normally.
  DynamicTupleStruct two = tuple_struct_of(handle_variant("Uuid", material_uuid(2)));
  two.insert(7.0F);
  const std::optional<Component> by_uuid = FromReflect<Component>::from_reflect(two);
  ASSERT_TRUE(by_uuid.has_value());
  EXPECT_EQ(by_uuid->handle, Handle<StandardMaterial>(material_uuid(2)));

  kelvra_asset::Assets<StandardMaterial> materials;
  const Handle<StandardMaterial> strong = materials.add(StandardMaterial());
  const Component holding{strong};
  // Here the source is a real component rather than a dynamic one, and its handle is carried over
  // as it is.
  const std::optional<Component> copied = FromReflect<Component>::from_reflect(as_partial_reflect(holding));
  ASSERT_TRUE(copied.has_value());
  EXPECT_EQ(copied->handle, strong);

  // Falling back covers the field only. A source that is not a tuple struct gives nothing, even
  // when it is a handle variant that would convert as the field.
  EXPECT_FALSE(FromReflect<Component>::from_reflect(DynamicStruct()).has_value());
  EXPECT_FALSE(FromReflect<Component>::from_reflect(handle_variant("Uuid", material_uuid(2))).has_value());
}

TEST(MeshMaterialReflect, TryApplyGoesThroughTheHandle) {
  Component component{Handle<StandardMaterial>(material_uuid(3))};
  // The handle holds `Uuid`, so moving to `Strong` needs that variant's field. It is missing, and
  // the old handle stays.
  auto missing = error_as<ApplyError::MissingEnumField>(
      as_partial_reflect_mut(component).try_apply(tuple_struct_of(handle_variant("Strong"))));
  EXPECT_EQ(missing.variant_name, "Strong");
  EXPECT_EQ(missing.field_name, ".0");
  EXPECT_EQ(component.handle, Handle<StandardMaterial>(material_uuid(3)));

  // The same kind of unknown name that `from_reflect` replaces by the default is an error here.
  auto unknown = error_as<ApplyError::UnknownVariant>(
      as_partial_reflect_mut(component).try_apply(tuple_struct_of(handle_variant("Weak"))));
  EXPECT_EQ(unknown.enum_name, HANDLE_PATH);
  EXPECT_EQ(unknown.variant_name, "Weak");
  // `to_kind` is the kind of the component being written to, not of the source.
  auto kinds = error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(component).try_apply(DynamicStruct()));
  EXPECT_EQ(kinds.to_kind, ReflectKind::TupleStruct);

  EXPECT_TRUE(as_partial_reflect_mut(component)
                  .try_apply(tuple_struct_of(handle_variant("Uuid", material_uuid(4))))
                  .has_value());
  EXPECT_EQ(component.handle, Handle<StandardMaterial>(material_uuid(4)));

  // `apply` takes the same path as `try_apply` but panics on the error. The handle from the last
  // successful apply must survive the panic.
  const std::string stopped = panic_text(
      [&] { as_partial_reflect_mut(component).apply(tuple_struct_of(handle_variant("Strong"))); });
  EXPECT_NE(stopped.find("MissingEnumField"), std::string::npos) << stopped;
  EXPECT_EQ(component.handle, Handle<StandardMaterial>(material_uuid(4)));
}

TEST(MeshMaterialReflect, EqualityCloneAndHash) {
  kelvra_asset::Assets<StandardMaterial> materials;
  // The provider is asked for the same uuid that `by_uuid` uses, so both components name one asset
  // through handles obtained in different ways.
  const Handle<StandardMaterial> strong(
      materials.handle_provider().get_handle(kelvra_asset::InternalAssetId(material_uuid(5)), false));
  const Component by_strong{strong};
  const Component by_uuid{Handle<StandardMaterial>(material_uuid(5))};
  EXPECT_EQ(as_partial_reflect(by_strong).reflect_partial_eq(as_partial_reflect(by_uuid)), std::optional(true));
  // A dynamic tuple struct with an equal handle still compares unequal: matching shape and content
  // is not enough here.
  EXPECT_EQ(as_partial_reflect(by_uuid).reflect_partial_eq(tuple_struct_of(by_uuid.handle)), std::optional(false));
  EXPECT_EQ(as_partial_reflect(by_uuid).reflect_partial_eq(as_partial_reflect(Component{})), std::optional(false));
  // The component offers no reflected hash, although the handle it holds does.
  EXPECT_FALSE(as_partial_reflect(by_uuid).reflect_hash().has_value());
  EXPECT_TRUE(as_partial_reflect(by_uuid.handle).reflect_hash().has_value());

  auto cloned = as_partial_reflect(by_strong).reflect_clone();
  ASSERT_TRUE(cloned.has_value());
  EXPECT_EQ(*cloned->as_ref().downcast_ref<Component>(), by_strong);
  // The dynamic copy is no longer a `Component`, yet converting it back must restore an equal
  // handle.
  const PartialReflectBox dynamic = as_partial_reflect(by_strong).to_dynamic();
  EXPECT_EQ(dynamic.as_ref().reflect_kind(), ReflectKind::TupleStruct);
  EXPECT_EQ(FromReflect<Component>::from_reflect(dynamic.as_ref()), std::optional(by_strong));

  // The handle's own record: only a material handle converts to untyped.
  const auto handle_record = kelvra_asset::ReflectHandle::from_type<Handle<StandardMaterial>>();
  // Both handles carry the same uuid, so the refusal rests on the asset type alone.
  EXPECT_FALSE(handle_record.downcast_handle_untyped(as_partial_reflect(Handle<Image>(material_uuid(5)))).has_value());
  EXPECT_TRUE(handle_record.downcast_handle_untyped(as_partial_reflect(by_uuid.handle)).has_value());
}

TEST(MeshMaterialReflect, ComponentRecordInsertsFromReflectedValues) {
  TypeRegistry registry;
  kelvra_pbr::mesh_material::register_mesh_material_reflection<StandardMaterial>(registry);
  const auto* record = registry.get_type_data<kelvra_ecs::reflect::ReflectComponent>(type_id_of<Component>());
  // The pointer is used for both inserts below, so a missing record has to end the test here.
  ASSERT_NE(record, nullptr);

  kelvra_ecs::World world;
  kelvra_ecs::EntityWorldMut entity = world.spawn_empty();
  // The record gets only reflected data and the registry; it builds the typed component itself,
  // which the typed lookup below then finds on the entity.
  record->insert(entity, tuple_struct_of(handle_variant("Uuid", material_uuid(6))), registry);
  ASSERT_TRUE(entity.contains<Component>());
  EXPECT_EQ(entity.get<Component>()->handle, Handle<StandardMaterial>(material_uuid(6)));

  // A field that names no handle variant inserts the default handle rather than stopping.
  kelvra_ecs::EntityWorldMut other = world.spawn_empty();
  record->insert(other, tuple_struct_of(handle_variant("uv1")), registry);
  EXPECT_EQ(other.get<Component>()->handle, Handle<StandardMaterial>());
}

}  // namespace mesh_material_reflect_test
