// The wireframe configuration and material types: reflection, registration, the resource and
// component type data, and that the renderer sets none of them up.

#include "kelvra_pbr/wireframe/material_reflect.hpp"
#include "kelvra_pbr/wireframe/components_reflect.hpp"

#include "../pbr_app_support.hpp"

#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/reflect/reflect_asset.hpp>
#include <kelvra_color/srgba.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace wireframe_material_test {

using namespace kelvra_reflect;
using kelvra_asset::Handle;
using kelvra_asset::Uuid;
using kelvra_color::Color;
using kelvra_color::LinearRgba;
using kelvra_pbr::wireframe::Mesh3dWireframe;
using kelvra_pbr::wireframe::WireframeConfig;
using kelvra_pbr::wireframe::WireframeMaterial;
using kelvra_reflect::checks::debug_of;
using MaterialHandle = Handle<WireframeMaterial>;

// Checks that wireframe values survive the trip between typed and dynamic form. Small builders
// make dynamic structs, tuple structs and enum variants, and the tests feed these to from_reflect,
// reflect_partial_eq and the registered type data, then compare the outcome with plain typed
// values. Registry tests start from an empty TypeRegistry, so what they find was put there by the
// registration call under test. Handle tests also count strong references, to show that clones and
// inserted components share ownership and give it back. The last test builds a whole app and looks
// at both its worlds.
const Color BLUE{kelvra_color::Srgba{0.0F, 0.0F, 1.0F, 1.0F}};
// Holds a LinearRgba where BLUE holds an Srgba; the defaults test requires that the default colour
// is stored as this linear variant.
const Color WHITE{LinearRgba{1.0F, 1.0F, 1.0F, 1.0F}};
constexpr std::string_view HANDLE_PATH =
    "kelvra_asset::handle::Handle<kelvra_pbr::wireframe::WireframeMaterial>";

// An absent optional leaves its field out altogether, so config_source(true, std::nullopt) yields
// a struct whose sole field is "global". That is how the tests tell a missing field from one with
// an unsuitable value.
DynamicStruct config_source(std::optional<bool> global, std::optional<Color> color) {
  DynamicStruct out;
  if (global) out.insert("global", *global);
  if (color) out.insert("default_color", *color);
  return out;
}

// The variant name is not checked here, which lets callers build variants the target type does not
// declare, such as "Infrared" or "Weak", with an otherwise ordinary one-field payload.
DynamicEnum variant_of(std::string_view name, Uuid uuid) {
  DynamicTuple fields;
  fields.insert(uuid);
  return DynamicEnum(name, DynamicVariant(std::move(fields)));
}

// Wraps one value as field 0. The field is taken by value because both branches move from it.
template <class F>
DynamicTupleStruct tuple_struct_of(F field) {
  DynamicTupleStruct out;
  // Decided at compile time: an argument that offers into_box() when moved is inserted through its
  // box, while other arguments, such as a float or a bool, go through the typed insert.
  if constexpr (requires { std::move(field).into_box(); }) {
    out.insert_boxed(std::move(field).into_box());
  } else {
    out.insert(std::move(field));
  }
  return out;
}

// Ids from this function differ in the last byte alone, so equal arguments name the same asset:
// material_uuid(5) called twice gives equal ids. The bytes not set here keep what Uuid's default
// construction gives them.
Uuid material_uuid(std::uint8_t last) {
  Uuid uuid;
  uuid.bytes[0] = 0x3c;
  uuid.bytes[15] = last;
  return uuid;
}

