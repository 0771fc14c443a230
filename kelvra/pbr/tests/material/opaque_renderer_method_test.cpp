/*
 * Puts OpaqueRendererMethod and DefaultOpaqueRendererMethod through reflection and through
 * extraction into the render world, and pins the values, errors and log records that come out. The
 * reflection tests build dynamic values with small helpers or read them from text, then convert,
 * apply and compare them, looking types up in one shared registry. The extraction tests run an app
 * with a render sub-app to see the copy follow its source, and apps without one to see the error.
 * A log capture has to be created before the step whose records it checks.
 */
#include "kelvra_pbr/material/opaque_renderer_method.hpp"
#include "kelvra_pbr/material/opaque_renderer_method_reflect.hpp"

#include "render/render_device_support.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/automatic.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/view/window.hpp>
#include <kelvra_time/time_plugin.hpp>

#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace opaque_renderer_method_test {

using namespace kelvra_reflect;
using kelvra_ecs::reflect::ReflectResource;
using kelvra_pbr::material::DefaultOpaqueRendererMethod;
using kelvra_pbr::material::OpaqueRendererMethod;
using kelvra_reflect::checks::debug_of;
using kelvra_reflect::checks::error_as;

// The name is not checked here, so a test can build a value such as "Hybrid" that is refused only
// once it is converted or applied.
DynamicEnum method_named(std::string_view name) { return DynamicEnum(name, DynamicVariant()); }

// The field is stored as the dynamic copy made by to_dynamic, even when a concrete method is
// passed in. That matters for equality, where a dynamic enum does not equal a concrete one.
DynamicTupleStruct default_holding(PartialReflectRef field) {
  DynamicTupleStruct out;
  out.insert_boxed(field.to_dynamic());
  return out;
}

// The registry is built on the first call and is never destroyed, so pointers to its registrations
// stay valid for the whole run. It starts empty, so a type found in it got there through
// register_derived_types.
const TypeRegistry& method_registry() {
  static const TypeRegistry* registry = [] {
    auto* made = new TypeRegistry(TypeRegistry::empty());
    made->register_derived_types();
    return made;
  }();
  return *registry;
}

// Only records at exactly the Warn level count. An error would not raise the number.
std::size_t warnings_in(const platform::log::CaptureLogs& logs) {
  std::size_t count = 0;
  for (const auto& record : logs.records()) count += record.level == platform::log::Level::Warn ? 1 : 0;
  return count;
}

// Task pools, assets and a render sub-app on a null device, with the default's extraction.
kelvra_app::App extraction_app() {
  namespace device_support = kelvra_pbr::render::device_support;
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_time::TimePlugin{}, kelvra_asset::AssetPlugin{},
                  kelvra_render::sync_world::SyncWorldPlugin{});
  kelvra_render::register_shader_assets(app);
  kelvra_render::initialize_render_app(app);
  // The null device stands in for a GPU, so the render world can be filled without graphics
  // hardware.
  auto made = device_support::null_render_device(platform::gpu::null::Preset::Full, {}, {});
  kelvra_ecs::World& render = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
  // The cache is built from the device and adapter before they are moved into the world below. In
  // the other order it would be given moved-from objects.
  render.insert_resource(kelvra_render::render_resource::PipelineCache(made.device, made.adapter, false));
  render.init_resource<kelvra_render::view::window::ExtractedWindows>();
  render.insert_resource(std::move(made.adapter));
  render.insert_resource(std::move(made.device));
  render.insert_resource(std::move(made.queue));
  app.get_sub_app_mut(kelvra_render::RenderApp{})->add_schedule(kelvra_ecs::Schedule(kelvra_render::RenderStartup{}));
  // The plugin comes last because it looks for the render app while it is being added. Without one
  // it logs an error and sets up no extraction.
  app.add_plugins(kelvra_render::ExtractResourcePlugin<DefaultOpaqueRendererMethod>());
  return app;
}

}  // namespace opaque_renderer_method_test

using namespace opaque_renderer_method_test;

