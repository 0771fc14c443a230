/*
 * Exercises add_meshes, the mesh step of a glTF import, on documents assembled in memory. A test
 * fills the DocumentBuilder of a MeshLoad, calls run, then reads the labelled meshes, records and
 * images back from the load context, or the error from the returned Expected. Labels such as
 * Mesh0/Primitive0 follow the order in which the test added the meshes. run also stores the log
 * records of its call in the fixture, so log checks come after it.
 */
#include "kelvra_gltf/loader/primitives.hpp"

#include "gltf_app_support.hpp"
#include "gltf_document_support.hpp"

#include <kelvra_asset/loader.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <platform/base/uuid.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace kelvra_gltf::loader::primitives_test {

using gltf_document_support::DocumentBuilder;
using kelvra_mesh::Indices;
using kelvra_mesh::Mesh;
using platform::gltf::ByteBudget;
using platform::gltf::Index;
using platform::gltf::PrimitiveMode;
using platform::log::Level;
using StandardMaterialHandle = assets::Handle<kelvra_pbr::pbr_material::StandardMaterial>;

// One import's mesh step on "models/a.gltf", with the logs it wrote.
struct MeshLoad {
  // The app comes before context because members are initialised in declaration order and context
  // takes the app's server in its initialiser.
  gltf_app_support::GltfApp t;
  kelvra_asset::LoadContext context{t.server(), kelvra_asset::AssetPath::parse("models/a.gltf").into_owned(),
                                    false, false};
  DocumentBuilder b;
  CustomVertexAttributes custom;
  // Both sets are indexed by mesh, not by node: bit 1 in skinned says that a skinned node uses
  // mesh 1. Eight bits are enough, as no test here adds more than four meshes.
  platform::base::FixedBitSet skinned{8};
  platform::base::FixedBitSet unskinned{8};
  std::vector<StandardMaterialHandle> materials;
  std::vector<platform::log::Record> logs;

  MeshLoad() {
    kelvra_asset::init_asset<Mesh>(t.app);
    kelvra_asset::init_asset<kelvra_image::Image>(t.app);
  }

  // The budget is a local, so what one call spends does not reduce the next, while context and its
  // labelled parts outlive the call. The logs are filled in on failure too.
  platform::base::Expected<MeshStepOutput, GltfError> run(std::uint64_t budget_bytes = ByteBudget::DEFAULT_BYTES) {
    ByteBudget budget(budget_bytes);
    const platform::log::CaptureLogs capture;
    auto out = add_meshes({.document = b.document,
                           .buffers = b.blocks(),
                           .asset_usage = kelvra_asset::RenderAssetUsages(),
                           .convert_coordinates = false,
                           .custom_attributes = custom,
                           .file_name = "a.gltf",
                           .materials = materials,
                           .meshes_on_skinned_nodes = skinned,
                           .meshes_on_unskinned_nodes = unskinned},
                          context, budget);
    logs = capture.records();
    return out;
  }

  // One mesh of one primitive of `mode` over `attributes`; the primitive, to adjust.
  platform::gltf::Primitive& add_primitive(std::vector<platform::gltf::Attribute> attributes,
                                           PrimitiveMode mode = PrimitiveMode::Triangles) {
    // Each call appends a new mesh, so the third call in a test makes Mesh2. The returned
    // reference points into the document's vectors and holds until the next call, which may
    // reallocate them; callers set the material, indices or targets right away.
    platform::gltf::Mesh mesh;
    mesh.primitives.resize(1);
    mesh.primitives[0].attributes = std::move(attributes);
    mesh.primitives[0].mode = mode;
    b.document.meshes.push_back(std::move(mesh));
    return b.document.meshes.back().primitives[0];
  }

  // Scans the labelled parts of the context and yields null when no part bears the label. The
  // asset stays owned by the context, so the pointer lives no longer than this fixture.
  template <class A>
  const A* asset(std::string_view label) const {
    for (const auto& [text, labeled] : context.parts_by_label()) {
      if (text.view() == label) return labeled.loaded().template get<A>();
    }
    return nullptr;
  }

  // Keeps the records of one level from the loader's own log target, in the order they were
  // written. Dropping other targets lets the tests compare the whole list exactly.
  std::vector<std::string> messages(Level level) const {
    std::vector<std::string> out;
    for (const platform::log::Record& record : logs) {
      if (record.level == level && record.target == "kelvra_gltf::loader") out.push_back(record.message);
    }
    return out;
  }
};

