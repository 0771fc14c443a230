/*
 * Checks how the `Msaa` and `Hdr` camera settings behave as plain values, as reflected types, as
 * scene text and as components copied to the render world. The reflection cases go through
 * type-erased views or a freshly filled `TypeRegistry`, with dynamic enums and structs playing the
 * part of untyped input. The last case runs a whole app: settings are written on main-world
 * cameras, `update()` is called, and the copies are looked up through each camera's
 * `RenderEntity`. Cases share no state, since each builds its own registry, world or app.
 */
#include "kelvra_render/view/msaa.hpp"
#include "kelvra_render/view/msaa_reflect.hpp"

#include "../render_app_support.hpp"

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>
#include <platform/testing/panic_text.hpp>

#include "kelvra_render/extract_component.hpp"
#include "kelvra_render/sync_world.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>

namespace kelvra_render::view::msaa_test {

using kelvra_ecs::Entity;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicEnum;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::DynamicVariant;
using kelvra_reflect::FromReflect;
using kelvra_reflect::ReflectKind;
using kelvra_reflect::TypeRegistry;
using kelvra_reflect::checks::debug_of;
using kelvra_reflect::checks::error_as;
using platform::testing::panic_text;
using Apply = kelvra_reflect::ApplyError;

// Builds a variant without payload that is known only by its name, so whatever accepts it must
// have matched on that name.
DynamicEnum unit_named(std::string_view name) { return DynamicEnum(name, DynamicVariant()); }

TEST(Msaa, SampleCountsConvertBothWaysAndOthersPanic) {
  struct Row {
    std::uint32_t samples;
    Msaa msaa;
    std::uint32_t index;
    std::string_view name;
  };
  // Samples and index are separate numberings: 8 samples is index 3, because the index counts
  // variants while the value holds the sample count.
  const Row rows[] = {{1, Msaa::Off, 0, "Off"},
                      {2, Msaa::Sample2, 1, "Sample2"},
                      {4, Msaa::Sample4, 2, "Sample4"},
                      {8, Msaa::Sample8, 3, "Sample8"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.samples);
    EXPECT_EQ(Msaa::from_samples(row.samples), row.msaa);
    EXPECT_EQ(row.msaa.samples(), row.samples);
    // The round trip must give back the same value, so `samples()` may only return counts that
    // `from_samples` accepts.
    EXPECT_EQ(Msaa::from_samples(row.msaa.samples()), row.msaa);
    EXPECT_EQ(row.msaa.index(), row.index);
    EXPECT_EQ(row.msaa.debug_text(), row.name);
    EXPECT_EQ(debug_of(as_partial_reflect(row.msaa)), row.name);
  }
  // Zero, counts that are not powers of two, powers of two past 8, and the largest 32-bit value.
  // The last one also pins unsigned formatting: the message must end in 4294967295, not -1.
  for (const std::uint32_t bad : {0U, 3U, 6U, 16U, 32U, 0xFFFFFFFFU}) {
    EXPECT_EQ(panic_text([&] { (void)Msaa::from_samples(bad); }),
              "Unsupported MSAA sample count: " + std::to_string(bad));
  }
  // The default is four samples, not the first variant `Off`.
  EXPECT_EQ(Msaa{}, Msaa::Sample4);
  EXPECT_EQ(Hdr::debug_text(), "Hdr");
  EXPECT_EQ(debug_of(as_partial_reflect(Hdr{})), "Hdr");
}

TEST(Msaa, RegistrationsPathsAndVariants) {
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_derived_types();
  for (const std::string_view path : {"kelvra_render::view::Msaa", "kelvra_render::view::Hdr"}) {
    SCOPED_TRACE(std::string(path));
    const kelvra_reflect::TypeRegistration* registration = registry.get_with_type_path(path);
    ASSERT_NE(registration, nullptr);
    const kelvra_reflect::Type& ty = registration->type_info().ty();
    // The short path is what follows the last colon: `kelvra_render::view::Msaa` gives `Msaa`.
    EXPECT_EQ(ty.short_path(), path.substr(path.rfind(':') + 1));
    EXPECT_EQ(ty.crate_name(), "kelvra_render");
    EXPECT_EQ(ty.module_path(), "kelvra_render::view");
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>());
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromReflect>());
    EXPECT_TRUE(registration->contains<kelvra_ecs::reflect::ReflectComponent>());
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectDefault>());
    // An exact count, so giving either type another piece of type data fails here until the list
    // above is extended.
    EXPECT_EQ(registration->len(), 4U);
  }
  const kelvra_reflect::EnumInfo* info = registry.get<Msaa>()->type_info().as_enum();
  ASSERT_NE(info, nullptr);
  // Asserted before `variant_at(3)` is dereferenced below.
  ASSERT_EQ(info->variant_len(), 4U);
  EXPECT_EQ(info->variant_at(3)->name(), "Sample8");
  EXPECT_EQ(registry.get<Hdr>()->type_info().as_struct()->field_len(), 0U);

  // The index follows the stored count, not the count itself.
  const Msaa eight = Msaa::Sample8;
  const kelvra_reflect::EnumRef as_enum = *kelvra_reflect::as_enum(as_partial_reflect(eight));
  EXPECT_EQ(as_enum.variant_index(), 3U);
  EXPECT_EQ(as_enum.field_len(), 0U);
  EXPECT_EQ(as_enum.variant_path(), "kelvra_render::view::Msaa::Sample8");
  // The dynamic copy must carry the index along with the name, unlike the values from
  // `unit_named`, which are given a name only.
  const DynamicEnum copy = DynamicEnum::from_ref(as_enum);
  EXPECT_EQ(copy.variant_name(), "Sample8");
  EXPECT_EQ(copy.variant_index(), 3U);
  // The default is made from the type id alone and must agree with `Msaa{}`, which is `Sample4`.
  kelvra_reflect::ReflectBox made =
      registry.get_type_data<kelvra_reflect::ReflectDefault>(kelvra_reflect::type_id_of<Msaa>())
          ->create_default();
  EXPECT_EQ(debug_of(made.as_partial()), "Sample4");
}