// Looks both types up by id and checks their paths, their type data and the shape each one
// reports.
TEST(OpaqueRendererMethodReflect, RegisteredAtStartUpWithTheirRecords) {
  const TypeRegistry& registry = method_registry();
  const TypeRegistration* method = registry.get(type_id_of<OpaqueRendererMethod>());
  const TypeRegistration* fallback = registry.get(type_id_of<DefaultOpaqueRendererMethod>());
  ASSERT_NE(method, nullptr);
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(method->type_path(), "kelvra_pbr::material::OpaqueRendererMethod");
  EXPECT_EQ(method->short_type_path(), "OpaqueRendererMethod");
  EXPECT_EQ(fallback->type_path(), "kelvra_pbr::material::DefaultOpaqueRendererMethod");
  EXPECT_EQ(fallback->short_type_path(), "DefaultOpaqueRendererMethod");
  // The exact count together with the three lookups below shows that the enum carries these
  // records and no others.
  EXPECT_EQ(method->len(), 3U);
  EXPECT_TRUE(method->contains<ReflectFromPtr>());
  EXPECT_TRUE(method->contains<ReflectFromReflect>());
  EXPECT_TRUE(method->contains<ReflectDefault>());
  EXPECT_EQ(fallback->len(), 4U);
  EXPECT_TRUE(fallback->contains<ReflectResource>());
  EXPECT_TRUE(fallback->contains<ReflectDefault>());
  ASSERT_NE(method->type_info().as_enum(), nullptr);
  // The comparison includes the order of the names, so reordering the variants fails here as well
  // as renaming one.
  EXPECT_EQ(method->type_info().as_enum()->variant_names(),
            (std::vector<std::string_view>{"Forward", "Deferred", "Auto"}));
  ASSERT_NE(fallback->type_info().as_tuple_struct(), nullptr);

  // The default is made from the registration alone, without naming the type, and must convert
  // back to a value that holds Forward.
  const ReflectBox made = fallback->data<ReflectDefault>()->create_default();
  EXPECT_EQ(made.as_partial().module_path(), std::optional<std::string_view>("kelvra_pbr::material"));
  EXPECT_EQ(made.as_partial().crate_name(), std::optional<std::string_view>("kelvra_pbr"));
  EXPECT_EQ(FromReflect<DefaultOpaqueRendererMethod>::from_reflect(made.as_partial()),
            DefaultOpaqueRendererMethod{OpaqueRendererMethod::Forward});

  // Registering the default alone brings the method along.
  TypeRegistry only = TypeRegistry::empty();
  // A fresh registry is used because the shared one already holds both types and could not show
  // the dependency being pulled in.
  only.register_type<DefaultOpaqueRendererMethod>();
  EXPECT_NE(only.get(type_id_of<OpaqueRendererMethod>()), nullptr);
}