// Four corners in order around a unit square at z = 0; the index list 0, 1, 2, 0, 2, 3 cuts it
// into two triangles. The result is the accessor's index, which several primitives can share.
Index square_positions(DocumentBuilder& b) {
  return b.add<float, 3>({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
}

TEST(GltfPrimitives, TriangleListsWithoutNormalsGetFlatOnes) {
  MeshLoad load;
  const Index positions = square_positions(load.b);
  load.add_primitive({{"POSITION", positions}}).indices = load.b.add_scalars<std::uint8_t>({0, 1, 2, 0, 2, 3});
  load.add_primitive({{"POSITION", load.b.add<float, 3>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})}});
  load.add_primitive({{"POSITION", positions}}, PrimitiveMode::Lines);
  load.add_primitive({{"TEXCOORD_0", load.b.add<float, 2>({{0, 0}, {1, 0}, {0, 1}})}});
  ASSERT_TRUE(load.run().has_value());

  const Mesh* indexed = load.asset<Mesh>("Mesh0/Primitive0");
  ASSERT_NE(indexed, nullptr);
  // A flat normal belongs to one face, so shared corners have to be split: the six indices become
  // six vertices and the index list goes away.
  EXPECT_FALSE(indexed->indices().has_value());
  EXPECT_EQ(indexed->count_vertices(), 6U);
  // From vertex 0 the edges of the first triangle are (1, 0, 0) and (1, 1, 0), and their cross
  // product is (0, 0, 1).
  EXPECT_EQ(indexed->attribute(Mesh::ATTRIBUTE_NORMAL)->as_float3()->front(), (std::array<float, 3>{0, 0, 1}));
  EXPECT_EQ(load.asset<Mesh>("Mesh1/Primitive0")->attribute(Mesh::ATTRIBUTE_NORMAL)->len(), 3U);
  EXPECT_EQ(load.asset<Mesh>("Mesh2/Primitive0")->attribute(Mesh::ATTRIBUTE_NORMAL), nullptr);
  // Without positions there is nothing to compute normals from: the primitive is kept without.
  EXPECT_EQ(load.asset<Mesh>("Mesh3/Primitive0")->attribute(Mesh::ATTRIBUTE_NORMAL), nullptr);
  EXPECT_EQ(load.asset<Mesh>("Mesh3/Primitive0")->count_vertices(), 3U);

  const std::string computing = "Automatically calculating missing vertex normals for geometry.";
  // A pair of messages for each of the two meshes that gained normals; the second pair gives no
  // count, as three vertices stay three.
  EXPECT_EQ(load.messages(Level::Debug),
            (std::vector<std::string>{
                computing,
                "Missing vertex normals in indexed geometry, computing them as flat. Vertex count increased from 4 "
                "to 6",
                computing, "Missing vertex normals in indexed geometry, computing them as flat."}));
}

// The three meshes read the same accessors and differ in material alone: one with a normal
// texture, one without, and no material. NORMAL is supplied so that no normals are computed and
// the Debug list holds the tangent message by itself.
TEST(GltfPrimitives, TangentsOnlyForAMaterialWithANormalTexture) {
  MeshLoad load;
  const std::vector<platform::gltf::Attribute> attributes = {
      {"POSITION", load.b.add<float, 3>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})},
      {"NORMAL", load.b.add<float, 3>({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}})},
      {"TEXCOORD_0", load.b.add<float, 2>({{0, 0}, {1, 0}, {0, 1}})}};
  load.b.document.materials.resize(2);
  load.b.document.materials[0].normal_texture = platform::gltf::TextureInfo{};
  load.add_primitive(attributes).material = 0;
  load.add_primitive(attributes).material = 1;
  load.add_primitive(attributes);
  ASSERT_TRUE(load.run().has_value());

  EXPECT_EQ(load.asset<Mesh>("Mesh0/Primitive0")->attribute(Mesh::ATTRIBUTE_TANGENT)->len(), 3U);
  EXPECT_EQ(load.asset<Mesh>("Mesh1/Primitive0")->attribute(Mesh::ATTRIBUTE_TANGENT), nullptr);
  EXPECT_EQ(load.asset<Mesh>("Mesh2/Primitive0")->attribute(Mesh::ATTRIBUTE_TANGENT), nullptr);
  EXPECT_EQ(load.messages(Level::Debug),
            (std::vector<std::string>{"Missing vertex tangents for a.gltf, computing them using the mikktspace "
                                      "algorithm. Consider using a tool such as Blender to pre-compute the "
                                      "tangents."}));
}

