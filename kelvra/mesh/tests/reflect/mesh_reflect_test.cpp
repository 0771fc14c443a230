/*
 * Checks how `Mesh`, `Indices` and the mesh handles look and behave through reflection. A mesh
 * shows five fields and hides its topology and vertex attributes, so most mesh tests start from
 * `full_mesh`, send it through a dynamic copy, a patch or a conversion, and check both what
 * survives and what is lost. The index tests treat the two widths as enum variants, built with
 * `variant`, that can be patched in place or switched. The last tests check what the app registry
 * holds and how the type-erased asset record builds meshes in a world.
 */
#include "kelvra_mesh/reflect/mesh.hpp"
#include "kelvra_mesh/skinning.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/reflect/reflect_asset.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>

#include <platform/testing/panic_text.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_mesh::mesh_reflect_test {

using kelvra_asset::Handle;
using kelvra_asset::RenderAssetUsages;
using kelvra_asset::Uuid;
using kelvra_image::image::Image;
using kelvra_reflect::ApplyError;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicEnum;
using kelvra_reflect::DynamicList;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::DynamicTuple;
using kelvra_reflect::FromReflect;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::ReflectKind;
using kelvra_reflect::type_id_of;
using kelvra_reflect::TypePath;
using kelvra_reflect::checks::debug_of;
using kelvra_reflect::checks::error_as;
using platform::testing::panic_text;

using U16List = std::vector<std::uint16_t>;
using U32List = std::vector<std::uint32_t>;
using Names = std::vector<std::string>;

// Kept in one place because it is expected both as the type path of the handle and as the front
// part of its variant paths.
constexpr std::string_view MESH_HANDLE_PATH = "kelvra_asset::handle::Handle<kelvra_mesh::mesh::Mesh>";

// Sets the last byte alone, so the same argument names the same asset in different handles,
// whatever their form or asset type.
Uuid uuid_of(std::uint8_t last) {
  Uuid uuid;
  uuid.bytes[15] = last;
  return uuid;
}

// A dynamic enum of one variant holding `field` (or nothing) at index 0.
template <class... F>
DynamicEnum variant(std::string_view name, F... field) {
  // Decided at compile time from the number of arguments. No argument gives a unit variant, which
  // is not the same as a variant with an empty list: the apply tests depend on the difference.
  if constexpr (sizeof...(F) == 0) {
    return DynamicEnum(name, kelvra_reflect::DynamicVariant());
  } else {
    // Fields are boxed in argument order, so the first one becomes the field that errors call
    // `.0`.
    DynamicTuple tuple;
    (tuple.insert_boxed(kelvra_reflect::partial_reflect_box(std::move(field))), ...);
    return DynamicEnum(name, kelvra_reflect::DynamicVariant(std::move(tuple)));
  }
}

// A line list with positions, normals, 16-bit indices, a morph-target image, names, main-world
// usage and ray tracing off.
Mesh full_mesh() {
  const std::array<std::array<float, 3>, 3> positions{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
  const std::array<std::array<float, 3>, 3> normals{{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}};
  // Line list, because a mesh rebuilt through reflection comes back as a triangle list. With that
  // topology here, the tests could not tell a kept value from a lost one.
  Mesh mesh(platform::gpu::PrimitiveTopology::LineList, RenderAssetUsages::MAIN_WORLD);
  mesh.insert_attribute(Mesh::ATTRIBUTE_POSITION, std::span<const std::array<float, 3>>(positions));
  mesh.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::span<const std::array<float, 3>>(normals));
  mesh.insert_indices(Indices::U16({0, 1, 2}));
  mesh.set_morph_targets(Handle<Image>(uuid_of(9)));
  mesh.set_morph_target_names({"smile", "blink"});
  // The apply test turns this on and checks that it stuck, so it has to start as false.
  mesh.enable_raytracing = false;
  return mesh;
}

// Compares the five reflected fields and nothing else. Topology and attributes are left to the
// caller, because a mesh rebuilt from its fields differs from its source there.
void expect_reflected_fields_of(const Mesh& actual, const Mesh& source) {
  EXPECT_EQ(actual.indices(), source.indices());
  EXPECT_EQ(actual.morph_targets(), source.morph_targets());
  EXPECT_EQ(actual.morph_target_names(), source.morph_target_names());
  EXPECT_EQ(actual.asset_usage, source.asset_usage);
  EXPECT_EQ(actual.enable_raytracing, source.enable_raytracing);
}

