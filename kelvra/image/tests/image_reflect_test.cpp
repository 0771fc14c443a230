/*
 * Checks how images, texture atlases, their layouts, asset handles and rectangle lists behave
 * through reflection: type info, registry records, conversion from dynamic values, applying,
 * equality, hashing and copying. Small builders make typed values and dynamic look-alikes, which
 * the tests pass through as_partial_reflect, try_apply and FromReflect. The main contrast is that
 * Image is opaque and is taken only whole from another Image, while the atlas records, handles and
 * lists can also be built or patched from dynamic values. Shape and registration checks run over
 * tables whose name column labels the failing row.
 */
#include "kelvra_image/reflect/image.hpp"
#include "kelvra_image/reflect/texture_atlas.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_asset/reflect/reflect_asset.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>

#include <platform/testing/panic_text.hpp>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_image::image_reflect_test {

using kelvra_asset::Handle;
using kelvra_asset::Uuid;
using kelvra_math::URect;
using kelvra_reflect::ApplyError;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicEnum;
using kelvra_reflect::DynamicList;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::DynamicTuple;
using kelvra_reflect::DynamicVariant;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::ReflectKind;
using kelvra_reflect::type_id_of;
using kelvra_reflect::TypeId;
using kelvra_reflect::TypePath;
using kelvra_reflect::usize;
using kelvra_reflect::checks::debug_of;
using kelvra_reflect::checks::error_as;
using Arc = std::shared_ptr<kelvra_asset::StrongHandle>;
using Rects = std::vector<URect>;
using platform::testing::panic_text;

constexpr std::string_view IMAGE_HANDLE_PATH = "kelvra_asset::handle::Handle<kelvra_image::image::Image>";
constexpr std::string_view LAYOUT_HANDLE_PATH =
    "kelvra_asset::handle::Handle<kelvra_image::texture_atlas::TextureAtlasLayout>";

// Sets the last byte alone, so ids made with different arguments differ in that byte and compare
// unequal.
Uuid uuid_of(std::uint8_t last) {
  Uuid uuid;
  uuid.bytes[15] = last;
  return uuid;
}

// Takes the min corner, then the max corner, not a width and height: rect(4, 0, 8, 4) spans x 4 to
// 8 and y 0 to 4.
URect rect(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
  return URect{vecmath::UVec2{x0, y0}, vecmath::UVec2{x1, y1}};
}

// The dynamic twin of rect(): it uses URect's own field names, so reflection can convert it. In
// the tests rect_value(0, 0, 4, 4) ends up equal to rect(0, 0, 4, 4).
DynamicStruct rect_value(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
  DynamicStruct value;
  value.insert("min", vecmath::UVec2{x0, y0});
  value.insert("max", vecmath::UVec2{x1, y1});
  return value;
}

// Builds a tuple variant with at most one field, taking ownership of the box. Passing nullopt
// leaves the tuple empty, which is how the handle test provokes a missing field.
DynamicEnum tuple_enum(std::string_view name, std::optional<kelvra_reflect::PartialReflectBox> field) {
  DynamicTuple tuple;
  if (field) tuple.insert_boxed(std::move(*field));
  return DynamicEnum(name, DynamicVariant(std::move(tuple)));
}

// An image that differs from the default in every field the tests look at.
Image painted() {
  Image image;
  // Eight bytes fill the 2 by 1 extent set below, at four bytes a pixel.
  image.data = std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8};
  image.texture_descriptor.size = platform::gpu::Extent3d{2, 1, 1};
  image.asset_usage = kelvra_asset::RenderAssetUsages::RENDER_WORLD;
  image.copy_on_resize = true;
  return image;
}

// ---- Shapes ----

struct Shape {
  std::string_view name;
  // Held by reference, so a row does not copy the type info and relies on it outliving the table.
  const kelvra_reflect::TypeInfo& info;
  std::string_view path;
  std::string_view short_path;
  std::string_view ident;
  std::string_view module;
  std::string_view crate;
  ReflectKind kind;
  // Field names, variant names or the item type's path, in order.
  std::vector<std::string_view> parts;
};

// Tries struct, enum and list in turn. A list yields a single part, its item type's path, and any
// other kind yields nothing, which is what the row for the opaque Image expects.
std::vector<std::string_view> parts_of(const kelvra_reflect::TypeInfo& info) {
  if (const auto* s = info.as_struct()) return s->field_names();
  if (const auto* e = info.as_enum()) return e->variant_names();
  if (const auto* l = info.as_list()) return {l->item_ty().path()};
  return {};
}

template <class T>
const kelvra_reflect::TypeInfo& info_of() {
  return kelvra_reflect::Typed<T>::type_info();
}

