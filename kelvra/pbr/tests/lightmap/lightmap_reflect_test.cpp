/*
 * Checks how the Lightmap component behaves when reached through reflection and through entity
 * cloning, rather than through its own members. The reflection tests register the type in an empty
 * registry, build or patch values from dynamic ones, and compare the results with plain Lightmap
 * objects through operator==. Two failure policies are kept apart: building from a struct falls
 * back to defaults, while applying to an existing value reports an error. The last test runs the
 * component's clone handler by hand and follows the handle's reference count through it. Each test
 * builds its own registry, world or values, so no order between tests matters.
 */
#include "kelvra_pbr/lightmap.hpp"
#include "kelvra_pbr/reflect/lightmap.hpp"

#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/entity/entity_mapper.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>
#include <platform/base/uuid.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

namespace kelvra_pbr::lightmap {
namespace {

namespace kr = kelvra_reflect;
using kr::as_partial_reflect;
using kr::DynamicStruct;
using kr::FromReflect;
using ImageHandle = kelvra_asset::Handle<kelvra_image::Image>;
using kelvra_math::Rect;

// Corners are given as minimum then maximum, so the default lightmap covers the whole texture.
const Rect FULL_RECT{{0.0F, 0.0F}, {1.0F, 1.0F}};

TEST(LightmapComponent, DefaultIsTheDefaultHandleTheFullRectangleAndBilinear) {
  const Lightmap lightmap;
  EXPECT_EQ(lightmap.image, ImageHandle());
  // The default handle is a UUID one, not a strong one, so a default Lightmap holds no reference
  // count on an asset.
  EXPECT_TRUE(lightmap.image.is_uuid());
  EXPECT_EQ(lightmap.image.id(), kelvra_asset::AssetId<kelvra_image::Image>(
                                     *platform::base::Uuid::parse("97128bb1-2588-480b-bdc6-87b4adbec477")));
  EXPECT_EQ(lightmap.uv_rect, FULL_RECT);
  EXPECT_FALSE(lightmap.bicubic_sampling);
}

TEST(LightmapReflect, RegistrationPathsFieldsTypeDataAndDependencies) {
  // Starting from an empty registry means that the field types found below can have come in only
  // through registering Lightmap.
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  registry.register_type<Lightmap>();
  // The pointer is kept and compared again after the second registration, which must leave the
  // entry where it is.
  const kr::TypeRegistration* registration = registry.get_with_type_path("kelvra_pbr::lightmap::Lightmap");
  ASSERT_NE(registration, nullptr);
  const kr::Type& ty = registration->type_info().ty();
  EXPECT_EQ(ty.short_path(), "Lightmap");
  EXPECT_EQ(ty.ident(), "Lightmap");
  EXPECT_EQ(ty.crate_name(), "kelvra_pbr");
  EXPECT_EQ(ty.module_path(), "kelvra_pbr::lightmap");
  const kr::StructInfo* info = registration->type_info().as_struct();
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->field_len(), 3U);
  const std::string_view names[] = {"image", "uv_rect", "bicubic_sampling"};
  const std::string_view paths[] = {"kelvra_asset::handle::Handle<kelvra_image::image::Image>",
                                    "kelvra_math::rects::rect::Rect", "bool"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(info->field_at(i)->name(), names[i]);
    EXPECT_EQ(info->field_at(i)->type_path(), paths[i]);
    // Registering the struct must also register the type of each field, or a path stored in
    // reflected data could not be resolved.
    EXPECT_NE(registry.get_with_type_path(paths[i]), nullptr) << paths[i];
  }
  // No field of Lightmap is a Uuid, so its presence shows that registration goes on below the
  // direct fields.
  EXPECT_TRUE(registry.contains<platform::base::Uuid>());
  EXPECT_TRUE(registration->contains<kr::ReflectFromPtr>());
  EXPECT_TRUE(registration->contains<kr::ReflectFromReflect>());
  EXPECT_TRUE(registration->contains<kelvra_ecs::reflect::ReflectComponent>());
  EXPECT_TRUE(registration->contains<kr::ReflectDefault>());
  // Together with the four contains checks above, the count pins the exact set: a fifth piece of
  // type data would fail here.
  EXPECT_EQ(registration->len(), 4U);
  const kr::ReflectBox made =
      registry.get_type_data<kr::ReflectDefault>(kr::type_id_of<Lightmap>())->create_default();
  EXPECT_EQ(FromReflect<Lightmap>::from_reflect(made.as_partial()), Lightmap{});

  // A second registration changes nothing.
  const std::size_t count = registry.len();
  registry.register_type<Lightmap>();
  EXPECT_EQ(registry.len(), count);
  EXPECT_EQ(registry.get_with_type_path("kelvra_pbr::lightmap::Lightmap"), registration);