// ---- Mesh ----

TEST(MeshReflect, ShapeShowsFiveFieldsAndNoVertexData) {
  const kelvra_reflect::StructInfo* info = kelvra_reflect::Typed<Mesh>::type_info().as_struct();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->ty().path(), "kelvra_mesh::mesh::Mesh");
  const std::vector<std::string_view> names = {"indices", "morph_targets", "morph_target_names",
                                               "asset_usage", "enable_raytracing"};
  // Fatal, because the loop below dereferences `field_at(i)` for each expected name.
  ASSERT_EQ(info->field_len(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(info->field_at(i)->name(), names[i]);
  // An optional shows up as `std::Option` around the full path of its payload, here the image
  // handle.
  EXPECT_EQ(info->field_at(1)->type_path(),
            "std::Option<kelvra_asset::handle::Handle<kelvra_image::image::Image>>");

  const Mesh mesh = full_mesh();
  // The view refers to `mesh` and does not own a copy, so `mesh` has to stay alive while it is
  // used.
  const auto view = kelvra_reflect::as_struct(as_partial_reflect(mesh));
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->field_len(), 5U);
  // Topology and attributes cannot be reached by name, and a wrong name gives an empty result and
  // no panic.
  EXPECT_FALSE(view->field("primitive_topology").has_value());
  EXPECT_FALSE(view->field("attributes").has_value());
  // With five fields the last index is 4, so 5 is the first one out of range.
  EXPECT_FALSE(view->field_at(5).has_value());
  EXPECT_EQ(*view->field("enable_raytracing")->try_as_reflect()->downcast_ref<bool>(), false);

  const std::string debug = debug_of(as_partial_reflect(mesh));
  EXPECT_EQ(debug.find("kelvra_mesh::mesh::Mesh { indices: Some(U16([0, 1, 2])), morph_targets: "), 0U)
      << debug;
  // Each search starts where the previous name was found, so the loop checks the order of the
  // fields and not just their presence.
  std::size_t at = 0;
  for (std::string_view name : names) {
    const std::size_t next = debug.find(std::string(name) + ": ", at);
    ASSERT_NE(next, std::string::npos) << name;
    at = next;
  }
  // The mesh does have positions, so a missing attribute name shows that vertex data stays out of
  // the debug text.
  EXPECT_EQ(debug.find("Vertex_Position"), std::string::npos);
  EXPECT_EQ(as_partial_reflect(mesh).reflect_hash(), std::nullopt);
}

TEST(MeshReflect, DynamicRoundTripKeepsReflectedFieldsButNotGeometry) {
  const Mesh source = full_mesh();
  // The copy is made of dynamic values and is no `Mesh` any more, but it still remembers which
  // type it stands for.
  const kelvra_reflect::PartialReflectBox dynamic = as_partial_reflect(source).to_dynamic();
  ASSERT_TRUE(dynamic.as_ref().is_dynamic());
  // Compares addresses: the copy must point at the one type description of `Mesh` and not at an
  // equal one.
  EXPECT_EQ(dynamic.as_ref().get_represented_type_info(), &kelvra_reflect::Typed<Mesh>::type_info());

  const std::optional<Mesh> back = FromReflect<Mesh>::from_reflect(dynamic.as_ref());
  ASSERT_TRUE(back.has_value());
  expect_reflected_fields_of(*back, source);
  // The topology is not among the reflected fields, so the line list of the source is gone and the
  // rebuilt mesh has a triangle list.
  EXPECT_EQ(back->primitive_topology(), platform::gpu::PrimitiveTopology::TriangleList);
  EXPECT_TRUE(back->attributes().empty());

  // Equality sees only the five fields; the clone keeps everything.
  EXPECT_EQ(as_partial_reflect(source).reflect_partial_eq(as_partial_reflect(*back)), std::optional(true));
  EXPECT_EQ(as_partial_reflect(source).reflect_partial_eq(dynamic.as_ref()), std::optional(true));
  auto clone = as_partial_reflect(source).reflect_clone();
  ASSERT_TRUE(clone.has_value());
  // Uses the mesh's own equality and a clone that does not go through dynamic values, so topology
  // and attributes are compared too.
  EXPECT_EQ(*clone->as_ref().downcast_ref<Mesh>(), source);
}