TEST(OpaqueRendererMethodReflect, EnumConversionApplyEqualityAndText) {
  // Methods are built from their index, so a variant added to the enum is covered without touching
  // this loop.
  for (std::size_t i = 0; i < OpaqueRendererMethod::VARIANT_COUNT; ++i) {
    const OpaqueRendererMethod method(i);
    SCOPED_TRACE(method.variant_name());
    // The name alone is enough to convert a dynamic enum back to the same concrete method.
    EXPECT_EQ(FromReflect<OpaqueRendererMethod>::from_reflect(method_named(method.variant_name()).as_partial()),
              method);
    EXPECT_EQ(debug_of(as_partial_reflect(method)), method.variant_name());
    EXPECT_EQ(as_partial_reflect(method).reflect_partial_eq(as_partial_reflect(OpaqueRendererMethod(i))),
              std::optional(true));
    // Only a concrete method is equal, not a dynamic enum of the same name.
    EXPECT_EQ(as_partial_reflect(method).reflect_partial_eq(method_named(method.variant_name()).as_partial()),
              std::optional(false));
    EXPECT_TRUE(as_partial_reflect(method).reflect_hash().has_value());
  }
  EXPECT_NE(as_partial_reflect(OpaqueRendererMethod(OpaqueRendererMethod::Forward)).reflect_hash(),
            as_partial_reflect(OpaqueRendererMethod(OpaqueRendererMethod::Auto)).reflect_hash());

  // Unknown names and other kinds give nothing; nothing stops.
  for (std::string_view wrong : {"forward", "Hybrid", "", "Auto "}) {
    EXPECT_EQ(FromReflect<OpaqueRendererMethod>::from_reflect(method_named(wrong).as_partial()), std::nullopt)
        << wrong;
  }
  EXPECT_EQ(FromReflect<OpaqueRendererMethod>::from_reflect(DynamicStruct().as_partial()), std::nullopt);
  // A number is not taken as a variant index, even though 1 lies within the range of valid
  // indices.
  EXPECT_EQ(FromReflect<OpaqueRendererMethod>::from_reflect(as_partial_reflect(std::uint8_t{1})), std::nullopt);

  OpaqueRendererMethod method;
  ASSERT_TRUE(as_partial_reflect_mut(method).try_apply(method_named("Deferred").as_partial()));
  EXPECT_EQ(method, OpaqueRendererMethod::Deferred);
  // The error names both the enum's full path and the variant that was asked for.
  const auto unknown = error_as<ApplyError::UnknownVariant>(
      as_partial_reflect_mut(method).try_apply(method_named("Hybrid").as_partial()));
  EXPECT_EQ(unknown.enum_name, "kelvra_pbr::material::OpaqueRendererMethod");
  EXPECT_EQ(unknown.variant_name, "Hybrid");
  EXPECT_EQ(error_as<ApplyError::MismatchedKinds>(
                as_partial_reflect_mut(method).try_apply(as_partial_reflect(std::uint8_t{0})))
                .to_kind,
            ReflectKind::Enum);
  // Neither the unknown name nor the wrong kind has disturbed the Deferred applied before them.
  EXPECT_EQ(method, OpaqueRendererMethod::Deferred);

  // The non-failing apply keeps the value and warns for what try_apply refuses.
  const platform::log::CaptureLogs logs;
  as_partial_reflect_mut(method).apply(method_named("Hybrid").as_partial());
  as_partial_reflect_mut(method).apply(DynamicStruct().as_partial());
  EXPECT_EQ(method, OpaqueRendererMethod::Deferred);
  // One warning for the unknown name and one for the struct make two. The valid Auto that follows
  // changes the value and leaves the count at two.
  EXPECT_EQ(warnings_in(logs), 2U);
  as_partial_reflect_mut(method).apply(method_named("Auto").as_partial());
  EXPECT_EQ(method, OpaqueRendererMethod::Auto);
  EXPECT_EQ(warnings_in(logs), 2U);
}