TEST(ImageReflect, TypeShapesAndPaths) {
  // Kept in a named string because the table row stores only a view of it; the text has to live as
  // long as the table. The field type check at the end compares against it again.
  const std::string rects_path = "std::Vec<kelvra_math::rects::urect::URect>";
  const std::vector<Shape> shapes = {
      {"Image",
       info_of<Image>(),
       "kelvra_image::image::Image",
       "Image",
       "Image",
       "kelvra_image::image",
       "kelvra_image",
       ReflectKind::Opaque,
       {}},
      {"TextureAtlasLayout",
       info_of<TextureAtlasLayout>(),
       "kelvra_image::texture_atlas::TextureAtlasLayout",
       "TextureAtlasLayout",
       "TextureAtlasLayout",
       "kelvra_image::texture_atlas",
       "kelvra_image",
       ReflectKind::Struct,
       {"size", "textures"}},
      {"TextureAtlas",
       info_of<TextureAtlas>(),
       "kelvra_image::texture_atlas::TextureAtlas",
       "TextureAtlas",
       "TextureAtlas",
       "kelvra_image::texture_atlas",
       "kelvra_image",
       ReflectKind::Struct,
       {"layout", "index"}},
      {"Handle<Image>",
       info_of<Handle<Image>>(),
       IMAGE_HANDLE_PATH,
       "Handle<Image>",
       "Handle",
       "kelvra_asset::handle",
       "kelvra_asset",
       ReflectKind::Enum,
       {"Strong", "Uuid"}},
      {"Handle<TextureAtlasLayout>",
       info_of<Handle<TextureAtlasLayout>>(),
       LAYOUT_HANDLE_PATH,
       "Handle<TextureAtlasLayout>",
       "Handle",
       "kelvra_asset::handle",
       "kelvra_asset",
       ReflectKind::Enum,
       {"Strong", "Uuid"}},
      {"URect list",
       info_of<Rects>(),
       rects_path,
       "Vec<URect>",
       "Vec",
       "std",
       "std",
       ReflectKind::List,
       {"kelvra_math::rects::urect::URect"}},
      {"URect",
       info_of<URect>(),
       "kelvra_math::rects::urect::URect",
       "URect",
       "URect",
       "kelvra_math::rects::urect",
       "kelvra_math",
       ReflectKind::Struct,
       {"min", "max"}},
      {"UVec2",
       info_of<vecmath::UVec2>(),
       "vecmath::UVec2",
       "UVec2",
       "UVec2",
       "vecmath",
       "vecmath",
       ReflectKind::Struct,
       {"x", "y"}},
  };
  // Plain expectations rather than asserts, so one wrong property does not hide the others or the
  // remaining rows.
  for (const Shape& s : shapes) {
    const kelvra_reflect::Type& ty = s.info.ty();
    EXPECT_EQ(ty.path(), s.path) << s.name;
    EXPECT_EQ(ty.short_path(), s.short_path) << s.name;
    // Ident, module path and crate name are optional on a type. Wrapping the expected text means
    // an absent value fails the comparison as well as a different one.
    EXPECT_EQ(ty.ident(), std::optional<std::string_view>(s.ident)) << s.name;
    EXPECT_EQ(ty.module_path(), std::optional<std::string_view>(s.module)) << s.name;
    EXPECT_EQ(ty.crate_name(), std::optional<std::string_view>(s.crate)) << s.name;
    EXPECT_EQ(s.info.kind(), s.kind) << s.name;
    EXPECT_EQ(parts_of(s.info), s.parts) << s.name;
  }

  // The composed paths are built once and answered as the same text.
  EXPECT_EQ(TypePath<Handle<Image>>::type_path().data(), TypePath<Handle<Image>>::type_path().data());
  // Compares addresses, not contents: repeated calls must give the same TypeInfo object, which the
  // represented_type() check further down also relies on.
  EXPECT_EQ(&info_of<Handle<TextureAtlasLayout>>(), &info_of<Handle<TextureAtlasLayout>>());

  // Field and variant types, and the generic parameters.
  const kelvra_reflect::StructInfo& atlas = *info_of<TextureAtlas>().as_struct();
  // Field positions follow the order listed in the table above, so 0 is the layout handle and 1 is
  // the index.
  EXPECT_EQ(atlas.field_at(0)->ty().path(), LAYOUT_HANDLE_PATH);
  EXPECT_EQ(atlas.field_at(1)->ty().path(), "usize");
  const kelvra_reflect::StructInfo& layout = *info_of<TextureAtlasLayout>().as_struct();
  EXPECT_EQ(layout.field_at(1)->ty().path(), rects_path);
  // The parameter is looked up by its declared name, "A" for the handle and "T" for the list, and
  // is matched by type id rather than by path.
  EXPECT_EQ(info_of<Handle<Image>>().generics().get_named("A")->ty().id(), type_id_of<Image>());
  EXPECT_EQ(info_of<Rects>().generics().get_named("T")->ty().id(), type_id_of<URect>());
}

