#include "platform/gltf/accessor.hpp"
#include "platform/gltf/budget.hpp"
#include "platform/gltf/parser.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace record_budget_test {

namespace gltf = platform::gltf;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// `count` copies of `item`, comma-separated.
std::string repeated(std::string_view item, std::size_t count) {
  std::string out;
  out.reserve((item.size() + 1) * count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) out += ',';
    out += item;
  }
  return out;
}

// `text` as the JSON chunk of a container without a binary chunk.
std::vector<std::uint8_t> in_container(std::string json) {
  json.resize((json.size() + 3) / 4 * 4, ' ');
  std::vector<std::uint8_t> out;
  const auto put = [&out](std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  put(0x46546C67U);
  put(2);
  put(static_cast<std::uint32_t>(20 + json.size()));
  put(static_cast<std::uint32_t>(json.size()));
  put(0x4E4F534AU);
  out.insert(out.end(), json.begin(), json.end());
  return out;
}

std::string document(std::string_view members) { return R"({"asset":{"version":"2.0"},)" + std::string(members) + "}"; }

// Compact arrays of small objects and of numbers make many times their text in records. Each file
// reads within a budget that holds its records; within one of 64 KiB it is refused where it runs
// out, naming the object being read, in both forms.
TEST(GltfRecordBudget, CompactArraysAreRefusedNamingTheObject) {
  constexpr std::size_t N = 20000;
  const struct Case {
    std::string text;
    std::string_view refused_in;
  } cases[] = {
      {document(R"("nodes":[)" + repeated("{}", N) + "]"), "node "},
      {document(R"("accessors":[)" + repeated(R"({"componentType":5126,"count":1,"type":"SCALAR"})", N) + "]"),
       "accessor "},
      {document(R"("materials":[)" + repeated("{}", N) + "]"), "material "},
      {document(R"("scenes":[{"nodes":[)" + repeated("0", N) + R"(]}],"nodes":[{}])"), "scene 0: "},
      {document(R"("accessors":[{"componentType":5126,"count":1,"type":"SCALAR","min":[)" + repeated("0", N) + "]}]"),
       "accessor 0: "},
      {document(R"("meshes":[{"primitives":[{"attributes":{},"targets":[)" + repeated("{}", N) + "]}]}]"),
       "mesh 0 primitive 0 target "},
      {document(R"("animations":[{"channels":[],"samplers":[)" + repeated(R"({"input":0,"output":0})", N) +
                R"(]}],"accessors":[{"componentType":5126,"count":1,"type":"SCALAR"}])"),
       "animation 0 sampler "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.refused_in));
    gltf::ByteBudget roomy(gltf::ByteBudget::DEFAULT_BYTES);
    auto read = gltf::parse(bytes_of(c.text), roomy);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->document, gltf::parse(bytes_of(c.text))->document);
    EXPECT_GT(gltf::ByteBudget::DEFAULT_BYTES - roomy.remaining(), 64U << 10);

    for (const bool container : {false, true}) {
      gltf::ByteBudget small(64U << 10);
      auto refused = container ? gltf::parse_glb(in_container(c.text), small) : gltf::parse(bytes_of(c.text), small);
      ASSERT_FALSE(refused) << container;
      EXPECT_EQ(refused.error().kind, gltf::ErrorKind::Budget);
      EXPECT_TRUE(refused.error().message.starts_with(c.refused_in)) << refused.error().message;
      EXPECT_TRUE(refused.error().message.ends_with(
          ": the document's records would take more than the load may still hold"))
          << refused.error().message;
    }
  }
}

// What the budget is charged is the capacity of the record lists, before they are reserved.
TEST(GltfRecordBudget, ChargesTheCapacityOfTheRecordLists) {
  const std::string text = document(R"("nodes":[)" + repeated(R"({"children":[]})", 1000) + R"(],"scenes":[{"nodes":[0,1,2]}])");
  gltf::ByteBudget budget(gltf::ByteBudget::DEFAULT_BYTES);
  auto read = gltf::parse_json(text, budget);
  ASSERT_TRUE(read) << read.error().message;
  const std::uint64_t expected = read->nodes.capacity() * sizeof(gltf::Node) +
                                 read->scenes.capacity() * sizeof(gltf::Scene) +
                                 read->scenes[0].nodes.capacity() * sizeof(gltf::Index);
  EXPECT_EQ(gltf::ByteBudget::DEFAULT_BYTES - budget.remaining(), expected);
  EXPECT_GE(read->nodes.capacity(), 1000U);
  EXPECT_LT(read->nodes.capacity(), 2000U);
}