TEST(GltfPrimitives, JointsAndWeightsNeedASkinnedNode) {
  MeshLoad load;
  const std::vector<platform::gltf::Attribute> attributes = {
      {"POSITION", load.b.add<float, 3>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})},
      {"JOINTS_0", load.b.add<std::uint8_t, 4>({{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}})},
      {"WEIGHTS_0", load.b.add<float, 4>({{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}})}};
  load.add_primitive(attributes);  // used by no node
  load.add_primitive(attributes);  // by skinned and unskinned nodes
  load.add_primitive(attributes);  // by skinned nodes only
  // Mesh 0 ends up in the unskinned set alone, mesh 1 in both sets and mesh 2 in the skinned set
  // alone. Being in the skinned set is what keeps the joint attributes.
  load.skinned.insert(1);
  load.skinned.insert(2);
  load.unskinned.insert(0);
  load.unskinned.insert(1);
  ASSERT_TRUE(load.run().has_value());

  const Mesh* unskinned = load.asset<Mesh>("Mesh0/Primitive0");
  EXPECT_EQ(unskinned->attribute(Mesh::ATTRIBUTE_JOINT_INDEX), nullptr);
  EXPECT_EQ(unskinned->attribute(Mesh::ATTRIBUTE_JOINT_WEIGHT), nullptr);
  for (const char* label : {"Mesh1/Primitive0", "Mesh2/Primitive0"}) {
    EXPECT_EQ(load.asset<Mesh>(label)->attribute(Mesh::ATTRIBUTE_JOINT_INDEX)->len(), 3U) << label;
    EXPECT_EQ(load.asset<Mesh>(label)->attribute(Mesh::ATTRIBUTE_JOINT_WEIGHT)->len(), 3U) << label;
  }
  EXPECT_EQ(load.messages(Level::Warn),
            (std::vector<std::string>{
                "Ignoring attribute JOINTS_0 for skinned mesh Mesh0/Primitive0 used on non skinned nodes "
                "(NODE_SKINNED_MESH_WITHOUT_SKIN)",
                "Ignoring attribute WEIGHTS_0 for skinned mesh Mesh0/Primitive0 used on non skinned nodes "
                "(NODE_SKINNED_MESH_WITHOUT_SKIN)"}));
  const std::string both =
      "Skinned mesh Mesh1/Primitive0 used on both skinned and non skin nodes, this is likely to cause an error "
      "(NODE_SKINNED_MESH_WITHOUT_SKIN)";
  // The text is the same for JOINTS_0 and WEIGHTS_0 of mesh 1, hence twice. These are logged
  // errors: the run succeeds and the mesh keeps both attributes.
  EXPECT_EQ(load.messages(Level::Error), (std::vector<std::string>{both, both}));
}

TEST(GltfPrimitives, AttributesThatDoNotConvertAreLeftOutWithAWarningEach) {
  MeshLoad load;
  // Lines keep their index list and get no computed normals, so the attribute count below reflects
  // the conversion alone.
  load.add_primitive({{"POSITION", load.b.add<float, 3>({{0, 0, 0}, {1, 0, 0}})},
                      {"TEXCOORD_2", load.b.add<float, 2>({{0, 0}, {1, 0}})},
                      {"COLOR_1", load.b.add<float, 4>({{0, 0, 0, 1}, {1, 0, 0, 1}})},
                      {"TEXCOORD_0", load.b.add<float, 2>({{0, 0}, {1, 0}})}},
                     PrimitiveMode::Lines)
      .indices = load.b.add_scalars<std::uint8_t>({0, 1, 1, 0});
  ASSERT_TRUE(load.run().has_value());
  const Mesh* mesh = load.asset<Mesh>("Mesh0/Primitive0");
  EXPECT_EQ(mesh->attributes().size(), 2U);
  EXPECT_NE(mesh->attribute(Mesh::ATTRIBUTE_UV_0), nullptr);
  // The 8-bit indices of the file come out widened to 16 bits, in the same order.
  EXPECT_EQ(mesh->indices(), Indices::U16({0, 1, 1, 0}));
  EXPECT_EQ(load.messages(Level::Warn),
            (std::vector<std::string>{"Mesh0/Primitive0: Unknown vertex attribute TEXCOORD_2",
                                      "Mesh0/Primitive0: Unknown vertex attribute COLOR_1"}));
}