// ---- Registrations ----

struct Registered {
  std::string_view name;
  TypeId id;
  // False for the layout and the rectangle list. The tests can write TextureAtlasLayout{}, yet
  // that alone does not give the type a default record, and its conversion from an empty struct
  // fails accordingly.
  bool has_default;
};

// Uses a registry made on its own, without an App or a plugin, so it shows what is present before
// any asset type is registered.
TEST(ImageReflect, TheAppRegistryHoldsTheTypesWithTheirRecords) {
  const kelvra_ecs::reflect::AppTypeRegistry types =
      kelvra_ecs::reflect::AppTypeRegistry::new_with_derived_types();
  const auto registry = types.read();
  const std::vector<Registered> table = {
      {"Image", type_id_of<Image>(), true},
      {"TextureAtlasLayout", type_id_of<TextureAtlasLayout>(), false},
      {"TextureAtlas", type_id_of<TextureAtlas>(), true},
      {"Handle<TextureAtlasLayout>", type_id_of<Handle<TextureAtlasLayout>>(), true},
      {"URect list", type_id_of<Rects>(), false},
  };
  for (const Registered& r : table) {
    const kelvra_reflect::TypeRegistration* registration = registry->get(r.id);
    // The pointer is dereferenced right below, so a missing registration has to end the test.
    ASSERT_NE(registration, nullptr) << r.name;
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>()) << r.name;
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromReflect>()) << r.name;
    EXPECT_EQ(registration->contains<kelvra_reflect::ReflectDefault>(), r.has_default) << r.name;
    EXPECT_FALSE(registration->contains<kelvra_reflect::ReflectSerialize>()) << r.name;
    EXPECT_FALSE(registration->contains<kelvra_reflect::ReflectDeserialize>()) << r.name;
  }
  // These two are not in the table but have to be present, since the layout's fields are built
  // from them.
  EXPECT_TRUE(registry->contains<URect>());
  EXPECT_TRUE(registry->contains<vecmath::UVec2>());
  // Image is registered here as a plain reflected type. The asset record is added by
  // register_asset_reflect, which the test further down covers.
  EXPECT_FALSE(registry->get(type_id_of<Image>())->contains<kelvra_asset::ReflectAsset>());
  // The image's handle comes with the image asset type, not at start-up.
  EXPECT_EQ(registry->get_with_type_path(IMAGE_HANDLE_PATH), nullptr);
  EXPECT_NE(registry->get_with_type_path("kelvra_image::texture_atlas::TextureAtlas"), nullptr);
  EXPECT_NE(registry->get_with_short_type_path("TextureAtlasLayout"), nullptr);
}

struct Dependencies {
  std::string_view name;
  // A plain function pointer, so the lambdas in the table must not capture anything.
  void (*register_fn)(kelvra_reflect::TypeRegistry&);
  // The complete set of types, the registered one included and without duplicates, because the
  // test compares its size with the registry's length.
  std::vector<TypeId> expected;
};

// Registration follows fields and variants down to the primitives. TextureAtlas brings five types:
// itself, the layout handle, the shared pointer and Uuid of the handle's two variants, and usize.
// TextureAtlasLayout is not among them, as a handle does not register the asset it points to.
TEST(ImageReflect, RegisteringATypeRegistersWhatItIsBuiltFrom) {
  const std::vector<Dependencies> table = {
      {"Image", [](kelvra_reflect::TypeRegistry& r) { r.register_type<Image>(); }, {type_id_of<Image>()}},
      {"TextureAtlas",
       [](kelvra_reflect::TypeRegistry& r) { r.register_type<TextureAtlas>(); },
       {type_id_of<TextureAtlas>(), type_id_of<Handle<TextureAtlasLayout>>(), type_id_of<Arc>(),
        type_id_of<Uuid>(), type_id_of<usize>()}},
      {"TextureAtlasLayout",
       [](kelvra_reflect::TypeRegistry& r) { r.register_type<TextureAtlasLayout>(); },
       {type_id_of<TextureAtlasLayout>(), type_id_of<vecmath::UVec2>(), type_id_of<std::uint32_t>(),
        type_id_of<Rects>(), type_id_of<URect>()}},
      {"Handle<Image>",
       [](kelvra_reflect::TypeRegistry& r) { r.register_type<Handle<Image>>(); },
       {type_id_of<Handle<Image>>(), type_id_of<Arc>(), type_id_of<Uuid>()}},
  };
  for (const Dependencies& d : table) {
    // Starting from an empty registry makes the length count only what this one call brought in.
    kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
    d.register_fn(registry);
    // Equal length together with every expected id being present means that nothing extra was
    // registered.
    EXPECT_EQ(registry.len(), d.expected.size()) << d.name;
    for (const TypeId& id : d.expected) EXPECT_TRUE(registry.contains(id)) << d.name;
  }
}