// A dynamic copy of `full_mesh()` without the field `dropped` (none to keep all five).
DynamicStruct mesh_fields_without(std::string_view dropped) {
  // Local to the function. The fields are copied with `to_dynamic` before they go into the result,
  // so the result does not refer to this mesh after the return.
  const Mesh source = full_mesh();
  DynamicStruct out;
  const auto view = *kelvra_reflect::as_struct(as_partial_reflect(source));
  for (std::size_t i = 0; i < view.field_len(); ++i) {
    const std::string_view name = *view.name_at(i);
    if (name != dropped) out.insert_boxed(name, view.field_at(i)->to_dynamic());
  }
  return out;
}

TEST(MeshReflect, FromReflectNeedsEveryReflectedField) {
  // A mesh has no default to fall back on, so leaving out any one field makes the whole conversion
  // fail. The skinning and morph components differ: they fill a missing field with its default.
  for (std::string_view dropped :
       {"indices", "morph_targets", "morph_target_names", "asset_usage", "enable_raytracing"}) {
    EXPECT_FALSE(FromReflect<Mesh>::from_reflect(mesh_fields_without(dropped).as_partial()).has_value())
        << dropped;
  }
  // A field that does not convert counts as missing.
  DynamicStruct wrong = mesh_fields_without("enable_raytracing");
  // An integer is not turned into a bool, so the field is there by name but cannot be used.
  wrong.insert("enable_raytracing", std::uint32_t{1});
  EXPECT_FALSE(FromReflect<Mesh>::from_reflect(wrong.as_partial()).has_value());
  // The name of the variant matches a field, but an enum is the wrong kind for a mesh and is
  // refused as a whole.
  EXPECT_FALSE(FromReflect<Mesh>::from_reflect(variant("indices")).has_value());

  // Extra fields, vertex data by name included, are passed over.
  DynamicStruct extra = mesh_fields_without("");
  // Even under the right name, vertex data does not get in this way: the built mesh has no
  // attributes.
  extra.insert("attributes", std::uint32_t{3});
  const std::optional<Mesh> built = FromReflect<Mesh>::from_reflect(extra.as_partial());
  ASSERT_TRUE(built.has_value());
  EXPECT_TRUE(built->attributes().empty());
}

TEST(MeshReflect, ApplyPatchesReflectedFieldsOnly) {
  const Mesh source = full_mesh();
  Mesh mesh = full_mesh();

  DynamicStruct usage;
  usage.insert("asset_usage", RenderAssetUsages::RENDER_WORLD);
  ASSERT_TRUE(as_partial_reflect_mut(mesh).try_apply(usage.as_partial()));
  EXPECT_EQ(mesh.asset_usage, RenderAssetUsages::RENDER_WORLD);
  EXPECT_EQ(mesh.indices(), source.indices());
  // The patch named one field, so positions and normals are both still there.
  EXPECT_EQ(mesh.attributes().size(), 2U);

  DynamicStruct topology;
  topology.insert("primitive_topology", std::uint32_t{0});
  ASSERT_TRUE(as_partial_reflect_mut(mesh).try_apply(topology.as_partial()));
  // A name outside the five fields is skipped and the apply still succeeds. Success therefore does
  // not mean that everything in the value was used.
  EXPECT_EQ(mesh.primitive_topology(), platform::gpu::PrimitiveTopology::LineList);

  // The first bad field stops the walk; the fields before it stay applied.
  DynamicStruct bad;
  // The walk follows the order of insertion, so the order of these three lines is part of the
  // test. The flag is written, the usage fails on its type, and `None` never reaches the indices.
  // What was written is not rolled back.
  bad.insert("enable_raytracing", true);
  bad.insert("asset_usage", std::uint32_t{1});
  bad.insert("indices", variant("None"));
  const auto mismatch =
      error_as<ApplyError::MismatchedTypes>(as_partial_reflect_mut(mesh).try_apply(bad.as_partial()));
  EXPECT_EQ(mismatch.to_type, "kelvra_asset::render_asset::RenderAssetUsages");
  EXPECT_TRUE(mesh.enable_raytracing);
  EXPECT_TRUE(mesh.indices().has_value());

  const auto kinds =
      error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(mesh).try_apply(variant("U16")));
  EXPECT_EQ(kinds.from_kind, ReflectKind::Enum);
  EXPECT_EQ(kinds.to_kind, ReflectKind::Struct);
  // `apply` panics on the same value for which `try_apply` returns an error.
  EXPECT_EQ(panic_text([&] {
              as_partial_reflect_mut(mesh).apply(variant("U16"));
            }).find("unexpected failure result"),
            0U);

  // `set` replaces the whole record, vertex data included, and hands back another type.
  Mesh target(platform::gpu::PrimitiveTopology::PointList, RenderAssetUsages::all());
  // A refused `set` does not lose the box: it comes back in the error and can be cast to its own
  // type again.
  auto refused = kelvra_reflect::as_reflect_mut(target).set(kelvra_reflect::reflect_box(true));
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().as_ref().downcast_ref<bool>(), nullptr);
  ASSERT_TRUE(
      kelvra_reflect::as_reflect_mut(target).set(kelvra_reflect::reflect_box(full_mesh())).has_value());
  // Full equality, not the reflected one. The point list has become a line list and the attributes
  // have arrived, which no patch through the fields can do.
  EXPECT_EQ(target, source);
}