// Primitives that read one accessor each get the same data in a mesh of their own; an attribute that
// fails alike for all of them is one warning with their count, and the index lists and positions
// the budget takes are charged once per mesh holding them.
TEST(GltfPrimitives, PrimitivesSharingAnAccessorGetEqualDataAndOneWarning) {
  constexpr std::size_t PRIMITIVES = 50;
  MeshLoad load;
  const Index positions = load.b.add<float, 3>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  const Index indices = load.b.add_scalars<std::uint32_t>({0, 1, 2, 2, 1, 0});
  platform::gltf::Mesh mesh;
  for (std::size_t p = 0; p < PRIMITIVES; ++p) {
    platform::gltf::Primitive& primitive = mesh.primitives.emplace_back();
    primitive.attributes = {{"POSITION", positions}, {"TEXCOORD_7", positions}};
    primitive.indices = indices;
    // Points get no flat normals, so the six indices and three positions come through unchanged; a
    // triangle list would have been un-indexed.
    primitive.mode = PrimitiveMode::Points;
  }
  load.b.document.meshes.push_back(std::move(mesh));
  ASSERT_TRUE(load.run().has_value());
  for (std::size_t p = 0; p < PRIMITIVES; ++p) {
    const Mesh* read = load.asset<Mesh>(fmt::format("Mesh0/Primitive{}", p));
    ASSERT_NE(read, nullptr) << p;
    ASSERT_NE(read->attribute(Mesh::ATTRIBUTE_POSITION), nullptr) << p;
    EXPECT_EQ(read->attribute(Mesh::ATTRIBUTE_POSITION)->len(), 3U) << p;
    EXPECT_EQ(read->indices(), Indices::U32({0, 1, 2, 2, 1, 0})) << p;
  }
  EXPECT_EQ(load.messages(Level::Warn),
            (std::vector<std::string>{
                "Mesh0/Primitive0: Unknown vertex attribute TEXCOORD_7 (50 primitives in all)"}));

  // 36 bytes of positions and 24 of indices, read once and copied for 49 primitives (the last takes
  // the read over): 3000 bytes; one byte less refuses the last copy.
  MeshLoad tight;
  tight.b = load.b;
  EXPECT_TRUE(tight.run(3000).has_value());
  MeshLoad short_by_one;
  short_by_one.b = load.b;
  // Before the indices of Primitive48 are charged, 60 bytes of reads, 48 copies of 60 and 36 bytes
  // of positions make 2976. The 24 bytes of indices bring that to 3000, one more than allowed.
  const auto refused = short_by_one.run(2999);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), GltfError::Kind::OverBudget);
  EXPECT_TRUE(
      refused.error().to_string().starts_with("the indices of Mesh0/Primitive48 would exceed the load's "))
      << refused.error().to_string();
}

TEST(GltfPrimitives, RecordsLabelsAndMorphTargets) {
  MeshLoad load;
  const Index positions = load.b.add<float, 3>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  // One displacement for a mesh of three vertices; the morph image is still sized by the vertices,
  // as its byte count of 108 shows.
  const Index displacement = load.b.add<float, 3>({{0, 0, 1}});
  load.b.document.materials.resize(2);
  load.b.document.materials[1].extras = "{\"shiny\": 1}";
  // The document has two materials and this list a handle for the first, so a primitive with
  // material 1 finds the material in the file but no handle for it.
  load.materials = {StandardMaterialHandle(platform::base::Uuid::from_u128(7))};
  load.add_primitive({{"POSITION", positions}}, PrimitiveMode::Points).material = 0;
  // This reference is good until add_primitive is called again below, which may move the meshes.
  platform::gltf::Mesh& body = load.b.document.meshes[0];
  body.name = "Body";
  body.extras = R"({"targetNames": ["Lift"]})";
  body.primitives.push_back(body.primitives[0]);
  body.primitives[1].material = 1;  // past the imported materials
  body.primitives[1].targets = {{{"POSITION", displacement}}};
  body.primitives[1].extras = "[2]";
  load.add_primitive({{"POSITION", positions}}, PrimitiveMode::LineStrip);
  load.b.document.meshes[1].name = "Body";
  const auto out = load.run();
  ASSERT_TRUE(out.has_value());

  ASSERT_EQ(out->meshes.size(), 2U);
  // Both meshes are called Body: the map holds a single entry and the later mesh wins.
  EXPECT_EQ(out->meshes_by_name.size(), 1U);
  EXPECT_EQ(out->meshes_by_name.at("Body"), out->meshes[1]);
  const assets::GltfMesh* record = load.asset<assets::GltfMesh>("Mesh0");
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->primitives.size(), 2U);
  EXPECT_EQ(record->primitives[0].material, load.materials[0]);
  EXPECT_EQ(record->primitives[0].name, "Body.0");
  // The handle is missing, but the extras are read from the document and so survive for material
  // 1.
  EXPECT_EQ(record->primitives[1].material, std::nullopt);
  EXPECT_EQ(record->primitives[1].material_extras, assets::GltfExtras{"{\"shiny\": 1}"});
  EXPECT_EQ(record->primitives[1].extras, assets::GltfExtras{"[2]"});
  EXPECT_EQ(record->extras, assets::GltfExtras{R"({"targetNames": ["Lift"]})"});
  EXPECT_EQ(load.asset<Mesh>("Mesh0/Primitive0")->primitive_topology(), platform::gpu::PrimitiveTopology::PointList);
  EXPECT_EQ(load.asset<Mesh>("Mesh1/Primitive0")->primitive_topology(), platform::gpu::PrimitiveTopology::LineStrip);

  const Mesh* morphed = load.asset<Mesh>("Mesh0/Primitive1");
  ASSERT_NE(morphed, nullptr);
  EXPECT_FALSE(load.asset<Mesh>("Mesh0/Primitive0")->morph_targets().has_value());
  ASSERT_TRUE(morphed->morph_targets().has_value());
  EXPECT_EQ(morphed->morph_target_names(), (std::vector<std::string>{"Lift"}));
  const kelvra_image::Image* image = load.asset<kelvra_image::Image>("Mesh0/Primitive1/MorphTargets");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->data->size(), 27U * 4U);  // the mesh's 3 vertices, one target
}