TEST(WireframeMaterialTypes, AreRegisteredAtStartUpWithTheirPathsFieldsAndTypeData) {
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_derived_types();
  struct Row {
    std::string_view ident;
    ReflectKind kind;
    // Read for struct rows only; the tuple struct row leaves it empty and is checked for its
    // single handle field instead.
    std::vector<std::string_view> fields;
    bool resource;
    bool component;
  };
  const std::vector<Row> rows = {
      {"WireframeConfig", ReflectKind::Struct, {"global", "default_color"}, true, false},
      {"WireframeMaterial", ReflectKind::Struct, {"color"}, false, false},
      {"Mesh3dWireframe", ReflectKind::TupleStruct, {}, false, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ident);
    const TypeRegistration* registration =
        registry.get_with_type_path("kelvra_pbr::wireframe::" + std::string(row.ident));
    // Fatal, because the following lines dereference the pointer; a failure here ends the whole
    // test, not just this row.
    ASSERT_NE(registration, nullptr);
    // Compares addresses: the short path must lead to the very same registration as the full path,
    // not to an equal one.
    EXPECT_EQ(registry.get_with_short_type_path(row.ident), registration);
    const TypeInfo& info = registration->type_info();
    EXPECT_EQ(info.ty().ident(), row.ident);
    EXPECT_EQ(info.ty().module_path(), "kelvra_pbr::wireframe");
    EXPECT_EQ(info.ty().crate_name(), "kelvra_pbr");
    EXPECT_TRUE(info.generics().is_empty());
    if (row.kind == ReflectKind::Struct) {
      ASSERT_NE(info.as_struct(), nullptr);
      ASSERT_EQ(info.as_struct()->field_len(), row.fields.size());
      for (usize i = 0; i < row.fields.size(); ++i)
        EXPECT_EQ(info.as_struct()->field_at(i)->name(), row.fields[i]);
    } else {
      ASSERT_NE(info.as_tuple_struct(), nullptr);
      ASSERT_EQ(info.as_tuple_struct()->field_len(), 1U);
      // Type information is compared by address, so the field must refer to the one TypeInfo
      // object that Typed hands out for the handle type.
      EXPECT_EQ(info.as_tuple_struct()->field_at(0)->type_info(), &Typed<MaterialHandle>::type_info());
    }
    EXPECT_TRUE(registration->contains<ReflectFromPtr>());
    EXPECT_TRUE(registration->contains<ReflectFromReflect>());
    EXPECT_TRUE(registration->contains<ReflectDefault>());
    EXPECT_EQ(registration->contains<kelvra_ecs::reflect::ReflectResource>(), row.resource);
    EXPECT_EQ(registration->contains<kelvra_ecs::reflect::ReflectComponent>(), row.component);
    EXPECT_FALSE(registration->contains<kelvra_asset::ReflectAsset>());
    // Pins the exact amount of type data, so an additional entry fails the test too.
    // WireframeConfig has the three common entries plus ReflectResource, which makes 4;
    // WireframeMaterial has just the common 3.
    EXPECT_EQ(registration->len(), row.resource || row.component ? 4U : 3U);
  }

  // The handle type has no row above, yet the same registration pass must have entered it.
  const TypeRegistration* handle = registry.get(type_id_of<MaterialHandle>());
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->type_info().ty().path(), HANDLE_PATH);
  EXPECT_EQ(handle->type_info().ty().short_path(), "Handle<WireframeMaterial>");
  EXPECT_EQ(handle->type_info().ty().ident(), "Handle");
  EXPECT_EQ(handle->type_info().ty().module_path(), "kelvra_asset::handle");
  EXPECT_EQ(handle->type_info().generics().get_named("A")->ty().path(),
            "kelvra_pbr::wireframe::WireframeMaterial");
  EXPECT_FALSE(handle->contains<kelvra_asset::ReflectHandle>());
}