TEST(ImageReflect, RegisteringTheAssetTypeDataAddsTheRecords) {
  kelvra_app::App app;
  kelvra_asset::register_asset_reflect<Image>(app);
  const auto registry = app.world().resource<kelvra_ecs::reflect::AppTypeRegistry>().read();
  const auto* asset = registry->get_type_data<kelvra_asset::ReflectAsset>(type_id_of<Image>());
  ASSERT_NE(asset, nullptr);
  // The two records point at each other: ReflectAsset gives the handle type, and ReflectHandle
  // below gives the asset type. Code holding either type id can therefore reach the other.
  EXPECT_EQ(asset->handle_type_id(), type_id_of<Handle<Image>>());
  EXPECT_EQ(asset->assets_resource_type_id(), type_id_of<kelvra_asset::Assets<Image>>());
  const auto* handle = registry->get_type_data<kelvra_asset::ReflectHandle>(type_id_of<Handle<Image>>());
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->asset_type_id(), type_id_of<Image>());
  // The start-up records stay.
  EXPECT_TRUE(registry->get(type_id_of<Image>())->contains<kelvra_reflect::ReflectDefault>());
}

// ---- Image ----

TEST(ImageReflect, OnlyAConcreteImageIsTakenIn) {
  Image image;
  const Image before = image;
  const Image source = painted();

  // The key is a real member of Image, but Image is opaque to reflection, so a struct naming its
  // members is refused like any other foreign type.
  DynamicStruct dynamic;
  dynamic.insert("copy_on_resize", true);
  const auto mismatch =
      error_as<ApplyError::MismatchedTypes>(as_partial_reflect_mut(image).try_apply(dynamic));
  EXPECT_EQ(mismatch.from_type, dynamic.as_partial().type_path());
  EXPECT_EQ(mismatch.to_type, "kelvra_image::image::Image");
  // A refused apply must leave the target exactly as it was.
  EXPECT_EQ(image, before);
  // Where try_apply returns an error, apply panics. Finding the phrase at position 0 checks only
  // how the message starts, so the error details after it are free to vary.
  EXPECT_EQ(
      panic_text([&] { as_partial_reflect_mut(image).apply(dynamic); }).find("unexpected failure result"),
      0U);

  ASSERT_TRUE(as_partial_reflect_mut(image).try_apply(as_partial_reflect(source)));
  EXPECT_EQ(image, source);

  EXPECT_FALSE(kelvra_reflect::FromReflect<Image>::from_reflect(dynamic).has_value());
  EXPECT_EQ(kelvra_reflect::FromReflect<Image>::from_reflect(as_partial_reflect(source)),
            std::optional(source));

  // Both the dynamic form and the clone are plain copies.
  const kelvra_reflect::PartialReflectBox dynamic_form = as_partial_reflect(source).to_dynamic();
  EXPECT_FALSE(dynamic_form.as_ref().is_dynamic());
  EXPECT_EQ(kelvra_reflect::FromReflect<Image>::from_reflect(dynamic_form.as_ref()), std::optional(source));
  auto clone = as_partial_reflect(source).reflect_clone();
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(*clone->as_ref().downcast_ref<Image>(), source);

  Image target;
  // set() takes ownership of the box and, on a type mismatch, hands it back in the error. The
  // caller can still reach the uint32_t, as the check below shows.
  auto refused = kelvra_reflect::as_reflect_mut(target).set(kelvra_reflect::reflect_box(std::uint32_t{3}));
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().as_ref().downcast_ref<std::uint32_t>(), nullptr);
  EXPECT_TRUE(kelvra_reflect::as_reflect_mut(target).set(kelvra_reflect::reflect_box(painted())).has_value());
  EXPECT_EQ(target, source);

  // An empty result means that comparison is not supported, which differs from unequal; it is
  // empty even for an image against itself. The hash is absent in the same way.
  EXPECT_EQ(as_partial_reflect(source).reflect_partial_eq(as_partial_reflect(source)), std::nullopt);
  EXPECT_EQ(as_partial_reflect(source).reflect_hash(), std::nullopt);
  EXPECT_EQ(debug_of(as_partial_reflect(source)), source.debug_string());
  EXPECT_EQ(as_partial_reflect(source).reflect_kind(), ReflectKind::Opaque);
}