// ---- Indices ----

struct IndicesApplyCase {
  std::string_view name;
  // The starting value. It is copied before the apply, so it also serves as the expected value
  // when the apply fails.
  Indices target;
  // Returns the result and may check the kind of error itself, so the loop has to look only at
  // success and at the final value.
  std::function<kelvra_reflect::ApplyResult(Indices&)> apply;
  std::optional<Indices> after;  // none: the apply fails and the value is unchanged
};

TEST(IndicesReflect, ApplySwitchesOrPatchesByVariantName) {
  // The variant name decides the path. The same name patches the list in place, so [9] onto [1, 2,
  // 3] gives [9, 2, 3]. The other name builds a new value from the payload, so nothing of the old
  // list remains.
  const std::vector<IndicesApplyCase> table = {
      {"U32 list onto U16", Indices::U16({1}),
       [](Indices& i) {
         // A switch from 16 to 32 bits: the old [1] is dropped and the result is exactly [7, 8].
         return as_partial_reflect_mut(i).try_apply(variant("U32", U32List{7, 8}));
       },
       Indices::U32({7, 8})},
      {"U16 list onto U16 patches", Indices::U16({1, 2, 3}),
       [](Indices& i) { return as_partial_reflect_mut(i).try_apply(variant("U16", U16List{9})); },
       Indices::U16({9, 2, 3})},
      {"unit U16 onto U16", Indices::U16({1}),
       [](Indices& i) { return as_partial_reflect_mut(i).try_apply(variant("U16")); }, Indices::U16({1})},
      {"unit U16 onto U32", Indices::U32({1}),
       [](Indices& i) {
         // Switching to `U16` needs a list to build from and the unit variant brings none, so
         // field `.0` is missing. Onto a value that is already `U16` the same input succeeds, as
         // the row above shows, since there is nothing to patch.
         auto r = as_partial_reflect_mut(i).try_apply(variant("U16"));
         const auto e = error_as<ApplyError::MissingEnumField>(r);
         EXPECT_EQ(e.variant_name, "U16");
         EXPECT_EQ(e.field_name, ".0");
         return r;
       },
       std::nullopt},
      {"U8", Indices::U32({1}),
       [](Indices& i) {
         // The payload would be a fine 16-bit list, but the name is looked up first and `Indices`
         // has no such variant.
         auto r = as_partial_reflect_mut(i).try_apply(variant("U8", U16List{1}));
         const auto e = error_as<ApplyError::UnknownVariant>(r);
         EXPECT_EQ(e.enum_name, "kelvra_mesh::index::Indices");
         EXPECT_EQ(e.variant_name, "U8");
         return r;
       },
       std::nullopt},
      {"text onto the other width", Indices::U16({1}),
       [](Indices& i) {
         // The variant exists and has a field, but a string cannot become the list that the switch
         // needs. The error names the list type and not `Indices`.
         auto r = as_partial_reflect_mut(i).try_apply(variant("U32", std::string("7")));
         const auto e = error_as<ApplyError::MismatchedTypes>(r);
         EXPECT_EQ(e.from_type, TypePath<std::string>::type_path());
         EXPECT_EQ(e.to_type, TypePath<U32List>::type_path());
         return r;
       },
       std::nullopt},
      {"a struct", Indices::U16({1}),
       [](Indices& i) {
         // A struct fails on its kind before any variant name is compared.
         auto r = as_partial_reflect_mut(i).try_apply(DynamicStruct().as_partial());
         EXPECT_EQ(error_as<ApplyError::MismatchedKinds>(r).to_kind, ReflectKind::Enum);
         return r;
       },
       std::nullopt},
  };
  for (const IndicesApplyCase& c : table) {
    // A copy, because the table is const and the original is needed for the comparison below.
    Indices value = c.target;
    const bool ok = static_cast<bool>(c.apply(value));
    EXPECT_EQ(ok, c.after.has_value()) << c.name;
    // Where no result is given the starting value is expected, so a failed apply must leave the
    // indices exactly as they were.
    EXPECT_EQ(value, c.after.value_or(c.target)) << c.name;
  }
}