TEST(WireframeMaterialTypes, RegisteringBringsTheFieldTypesOnce) {
  TypeRegistry config = TypeRegistry::empty();
  config.register_type<WireframeConfig>();
  EXPECT_TRUE(config.contains(type_id_of<bool>()));
  EXPECT_TRUE(config.contains(type_id_of<Color>()));

  TypeRegistry mesh = TypeRegistry::empty();
  mesh.register_type<Mesh3dWireframe>();
  // The size after the first registration is the baseline: registering the same type again must
  // add neither the type nor its field types a second time.
  const usize after_first = mesh.len();
  mesh.register_type<Mesh3dWireframe>();
  EXPECT_EQ(mesh.len(), after_first);
  EXPECT_TRUE(mesh.contains(type_id_of<MaterialHandle>()));
  EXPECT_TRUE(mesh.contains(type_id_of<Uuid>()));
  EXPECT_TRUE(mesh.contains(type_id_of<kelvra_asset::handle_reflect::StrongHandleArc>()));
  // Registration follows the fields of the handle, not its type argument: Uuid and StrongHandleArc
  // come in, but the material that the handle points to does not.
  EXPECT_FALSE(mesh.contains(type_id_of<WireframeMaterial>()));
}

TEST(WireframeMaterialTypes, DefaultsAreWhiteOffAndTheDefaultUuidHandle) {
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_derived_types();
  // The type_identity argument carries T, since a lambda's template parameter is awkward to name
  // in a call. The result is returned by value because the box that owns the default dies when the
  // lambda returns.
  const auto made = [&]<class T>(std::type_identity<T>) {
    const ReflectBox value = registry.get(type_id_of<T>())->template data<ReflectDefault>()->create_default();
    return *value.as_ref().downcast_ref<T>();
  };
  const WireframeConfig config = made(std::type_identity<WireframeConfig>{});
  EXPECT_FALSE(config.global);
  // Checks the stored variant before its value; the next line dereferences the same pointer, so
  // this has to be fatal.
  ASSERT_NE(config.default_color.get_if<LinearRgba>(), nullptr);
  EXPECT_EQ(*config.default_color.get_if<LinearRgba>(), (LinearRgba{1.0F, 1.0F, 1.0F, 1.0F}));
  EXPECT_EQ(made(std::type_identity<WireframeMaterial>{}).color, WHITE);

  const Mesh3dWireframe mesh = made(std::type_identity<Mesh3dWireframe>{});
  EXPECT_EQ(as_enum(as_partial_reflect(mesh.handle))->variant_name(), "Uuid");
  EXPECT_EQ(mesh.handle, MaterialHandle(*Uuid::parse("97128bb1-2588-480b-bdc6-87b4adbec477")));
  EXPECT_EQ(as_partial_reflect(mesh).reflect_partial_eq(as_partial_reflect(Mesh3dWireframe{})),
            std::optional(true));
}

TEST(WireframeConfig, BuildsFromAStructTakingTheFieldsThatConvert) {
  struct Row {
    const char* what;
    DynamicStruct source;
    WireframeConfig expected;
  };
  std::vector<Row> rows;
  // A field missing from the source takes its value from the default configuration: global alone
  // gives {true, WHITE}, and in the next row the colour alone gives {false, BLUE}.
  rows.push_back({"only global", config_source(true, std::nullopt), {true, WHITE}});
  rows.push_back({"only the colour", config_source(std::nullopt, BLUE), {false, BLUE}});
  // Neither field is usable: the float does not convert to bool and "extra" is not a declared
  // name. The build still succeeds and equals the default, {false, WHITE}.
  DynamicStruct float_global;
  float_global.insert("global", 1.0F);
  float_global.insert("extra", 2.0F);
  rows.push_back({"a global that is no bool", std::move(float_global), {}});
  // One bad field does not spoil the others: global is taken as true while the colour falls back
  // to WHITE.
  DynamicStruct undeclared;
  undeclared.insert("global", true);
  undeclared.insert("default_color", variant_of("Infrared", material_uuid(1)));
  rows.push_back({"an undeclared colour variant", std::move(undeclared), {true, WHITE}});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::optional<WireframeConfig> built =
        FromReflect<WireframeConfig>::from_reflect(row.source.as_partial());
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(*built, row.expected);
  }
  // A source of the wrong kind is refused outright, unlike a struct with unsuitable fields. The
  // bool inside would convert, but a tuple struct has no field names to match.
  EXPECT_FALSE(FromReflect<WireframeConfig>::from_reflect(tuple_struct_of(true).as_partial()).has_value());
  EXPECT_FALSE(FromReflect<WireframeMaterial>::from_reflect(tuple_struct_of(BLUE).as_partial()).has_value());
  DynamicStruct material;
  material.insert("color", BLUE);
  EXPECT_EQ(FromReflect<WireframeMaterial>::from_reflect(material.as_partial()), (WireframeMaterial{BLUE}));

  const WireframeConfig config;
  // The view refers to config rather than owning a copy, so config must outlive it.
  const std::optional<StructRef> view = as_struct(as_partial_reflect(config));
  EXPECT_EQ(view->field_len(), 2U);
  EXPECT_TRUE(view->field("default_color").has_value());
  // Lookup needs the exact field name; "color" is the material's field, not the configuration's.
  // On the next line index 2 is one past the last of two fields and gives an empty result.
  EXPECT_FALSE(view->field("color").has_value());
  EXPECT_FALSE(view->field_at(2).has_value());
  EXPECT_EQ(view->name_at(1), std::optional(std::string_view("default_color")));
}