TEST(ImageReflect, AssetRecordBuildsImagesOnlyFromImages) {
  // A bare world with the Assets<Image> resource is enough. The record is made directly from the
  // type, so neither an App nor a registry is involved.
  kelvra_ecs::World world;
  world.insert_resource(kelvra_asset::Assets<Image>());
  const kelvra_asset::ReflectAsset record = kelvra_asset::ReflectAsset::from_type<Image>();

  // An empty dynamic struct cannot become an Image, and add() has no error result to return, so it
  // panics.
  EXPECT_EQ(panic_text([&] { record.add(world, DynamicStruct().as_partial()); }),
            "could not call `FromReflect::from_reflect` in `ReflectAsset::add`");
  const kelvra_asset::UntypedHandle handle = record.add(world, as_partial_reflect(painted()));
  const std::optional<kelvra_reflect::ReflectRef> stored = record.get(world, handle.id());
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(*stored->downcast_ref<Image>(), painted());
  EXPECT_EQ(panic_text([&] { record.insert(world, handle.id(), DynamicStruct().as_partial()); }),
            "could not call `FromReflect::from_reflect` in `ReflectAsset::set`");
  // The failed insert did not disturb the image already stored under this id.
  EXPECT_EQ(*record.get(world, handle.id())->downcast_ref<Image>(), painted());
}

// ---- The atlas records ----

class AtlasReflect : public ::testing::Test {
 protected:
  kelvra_asset::Assets<TextureAtlasLayout> layouts;

  // Makes a strong handle for a chosen id without adding a layout under it. The tests need only
  // the handle, to compare it with a plain Uuid handle of the same id and to count references.
  Handle<TextureAtlasLayout> strong(kelvra_asset::InternalAssetId id) {
    return Handle<TextureAtlasLayout>(layouts.handle_provider().get_handle(id, false));
  }
};

// Contrasts two conversion policies: the atlas fills gaps from its default, while the layout needs
// both of its fields.
TEST_F(AtlasReflect, FromReflectedValues) {
  const std::optional<TextureAtlas> from_empty =
      kelvra_reflect::FromReflect<TextureAtlas>::from_reflect(DynamicStruct());
  ASSERT_TRUE(from_empty.has_value());
  EXPECT_EQ(*from_empty, TextureAtlas{});
  EXPECT_EQ(from_empty->layout, Handle<TextureAtlasLayout>(kelvra_asset::DEFAULT_ASSET_UUID));
  EXPECT_FALSE(kelvra_reflect::FromReflect<TextureAtlasLayout>::from_reflect(DynamicStruct()).has_value());

  // The atlas takes each field that converts and keeps the default for the rest.
  DynamicStruct atlas_value;
  // A uint32_t is not a usize, and no numeric conversion takes place, so index keeps its default 0
  // while layout is taken. The unknown "other" is ignored, which gives {uuid_of(3), 0}.
  atlas_value.insert("index", std::uint32_t{4});
  atlas_value.insert("layout", tuple_enum("Uuid", kelvra_reflect::partial_reflect_box(uuid_of(3))));
  atlas_value.insert("other", true);
  const std::optional<TextureAtlas> atlas =
      kelvra_reflect::FromReflect<TextureAtlas>::from_reflect(atlas_value);
  ASSERT_TRUE(atlas.has_value());
  EXPECT_EQ(*atlas, (TextureAtlas{Handle<TextureAtlasLayout>(uuid_of(3)), 0}));
  DynamicStruct index_value;
  // With the exact type the value is taken, so it was the type and not the field name that failed
  // above.
  index_value.insert("index", usize{4});
  EXPECT_EQ(kelvra_reflect::FromReflect<TextureAtlas>::from_reflect(index_value)->index, 4U);

  DynamicStruct layout_value;
  layout_value.insert("size", vecmath::UVec2{8, 4});
  // An empty list is a valid value for the field; only a missing or inconvertible one makes the
  // layout fail.
  layout_value.insert_boxed("textures", kelvra_reflect::partial_reflect_box(DynamicList()));
  const std::optional<TextureAtlasLayout> empty_layout =
      kelvra_reflect::FromReflect<TextureAtlasLayout>::from_reflect(layout_value);
  ASSERT_TRUE(empty_layout.has_value());
  EXPECT_EQ(*empty_layout, (TextureAtlasLayout{vecmath::UVec2{8, 4}, {}}));

  DynamicList rects;
  // The list mixes a dynamic struct with a real URect, and both must come out as rectangles in
  // their original order.
  rects.push_box(rect_value(0, 0, 4, 4).into_box());
  rects.push(rect(4, 0, 8, 4));
  DynamicStruct full_layout;
  // Inserted before "size", the reverse of the declared order, to show that fields are found by
  // name.
  full_layout.insert_boxed("textures", kelvra_reflect::partial_reflect_box(std::move(rects)));
  full_layout.insert("size", vecmath::UVec2{8, 4});
  EXPECT_EQ(kelvra_reflect::FromReflect<TextureAtlasLayout>::from_reflect(full_layout),
            std::optional(TextureAtlasLayout{vecmath::UVec2{8, 4}, {rect(0, 0, 4, 4), rect(4, 0, 8, 4)}}));

  // A layout without a convertible size or list is none, as is anything that is no struct.
  DynamicStruct bad_size;
  bad_size.insert("size", std::uint32_t{8});
  bad_size.insert_boxed("textures", kelvra_reflect::partial_reflect_box(DynamicList()));
  DynamicList with_tuple;
  // One item that cannot become a URect fails the whole list, and with it the layout, instead of
  // being skipped.
  with_tuple.push_box(kelvra_reflect::DynamicTupleStruct().into_box());
  DynamicStruct bad_list;
  bad_list.insert("size", vecmath::UVec2{8, 4});
  bad_list.insert_boxed("textures", kelvra_reflect::partial_reflect_box(std::move(with_tuple)));
  EXPECT_FALSE(kelvra_reflect::FromReflect<TextureAtlasLayout>::from_reflect(bad_size).has_value());
  EXPECT_FALSE(kelvra_reflect::FromReflect<TextureAtlasLayout>::from_reflect(bad_list).has_value());
  EXPECT_FALSE(kelvra_reflect::FromReflect<TextureAtlasLayout>::from_reflect(as_partial_reflect(usize{1})));
  // Even the atlas, which accepts an empty struct, gives nothing for a value that is not a struct.
  EXPECT_FALSE(kelvra_reflect::FromReflect<TextureAtlas>::from_reflect(as_partial_reflect(usize{1})));
}

