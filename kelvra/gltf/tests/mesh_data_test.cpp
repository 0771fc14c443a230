/*
 * Each test builds a small glTF document in memory with DocumentBuilder, passes it with its data
 * blocks and a ByteBudget to one of the loader's mesh-data functions, and compares the result or
 * the exact error text. The builder returns accessor indices, which are placed into primitives,
 * morph targets or skins before the call. Tests cover index lists, morph records and the images
 * packed from them, morph target names in extras, and inverse bind matrices. The inverse bind
 * tests also need a live load context, since their results are stored there under labels and
 * looked up afterwards.
 */
#include "kelvra_gltf/loader/mesh_data.hpp"

#include "gltf_app_support.hpp"
#include "gltf_document_support.hpp"

#include <kelvra_asset/loader.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/skinning.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace kelvra_gltf::loader::mesh_data_test {

using gltf_document_support::DocumentBuilder;
using kelvra_mesh::Indices;
using kelvra_mesh::MorphAttributes;
using kelvra_mesh::SkinnedMeshInverseBindposes;
using platform::gltf::ByteBudget;
using platform::gltf::Index;
using vecmath::Mat4;
using vecmath::Vec3;

// Sets nothing but the index accessor, so a failure in read_indices can only come from that
// accessor or the budget. The accessor need not exist: 99 is passed below on purpose.
platform::gltf::Primitive indexed_by(Index accessor) {
  platform::gltf::Primitive primitive;
  primitive.indices = accessor;
  return primitive;
}

TEST(GltfMeshData, IndexListsKeepTheirValuesAtSixteenOrThirtyTwoBits) {
  DocumentBuilder b;
  // Byte indices are expected back as U16, the narrowest list used here, while 32-bit ones stay
  // U32. The value 70000 would not fit in 16 bits, so a wrongly narrowed list would show up as a
  // changed value.
  const Index bytes = b.add_scalars<std::uint8_t>({0, 1, 255});
  const Index shorts = b.add_scalars<std::uint16_t>({2, 65535, 0});
  const Index ints = b.add_scalars<std::uint32_t>({70000, 1, 2});
  ByteBudget budget(ByteBudget::DEFAULT_BYTES);
  // Flattens two layers: the outer result says whether the load may go on, the inner optional
  // whether the primitive has indices. An error is reported by the EXPECT and then turned into
  // nullopt, so the result is never dereferenced while it holds an error.
  const auto read = [&](Index accessor) {
    auto indices = read_indices(b.document, indexed_by(accessor), b.blocks(), budget);
    EXPECT_TRUE(indices.has_value());
    return indices.has_value() ? *indices : std::nullopt;
  };
  EXPECT_EQ(read(bytes), Indices::U16({0, 1, 255}));
  EXPECT_EQ(read(shorts), Indices::U16({2, 65535, 0}));
  EXPECT_EQ(read(ints), Indices::U32({70000, 1, 2}));
  // A primitive with no index accessor is a success holding nullopt, not an error.
  EXPECT_EQ(*read_indices(b.document, platform::gltf::Primitive{}, b.blocks(), budget), std::nullopt);
}