TEST(IndicesReflect, BuildCompareHashAndPrint) {
  const Indices u16 = Indices::U16({1, 2, 3});
  EXPECT_EQ(FromReflect<Indices>::from_reflect(variant("U16", U16List{1, 2, 3})), std::optional(u16));
  // Widths are not converted: a 16-bit list does not build the 32-bit variant, even though the
  // number 1 would fit.
  EXPECT_EQ(FromReflect<Indices>::from_reflect(variant("U32", U16List{1})), std::nullopt);
  EXPECT_EQ(FromReflect<Indices>::from_reflect(variant("U32")), std::nullopt);
  EXPECT_EQ(FromReflect<Indices>::from_reflect(DynamicStruct().as_partial()), std::nullopt);
  EXPECT_FALSE(FromReflect<Indices>::from_reflect(variant("U8", U16List{1})).has_value());

  const DynamicEnum same = variant("U16", U16List{1, 2, 3});
  // Equality goes by variant name and content, so a dynamic enum can equal a real `Indices`.
  EXPECT_EQ(as_partial_reflect(u16).reflect_partial_eq(same), std::optional(true));
  const Indices u32 = Indices::U32({1, 2, 3});
  // The same numbers in another width are not equal, and the hashes further down differ as well.
  EXPECT_EQ(as_partial_reflect(u16).reflect_partial_eq(as_partial_reflect(u32)), std::optional(false));
  EXPECT_EQ(as_partial_reflect(u16).reflect_partial_eq(variant("U16", U16List{1, 2})), std::optional(false));

  // Checked first because two empty results would also pass the equality below.
  ASSERT_TRUE(as_partial_reflect(u16).reflect_hash().has_value());
  EXPECT_EQ(as_partial_reflect(u16).reflect_hash(),
            as_partial_reflect(Indices::U16({1, 2, 3})).reflect_hash());
  EXPECT_NE(as_partial_reflect(u16).reflect_hash(), as_partial_reflect(u32).reflect_hash());
  EXPECT_EQ(debug_of(as_partial_reflect(u16)), "U16([1, 2, 3])");

  const auto view = *kelvra_reflect::as_enum(as_partial_reflect(u32));
  EXPECT_EQ(view.variant_path(), "kelvra_mesh::index::Indices::U32");
  // `U16` comes first and `U32` second, so the index is 1. Both hold one field, which is why
  // `field_at(1)` finds nothing.
  EXPECT_EQ(view.variant_index(), 1U);
  EXPECT_FALSE(view.field_at(1).has_value());
  // Converting the dynamic copy back must give the same width, since the variant name travels with
  // it.
  const DynamicEnum copy = view.to_dynamic_enum();
  EXPECT_EQ(copy.variant_name(), "U32");
  EXPECT_EQ(FromReflect<Indices>::from_reflect(kelvra_reflect::as_partial_reflect(copy)), std::optional(u32));
}

