/*
 * Checks what tells one render graph label from another in the 2D and 3D core graphs. Table sizes,
 * fixed positions and debug text tie the enumerators to their names, then equality, hashing and
 * interning are compared within one label type and across two. Interned handles live in a store
 * shared by the whole process, so the interning test compares addresses and growth rather than
 * absolute counts.
 */
#include "kelvra_core_pipeline/core_2d/graph.hpp"
#include "kelvra_core_pipeline/core_3d/graph.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <latch>
#include <optional>
#include <string>
#include <thread>

#include <kelvra_ecs/label/intern.hpp>
#include <kelvra_ecs/type_name.hpp>

namespace kelvra_core_pipeline::graph_test {

using core_2d::graph::Core2d;
using core_2d::graph::Node2d;
using core_3d::graph::Core3d;
using core_3d::graph::Node3d;

// Hashes through the label's virtual-style `dyn_hash` into a new hasher, so nothing from an
// earlier label gets into the result and two results can be compared directly.
std::uint64_t hash_of(const kelvra_ecs::Label& label) {
  kelvra_ecs::LabelHasher hasher;
  label.dyn_hash(hasher);
  return hasher.finish();
}

TEST(CoreGraphLabels, NamesAndCountsFollowTheDeclarationOrder) {
  EXPECT_EQ(std::size(Node3d::NAMES), 30U);
  // The last enumerator plus one must equal the table length (29 + 1 = 30), so an enumerator
  // appended after it or a name left out breaks one of these checks.
  EXPECT_EQ(static_cast<std::size_t>(Node3d::EndMainPassPostProcessing) + 1, std::size(Node3d::NAMES));
  EXPECT_EQ(std::size(Node2d::NAMES), 15U);
  EXPECT_EQ(static_cast<std::size_t>(Node2d::EndMainPassPostProcessing) + 1, std::size(Node2d::NAMES));

  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {Core3d{}.debug_text(), "Core3d"},
      {Core2d{}.debug_text(), "Core2d"},
      {Node3d(Node3d::MsaaWriteback).debug_text(), "MsaaWriteback"},
      {Node3d(Node3d::CopyDeferredLightingId).debug_text(), "CopyDeferredLightingId"},
      {Node3d(Node3d::LateDownsampleDepth).debug_text(), "LateDownsampleDepth"},
      {Node3d(Node3d::Tonemapping).debug_text(), "Tonemapping"},
      {Node3d(Node3d::Upscaling).debug_text(), "Upscaling"},
      {Node3d(Node3d::EndMainPassPostProcessing).debug_text(), "EndMainPassPostProcessing"},
      {Node2d(Node2d::MainTransparentPass).debug_text(), "MainTransparentPass"},
      {Node2d(Node2d::Upscaling).debug_text(), "Upscaling"},
      {Node2d(Node2d::EndMainPassPostProcessing).debug_text(), "EndMainPassPostProcessing"},
      {std::string(kelvra_ecs::full_type_name<Node3d>()), "kelvra_core_pipeline::core_3d::graph::Node3d"},
      {std::string(kelvra_ecs::full_type_name<Core2d>()), "kelvra_core_pipeline::core_2d::graph::Core2d"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
  // If enumerators and names were reordered together, the text cases above would still pass; the
  // fixed positions catch a moved `Upscaling`.
  EXPECT_EQ(static_cast<int>(Node3d::Upscaling), 27);
  EXPECT_EQ(static_cast<int>(Node2d::Upscaling), 12);
}

// The same variant name in two label types: two labels, unequal both ways, hashed apart, interned
// apart; equal values of one type are one label.
TEST(CoreGraphLabels, UpscalingOfThe3dAnd2dGraphsAreDifferentLabels) {
  const Node3d three(Node3d::Upscaling);
  const Node2d two(Node2d::Upscaling);
  // The texts being equal is the premise: what separates the two labels below is their type, not
  // their name.
  EXPECT_EQ(three.debug_text(), two.debug_text());
  EXPECT_FALSE(three.dyn_eq(two));
  EXPECT_FALSE(two.dyn_eq(three));
  EXPECT_NE(hash_of(three), hash_of(two));
  EXPECT_FALSE(three.intern() == two.intern());
  EXPECT_NE(three.intern().fixed_hash(), two.intern().fixed_hash());

  // The right-hand sides are new temporaries, so this equality rests on type and value and not on
  // the object's address.
  EXPECT_TRUE(three.dyn_eq(Node3d(Node3d::Upscaling)));
  EXPECT_EQ(hash_of(three), hash_of(Node3d(Node3d::Upscaling)));
  EXPECT_FALSE(three.dyn_eq(Node3d(Node3d::Tonemapping)));
  EXPECT_NE(hash_of(three), hash_of(Node3d(Node3d::Tonemapping)));
  EXPECT_FALSE(Core3d{}.dyn_eq(Core2d{}));
  EXPECT_NE(hash_of(Core3d{}), hash_of(Core2d{}));
  EXPECT_TRUE(Core3d{}.dyn_eq(Core3d{}));
}

TEST(CoreGraphLabels, InterningFromTwoThreadsGivesOneHandle) {
  // Each thread counts the latch down and waits for the other, so both reach `intern()` at nearly
  // the same time instead of one finishing before the other starts.
  std::latch start(2);
  // Each thread writes only its own slot, so no lock is needed; `join` makes both writes visible
  // before they are read.
  std::optional<kelvra_ecs::Interned<kelvra_ecs::RenderLabel>> handles[2];
  std::thread threads[2];
  for (int i = 0; i < 2; ++i) {
    threads[i] = std::thread([&start, &handles, i] {
      start.arrive_and_wait();
      handles[i] = Node3d(Node3d::Tonemapping).intern();
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_TRUE(handles[0] && handles[1]);
  EXPECT_TRUE(*handles[0] == *handles[1]);
  EXPECT_EQ(&handles[0]->value(), &handles[1]->value());
  EXPECT_FALSE(*handles[0] == Node2d(Node2d::Tonemapping).intern());

  // A value made later interns to the copy stored first; nothing more is stored.
  const auto first = Node3d(Node3d::MainOpaquePass).intern();
  // Taken after the first `intern()`, so an entry which that call may have added is already
  // counted and only the second call is measured.
  const std::size_t stored = kelvra_ecs::RENDER_LABEL_INTERNER->size();
  const auto second = Node3d(Node3d::MainOpaquePass).intern();
  EXPECT_EQ(&first.value(), &second.value());
  EXPECT_EQ(kelvra_ecs::RENDER_LABEL_INTERNER->size(), stored);
  EXPECT_TRUE(Core3d{}.intern() == Core3d{}.intern());
  EXPECT_EQ(Core3d{}.intern()->debug_text(), "Core3d");
}

}  // namespace kelvra_core_pipeline::graph_test