TEST(DefaultOpaqueRendererMethodReflect, TupleConversionApplyEqualityAndText) {
  const DefaultOpaqueRendererMethod deferred{OpaqueRendererMethod::Deferred};
  EXPECT_EQ(debug_of(as_partial_reflect(deferred)), "DefaultOpaqueRendererMethod(Deferred)");
  // The tuple struct offers no hash, although the method inside it does.
  EXPECT_EQ(as_partial_reflect(deferred).reflect_hash(), std::nullopt);

  const OpaqueRendererMethod auto_method = OpaqueRendererMethod::Auto;
  // An empty expected value means that the conversion must refuse the source altogether.
  struct Row {
    std::optional<DefaultOpaqueRendererMethod> expected;
    PartialReflectBox source;
    const char* what;
  };
  DynamicTupleStruct concrete_deferred;
  // This insert takes the concrete method itself and not a dynamic copy, which default_holding
  // cannot do. The equality checks below need both forms.
  concrete_deferred.insert(OpaqueRendererMethod(OpaqueRendererMethod::Deferred));
  std::vector<Row> rows;
  rows.push_back({DefaultOpaqueRendererMethod{OpaqueRendererMethod::Auto},
                  default_holding(method_named("Auto").as_partial()).into_box(), "named Auto"});
  rows.push_back({DefaultOpaqueRendererMethod{OpaqueRendererMethod::Auto},
                  default_holding(as_partial_reflect(auto_method)).into_box(), "Auto copied to a dynamic value"});
  // Once the source is a tuple struct, a missing or unusable field falls back to the default. An
  // empty tuple, the name "Hybrid" and the number 1 therefore all give Forward.
  rows.push_back({DefaultOpaqueRendererMethod{}, DynamicTupleStruct().into_box(), "no field"});
  rows.push_back({DefaultOpaqueRendererMethod{}, default_holding(method_named("Hybrid").as_partial()).into_box(),
                  "unknown name"});
  rows.push_back({DefaultOpaqueRendererMethod{}, default_holding(as_partial_reflect(std::uint8_t{1})).into_box(),
                  "number field"});
  // The outer kind is not forgiven: a struct or an enum without its wrapper converts to nothing,
  // not to the default.
  rows.push_back({std::nullopt, DynamicStruct().into_box(), "struct"});
  rows.push_back({std::nullopt, method_named("Deferred").into_box(), "bare enum"});
  for (const Row& row : rows) {
    EXPECT_EQ(FromReflect<DefaultOpaqueRendererMethod>::from_reflect(row.source.as_ref()), row.expected) << row.what;
  }

  // Equality: a one-field tuple struct whose field equals the method by the enum's rule.
  EXPECT_EQ(as_partial_reflect(deferred).reflect_partial_eq(as_partial_reflect(deferred)), std::optional(true));
  // The dynamic wrapper does not matter as long as its field is a concrete Deferred. The same name
  // held as a dynamic enum compares unequal further down.
  EXPECT_EQ(as_partial_reflect(deferred).reflect_partial_eq(concrete_deferred.as_partial()), std::optional(true));
  EXPECT_EQ(as_partial_reflect(deferred).reflect_partial_eq(
                as_partial_reflect(DefaultOpaqueRendererMethod{OpaqueRendererMethod::Forward})),
            std::optional(false));
  EXPECT_EQ(as_partial_reflect(deferred).reflect_partial_eq(
                default_holding(method_named("Deferred").as_partial()).as_partial()),
            std::optional(false));
  // Both a plain false and no answer at all are accepted for a different kind.
  EXPECT_NE(as_partial_reflect(deferred).reflect_partial_eq(DynamicStruct().as_partial()), std::optional(true));

  DefaultOpaqueRendererMethod target;
  // Applying works where equality does not: a field that is a dynamic enum named "Deferred" still
  // sets the concrete method.
  ASSERT_TRUE(as_partial_reflect_mut(target).try_apply(default_holding(method_named("Deferred").as_partial()).as_partial()));
  EXPECT_EQ(target, deferred);
  EXPECT_EQ(error_as<ApplyError::MismatchedKinds>(
                as_partial_reflect_mut(target).try_apply(DynamicStruct().as_partial()))
                .to_kind,
            ReflectKind::TupleStruct);
  // The field's own error comes through the wrapper, so the caller learns which variant name was
  // wrong.
  const auto unknown = error_as<ApplyError::UnknownVariant>(
      as_partial_reflect_mut(target).try_apply(default_holding(method_named("Hybrid").as_partial()).as_partial()));
  EXPECT_EQ(unknown.variant_name, "Hybrid");
  // Both failed applies leave the earlier Deferred in place.
  EXPECT_EQ(target, deferred);

  const platform::log::CaptureLogs logs;
  as_partial_reflect_mut(target).apply(method_named("Forward").as_partial());
  as_partial_reflect_mut(target).apply(default_holding(method_named("Hybrid").as_partial()).as_partial());
  EXPECT_EQ(target, deferred);
  // The bare enum fails on its kind and the wrapped "Hybrid" on its name, which gives one warning
  // each.
  EXPECT_EQ(warnings_in(logs), 2U);
}