TEST(IndicesReflect, OptionalIndicesSwitchAndRefuse) {
  std::optional<Indices> value = Indices::U16({1});
  // `None` onto a filled optional empties it. The checks after this one start from that empty
  // state.
  ASSERT_TRUE(as_partial_reflect_mut(value).try_apply(variant("None")));
  EXPECT_FALSE(value.has_value());

  // The optional is empty here, so `Some` has to build its payload from the string, and that fails
  // with a type error naming `Indices`.
  const auto mismatch = error_as<ApplyError::MismatchedTypes>(
      as_partial_reflect_mut(value).try_apply(variant("Some", std::string("x"))));
  EXPECT_EQ(mismatch.to_type, "kelvra_mesh::index::Indices");

  // Filled again on purpose. With a payload present, the same input is applied to it instead of
  // building a new one, so the error changes to one about kinds: an opaque string onto an enum.
  value = Indices::U16({1});
  const auto kinds = error_as<ApplyError::MismatchedKinds>(
      as_partial_reflect_mut(value).try_apply(variant("Some", std::string("x"))));
  EXPECT_EQ(kinds.from_kind, ReflectKind::Opaque);
  EXPECT_EQ(kinds.to_kind, ReflectKind::Enum);
  EXPECT_EQ(value, std::optional(Indices::U16({1})));
  EXPECT_EQ(debug_of(as_partial_reflect(value)), "Some(U16([1]))");
  EXPECT_EQ(TypePath<std::optional<Indices>>::type_path(), "std::Option<kelvra_mesh::index::Indices>");
}

// ---- Handles ----

TEST(MeshHandleReflect, PathsEqualityHashAndDebug) {
  using Bindposes = SkinnedMeshInverseBindposes;
  EXPECT_EQ(TypePath<Handle<Mesh>>::type_path(), MESH_HANDLE_PATH);
  EXPECT_EQ(TypePath<Handle<Mesh>>::short_type_path(), "Handle<Mesh>");
  EXPECT_EQ(TypePath<std::optional<Handle<Mesh>>>::short_type_path(), "Option<Handle<Mesh>>");
  // The path of a handle contains the path of its asset, so handles to different assets are
  // different types with different paths.
  EXPECT_EQ(TypePath<Handle<Bindposes>>::type_path(),
            "kelvra_asset::handle::Handle<kelvra_mesh::skinning::SkinnedMeshInverseBindposes>");
  EXPECT_EQ(*TypePath<Bindposes>::module_path(), "kelvra_mesh::skinning");

  kelvra_asset::Assets<Mesh> meshes;
  // Made by the asset storage's handle provider from a uuid, so it differs in form from the plain
  // handle below while both name the same asset.
  const Handle<Mesh> strong_by_uuid(
      meshes.handle_provider().get_handle(kelvra_asset::InternalAssetId(uuid_of(4)), false));
  const Handle<Mesh> by_uuid(uuid_of(4));
  EXPECT_EQ(as_partial_reflect(strong_by_uuid).reflect_partial_eq(as_partial_reflect(by_uuid)),
            std::optional(true));
  // Equal handles must hash alike, so the hash cannot depend on whether the handle is strong.
  EXPECT_EQ(as_partial_reflect(strong_by_uuid).reflect_hash(), as_partial_reflect(by_uuid).reflect_hash());
  // The uuid is the same but the asset type is not, and that is enough to make them unequal.
  EXPECT_EQ(as_partial_reflect(by_uuid).reflect_partial_eq(as_partial_reflect(Handle<Image>(uuid_of(4)))),
            std::optional(false));
  // The two forms are the variants of an enum. Here the form does show, although equality and hash
  // ignore it.
  EXPECT_EQ(kelvra_reflect::as_enum(as_partial_reflect(strong_by_uuid))->variant_path(),
            std::string(MESH_HANDLE_PATH) + "::Strong");

  EXPECT_EQ(debug_of(as_partial_reflect(by_uuid)).find("UuidHandle<Mesh>("), 0U);
  kelvra_asset::Assets<Bindposes> skins;
  const Handle<Bindposes> skin(
      skins.handle_provider().get_handle(kelvra_asset::InternalAssetId(uuid_of(1)), false));
  EXPECT_EQ(debug_of(as_partial_reflect(skin)).find("StrongHandle<SkinnedMeshInverseBindposes>{ id: "), 0U);

  // The default handle is not empty: it names the default asset id.
  const auto made = kelvra_reflect::ReflectDefault::from_type<Handle<Mesh>>().create_default();
  EXPECT_EQ(*made.as_ref().downcast_ref<Handle<Mesh>>(), Handle<Mesh>(kelvra_asset::DEFAULT_ASSET_UUID));
}