TEST_F(AtlasReflect, EqualityHashDebugAndCopies) {
  // a and b name the same id, one through a strong handle and one through a plain Uuid. They must
  // compare equal and hash alike, while c differs only in its index.
  const Handle<TextureAtlasLayout> by_strong = strong(kelvra_asset::InternalAssetId(uuid_of(5)));
  const TextureAtlas a{by_strong, 2};
  const TextureAtlas b{Handle<TextureAtlasLayout>(uuid_of(5)), 2};
  const TextureAtlas c{Handle<TextureAtlasLayout>(uuid_of(5)), 3};
  EXPECT_EQ(as_partial_reflect(a).reflect_partial_eq(as_partial_reflect(b)), std::optional(true));
  EXPECT_EQ(as_partial_reflect(a).reflect_partial_eq(as_partial_reflect(c)), std::optional(false));
  ASSERT_TRUE(as_partial_reflect(a).reflect_hash().has_value());
  EXPECT_EQ(as_partial_reflect(a).reflect_hash(), as_partial_reflect(b).reflect_hash());
  EXPECT_NE(as_partial_reflect(a).reflect_hash(), as_partial_reflect(c).reflect_hash());
  // Not even its own dynamic form is equal.
  EXPECT_EQ(as_partial_reflect(b).reflect_partial_eq(as_partial_reflect(b).to_dynamic().as_ref()),
            std::optional(false));

  const TextureAtlasLayout layout{vecmath::UVec2{4, 2}, {rect(0, 0, 2, 2)}};
  EXPECT_EQ(as_partial_reflect(layout).reflect_partial_eq(as_partial_reflect(layout)), std::optional(true));
  EXPECT_EQ(as_partial_reflect(layout).reflect_partial_eq(as_partial_reflect(TextureAtlasLayout{})),
            std::optional(false));
  // The layout can be compared but gives no hash, although a bare list of rectangles does, as the
  // list test shows.
  EXPECT_EQ(as_partial_reflect(layout).reflect_hash(), std::nullopt);

  EXPECT_EQ(debug_of(as_partial_reflect(c)),
            "TextureAtlas { layout: " + c.layout.debug_string() + ", index: 3 }");
  EXPECT_EQ(
      debug_of(as_partial_reflect(layout)),
      "TextureAtlasLayout { size: UVec2(4, 2), textures: [URect { min: UVec2(0, 0), max: UVec2(2, 2) }] }");

  // Copies of a strong atlas share the layout record.
  const long before = kelvra_asset::ReflectAccess::strong(by_strong).use_count();
  auto clone = as_partial_reflect(a).reflect_clone();
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(*clone->as_ref().downcast_ref<TextureAtlas>(), a);
  // The clone is still alive here and holds exactly one more reference to the same record, so the
  // handle was shared rather than made anew.
  EXPECT_EQ(kelvra_asset::ReflectAccess::strong(by_strong).use_count(), before + 1);

  const kelvra_reflect::PartialReflectBox dynamic = as_partial_reflect(a).to_dynamic();
  const DynamicStruct* fields = DynamicStruct::of(dynamic.as_ref());
  ASSERT_NE(fields, nullptr);
  // Compares addresses: the dynamic struct remembers which type it was made from by pointing at
  // that type's own info.
  EXPECT_EQ(fields->represented_type(), &info_of<TextureAtlas>());
  EXPECT_EQ(*fields->name_at(0), "layout");
  // The handle turns into a dynamic enum, whereas the index stays a real usize that can be
  // downcast. Converting the whole back still gives an atlas equal to a.
  EXPECT_EQ(fields->field_at(0)->reflect_kind(), ReflectKind::Enum);
  EXPECT_TRUE(fields->field_at(0)->is_dynamic());
  EXPECT_EQ(*fields->field_at(1)->try_as_reflect()->downcast_ref<usize>(), 2U);
  EXPECT_EQ(kelvra_reflect::FromReflect<TextureAtlas>::from_reflect(dynamic.as_ref()), std::optional(a));
}