  // And the start-up list carries it.
  kr::TypeRegistry derived = kr::TypeRegistry::empty();
  // Here Lightmap is never named for registration, so finding it proves that it is on the list of
  // derived types.
  derived.register_derived_types();
  EXPECT_TRUE(derived.contains<Lightmap>());
}

// Built from any struct over the default, field by field; a mistyped field keeps the default.
TEST(LightmapReflect, FromReflectKeepsTheDefaultOfMissingOrMistypedFields) {
  // With one field given, image and uv_rect have to come from the default for the comparison to
  // hold.
  DynamicStruct bicubic_only;
  bicubic_only.insert("bicubic_sampling", true);
  Lightmap bicubic;
  bicubic.bicubic_sampling = true;
  EXPECT_EQ(FromReflect<Lightmap>::from_reflect(bicubic_only.as_partial()), bicubic);

  DynamicStruct text_rect;
  text_rect.insert("uv_rect", std::string("left half"));
  // No field is called "color"; the extra entry must be ignored and not make the conversion fail.
  // With the text rectangle dropped too, the result equals a plain default.
  text_rect.insert("color", 3.0F);
  EXPECT_EQ(FromReflect<Lightmap>::from_reflect(text_rect.as_partial()), Lightmap{});

  // A handle of an unknown variant, or a variant without its payload, keeps the default handle.
  for (const char* variant : {"Weak", "Strong", "Uuid"}) {
    DynamicStruct odd_image;
    odd_image.insert("image", kr::DynamicEnum(variant, kr::DynamicVariant()));
    // A valid field travels with the bad image, so the test can tell "this field fell back" from
    // "the whole struct fell back": the expected value has bicubic sampling on.
    odd_image.insert("bicubic_sampling", true);
    EXPECT_EQ(FromReflect<Lightmap>::from_reflect(odd_image.as_partial()), bicubic) << variant;
  }

  // The per-field fallback holds for structs alone. A list or an enum, even one whose variant is
  // named "Lightmap", gives no value instead of a default one.
  const kr::DynamicList list;
  EXPECT_EQ(FromReflect<Lightmap>::from_reflect(as_partial_reflect(list)), std::nullopt);
  const kr::DynamicEnum unit("Lightmap", kr::DynamicVariant());
  EXPECT_EQ(FromReflect<Lightmap>::from_reflect(as_partial_reflect(unit)), std::nullopt);
}

TEST(LightmapReflect, ApplyTakesKnownFieldsAndRefusesOtherKinds) {
  Lightmap lightmap;
  const Rect left{{0.0F, 0.0F}, {0.5F, 1.0F}};
  DynamicStruct patch;
  patch.insert("uv_rect", left);
  patch.insert("color", std::string("red"));
  // The unknown "color" entry is skipped without an error, and fields the patch doesn't name keep
  // their value.
  ASSERT_TRUE(kr::as_partial_reflect_mut(lightmap).try_apply(patch.as_partial()));
  EXPECT_EQ(lightmap.uv_rect, left);
  EXPECT_FALSE(lightmap.bicubic_sampling);

  kr::DynamicTuple tuple;
  tuple.insert(true);
  const auto mismatch =
      kr::checks::error_as<kr::ApplyError::MismatchedKinds>(kr::as_partial_reflect_mut(lightmap).try_apply(as_partial_reflect(tuple)));
  // The error names the patch's kind as the source and the component's kind as the target. The
  // rectangle checked afterwards shows that the refused apply wrote nothing to it.
  EXPECT_EQ(mismatch.from_kind, kr::ReflectKind::Tuple);
  EXPECT_EQ(mismatch.to_kind, kr::ReflectKind::Struct);
  EXPECT_EQ(lightmap.uv_rect, left);

  // An image of an unknown variant is refused by the handle's own apply.
  DynamicStruct odd_image;
  odd_image.insert("image", kr::DynamicEnum("Weak", kr::DynamicVariant()));
  // The same enum is quietly replaced by the default in from_reflect; apply has a value to
  // protect, so it reports the failure and leaves the handle alone.
  EXPECT_FALSE(kr::as_partial_reflect_mut(lightmap).try_apply(odd_image.as_partial()));
  EXPECT_EQ(lightmap.image, ImageHandle());

  // The first field error stops the apply; the fields before it stay applied.
  DynamicStruct bad;
  // Insertion order matters here. In Lightmap's own field order uv_rect comes before
  // bicubic_sampling, so the flag turning true shows that the patch is walked in its own order. A
  // caller can't count on a failed apply being rolled back.
  bad.insert("bicubic_sampling", true);
  bad.insert("uv_rect", 2.0F);
  EXPECT_FALSE(kr::as_partial_reflect_mut(lightmap).try_apply(bad.as_partial()));
  EXPECT_TRUE(lightmap.bicubic_sampling);
  EXPECT_EQ(lightmap.uv_rect, left);
}

TEST(LightmapReflect, FieldsHashEqualityAndDebugText) {
  Lightmap lightmap;
  lightmap.bicubic_sampling = true;
  const auto reflected = kr::as_struct(as_partial_reflect(lightmap));
  ASSERT_TRUE(reflected.has_value());
  EXPECT_EQ(reflected->field_len(), 3U);
  EXPECT_EQ(reflected->name_at(2), "bicubic_sampling");
  // The struct has three fields, so index 3 is the first one past the end; it gives an empty
  // result, as does an unknown name.
  EXPECT_FALSE(reflected->name_at(3).has_value());
  EXPECT_FALSE(reflected->field_at(3).has_value());
  EXPECT_FALSE(reflected->field("color").has_value());
  EXPECT_EQ(FromReflect<bool>::from_reflect(*reflected->field("bicubic_sampling")), true);
  // Reflected equality is supported but hashing is not, so a Lightmap can't serve as a key through
  // its reflected hash.
  EXPECT_FALSE(as_partial_reflect(lightmap).reflect_hash().has_value());
  EXPECT_EQ(as_partial_reflect(lightmap).reflect_partial_eq(as_partial_reflect(lightmap)), true);
  EXPECT_EQ(as_partial_reflect(lightmap).reflect_partial_eq(as_partial_reflect(Lightmap{})), false);
  const std::string text = kr::debug_string(as_partial_reflect(lightmap));
  // Searching backwards from position 0 can match only at position 0, which makes this a prefix
  // test.
  EXPECT_EQ(text.rfind("kelvra_pbr::lightmap::Lightmap { image: ", 0), 0U) << text;
  EXPECT_NE(text.find("bicubic_sampling: true"), std::string::npos) << text;
}

TEST(LightmapComponent, CloningTheEntityCopiesTheComponentAndCountsTheHandleOnceMore) {
  const kelvra_asset::AssetHandleProvider provider{kr::type_id_of<kelvra_image::Image>(),
                                                   std::make_shared<kelvra_asset::AssetIndexAllocator>()};
  const std::shared_ptr<kelvra_asset::StrongHandle> strong =
      provider.get_handle(kelvra_asset::InternalAssetId(kelvra_asset::AssetIndex{0, 7}), false);
  const Lightmap source{ImageHandle(strong), Rect{{0.25F, 0.0F}, {0.5F, 0.5F}}, true};
  // The count is read once source exists, so what source holds is already in it and just the clone
  // can move it.
  const long before = strong.use_count();

  kelvra_ecs::World world;
  const kelvra_ecs::ComponentId id = world.register_component<Lightmap>();
  const kelvra_ecs::ComponentInfo& info = *world.components().get_info(id);
  // The handler is called directly below, so the test must stop here if the component has no
  // custom one.
  ASSERT_TRUE(info.clone_behavior().is_custom());
  kelvra_ecs::PendingComponents pending;
  kelvra_ecs::EntityCloneState state;
  // The context needs a mapper, but this test has no entity references to remap: lookups return
  // their argument and new mappings are dropped.
  struct SameMapper final : kelvra_ecs::EntityMapper {
    kelvra_ecs::Entity get_mapped(kelvra_ecs::Entity source_entity) override { return source_entity; }
    void set_mapped(kelvra_ecs::Entity, kelvra_ecs::Entity) override {}
  } mapper;
  // The two empty entities stand for the clone's source and target. Neither is given a Lightmap;
  // the handler reads the value from the pointer passed to it and writes to pending.
  kelvra_ecs::ComponentCloneCtx ctx(id, info, world.spawn_empty().id(), world.spawn_empty().id(), pending,
                                    world.entities(), mapper, state);
  info.clone_behavior().custom(&source, ctx);
  ASSERT_EQ(pending.size(), 1U);
  // Pending values are untyped pointers. The cast holds because the single entry was written by
  // Lightmap's own handler.
  EXPECT_EQ(*static_cast<const Lightmap*>(pending.values()[0]), source);
  EXPECT_EQ(strong.use_count(), before + 1);
  // Clearing must destroy the pending copy, not just forget its bytes; otherwise the handle's
  // count would stay one too high and the asset would never be released.
  pending.clear();
  EXPECT_EQ(strong.use_count(), before);
}

}  // namespace
}  // namespace kelvra_pbr::lightmap