TEST(Msaa, ApplyConvertAndCompareByVariantName) {
  Msaa msaa = Msaa::Off;
  EXPECT_TRUE(as_partial_reflect_mut(msaa).try_apply(unit_named("Sample2").as_partial()));
  EXPECT_EQ(msaa, Msaa::Sample2);
  // Applying the variant already held counts as success and changes nothing.
  EXPECT_TRUE(as_partial_reflect_mut(msaa).try_apply(unit_named("Sample2").as_partial()));
  EXPECT_EQ(msaa, Msaa::Sample2);

  // Reset to `Off` so that a refused apply which still wrote something would show in the checks
  // below.
  msaa = Msaa::Off;
  const auto unknown = error_as<Apply::UnknownVariant>(
      as_partial_reflect_mut(msaa).try_apply(unit_named("Sample16").as_partial()));
  EXPECT_EQ(unknown.enum_name, "kelvra_render::view::Msaa");
  EXPECT_EQ(unknown.variant_name, "Sample16");
  EXPECT_EQ(msaa, Msaa::Off);
  // A struct applied to an enum is refused by kind before names matter; `from_kind` is the input's
  // kind and `to_kind` the target's.
  const auto kinds =
      error_as<Apply::MismatchedKinds>(as_partial_reflect_mut(msaa).try_apply(DynamicStruct().as_partial()));
  EXPECT_EQ(kinds.from_kind, ReflectKind::Struct);
  EXPECT_EQ(kinds.to_kind, ReflectKind::Enum);
  // `apply` panics where `try_apply` returns an error. Only the fact of a panic is checked, not
  // its wording, and the target must again be left alone.
  EXPECT_NE(panic_text([&] { as_partial_reflect_mut(msaa).apply(unit_named("Sample3").as_partial()); }),
            "<no panic>");
  EXPECT_EQ(msaa, Msaa::Off);

  // Conversion reports both a wrong kind and an unknown name as an empty optional, without saying
  // which it was.
  EXPECT_EQ(FromReflect<Msaa>::from_reflect(unit_named("Sample8").as_partial()), Msaa::Sample8);
  EXPECT_EQ(FromReflect<Msaa>::from_reflect(DynamicStruct().as_partial()), std::nullopt);
  EXPECT_FALSE(FromReflect<Msaa>::from_reflect(unit_named("Sample16").as_partial()).has_value());

  const Msaa four = Msaa::Sample4;
  EXPECT_EQ(as_partial_reflect(four).reflect_partial_eq(as_partial_reflect(Msaa(Msaa::Sample4))), true);
  EXPECT_EQ(as_partial_reflect(four).reflect_partial_eq(as_partial_reflect(Msaa(Msaa::Sample8))), false);
  // Equality needs the concrete type: a dynamic enum naming the same variant can be applied to an
  // `Msaa` but does not equal one.
  EXPECT_EQ(as_partial_reflect(four).reflect_partial_eq(unit_named("Sample4").as_partial()), false);
  EXPECT_EQ(as_partial_reflect(four).reflect_partial_eq(as_partial_reflect(Hdr{})), false);
  // Two empty optionals would compare equal, so a hash has to exist before the comparison below
  // means anything.
  ASSERT_TRUE(as_partial_reflect(four).reflect_hash().has_value());
  EXPECT_EQ(as_partial_reflect(four).reflect_hash(), as_partial_reflect(Msaa(Msaa::Sample4)).reflect_hash());
  EXPECT_NE(as_partial_reflect(four).reflect_hash(), as_partial_reflect(Msaa(Msaa::Sample8)).reflect_hash());
}