TEST_F(AtlasReflect, ApplyWalksTheSourcesFieldsByName) {
  TextureAtlas atlas{Handle<TextureAtlasLayout>(uuid_of(1)), 1};

  kelvra_reflect::DynamicTupleStruct tuple;
  // A struct target accepts no tuple struct, so the kinds are compared and the call fails before
  // any field is touched.
  tuple.insert(usize{5});
  const auto kinds = error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(atlas).try_apply(tuple));
  EXPECT_EQ(kinds.from_kind, ReflectKind::TupleStruct);
  EXPECT_EQ(kinds.to_kind, ReflectKind::Struct);

  DynamicStruct index_and_other;
  index_and_other.insert("index", usize{7});
  // The atlas has no such field, so the entry is skipped without an error and index still becomes
  // 7.
  index_and_other.insert("colour", std::uint32_t{9});
  ASSERT_TRUE(as_partial_reflect_mut(atlas).try_apply(index_and_other));
  EXPECT_EQ(atlas, (TextureAtlas{Handle<TextureAtlasLayout>(uuid_of(1)), 7}));

  // The first failing field ends the walk; the fields before it stay applied.
  DynamicStruct failing;
  // The insertion order matters. The walk sets index to 8 and then fails on layout, so 8 remains;
  // with layout first, index would have stayed 7.
  failing.insert("index", usize{8});
  failing.insert("layout", std::uint32_t{2});
  const auto wrong = error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(atlas).try_apply(failing));
  // The error comes from the handle field, which reflects as an enum, not from the struct being
  // patched.
  EXPECT_EQ(wrong.to_kind, ReflectKind::Enum);
  EXPECT_EQ(atlas.index, 8U);

  TextureAtlasLayout layout{vecmath::UVec2{1, 1}, {rect(0, 0, 1, 1)}};
  DynamicStruct size_only;
  // Fields the source does not name keep their values, so the textures survive the new size.
  size_only.insert("size", vecmath::UVec2{3, 2});
  as_partial_reflect_mut(layout).apply(size_only);
  EXPECT_EQ(layout, (TextureAtlasLayout{vecmath::UVec2{3, 2}, {rect(0, 0, 1, 1)}}));

  // Field views by name and by index.
  const auto view = kelvra_reflect::as_struct(as_partial_reflect(atlas));
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->field_len(), 2U);
  EXPECT_TRUE(view->field("layout").has_value());
  // Field names are matched case-sensitively.
  EXPECT_FALSE(view->field("Layout").has_value());
  EXPECT_EQ(view->name_at(1), std::optional<std::string_view>("index"));
  // With two fields, index 2 is the first one past the end. Both lookups answer with nothing
  // instead of panicking.
  EXPECT_FALSE(view->field_at(2).has_value());
  EXPECT_FALSE(view->name_at(2).has_value());
}

// ---- The list of rectangles ----