// Unreadable index data leaves the primitive unindexed, silently; data that cannot be an index
// list fails the load.
TEST(GltfMeshData, IndexAccessorsThatCannotBeRead) {
  DocumentBuilder b;
  // Accessor numbers follow the order of these additions: fine is 0, viewless 1, past 2,
  // signed_shorts 3, floats 4 and pairs 5. The expected messages below quote 0, 3, 4 and 5, so
  // adding or moving an accessor here means changing those texts.
  const Index fine = b.add_scalars<std::uint16_t>({0, 1, 2});
  platform::gltf::Accessor no_view;
  no_view.component_type = platform::gltf::ComponentType::UnsignedShort;
  no_view.count = 3;
  const Index viewless = b.add_accessor(no_view);
  const Index past = b.add_scalars<std::uint32_t>({0, 1});
  // Two 32-bit values were stored, 8 bytes, but a count of 3 asks for 12, so the read would run
  // past the data.
  b.document.accessors[past].count = 3;
  const Index signed_shorts = b.add_scalars<std::int16_t>({0, 1, 2});
  const Index floats = b.add_scalars<float>({0, 1, 2});
  const Index pairs = b.add<std::uint16_t, 2>({{0, 1}});

  // Three ways to be unreadable: no buffer view, too little data, and an index beyond the six
  // accessors of the document. Each one must succeed with nullopt rather than return an error.
  for (const Index accessor : {viewless, past, Index{99}}) {
    ByteBudget budget(ByteBudget::DEFAULT_BYTES);
    const auto indices = read_indices(b.document, indexed_by(accessor), b.blocks(), budget);
    ASSERT_TRUE(indices.has_value()) << accessor;
    EXPECT_EQ(*indices, std::nullopt) << accessor;
  }
  // A list the budget refuses fails with the budget's message: a primitive never loads unindexed.
  ByteBudget small(5);
  // Three 16-bit indices take 3 x 2 = 6 bytes, one more than the budget of 5. The accessor itself
  // is readable, so the refusal comes from the budget alone.
  const auto over = read_indices(b.document, indexed_by(fine), b.blocks(), small);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(
      over.error().to_string(),
      "the index list of accessor 0 would exceed the load's memory budget: it takes 6 bytes, and the load "
      "may still hold 5 bytes");

  // The pairs accessor has an allowed component type, 5123 (unsigned short), and is refused
  // because its elements are two-component vectors. The message prints only the component type, so
  // in that case the number shown is not the cause.
  const std::pair<Index, std::string> refused[] = {
      {signed_shorts, "invalid glTF file: index accessor 3 must hold unsigned 8-, 16- or 32-bit scalars "
                      "(component type 5122)"},
      {floats, "invalid glTF file: index accessor 4 must hold unsigned 8-, 16- or 32-bit scalars "
               "(component type 5126)"},
      {pairs, "invalid glTF file: index accessor 5 must hold unsigned 8-, 16- or 32-bit scalars "
              "(component type 5123)"},
  };
  for (const auto& [accessor, text] : refused) {
    ByteBudget budget(ByteBudget::DEFAULT_BYTES);
    const auto indices = read_indices(b.document, indexed_by(accessor), b.blocks(), budget);
    ASSERT_FALSE(indices.has_value()) << accessor;
    EXPECT_EQ(indices.error().kind(), GltfError::Kind::Gltf);
    EXPECT_EQ(indices.error().to_string(), text);
  }
}

// Takes the iterator by value and calls next() until it yields nothing, which gives the tests the
// full record sequence to count and compare.
std::vector<MorphAttributes> drain(PrimitiveMorphAttributesIter iter) {
  std::vector<MorphAttributes> out;
  while (auto record = iter.next()) out.push_back(*record);
  return out;
}