TEST(WireframeConfig, ComparesFieldByFieldAgainstStructsOfExactlyItsFields) {
  const WireframeConfig config{true, BLUE};
  const auto equal = [&](PartialReflectRef other) {
    return as_partial_reflect(config).reflect_partial_eq(other);
  };
  // A dynamic struct counts as equal when its fields match, although it is not a WireframeConfig.
  // Mesh3dWireframe is stricter, as its own equality test shows.
  EXPECT_EQ(equal(config_source(true, BLUE).as_partial()), std::optional(true));
  EXPECT_EQ(equal(config_source(false, BLUE).as_partial()), std::optional(false));
  // Both declared fields match, so the extra third one alone decides the result. The answer is a
  // definite false, not an empty optional.
  DynamicStruct three = config_source(true, BLUE);
  three.insert("line_width", 1.0F);
  EXPECT_EQ(equal(three.as_partial()), std::optional(false));
  EXPECT_EQ(equal(as_partial_reflect(WireframeMaterial{BLUE})), std::optional(false));

  DynamicStruct one;
  one.insert("color", BLUE);
  EXPECT_EQ(as_partial_reflect(WireframeMaterial{BLUE}).reflect_partial_eq(one.as_partial()),
            std::optional(true));

  for (const PartialReflectRef value : {as_partial_reflect(config), as_partial_reflect(WireframeMaterial{}),
                                        as_partial_reflect(Mesh3dWireframe{})}) {
    EXPECT_FALSE(value.reflect_hash().has_value()) << debug_of(value);
  }
  // The handle does produce a hash by itself, so the component's lack of one does not come from
  // its field.
  EXPECT_TRUE(as_partial_reflect(MaterialHandle()).reflect_hash().has_value());

  const std::string config_text = debug_of(as_partial_reflect(config));
  EXPECT_EQ(config_text,
            "WireframeConfig { global: true, default_color: " + debug_of(as_partial_reflect(BLUE)) + " }");
  const std::string material_text = debug_of(as_partial_reflect(WireframeMaterial{}));
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
  // colour's own text open. The material prints its full type path, whereas the configuration
  // above prints just its short name.
  EXPECT_EQ(material_text.rfind("kelvra_pbr::wireframe::WireframeMaterial { color: ", 0), 0U)
      << material_text;
  const std::string mesh_text = debug_of(as_partial_reflect(Mesh3dWireframe{}));
  EXPECT_EQ(mesh_text.rfind("kelvra_pbr::wireframe::Mesh3dWireframe(UuidHandle<WireframeMaterial>(", 0), 0U)
      << mesh_text;

  const auto cloned = as_partial_reflect(config).reflect_clone();
  ASSERT_TRUE(cloned.has_value());
  EXPECT_EQ(*cloned->as_ref().downcast_ref<WireframeConfig>(), config);
}

