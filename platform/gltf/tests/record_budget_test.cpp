#include "platform/gltf/parser.hpp"

#include <gtest/gtest.h>

#include <cstdint>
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
