/*
 * Checks how labels compare, hash and print when seen only through their base class. Two labels
 * are equal when both their type and their value agree, and interning must give the same verdict
 * as direct comparison. The label types cover the different shapes: unit labels, an enum label,
 * one with a field, and a pair built so that their own hashes collide.
 */
#include "kelvra_ecs/label/label.hpp"

#include <platform/base/hash.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kelvra_ecs {
namespace label_test {

struct LabelUpdate : ScheduleLabelBase<LabelUpdate> {
  static constexpr std::string_view NAME = "LabelUpdate";
};
struct LabelFirst : ScheduleLabelBase<LabelFirst> {
  static constexpr std::string_view NAME = "LabelFirst";
};
struct LabelRenderApp : AppLabelBase<LabelRenderApp> {
  static constexpr std::string_view NAME = "LabelRenderApp";
};

// The variants share one C++ type, so the variant value has to take part in equality. It also
// picks the text: Late is 1 and prints as NAMES[1].
struct LabelPhase : ScheduleLabelEnumBase<LabelPhase> {
  enum Variant { Early, Late };
  static constexpr std::string_view NAMES[] = {"Early", "Late"};
  using EnumLabelBase::EnumLabelBase;
};

// A label with a field: equal by its number, hashed by it, and printed with it.
struct LabelStage : ScheduleLabelBase<LabelStage> {
  explicit LabelStage(int n) : number(n) {}
  int number;
  friend bool operator==(const LabelStage& a, const LabelStage& b) { return a.number == b.number; }
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return platform::base::hash_u64(number); }
  void debug_fmt(std::string& out) const { out += fmt::format("LabelStage({})", number); }
};

// Two label types whose own hashes always agree.
struct SameHashA : ScheduleLabelBase<SameHashA> {
  friend bool operator==(const SameHashA&, const SameHashA&) { return true; }
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return 42; }
  void debug_fmt(std::string& out) const { out += "SameHashA"; }
};
struct SameHashB : ScheduleLabelBase<SameHashB> {
  friend bool operator==(const SameHashB&, const SameHashB&) { return true; }
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return 42; }
  void debug_fmt(std::string& out) const { out += "SameHashB"; }
};

// Each call starts a fresh hasher, so two results differ only through the labels themselves.
std::uint64_t dyn_hash_of(const Label& label) {
  LabelHasher hasher;
  label.dyn_hash(hasher);
  return hasher.finish();
}

TEST(EcsLabel, EqualityFollowsTypeAndValue) {
  struct Case {
    const char* name;
    // The cases hold references, so the labels are named locals that outlive the table.
    const ScheduleLabel& a;
    const ScheduleLabel& b;
    bool equal;
  };
  const LabelUpdate update_a;
  const LabelUpdate update_b;
  const LabelFirst first;
  // This form compiles only while the constructor from a variant is implicit; the next line covers
  // the direct form.
  const LabelPhase early_a = LabelPhase::Early;
  const LabelPhase early_b(LabelPhase::Early);
  const LabelPhase late(LabelPhase::Late);
  const LabelStage stage1a(1);
  const LabelStage stage1b(1);
  const LabelStage stage2(2);
  const LabelStage stage0(0);
  const Case cases[] = {
      {"two values of one unit label", update_a, update_b, true},
      {"two unit labels", update_a, first, false},
      {"one enum variant", early_a, early_b, true},
      {"two enum variants", early_a, late, false},
      {"equal fields", stage1a, stage1b, true},
      {"different fields", stage1a, stage2, false},
      {"enum variant 0 and a field of 0", early_a, stage0, false},
      {"unit label and enum label", update_a, early_a, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a.dyn_eq(c.b), c.equal);
    // Comparison is tried in both directions, since each side's type runs its own dyn_eq.
    EXPECT_EQ(c.b.dyn_eq(c.a), c.equal);
    EXPECT_EQ(c.a.intern() == c.b.intern(), c.equal);
    // Hashes are compared only for equal labels, because unequal ones are allowed to collide.
    if (c.equal) {
      EXPECT_EQ(dyn_hash_of(c.a), dyn_hash_of(c.b));
      EXPECT_EQ(c.a.intern().fixed_hash(), c.b.intern().fixed_hash());
    }
  }
}

TEST(EcsLabel, EqualOwnHashesOfDifferentTypesStillHashApart) {
  const SameHashA a;
  const SameHashB b;
  EXPECT_EQ(a.fixed_hash(), b.fixed_hash());
  // Both labels feed in 42, so the difference can come only from the type being hashed as well.
  EXPECT_NE(dyn_hash_of(a), dyn_hash_of(b));
  EXPECT_FALSE(a.dyn_eq(b));
  EXPECT_NE(a.intern(), b.intern());
  // Unit labels have no own hash: the type alone tells them apart.
  EXPECT_NE(dyn_hash_of(LabelUpdate{}), dyn_hash_of(LabelFirst{}));
}

TEST(EcsLabel, DebugTextComesFromTheLabelType) {
  struct Case {
    const Label& label;
    const char* text;
  };
  const LabelUpdate update;
  const LabelPhase late = LabelPhase::Late;
  const LabelStage stage(3);
  const LabelRenderApp app;
  const Case cases[] = {
      {update, "LabelUpdate"},
      {late, "Late"},
      {stage, "LabelStage(3)"},
      {app, "LabelRenderApp"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.label.debug_text(), c.text);
    EXPECT_EQ(fmt::format("{}", c.label), c.text);
  }
  // The text has 11 characters, so right alignment to width 12 adds one space. This shows that
  // handles honour format specifications.
  EXPECT_EQ(fmt::format("[{:>12}]", update.intern()), "[ LabelUpdate]");
  EXPECT_EQ(fmt::format("{}", app.intern()), "LabelRenderApp");
}

TEST(EcsLabel, EnumLabelsKeepTheirVariantThroughInterning) {
  const Interned<ScheduleLabel> late = LabelPhase(LabelPhase::Late).intern();
  // The downcast below is valid only for this exact type, so a mismatch has to end the test here.
  ASSERT_EQ(late.type_id(), type_id<LabelPhase>());
  EXPECT_EQ(static_cast<const LabelPhase&>(*late).variant(), LabelPhase::Late);
  EXPECT_EQ(fmt::format("{}", late), "Late");
}

}  // namespace label_test
}  // namespace kelvra_ecs