TEST(GltfMeshData, MorphRecordsZeroWhatATargetLacksAndRunToItsLongestSequence) {
  DocumentBuilder b;
  const Index positions = b.add<float, 3>({{1, 2, 3}});
  const Index normals = b.add<float, 3>({{0, 1, 0}, {0, 0, 1}});
  const std::vector<platform::gltf::Attribute> target = {{"POSITION", positions}, {"NORMAL", normals}};
  ByteBudget budget(ByteBudget::DEFAULT_BYTES);

  // The target has one position but two normals, so two records come out: the longest sequence
  // decides the count. Record 1 has no position left and gets zero there, and the tangent, absent
  // from the target, is zero in both.
  const auto records = drain(PrimitiveMorphAttributesIter::make(b.document, target, b.blocks(), false, budget));
  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(records[0], (MorphAttributes{Vec3(1, 2, 3), Vec3(0, 1, 0), Vec3(0, 0, 0)}));
  EXPECT_EQ(records[1], (MorphAttributes{Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(0, 0, 0)}));

  const std::vector<platform::gltf::Attribute> positions_only = {{"POSITION", positions}};
  // With the conversion flag set, x and z are negated and y is kept, so (1, 2, 3) becomes (-1, 2,
  // -3).
  const auto flipped =
      drain(PrimitiveMorphAttributesIter::make(b.document, positions_only, b.blocks(), true, budget));
  ASSERT_EQ(flipped.size(), 1U);
  EXPECT_EQ(flipped[0].position, Vec3(-1, 2, -3));
  EXPECT_EQ(flipped[0].normal, Vec3(0, 0, 0));
  // Equality treats -0.0 and 0.0 as the same, so the check above cannot tell whether a missing
  // normal was converted. The sign bits can: x and z are negative zero and y is positive, which
  // means the zero fill happens before the negation.
  EXPECT_TRUE(std::signbit(flipped[0].normal.x) && !std::signbit(flipped[0].normal.y) &&
              std::signbit(flipped[0].normal.z));

  // An accessor that cannot be read counts as absent; a target of nothing readable has no records.
  const std::vector<platform::gltf::Attribute> unreadable = {{"POSITION", 42}, {"TANGENT", normals}};
  // The normals accessor is reused as TANGENT data, so its two entries set the record count, and
  // the second, (0, 0, 1), must land in the third field.
  const auto tangents = drain(PrimitiveMorphAttributesIter::make(b.document, unreadable, b.blocks(), false, budget));
  ASSERT_EQ(tangents.size(), 2U);
  EXPECT_EQ(tangents[1], (MorphAttributes{Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(0, 0, 1)}));
  const std::vector<platform::gltf::Attribute> nothing = {{"POSITION", 42}};
  EXPECT_TRUE(drain(PrimitiveMorphAttributesIter::make(b.document, nothing, b.blocks(), false, budget)).empty());
}