TEST(OpaqueRendererMethodReflect, SceneDataReadsOrIsRefusedNeverStops) {
  const TypeRegistry& registry = method_registry();
  // The registration is dereferenced without a check, so the id passed in must belong to a type
  // the shared registry holds.
  const auto read = [&](TypeId id, std::string_view text) {
    return read_reflect_text(text, *registry.get(id), registry);
  };
  // The resource is written as a tuple around the variant name, while the enum below is the bare
  // name.
  auto deferred = read(type_id_of<DefaultOpaqueRendererMethod>(), "(Deferred)");
  ASSERT_TRUE(deferred.has_value()) << deferred.error().message();
  EXPECT_EQ(FromReflect<DefaultOpaqueRendererMethod>::from_reflect(deferred->as_ref()),
            DefaultOpaqueRendererMethod{OpaqueRendererMethod::Deferred});
  auto automatic = read(type_id_of<OpaqueRendererMethod>(), "Auto");
  ASSERT_TRUE(automatic.has_value()) << automatic.error().message();
  EXPECT_EQ(FromReflect<OpaqueRendererMethod>::from_reflect(automatic->as_ref()), OpaqueRendererMethod::Auto);

  struct Case {
    TypeId id;
    std::string text;
  };
  // Ten thousand nested parentheses, 20000 characters in all, check that the reader answers on
  // very deep input and does not exhaust the stack.
  const std::string deep = std::string(10000, '(') + std::string(10000, ')');
  for (const Case& c : std::vector<Case>{
           {type_id_of<OpaqueRendererMethod>(), "Hybrid"},
           {type_id_of<OpaqueRendererMethod>(), "forward"},
           {type_id_of<OpaqueRendererMethod>(), "Forward(1)"},
           {type_id_of<OpaqueRendererMethod>(), "(method: Forward)"},
           {type_id_of<OpaqueRendererMethod>(), "\"Deferred\""},
           {type_id_of<OpaqueRendererMethod>(), "1"},
           {type_id_of<OpaqueRendererMethod>(), ""},
           {type_id_of<DefaultOpaqueRendererMethod>(), "(Hybrid)"},
           {type_id_of<DefaultOpaqueRendererMethod>(), "Deferred"},
           {type_id_of<DefaultOpaqueRendererMethod>(), "(field0: Deferred)"},
           {type_id_of<DefaultOpaqueRendererMethod>(), "(Deferred"},
           {type_id_of<DefaultOpaqueRendererMethod>(), "(7)"},
           {type_id_of<DefaultOpaqueRendererMethod>(), deep},
       }) {
    // Failure messages show at most 40 characters, which keeps the deep case readable.
    const std::string shown = c.text.substr(0, 40);
    std::optional<bool> refused;
    // The outcome is stored and not asserted. A row may be accepted or refused, but reading it
    // must not throw.
    EXPECT_NO_THROW(refused = !read(c.id, c.text).has_value()) << shown;
    if (refused == std::optional(false)) {
      // Accepted text must still convert without stopping: to a value or to nothing.
      auto value = read(c.id, c.text);
      EXPECT_NO_THROW((void)FromReflect<DefaultOpaqueRendererMethod>::from_reflect(value->as_ref())) << shown;
      EXPECT_NO_THROW((void)FromReflect<OpaqueRendererMethod>::from_reflect(value->as_ref())) << shown;
    } else {
      // A refusal has to come with some explanation, though its wording is left open.
      EXPECT_FALSE(read(c.id, c.text).error().message().empty()) << shown;
    }
  }
  // A missing field reads as an empty tuple and converts to the default.
  auto empty = read(type_id_of<DefaultOpaqueRendererMethod>(), "()");
  // The conversion is checked only if the reader accepts "()". A refusal passes too.
  if (empty.has_value()) {
    EXPECT_EQ(FromReflect<DefaultOpaqueRendererMethod>::from_reflect(empty->as_ref()), DefaultOpaqueRendererMethod{});
  }
}

// Uses the resource through its ReflectResource record, so each value goes in as a dynamic tuple
// struct and is read back as the concrete type.
TEST(DefaultOpaqueRendererMethodReflect, ResourceRecordsInsertAndApply) {
  const TypeRegistry& registry = method_registry();
  const auto& resource = *registry.get(type_id_of<DefaultOpaqueRendererMethod>())->data<ReflectResource>();
  kelvra_ecs::World world;
  // The dynamic value is converted on the way in, since the world then holds the resource under
  // its concrete type.
  resource.insert(world, default_holding(method_named("Deferred").as_partial()).as_partial(), registry);
  ASSERT_TRUE(world.contains_resource<DefaultOpaqueRendererMethod>());
  EXPECT_EQ(world.resource<DefaultOpaqueRendererMethod>().field0, OpaqueRendererMethod::Deferred);

  // The resource already exists here, so this changes its field from Deferred to Auto in place.
  resource.apply(world, default_holding(method_named("Auto").as_partial()).as_partial());
  EXPECT_EQ(world.resource<DefaultOpaqueRendererMethod>().field0, OpaqueRendererMethod::Auto);
  (void)world.remove_resource<DefaultOpaqueRendererMethod>();
  // The resource was just removed, so this takes the insert path. The empty tuple has no field,
  // and the new resource gets the default Forward, not the Auto it held before.
  resource.apply_or_insert(world, DynamicTupleStruct().as_partial(), registry);
  ASSERT_TRUE(world.contains_resource<DefaultOpaqueRendererMethod>());
  EXPECT_EQ(world.resource<DefaultOpaqueRendererMethod>().field0, OpaqueRendererMethod::Forward);
}