TEST(Mesh3dWireframe, EqualsOnlyAConcreteComponentNamingTheSameAsset) {
  kelvra_asset::Assets<WireframeMaterial> materials;
  const MaterialHandle strong(
      materials.handle_provider().get_handle(kelvra_asset::InternalAssetId(material_uuid(5)), false));
  // These two components name the same asset id through different kinds of handle, one strong and
  // one holding a plain UUID, and must still compare equal.
  const Mesh3dWireframe by_strong{strong};
  const Mesh3dWireframe by_uuid{MaterialHandle(material_uuid(5))};
  const auto equal = [&](PartialReflectRef other) {
    return as_partial_reflect(by_uuid).reflect_partial_eq(other);
  };
  EXPECT_EQ(equal(as_partial_reflect(by_strong)), std::optional(true));
  EXPECT_EQ(equal(as_partial_reflect(Mesh3dWireframe{})), std::optional(false));
  // The same handle inside a dynamic tuple struct is not equal, and neither is the component's own
  // to_dynamic() form: the other side has to be a real Mesh3dWireframe.
  EXPECT_EQ(equal(tuple_struct_of(by_uuid.handle).as_partial()), std::optional(false));
  EXPECT_EQ(equal(as_partial_reflect(by_uuid).to_dynamic().as_ref()), std::optional(false));
  EXPECT_EQ(equal(as_partial_reflect(by_uuid.handle)), std::optional(false));

  // Taken after by_strong was built, so its reference is already in the baseline and only the
  // clone can change the count.
  const long before = strong.strong().use_count();
  {
    // The inner block bounds the clone's lifetime: within it the count is before + 1, and after it
    // the count must be back at before.
    const auto cloned = as_partial_reflect(by_strong).reflect_clone();
    ASSERT_TRUE(cloned.has_value());
    EXPECT_EQ(cloned->as_ref().downcast_ref<Mesh3dWireframe>()->handle.strong(), strong.strong());
    EXPECT_EQ(strong.strong().use_count(), before + 1);
  }
  EXPECT_EQ(strong.strong().use_count(), before);
}

TEST(Mesh3dWireframe, BuildsFromATupleStructKeepingTheDefaultHandleForWhatDoesNotConvert) {
  struct Row {
    const char* what;
    DynamicTupleStruct source;
    MaterialHandle expected;
  };
  std::vector<Row> rows;
  rows.push_back({"no fields", DynamicTupleStruct(), MaterialHandle()});
  rows.push_back({"a float", tuple_struct_of(1.0F), MaterialHandle()});
  rows.push_back({"an undeclared handle variant", tuple_struct_of(variant_of("Weak", material_uuid(2))),
                  MaterialHandle()});
  // Field 0 converts from a dynamic "Uuid" variant to a real handle, and the surplus float in
  // field 1 is ignored rather than making the build fail.
  DynamicTupleStruct two = tuple_struct_of(variant_of("Uuid", material_uuid(3)));
  two.insert(7.0F);
  rows.push_back({"a UUID handle and a further field", std::move(two), MaterialHandle(material_uuid(3))});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::optional<Mesh3dWireframe> built =
        FromReflect<Mesh3dWireframe>::from_reflect(row.source.as_partial());
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(built->handle, row.expected);
  }
  // A struct whose field is named "0" does not stand in for a tuple struct, and the check after it
  // shows that a bare handle variant is not wrapped into a component either.
  DynamicStruct named;
  named.insert("0", MaterialHandle(material_uuid(3)));
  EXPECT_FALSE(FromReflect<Mesh3dWireframe>::from_reflect(named.as_partial()).has_value());
  EXPECT_FALSE(FromReflect<Mesh3dWireframe>::from_reflect(variant_of("Uuid", material_uuid(3)).as_partial())
                   .has_value());
}