// Reinterprets the image's bytes as floats. The copy goes through memcpy because a byte buffer may
// not be read through a float pointer. The image must hold data, as the pointer is dereferenced
// unchecked.
std::vector<float> floats_of(const kelvra_image::Image& image) {
  const std::vector<std::uint8_t>& bytes = *image.data;
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

TEST(GltfMeshData, MorphImagesHoldALayerPerTargetInTargetOrder) {
  DocumentBuilder b;
  const Index three = b.add<float, 3>({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  const Index four = b.add<float, 3>({{-1, -1, -1}, {-2, -2, -2}, {-3, -3, -3}, {-4, -4, -4}});
  platform::gltf::Primitive primitive;
  // Neither target matches the other in length: the first has exactly the 3 vertices requested
  // below, the second has 4. Distinct values, positive and negative, show which target ended up in
  // which layer.
  primitive.targets = {{{"POSITION", three}}, {{"POSITION", four}}};
  ByteBudget budget(ByteBudget::DEFAULT_BYTES);
  auto targets = primitive_morph_targets(b.document, primitive, b.blocks(), false, budget);
  const auto image = morph_target_image(targets, 3, "Mesh0/Primitive0", budget);
  ASSERT_TRUE(image.has_value());
  const std::vector<float> data = floats_of(image->image);
  // 27 floats a layer (3 vertices, no padding at this size); the longer target gives only 3 records.
  ASSERT_EQ(data.size(), 2U * 27U);
  const std::vector<float> first(data.begin(), data.begin() + 27);
  EXPECT_EQ(first, (std::vector<float>{1, 2, 3, 0, 0, 0, 0, 0, 0, 4, 5, 6, 0, 0, 0, 0, 0, 0, 7, 8, 9, 0, 0, 0, 0, 0, 0}));
  // The second layer starts at float 27. Each vertex takes 9 floats, for position, normal and
  // tangent, so its third vertex starts at 27 + 2 x 9 = 45 and holds -3. The fourth entry, -4, is
  // dropped.
  EXPECT_EQ(data[27], -1);
  EXPECT_EQ(data[45], -3);
  // Two layers of 27 floats at 4 bytes take 216 bytes. Nothing else was charged, so building the
  // target iterators costs no budget here.
  EXPECT_EQ(budget.remaining(), ByteBudget::DEFAULT_BYTES - 2 * 27 * 4);
}

// Past 2048 floats a layer folds into rows and may end in padding, which is zero; a target shorter
// than the vertex count is filled with zeros to the layer's end.
TEST(GltfMeshData, MorphLayersEndInZerosToTheirPaddedSize) {
  constexpr std::uint64_t VERTICES = 2053;  // 9 x 2053 floats fold with 3 cells over
  // 9 x 2053 is 18477. As 2053 is prime and larger than 2048, no rectangle with both sides within
  // 2048 has exactly that many cells, so some padding is unavoidable.
  const auto layout = kelvra_mesh::lowest_2d(9 * VERTICES, kelvra_mesh::MAX_MORPH_TEXTURE_SIDE);
  ASSERT_TRUE(layout.has_value());
  // Guards the test itself: with no fill, the padding check below would pass without testing
  // anything.
  ASSERT_GT(layout->fill, 0U);
  DocumentBuilder b;
  const Index one = b.add<float, 3>({{1, 1, 1}});
  platform::gltf::Primitive primitive;
  primitive.targets = {{{"POSITION", one}}};
  ByteBudget budget(ByteBudget::DEFAULT_BYTES);
  auto targets = primitive_morph_targets(b.document, primitive, b.blocks(), false, budget);
  const auto image = morph_target_image(targets, VERTICES, "Mesh0/Primitive0", budget);
  ASSERT_TRUE(image.has_value());
  const std::vector<float> data = floats_of(image->image);
  ASSERT_EQ(data.size(), std::size_t{layout->width} * layout->height);
  EXPECT_EQ(data.size(), 9 * VERTICES + layout->fill);
  EXPECT_EQ(std::vector<float>(data.begin(), data.begin() + 3), (std::vector<float>{1, 1, 1}));
  // Starts at 3, just after the only stored position. The loop therefore covers the first vertex's
  // normal and tangent, the 2052 vertices the target lacks, and the padding. ASSERT stops at the
  // first wrong float instead of reporting thousands.
  for (std::size_t i = 3; i < data.size(); ++i) ASSERT_EQ(data[i], 0.0F) << i;
}

TEST(GltfMeshData, MorphImagesThatCannotBeBuiltFailTheLoad) {
  DocumentBuilder b;
  const Index one = b.add<float, 3>({{1, 1, 1}});
  platform::gltf::Primitive many;
  // One target over the limit of 64. All 65 share a single accessor, since only their number
  // matters.
  many.targets.assign(65, {{"POSITION", one}});
  ByteBudget budget(ByteBudget::DEFAULT_BYTES);
  auto targets = primitive_morph_targets(b.document, many, b.blocks(), false, budget);
  const auto too_many = morph_target_image(targets, 1, "Mesh0/Primitive0", budget);
  ASSERT_FALSE(too_many.has_value());
  EXPECT_EQ(too_many.error().to_string(),
            "failed to generate morph targets: Kelvra only supports up to 64 morph targets (individual poses), "
            "tried to create a model with 65 morph targets");

  // Cuts the list to two targets, so that the count is no longer the reason for the refusals that
  // follow.
  targets.erase(targets.begin() + 2, targets.end());
  // 466034 x 9 is 4194306 floats, two more than the 2048 x 2048 = 4194304 cells of the largest
  // layer. One vertex fewer, 4194297 floats, would fit.
  const auto too_wide = morph_target_image(targets, 466034, "Mesh0/Primitive0", budget);
  ASSERT_FALSE(too_wide.has_value());
  EXPECT_EQ(too_wide.error().kind(), GltfError::Kind::MorphTarget);

  // 64 targets of a full layer are 1 GiB: a smaller budget refuses them before anything is made.
  ByteBudget small(1 << 20);
  // Two targets of 100000 vertices take 2 x 100000 x 9 x 4 = 7200000 bytes, the figure in the
  // message, against a budget of 1048576. The name passed in appears in that message, so the user
  // can find the primitive.
  const auto refused = morph_target_image(targets, 100000, "Mesh3/Primitive1", small);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), GltfError::Kind::OverBudget);
  EXPECT_EQ(
      refused.error().to_string(),
      "the morph target image of Mesh3/Primitive1 would exceed the load's memory budget: it takes 7200000 "
      "bytes, and the load may still hold 1048576 bytes");
  // A refused request takes nothing from the budget.
  EXPECT_EQ(small.remaining(), 1U << 20);
}

TEST(GltfMeshData, MorphTargetNamesFromMeshExtras) {
  using Names = std::optional<std::vector<std::string>>;
  // Names come either from an object's "targetNames" key or from an array with exactly one
  // element, the name list itself. Any fault gives nullopt rather than a partial list: a
  // non-string name, a duplicate or differently cased key, trailing text, or truncated input. An
  // empty list is valid and differs from nullopt. Nesting is limited even in ignored values: 127
  // arrays inside the object, 128 levels in all, are accepted, and one more is refused.
  const std::pair<std::string, Names> cases[] = {
      {R"({"targetNames": ["Smile", "Frown"], "other": {"a": [1, {"b": null}]}})", Names({"Smile", "Frown"})},
      {" \t\r\n{\"x\": 1, \"targetNames\": [\"a\\u00e9\\n\"]} \n", Names({"a\xc3\xa9\n"})},
      {R"([["Open", "Shut"]])", Names({"Open", "Shut"})},
      {R"({"targetNames": []})", Names(std::vector<std::string>{})},
      {R"([["a"], ["b"]])", std::nullopt},
      {R"([])", std::nullopt},
      {R"({"targetNames": ["a", 1]})", std::nullopt},
      {R"({"targetNames": ["a"]} x)", std::nullopt},
      {R"({"targetNames": ["a"], "targetNames": ["b"]})", std::nullopt},
      {R"({"TargetNames": ["a"]})", std::nullopt},
      {R"({"targetNames": "a"})", std::nullopt},
      {R"({"targetNames": ["a")", std::nullopt},
      {R"("targetNames")", std::nullopt},
      {"", std::nullopt},
      {std::string(200, '[') + std::string(200, ']'), std::nullopt},
      {R"({"deep": )" + std::string(127, '[') + std::string(127, ']') + R"(, "targetNames": ["ok"]})", Names({"ok"})},
      {R"({"deep": )" + std::string(128, '[') + std::string(128, ']') + R"(, "targetNames": ["ok"]})", std::nullopt},
  };
  for (const auto& [text, names] : cases) {
    const std::optional<MorphTargetNames> read = MorphTargetNames::read(text);
    EXPECT_EQ(read.has_value(), names.has_value()) << text;
    if (read && names) {
      EXPECT_EQ(read->target_names, *names) << text;
    }
  }
}

// One load of "models/a.gltf" on the test app's server.
struct SkinLoad {
  // Must stay declared before context, whose initializer calls t.server(): members are initialized
  // in declaration order and destroyed in reverse.
  gltf_app_support::GltfApp t;
  kelvra_asset::LoadContext context{t.server(), kelvra_asset::AssetPath::parse("models/a.gltf").into_owned(),
                                    false, false};

  // Searches the labeled parts of the context and returns null when none has this label. The
  // pointer refers to an asset held by the context, so it must not outlive this SkinLoad.
  const SkinnedMeshInverseBindposes* bindposes(std::string_view label) const {
    for (const auto& [text, labeled] : context.parts_by_label()) {
      if (text.view() == label) return labeled.loaded().get<SkinnedMeshInverseBindposes>();
    }
    return nullptr;
  }
  std::optional<kelvra_asset::UntypedHandle> handle_of(std::string_view label) const {
    for (const auto& [text, labeled] : context.parts_by_label()) {
      if (text.view() == label) return labeled.label_handle;
    }
    return std::nullopt;
  }
};

// Flattens a matrix column by column, the order in which glTF stores it, so expected values can be
// written as in the document. Arrays compare element by element, so -0.0 and 0.0 count as equal.
std::array<float, 16> columns_of(const Mat4& m) {
  return {m.x_axis.x, m.x_axis.y, m.x_axis.z, m.x_axis.w, m.y_axis.x, m.y_axis.y, m.y_axis.z, m.y_axis.w,
          m.z_axis.x, m.z_axis.y, m.z_axis.z, m.z_axis.w, m.w_axis.x, m.w_axis.y, m.w_axis.z, m.w_axis.w};
}

TEST(GltfMeshData, InverseBindPosesOfEverySkinInDocumentOrder) {
  SkinLoad load;
  DocumentBuilder b;
  const float a = std::numbers::pi_v<float> / 3;
  const float c = std::cos(a);
  const float s = std::sin(a);
  // A translation by (1, 2, 3) and a rotation by a about +X, column by column.
  const Index matrices = b.add<float, 16>({{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1},
                                           {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1}});
  // An accessor that exists but has no matrices, as opposed to skin 0, which names no accessor,
  // and skin 3, whose accessor does not exist.
  const Index empty = b.add<float, 16>({});
  b.document.skins.resize(4);
  b.document.skins[0].joints = {0, 1, 2};
  b.document.skins[1].joints = {0, 1};
  b.document.skins[1].inverse_bind_matrices = matrices;
  b.document.skins[2].joints = {0};
  b.document.skins[2].inverse_bind_matrices = empty;
  b.document.skins[3].joints = {0, 1};
  b.document.skins[3].inverse_bind_matrices = 77;  // unreadable
  ByteBudget budget(ByteBudget::DEFAULT_BYTES);

  const auto handles = add_inverse_bindposes(b.document, b.blocks(), true, load.context, budget);
  ASSERT_EQ(handles.size(), 4U);
  for (std::size_t n = 0; n < 4; ++n) {
    const std::string label = "Skin" + std::to_string(n) + "/InverseBindMatrices";
    // The returned handles are in skin order, and each must be the very handle stored under that
    // skin's label, since nodes pick theirs by skin index.
    EXPECT_EQ(std::optional(handles[n].untyped()), load.handle_of(label)) << label;
  }
  ASSERT_NE(load.bindposes("Skin0/InverseBindMatrices"), nullptr);
  // Without an accessor, a skin gets one identity matrix per joint, here 3.
  EXPECT_EQ(load.bindposes("Skin0/InverseBindMatrices")->matrices().size(), 3U);
  for (const Mat4& m : load.bindposes("Skin0/InverseBindMatrices")->matrices()) EXPECT_EQ(m, Mat4::IDENTITY);
  // The conversion negates the x and z rows and the x and z columns, so an entry lying in one of
  // each keeps its sign. The translation (1, 2, 3) becomes (-1, 2, -3), the cosines on the
  // diagonal stay, and s and -s swap.
  const auto turned = load.bindposes("Skin1/InverseBindMatrices")->matrices();
  ASSERT_EQ(turned.size(), 2U);
  EXPECT_EQ(turned[0], Mat4::from_translation(Vec3(-1, 2, -3)));
  // The rotation about +X becomes the same rotation about -X.
  EXPECT_EQ(columns_of(turned[1]), (std::array<float, 16>{1, -0.0F, -0.0F, 0, -0.0F, c, -s, 0, -0.0F, s, c, 0,
                                                          -0.0F, 0, -0.0F, 1}));
  // An empty accessor is taken at its word and gives an empty list although the skin has a joint.
  // An unreadable one falls back to one matrix per joint, as skin 3 shows next.
  EXPECT_TRUE(load.bindposes("Skin2/InverseBindMatrices")->matrices().empty());
  EXPECT_EQ(load.bindposes("Skin3/InverseBindMatrices")->matrices().size(), 2U);
}

TEST(GltfMeshData, InverseBindPosesWithoutTheFlagAreAsStored) {
  SkinLoad load;
  DocumentBuilder b;
  const Index matrices = b.add<float, 16>({{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}});
  b.document.skins.resize(1);
  // Three joints against a single stored matrix, so the two counts disagree on purpose.
  b.document.skins[0].joints = {0, 1, 2};
  b.document.skins[0].inverse_bind_matrices = matrices;
  ByteBudget budget(ByteBudget::DEFAULT_BYTES);
  (void)add_inverse_bindposes(b.document, b.blocks(), false, load.context, budget);
  const auto stored = load.bindposes("Skin0/InverseBindMatrices")->matrices();
  ASSERT_EQ(stored.size(), 1U);  // not compared with the joint count
  EXPECT_EQ(stored[0], Mat4::from_translation(Vec3(1, 2, 3)));
}

}  // namespace kelvra_gltf::loader::mesh_data_test