// ---- Registration and asset type data ----

TEST(MeshReflect, TheAppRegistryHoldsTheMeshTypes) {
  kelvra_app::App app;
  // Has to come before the registry is read, since it adds `ReflectAsset` to the mesh and
  // `ReflectHandle` to its handle, both of which are checked below.
  kelvra_asset::register_asset_reflect<Mesh>(app);
  const auto registry = app.world().resource<kelvra_ecs::reflect::AppTypeRegistry>().read();
  for (const kelvra_reflect::TypeId id :
       {type_id_of<Mesh>(), type_id_of<Indices>(), type_id_of<std::optional<Indices>>(),
        type_id_of<U16List>(), type_id_of<U32List>(), type_id_of<std::optional<Handle<Image>>>(),
        type_id_of<Handle<Image>>(), type_id_of<std::optional<Names>>(), type_id_of<RenderAssetUsages>(),
        type_id_of<Handle<Mesh>>()}) {
    const kelvra_reflect::TypeRegistration* registration = registry->get(id);
    ASSERT_NE(registration, nullptr);
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>())
        << registration->type_info().type_path();
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromReflect>())
        << registration->type_info().type_path();
  }
  const kelvra_reflect::TypeRegistration* mesh = registry->get(type_id_of<Mesh>());
  EXPECT_TRUE(mesh->contains<kelvra_asset::ReflectAsset>());
  // In line with the conversion rule tested above: a mesh cannot be filled from defaults, so it
  // offers no default record either.
  EXPECT_FALSE(mesh->contains<kelvra_reflect::ReflectDefault>());
  EXPECT_FALSE(registry->get(type_id_of<Indices>())->contains<kelvra_reflect::ReflectDefault>());
  EXPECT_TRUE(registry->get(type_id_of<Handle<Mesh>>())->contains<kelvra_asset::ReflectHandle>());
  // Compares pointers, so a lookup by path must lead to the same registration as a lookup by type.
  EXPECT_EQ(registry->get_with_type_path("kelvra_mesh::index::Indices"),
            registry->get(type_id_of<Indices>()));
  EXPECT_FALSE(registry->contains(type_id_of<SkinnedMeshInverseBindposes>()));
}

TEST(MeshReflect, AssetRecordBuildsMeshesFromCompleteStructsOnly) {
  kelvra_ecs::World world;
  // The record works on the mesh storage inside the world, so the storage has to be there before
  // the first `add`.
  world.insert_resource(kelvra_asset::Assets<Mesh>());
  const kelvra_asset::ReflectAsset record = kelvra_asset::ReflectAsset::from_type<Mesh>();

  EXPECT_EQ(panic_text([&] { record.add(world, mesh_fields_without("enable_raytracing").as_partial()); }),
            "could not call `FromReflect::from_reflect` in `ReflectAsset::add`");
  // The panic comes before anything is stored, so a value that does not convert leaves the storage
  // empty.
  EXPECT_EQ(record.len(world), 0U);

  // A real and complete `Mesh` is passed in, yet it is still rebuilt from its reflected fields.
  const kelvra_asset::UntypedHandle handle = record.add(world, as_partial_reflect(full_mesh()));
  const std::optional<kelvra_reflect::ReflectRef> stored = record.get(world, handle.id());
  ASSERT_TRUE(stored.has_value());
  // Refers to the mesh inside the world and is no copy; the check above makes sure there is one.
  const Mesh& mesh = *stored->downcast_ref<Mesh>();
  expect_reflected_fields_of(mesh, full_mesh());
  // Storing through this record therefore loses the geometry: the line list and both attributes
  // are gone. Code that needs them has to put the mesh into the storage directly.
  EXPECT_EQ(mesh.primitive_topology(), platform::gpu::PrimitiveTopology::TriangleList);
  EXPECT_TRUE(mesh.attributes().empty());
}

}  // namespace kelvra_mesh::mesh_reflect_test