TEST(WireframeMaterialTypes, ReachAWorldThroughTheirResourceAndComponentTypeData) {
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_derived_types();
  kelvra_ecs::World world;

  // The reference points into the registry, so the registry must stay alive and keep this entry
  // while resource is in use.
  const auto& resource =
      *registry.get(type_id_of<WireframeConfig>())->data<kelvra_ecs::reflect::ReflectResource>();
  resource.insert(world, config_source(true, std::nullopt).as_partial(), registry);
  EXPECT_EQ(world.resource<WireframeConfig>(), (WireframeConfig{true, WHITE}));
  // The resource already exists, so this patches it: global stays true from the insert above and
  // only the colour changes. Rebuilding it from this source would have given {false, BLUE}.
  resource.apply_or_insert(world, config_source(std::nullopt, BLUE).as_partial(), registry);
  EXPECT_EQ(world.resource<WireframeConfig>(), (WireframeConfig{true, BLUE}));
  EXPECT_EQ(resource.register_resource(world), *world.resource_id<WireframeConfig>());

  kelvra_asset::Assets<WireframeMaterial> materials;
  const MaterialHandle strong = materials.add(WireframeMaterial{BLUE});
  // Measured before the insert. The temporary component passed to it is gone by the end of that
  // statement, so the one extra reference seen afterwards belongs to the component stored on the
  // entity.
  const long before = strong.strong().use_count();
  const auto& component =
      *registry.get(type_id_of<Mesh3dWireframe>())->data<kelvra_ecs::reflect::ReflectComponent>();
  kelvra_ecs::EntityWorldMut entity = world.spawn_empty();
  component.insert(entity, as_partial_reflect(Mesh3dWireframe{strong}), registry);
  EXPECT_EQ(entity.get<Mesh3dWireframe>()->handle, strong);
  EXPECT_EQ(strong.strong().use_count(), before + 1);
  // Registering again after the insert yields the component's id, through which its storage, clone
  // behaviour, required components and hooks are read.
  const kelvra_ecs::ComponentInfo& info = *world.components().get_info(component.register_component(world));
  EXPECT_EQ(info.storage_type(), kelvra_ecs::StorageType::Table);
  EXPECT_TRUE(info.clone_behavior().is_custom());
  EXPECT_TRUE(info.required_components().empty());
  EXPECT_TRUE(info.hooks().on_add() == nullptr && info.hooks().on_remove() == nullptr);
  // Despawning drops the component and with it its reference.
  entity.despawn();
  EXPECT_EQ(strong.strong().use_count(), before);
}

// The renderer's root plugin neither inserts the configuration nor sets up material storage, yet the
// six types are in the app's type registry.
TEST(WireframeMaterialTypes, TheRendererSetsNoneOfThemUpButTheAppRegistryKnowsAll) {
  kelvra_app::App app = kelvra_pbr::pbr_app_support::pbr_app(true);
  app.add_plugins(kelvra_pbr::PbrPlugin{});
  // Checks the main world and the render world alike, so a resource added to either one fails the
  // test.
  for (kelvra_ecs::World* world : {&app.world(), &kelvra_pbr::pbr_app_support::render_world(app)}) {
    EXPECT_FALSE(world->contains_resource<WireframeConfig>());
    EXPECT_FALSE(world->contains_resource<kelvra_asset::Assets<WireframeMaterial>>());
  }
  {
    // The enclosing block ends the life of the value that read() returns before wait_for_library
    // is given the app.
    const auto registry = app.world().resource<kelvra_ecs::reflect::AppTypeRegistry>().read();
    for (const TypeId id :
         {type_id_of<kelvra_pbr::wireframe::Wireframe>(), type_id_of<kelvra_pbr::wireframe::NoWireframe>(),
          type_id_of<kelvra_pbr::wireframe::WireframeColor>(), type_id_of<WireframeConfig>(),
          type_id_of<WireframeMaterial>(), type_id_of<Mesh3dWireframe>()}) {
      EXPECT_TRUE(registry->contains(id));
    }
  }
  EXPECT_TRUE(kelvra_pbr::pbr_app_support::wait_for_library(app));
}

}  // namespace wireframe_material_test