TEST(RectListReflect, ListOperationsAndPatches) {
  Rects two{rect(0, 0, 1, 1), rect(1, 1, 2, 2)};
  // A view onto the vector, not a copy. Inserts through it show up in two, and the direct
  // pop_back() below is seen by the view, whose messages then report a length of 2.
  const kelvra_reflect::ListMut list = *kelvra_reflect::as_list_mut(as_partial_reflect_mut(two));
  // Inserting at an index equal to the length is allowed and appends.
  list.insert(2, kelvra_reflect::partial_reflect_box(rect(2, 2, 3, 3)));
  EXPECT_EQ(two.size(), 3U);
  two.pop_back();
  EXPECT_EQ(panic_text([&] { list.insert(3, kelvra_reflect::partial_reflect_box(rect(0, 0, 0, 0))); }),
            "insertion index (is 3) should be <= len (is 2)");
  // Removal needs an existing element, so index 2 already fails at length 2, while insertion would
  // still accept it.
  EXPECT_EQ(panic_text([&] { (void)list.remove(2); }), "removal index (is 2) should be < len (is 2)");
  // push() converts the dynamic struct to a URect before storing it.
  list.push(rect_value(5, 5, 6, 6).into_box());
  EXPECT_EQ(two.back(), rect(5, 5, 6, 6));
  EXPECT_EQ(panic_text([&] { list.push(kelvra_reflect::partial_reflect_box(std::uint32_t{1})); }),
            "Attempted to push invalid value of type u32.");
  // Two elements were left after pop_back() and one push succeeded; the calls that panicked added
  // nothing.
  EXPECT_EQ(two.size(), 3U);

  Rects empty;
  const kelvra_reflect::ListMut empty_list = *kelvra_reflect::as_list_mut(as_partial_reflect_mut(empty));
  // Popping from an empty list, or reading past its end, gives nothing, unlike insert and remove,
  // which panic on a bad index.
  EXPECT_FALSE(empty_list.pop().has_value());
  EXPECT_FALSE(empty_list.as_ref().get(5).has_value());

  // Applying a shorter list patches its prefix; a longer one appends the rest.
  Rects three{rect(0, 0, 1, 1), rect(1, 1, 2, 2), rect(2, 2, 3, 3)};
  const Rects one{rect(9, 9, 9, 9)};
  // Only element 0 is overwritten. Elements 1 and 2 have no counterpart in the source and stay, so
  // applying does not shorten a list.
  as_partial_reflect_mut(three).apply(as_partial_reflect(one));
  EXPECT_EQ(three, (Rects{rect(9, 9, 9, 9), rect(1, 1, 2, 2), rect(2, 2, 3, 3)}));
  Rects grown{rect(0, 0, 1, 1)};
  const Rects source{rect(7, 7, 8, 8), rect(1, 1, 2, 2), rect(2, 2, 3, 3)};
  // Element 0 is patched in place, then the source's elements 1 and 2 are appended, which makes
  // the lists equal.
  as_partial_reflect_mut(grown).apply(as_partial_reflect(source));
  EXPECT_EQ(grown, source);

  const auto kinds =
      error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(grown).try_apply(DynamicStruct()));
  EXPECT_EQ(kinds.to_kind, ReflectKind::List);
  EXPECT_TRUE(as_partial_reflect(source).reflect_hash().has_value());
  EXPECT_EQ(as_partial_reflect(source).reflect_partial_eq(as_partial_reflect(source)), std::optional(true));
  EXPECT_EQ(as_partial_reflect(source).reflect_partial_eq(as_partial_reflect(one)), std::optional(false));
}

// ---- The handles ----

TEST(ImageHandleReflect, ApplyingVariantsOntoAStrongHandle) {
  kelvra_asset::Assets<Image> images;
  Handle<Image> handle = images.add(Image());
  // A separate owner of the same record. It keeps the count readable after the handle has let go,
  // and it is itself included in the count taken next.
  const Arc shared = kelvra_asset::ReflectAccess::strong(handle);
  const long before = shared.use_count();

  const auto unknown = error_as<ApplyError::UnknownVariant>(
      as_partial_reflect_mut(handle).try_apply(tuple_enum("Weak", std::nullopt)));
  EXPECT_EQ(unknown.enum_name, IMAGE_HANDLE_PATH);
  EXPECT_EQ(unknown.variant_name, "Weak");
  // The variant name is known here but the tuple is empty, so the error names the first tuple
  // field as ".0".
  const auto missing = error_as<ApplyError::MissingEnumField>(
      as_partial_reflect_mut(handle).try_apply(tuple_enum("Uuid", std::nullopt)));
  EXPECT_EQ(missing.variant_name, "Uuid");
  EXPECT_EQ(missing.field_name, ".0");
  // Both failed applies left the strong handle in place, so no reference was dropped.
  EXPECT_EQ(shared.use_count(), before);

  ASSERT_TRUE(as_partial_reflect_mut(handle).try_apply(
      tuple_enum("Uuid", kelvra_reflect::partial_reflect_box(uuid_of(2)))));
  EXPECT_EQ(handle, Handle<Image>(uuid_of(2)));
  // Switching to the Uuid variant replaced the strong handle and released its single reference.
  EXPECT_EQ(shared.use_count(), before - 1);

  kelvra_asset::Assets<TextureAtlasLayout> layouts;
  const Handle<TextureAtlasLayout> layout = layouts.add(TextureAtlasLayout{});
  // The variant path is the handle's full type path, then "::", then the name of the active
  // variant; a handle returned by add() is strong.
  EXPECT_EQ(kelvra_reflect::as_enum(as_partial_reflect(layout))->variant_path(),
            std::string(LAYOUT_HANDLE_PATH) + "::Strong");
  // A variant name the handle lacks converts to nothing.
  EXPECT_FALSE(kelvra_reflect::FromReflect<Handle<Image>>::from_reflect(tuple_enum("Weak", std::nullopt)).has_value());
}

}  // namespace kelvra_image::image_reflect_test