TEST(Hdr, BuiltAndAppliedFromAnyStructEqualOnlyToItself) {
  DynamicStruct with_fields;
  with_fields.insert("strength", 2.0F);
  EXPECT_TRUE(FromReflect<Hdr>::from_reflect(DynamicStruct().as_partial()).has_value());
  // Fields that `Hdr` does not have are ignored in conversion, and in `try_apply` below.
  EXPECT_TRUE(FromReflect<Hdr>::from_reflect(with_fields.as_partial()).has_value());
  // The kind decides, not the name: an enum variant called `Hdr` is still refused.
  EXPECT_FALSE(FromReflect<Hdr>::from_reflect(unit_named("Hdr").as_partial()).has_value());

  Hdr hdr;
  EXPECT_TRUE(as_partial_reflect_mut(hdr).try_apply(with_fields.as_partial()));
  const auto kinds =
      error_as<Apply::MismatchedKinds>(as_partial_reflect_mut(hdr).try_apply(unit_named("Hdr").as_partial()));
  EXPECT_EQ(kinds.from_kind, ReflectKind::Enum);
  EXPECT_EQ(kinds.to_kind, ReflectKind::Struct);

  EXPECT_EQ(as_partial_reflect(hdr).reflect_partial_eq(as_partial_reflect(Hdr{})), true);
  // Equality is narrower than conversion: an empty dynamic struct builds an `Hdr` yet is not equal
  // to one.
  EXPECT_EQ(as_partial_reflect(hdr).reflect_partial_eq(DynamicStruct().as_partial()), false);
  ASSERT_TRUE(as_partial_reflect(hdr).reflect_hash().has_value());
  EXPECT_EQ(as_partial_reflect(hdr).reflect_hash(), as_partial_reflect(Hdr{}).reflect_hash());
}

// Scene text read through the registry: a known variant reads and inserts; an unknown, a wrongly
// shaped or a truncated one is an error, never a crash.
TEST(Msaa, SceneTextReadsKnownVariantsAndRefusesTheRest) {
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_derived_types();
  const kelvra_reflect::TypeRegistration& msaa = *registry.get<Msaa>();
  const kelvra_reflect::TypeRegistration& hdr = *registry.get<Hdr>();
  struct Row {
    const kelvra_reflect::TypeRegistration* registration;
    std::string text;
    bool reads;
  };
  // The refused `Msaa` rows are an unknown name, a payload on a variant that has none, a bare
  // number, empty text, a quoted name, and 5000 open parentheses, which must end in an error and
  // not exhaust the stack. For `Hdr`, text is stricter than `from_reflect`: a field it lacks is
  // refused, not ignored.
  const Row rows[] = {
      {&msaa, "Sample8", true},
      {&msaa, "Off", true},
      {&msaa, "Sample16", false},
      {&msaa, "Sample2(4)", false},
      {&msaa, "8", false},
      {&msaa, "", false},
      {&msaa, "\"Sample4\"", false},
      {&msaa, std::string(5000, '('), false},
      {&hdr, "()", true},
      {&hdr, "(strength: 2.0)", false},
      {&hdr, "(", false},
  };
  for (const Row& row : rows) {
    // Cut to 20 characters so the 5000-character row does not flood a failure report.
    SCOPED_TRACE(row.text.substr(0, 20));
    auto read = kelvra_reflect::read_reflect_text(row.text, *row.registration, registry);
    EXPECT_EQ(read.has_value(), row.reads);
    if (!read) {
      EXPECT_FALSE(read.error().to_string().empty());
    }
  }

  kelvra_ecs::World world;
  const Entity camera = world.spawn_empty().id();
  auto read = kelvra_reflect::read_reflect_text("Sample2", msaa, registry);
  ASSERT_TRUE(read.has_value());
  kelvra_ecs::EntityWorldMut entity = world.entity_mut(camera);
  // The value is inserted through the type data found by type id, the route for code that holds
  // only a type-erased value.
  registry.get_type_data<kelvra_ecs::reflect::ReflectComponent>(kelvra_reflect::type_id_of<Msaa>())
      ->insert(entity, read->as_ref(), registry);
  EXPECT_EQ(*world.get<Msaa>(camera), Msaa::Sample2);
}