TEST(GltfPrimitives, PrimitivesThatFailTheImport) {
  struct Case {
    const char* name;
    std::function<void(MeshLoad&)> build;
    GltfError::Kind kind;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"a line loop",
       [](MeshLoad& load) {
         // A valid mesh comes first, to show that one bad primitive fails the import even after a
         // good one.
         load.add_primitive({{"POSITION", square_positions(load.b)}});
         load.add_primitive({{"POSITION", square_positions(load.b)}}, PrimitiveMode::LineLoop);
       },
       GltfError::Kind::UnsupportedPrimitive, "unsupported primitive mode"},
      {"a triangle fan",
       [](MeshLoad& load) {
         load.add_primitive({{"POSITION", square_positions(load.b)}}, PrimitiveMode::TriangleFan);
       },
       GltfError::Kind::UnsupportedPrimitive, "unsupported primitive mode"},
      {"65 morph targets",
       [](MeshLoad& load) {
         const Index positions = square_positions(load.b);
         // One target more than the limit of 64; they can share an accessor, since their number is
         // what is refused.
         load.add_primitive({{"POSITION", positions}}).targets.assign(65, {{"POSITION", positions}});
       },
       GltfError::Kind::MorphTarget,
       "failed to generate morph targets: Kelvra only supports up to 64 morph targets (individual poses), "
       "tried "
       "to create a model with 65 morph targets"},
      {"an index past the shortest attribute",
       [](MeshLoad& load) {
         // Four positions but three texture coordinates leave three usable vertices, 0 to 2. Index
         // 3 would fit the positions, yet the shortest attribute sets the bound; it stands last in
         // the list, at position 5.
         load.add_primitive({{"POSITION", square_positions(load.b)},
                             {"TEXCOORD_0", load.b.add<float, 2>({{0, 0}, {1, 0}, {0, 1}})}})
             .indices = load.b.add_scalars<std::uint32_t>({0, 1, 2, 0, 2, 3});
       },
       GltfError::Kind::Gltf,
       "invalid glTF file: Mesh0/Primitive0 has index 3 at position 5, past its 3 vertices"},
      {"un-indexing past the budget",
       [](MeshLoad& load) {
         // Un-indexing writes a 12-byte position for each of 3000 indices: 36000 bytes. Already
         // held are 48 bytes of positions and 6000 of 16-bit indices, and 16384 - 6048 leaves the
         // 10336 in the message.
         load.add_primitive({{"POSITION", square_positions(load.b)}}).indices =
             load.b.add_scalars<std::uint16_t>(std::vector<std::uint16_t>(3000, 0));
       },
       GltfError::Kind::OverBudget,
       "un-indexing Mesh0/Primitive0 would exceed the load's memory budget: it takes 36000 bytes, and the "
       "load "
       "may still hold 10336 bytes"},
  };
  for (const Case& c : cases) {
    MeshLoad load;
    c.build(load);
    const auto out = load.run(16 * 1024);
    ASSERT_FALSE(out.has_value()) << c.name;
    EXPECT_EQ(out.error().kind(), c.kind) << c.name;
    EXPECT_EQ(out.error().to_string(), c.text) << c.name;
  }
}

}  // namespace kelvra_gltf::loader::primitives_test