// Every budget from nothing to what the file needs gives the document or the budget's refusal.
TEST(GltfRecordBudget, EveryBudgetGivesTheDocumentOrARefusal) {
  const std::string text = document(R"("nodes":[{"children":[1,2]},{},{}],"meshes":[{"primitives":[{"attributes":{"POSITION":0},"targets":[{"POSITION":0}]}]}],)"
                                    R"("accessors":[{"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,1]}],)"
                                    R"("materials":[{"extensions":{"KHR_materials_unlit":{}}}],"scenes":[{"nodes":[0]}])");
  gltf::ByteBudget measure(gltf::ByteBudget::DEFAULT_BYTES);
  ASSERT_TRUE(gltf::parse_json(text, measure));
  const std::uint64_t needed = gltf::ByteBudget::DEFAULT_BYTES - measure.remaining();
  for (std::uint64_t bytes = 0; bytes <= needed; ++bytes) {
    gltf::ByteBudget budget(bytes);
    auto read = gltf::parse_json(text, budget);
    if (bytes < needed) {
      ASSERT_FALSE(read) << bytes;
      EXPECT_EQ(read.error().kind, gltf::ErrorKind::Budget) << read.error().message;
    } else {
      EXPECT_TRUE(read) << read.error().message;
    }
  }
}

}  // namespace record_budget_test

namespace byte_budget_test {

namespace gltf = platform::gltf;

// What a step holds goes back when its charge ends (moved, merged or released early), what it keeps
// stays; a scope gives back what was charged inside it unless kept, and a refused charge takes
// nothing and is kept as the refusal.
TEST(GltfByteBudget, HeldChargesGoBackWhenTheyEndAndKeptOnesStay) {
  gltf::ByteBudget budget(1000);
  {
    std::optional<gltf::ByteBudget::Charge> list = budget.hold(10, 30);
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(budget.remaining(), 700U);
    gltf::ByteBudget::Charge moved = std::move(*list);
    list.reset();
    EXPECT_EQ(budget.remaining(), 700U);
    std::optional<gltf::ByteBudget::Charge> more = budget.hold(100, 1);
    moved.absorb(std::move(*more));
    more.reset();
    EXPECT_EQ(moved.bytes(), 400U);
    EXPECT_EQ(budget.remaining(), 600U);
  }
  EXPECT_EQ(budget.remaining(), 1000U);

  std::optional<gltf::ByteBudget::Charge> kept = budget.hold(200, 1);
  kept->keep();
  kept.reset();
  EXPECT_EQ(budget.remaining(), 800U);

  {
    gltf::ByteBudget::Scope dropped(budget);
    EXPECT_TRUE(budget.charge(300, 1));
    std::optional<gltf::ByteBudget::Charge> inner = budget.hold(100, 1);
    inner.reset();  // given back inside the scope: not counted twice
    EXPECT_EQ(dropped.taken(), 300U);
  }
  EXPECT_EQ(budget.remaining(), 800U);
  {
    gltf::ByteBudget::Scope made(budget);
    EXPECT_TRUE(budget.charge(50, 1));
    made.keep();
  }
  EXPECT_EQ(budget.remaining(), 750U);

  EXPECT_FALSE(budget.hold(751, 1).has_value());
  EXPECT_EQ(budget.remaining(), 750U);
  ASSERT_TRUE(budget.refusal().has_value());
  EXPECT_EQ(budget.refusal()->bytes, 751U);
  EXPECT_EQ(budget.refusal()->remaining, 750U);
}

// A sparse accessor's own list is charged while its elements live.
TEST(GltfByteBudget, ASparseAccessorsListIsHeldWhileItsElementsLive) {
  const std::string text =
      R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":8}],"bufferViews":[{"buffer":0,"byteLength":4},)"
      R"({"buffer":0,"byteOffset":4,"byteLength":4}],"accessors":[{"componentType":5126,"count":1000,"type":"SCALAR",)"
      R"("sparse":{"count":1,"indices":{"bufferView":0,"componentType":5125},"values":{"bufferView":1}}}]})";
  gltf::ByteBudget parsing(gltf::ByteBudget::DEFAULT_BYTES);
  auto document = gltf::parse_json(text, parsing);
  ASSERT_TRUE(document.has_value()) << document.error().message;
  const std::vector<std::uint8_t> bytes(8, 0);
  const std::vector<std::vector<std::uint8_t>> blocks{bytes};
  gltf::ByteBudget budget(10000);
  {
    std::optional<gltf::AccessorElements> elements =
        gltf::read_accessor(*document, 0, gltf::ElementShape{gltf::ComponentType::Float, 1}, blocks, budget);
    ASSERT_TRUE(elements.has_value());
    EXPECT_EQ(budget.remaining(), 6000U);
    gltf::AccessorElements moved = std::move(*elements);
    elements.reset();
    EXPECT_EQ(budget.remaining(), 6000U);
  }
  EXPECT_EQ(budget.remaining(), 10000U);
}

}  // namespace byte_budget_test