// A camera requiring `Msaa` gets the default unless it brings its own; the settings of every
// paired entity reach its render twin each frame, whether or not the camera is active, and a
// removed setting leaves with the old twin.
TEST(Msaa, CamerasGetTheDefaultAndTwinsGetCopiesEveryFrame) {
  kelvra_app::App app = testing::render_test_app();
  app.add_plugins(extract_component::ExtractComponentPlugin<Msaa>(),
                  extract_component::ExtractComponentPlugin<Hdr>());
  // The extra parentheses keep the comma in the template argument list from splitting the macro's
  // arguments. The requirement is registered before any camera is spawned.
  ASSERT_TRUE((app.world().try_register_required_components_with<kelvra_camera::camera::Camera, Msaa>(
      [] { return Msaa{}; })));
  kelvra_camera::camera::Camera inactive;
  inactive.is_active = false;
  const Entity plain = app.world().spawn(kelvra_camera::camera::Camera{}).id();
  const Entity graded = app.world().spawn(std::tuple{inactive, Msaa(Msaa::Sample8), Hdr{}}).id();
  // Holds straight after the spawn, before any update: the required component arrives with the
  // camera.
  EXPECT_EQ(*app.world().get<Msaa>(plain), Msaa::Sample4);
  EXPECT_EQ(*app.world().get<Msaa>(graded), Msaa::Sample8);

  app.update();
  kelvra_ecs::World& render = app.get_sub_app_mut(RenderApp{})->world();
  // Looked up anew on each call, because an entity's twin can be replaced between frames, as
  // happens below when `Hdr` is removed.
  const auto twin_of = [&](Entity main) { return app.world().get<sync_world::RenderEntity>(main)->id(); };
  ASSERT_NE(render.get<Msaa>(twin_of(graded)), nullptr);
  EXPECT_EQ(*render.get<Msaa>(twin_of(graded)), Msaa::Sample8);
  EXPECT_NE(render.get<Hdr>(twin_of(graded)), nullptr);
  EXPECT_EQ(*render.get<Msaa>(twin_of(plain)), Msaa::Sample4);
  EXPECT_EQ(render.get<Hdr>(twin_of(plain)), nullptr);

  // Changed in place after the first copy, so a plugin that copied only once would leave the twin
  // at `Sample8`.
  app.world().get_mut<Msaa>(graded)->value = Msaa::Off;
  app.update();
  EXPECT_EQ(*render.get<Msaa>(twin_of(graded)), Msaa::Off);

  // Saved before the removal, since after the next update `twin_of` gives the replacement.
  const Entity old_twin = twin_of(graded);
  app.world().entity_mut(graded).remove<Hdr>();
  app.update();
  EXPECT_FALSE(render.get_entity(old_twin).has_value());
  EXPECT_EQ(render.get<Hdr>(twin_of(graded)), nullptr);
  // Only `Hdr` was removed, so the new twin must still receive the current `Msaa`.
  EXPECT_EQ(*render.get<Msaa>(twin_of(graded)), Msaa::Off);
}

}  // namespace kelvra_render::view::msaa_test