// Follows one value through repeated updates: first copy, change, no change, and loss of the
// render copy.
TEST(DefaultOpaqueRendererMethod, RenderCopyFollowsTheMainValue) {
  kelvra_app::App app = extraction_app();
  // This reference is kept across all the updates below, so they must leave the sub-app's world
  // where it is.
  kelvra_ecs::World& render = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
  app.world().init_resource<DefaultOpaqueRendererMethod>();
  // The capture starts after the app is built, so records from its set-up are not checked.
  const platform::log::CaptureLogs logs;
  app.update();
  ASSERT_TRUE(render.contains_resource<DefaultOpaqueRendererMethod>());
  EXPECT_EQ(render.resource<DefaultOpaqueRendererMethod>().field0, OpaqueRendererMethod::Forward);

  // Mutable access marks the main resource as changed, which is what the next update's extraction
  // responds to.
  app.world().resource_mut<DefaultOpaqueRendererMethod>().field0 = OpaqueRendererMethod::Deferred;
  app.update();
  EXPECT_EQ(render.resource<DefaultOpaqueRendererMethod>().field0, OpaqueRendererMethod::Deferred);

  // An unchanged main value is not copied again: a render-side write survives.
  render.resource_mut<DefaultOpaqueRendererMethod>().field0 = OpaqueRendererMethod::Auto;
  // Three updates pass with the main value still Deferred. If it were copied every frame, the Auto
  // written above would be overwritten.
  for (int i = 0; i < 3; ++i) app.update();
  EXPECT_EQ(render.resource<DefaultOpaqueRendererMethod>().field0, OpaqueRendererMethod::Auto);

  // A removed render copy is inserted again, silently.
  (void)render.remove_resource<DefaultOpaqueRendererMethod>();
  app.update();
  ASSERT_TRUE(render.contains_resource<DefaultOpaqueRendererMethod>());
  // The main value has not changed since its last copy, so this insert happens because the render
  // copy is missing. It brings back Deferred, not the Auto that was removed.
  EXPECT_EQ(render.resource<DefaultOpaqueRendererMethod>().field0, OpaqueRendererMethod::Deferred);
  for (const auto& record : logs.records()) {
    // The comparison is strict, so a record at Warn fails too.
    EXPECT_GT(record.level, platform::log::Level::Warn) << record.message;
  }
}

// Adds the plugin to two separate apps that have no render app and expects one error between them.
TEST(DefaultOpaqueRendererMethod, WithoutARenderAppTheErrorIsLoggedOnce) {
  const platform::log::CaptureLogs logs;
  for (int i = 0; i < 2; ++i) {
    kelvra_app::App app;
    app.add_plugins(kelvra_render::ExtractResourcePlugin<DefaultOpaqueRendererMethod>());
    // The plugin still counts as added in both apps, so a missing render app does not make the
    // adding itself fail.
    EXPECT_TRUE(app.is_plugin_added(kelvra_render::ExtractResourcePlugin<DefaultOpaqueRendererMethod>().name()));
  }
  std::vector<std::string> errors;
  for (const auto& record : logs.records()) {
    if (record.level == platform::log::Level::Error) {
      errors.push_back(record.message);
      EXPECT_EQ(record.target, "kelvra_render::extract_resource");
    }
  }
  // Two apps but one error means the message is limited across apps, not per app. An earlier case
  // in the same process that added this plugin without a render app could use it up, whereas
  // extraction_app sets up its render app first.
  ASSERT_EQ(errors.size(), 1U);
  EXPECT_EQ(errors[0],
            "Render app did not exist when trying to add `extract_resource` for "
            "<kelvra_pbr::material::DefaultOpaqueRendererMethod>.");
  // The name contains the resource's full type path, so plugins for different resources have
  // different names.
  EXPECT_EQ(kelvra_render::ExtractResourcePlugin<DefaultOpaqueRendererMethod>().name(),
            "kelvra_render::extract_resource::ExtractResourcePlugin<kelvra_pbr::material::DefaultOpaqueRendererMethod>");
}
