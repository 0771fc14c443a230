/*
 * Checks the records that describe an imported glTF file: the names their make functions choose,
 * and the reflection paths under which the record types and the handles to them are known. A name
 * comes from the source object when it has one, and from its kind or its mesh otherwise. The path
 * tests pin literal strings, so moving or renaming a type shows up here.
 */
#include "kelvra_gltf/assets/records.hpp"

#include <kelvra_asset/loader.hpp>
#include <kelvra_asset/reflect/handle.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kelvra_gltf::assets::records_test {

using kelvra_asset::AssetId;
using kelvra_asset::Uuid;
using kelvra_reflect::TypePath;

// An absent name and an empty one are different inputs, which is why the name is optional here.
// The primitives are default ones; just their number matters to naming.
platform::gltf::Mesh mesh_of(std::optional<std::string> name, std::size_t primitives) {
  platform::gltf::Mesh mesh;
  mesh.name = std::move(name);
  mesh.primitives.resize(primitives);
  return mesh;
}

TEST(GltfRecords, ObjectsWithoutANameAreNamedByKindAndIndex) {
  platform::gltf::Node node;
  EXPECT_EQ(GltfNode::make(7, node, {}, {}, {}, {}, {}).name, "GltfNode7");
  // An empty string counts as a name and is kept; the index-based fallback is for a name that is
  // absent.
  node.name = "";
  EXPECT_EQ(GltfNode::make(7, node, {}, {}, {}, {}, {}).name, "");
  EXPECT_EQ(GltfMesh::make(2, mesh_of(std::nullopt, 1), {}, {}).name, "GltfMesh2");
  EXPECT_EQ(GltfMesh::make(2, mesh_of("Body", 1), {}, {}).name, "Body");
  platform::gltf::Skin skin;
  EXPECT_EQ(GltfSkin::make(0, skin, {}, {}, {}).name, "GltfSkin0");
  skin.name = "Rig";
  EXPECT_EQ(GltfSkin::make(0, skin, {}, {}, {}).name, "Rig");
}

TEST(GltfRecords, PrimitivesTakeTheirMeshsNameWithTheirIndexWhenThereAreSeveral) {
  struct Case {
    std::optional<std::string> mesh_name;
    std::size_t primitives;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"Body", 3, {"Body.0", "Body.1", "Body.2"}},
      {"Body", 1, {"Body"}},
      {std::nullopt, 2, {"Mesh.0", "Mesh.1"}},
      {std::nullopt, 1, {"Mesh"}},
  };
  for (const Case& c : cases) {
    const platform::gltf::Mesh mesh = mesh_of(c.mesh_name, c.primitives);
    std::vector<std::string> names;
    for (std::size_t p = 0; p < c.primitives; ++p) {
      // The fallback is the plain word Mesh, without the mesh index 4 passed here. The dot and
      // primitive index are added from two primitives up: Body with one stays Body, with three it
      // gives Body.0 to Body.2.
      const GltfPrimitive primitive = GltfPrimitive::make(4, mesh, p, {}, {}, {}, {});
      EXPECT_EQ(primitive.index, p);
      EXPECT_EQ(primitive.mesh_index, 4U);
      names.push_back(primitive.name);
    }
    EXPECT_EQ(names, c.names);
  }
}

TEST(GltfRecords, TypePathsAndTheNamesTheirStoresKnowThemBy) {
  EXPECT_EQ(TypePath<Gltf>::type_path(), "kelvra_gltf::assets::Gltf");
  EXPECT_EQ(TypePath<GltfPrimitive>::type_path(), "kelvra_gltf::assets::GltfPrimitive");
  EXPECT_EQ(TypePath<GltfSkin>::type_ident(), "GltfSkin");
  EXPECT_EQ(TypePath<GltfMesh>::module_path(), "kelvra_gltf::assets");
  EXPECT_EQ(TypePath<GltfNode>::crate_name(), "kelvra_gltf");
  // The type-erased container has to report the same full path as reflection does.
  EXPECT_EQ(kelvra_asset::AssetContainerOf<Gltf>(Gltf{}).asset_type_name(), "kelvra_gltf::assets::Gltf");
  EXPECT_EQ(kelvra_asset::AssetContainerOf<GltfNode>(GltfNode{}).asset_type_name(),
            "kelvra_gltf::assets::GltfNode");
  EXPECT_EQ(kelvra_asset::AssetContainerOf<GltfMesh>(GltfMesh{}).asset_type_name(),
            "kelvra_gltf::assets::GltfMesh");
  EXPECT_EQ(kelvra_asset::AssetContainerOf<GltfSkin>(GltfSkin{}).asset_type_name(),
            "kelvra_gltf::assets::GltfSkin");
}

TEST(GltfHandles, ReflectUnderTheirAssetTypesPaths) {
  using Skin = kelvra_asset::Handle<GltfSkin>;
  EXPECT_EQ(TypePath<Skin>::type_path(), "kelvra_asset::handle::Handle<kelvra_gltf::assets::GltfSkin>");
  EXPECT_EQ(TypePath<Skin>::short_type_path(), "Handle<GltfSkin>");
  EXPECT_EQ(TypePath<Skin>::type_ident(), "Handle");
  EXPECT_EQ(TypePath<Skin>::module_path(), "kelvra_asset::handle");
  Uuid uuid;
  uuid.bytes[15] = 7;
  const Skin skin(uuid);
  // A handle built from a Uuid reflects as an enum whose current variant is Uuid; the variant path
  // appends that to the handle's full path.
  EXPECT_EQ(kelvra_reflect::as_enum(kelvra_reflect::as_partial_reflect(skin))->variant_path(),
            "kelvra_asset::handle::Handle<kelvra_gltf::assets::GltfSkin>::Uuid");

  // Applying a variant that the handle's enum does not have fails with UnknownVariant and must
  // leave the handle as it was, which the id check below confirms.
  kelvra_asset::Handle<GltfNode> node(uuid);
  auto weak = kelvra_reflect::as_partial_reflect_mut(node).try_apply(
      kelvra_reflect::DynamicEnum("Weak", kelvra_reflect::DynamicVariant(kelvra_reflect::DynamicTuple())));
  ASSERT_FALSE(weak.has_value());
  const auto* unknown = std::get_if<kelvra_reflect::ApplyError::UnknownVariant>(&weak.error().value);
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->enum_name, "kelvra_asset::handle::Handle<kelvra_gltf::assets::GltfNode>");
  EXPECT_EQ(unknown->variant_name, "Weak");
  EXPECT_EQ(node.id(), AssetId<GltfNode>(uuid));

  // The same id under another asset type is another value.
  const kelvra_asset::Handle<GltfMesh> mesh(uuid);
  EXPECT_EQ(
      kelvra_reflect::as_partial_reflect(mesh).reflect_partial_eq(kelvra_reflect::as_partial_reflect(node)),
      std::optional<bool>(false));
  EXPECT_EQ(kelvra_reflect::as_partial_reflect(mesh).reflect_partial_eq(
                kelvra_reflect::as_partial_reflect(kelvra_asset::Handle<GltfMesh>(uuid))),
            std::optional<bool>(true));
  // The hashes differ for the same reason: the type takes part besides the id.
  EXPECT_NE(kelvra_reflect::as_partial_reflect(mesh).reflect_hash(),
            kelvra_reflect::as_partial_reflect(node).reflect_hash());
}

}  // namespace kelvra_gltf::assets::records_test
