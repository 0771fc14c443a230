/*
 * Converts dynamic values into declared records and checks both the resulting fields and the
 * warnings logged on the way. Dynamic structs and enums are filled by name, so they can carry a
 * variant that the target enum does not declare. FromReflect covers the declared records, while
 * undeclared_variant and field_from_reflect are called directly, as a handwritten conversion
 * would. A CaptureLogs must exist before the conversion it observes, and warnings reduces its
 * records to the messages that count.
 */
#include <kelvra_reflect/builtins/euler_rot.hpp>
#include <kelvra_reflect/builtins/option.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/kinds/declared_variants.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>

#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace struct_ops_test {

using namespace kelvra_reflect;

// Records with a declared default holding enum fields, as game data built in code fills them.
struct Turret {
  // None of these defaults is what a test feeds in, so a kept default can be told from a converted
  // value: level starts at 1 and the cases supply 3.
  std::optional<u32> ammo = 5;
  vecmath::EulerRot order = vecmath::EulerRot::YXZ;
  u32 level = 1;
};
KELVRA_REFLECT_STRUCT(Turret, KELVRA_NAMED_PATH("struct_ops_test", "Turret"), Traits::Default,
                      field("ammo", &Turret::ammo), field("order", &Turret::order),
                      field("level", &Turret::level))

struct Slot {
  std::optional<u32> item;
};
// The member is registered without a name, so messages can refer to it only by its index.
KELVRA_REFLECT_TUPLE_STRUCT(Slot, KELVRA_NAMED_PATH("struct_ops_test", "Slot"), Traits::Default,
                            field(&Slot::item))

std::vector<std::string> warnings(const platform::log::CaptureLogs& logs) {
  std::vector<std::string> out;
  for (const platform::log::Record& record : logs.records()) {
    // Filtering by level and target keeps unrelated log lines from upsetting the exact comparisons
    // in the tests.
    if (record.level == platform::log::Level::Warn && record.target == "kelvra_reflect") {
      out.push_back(record.message);
    }
  }
  return out;
}

// Pairs a variant name with an empty payload and ties it to no enum type, so any name is accepted
// here and is only tested against a real enum on conversion.
DynamicEnum unit(std::string_view name) { return DynamicEnum(std::string(name), DynamicVariant()); }

// A field given a variant its enum lacks keeps its default and says so, naming the type, the field
// and the variant; the other fields still convert. A failed conversion of another kind, or a known
// variant whose payload does not convert, keeps the default silently.
TEST(StructOps, FieldOfAnUnknownVariantKeepsItsDefaultWithAWarning) {
  struct Case {
    const char* what;
    // Held as a function so that the conversion runs inside the loop, after the log capture has
    // been opened.
    std::function<std::optional<Turret>()> build;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"an optional naming no variant",
       [] {
         DynamicStruct value;
         value.insert("ammo", unit("Many"));
         value.insert("level", u32{3});
         return FromReflect<Turret>::from_reflect(value.as_partial());
       },
       {"`struct_ops_test::Turret` field `ammo`: `std::Option<u32>` has no variant `Many`; the field keeps "
        "its default"}},
      {"a unit enum naming no variant, and a typeless enum",
       [] {
         DynamicStruct value;
         // Order is inserted before ammo, yet the ammo warning is expected first: warnings follow
         // the order in which Turret declares its fields, not the order of insertion.
         value.insert("order", unit("Yzy"));
         value.insert("ammo", DynamicEnum());
         value.insert("level", u32{3});
         return FromReflect<Turret>::from_reflect(value.as_partial());
       },
       {"`struct_ops_test::Turret` field `ammo`: `std::Option<u32>` has no variant ``; the field keeps its "
        "default",
        "`struct_ops_test::Turret` field `order`: `vecmath::EulerRot` has no variant `Yzy`; the field keeps "
        "its default"}},
      {"a value of another kind, and a known variant without its payload",
       [] {
         DynamicStruct value;
         // A number names no variant at all, and Some below is a declared variant that merely
         // lacks its value, so neither counts as unknown.
         value.insert("order", u32{2});
         value.insert("ammo", unit("Some"));
         value.insert("level", u32{3});
         return FromReflect<Turret>::from_reflect(value.as_partial());
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh capture for each case keeps one case's warnings out of the next comparison.
    platform::log::CaptureLogs logs;
    const std::optional<Turret> built = c.build();
    // A field that cannot be converted does not fail the whole record.
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(built->ammo, std::optional<u32>(5));
    EXPECT_EQ(built->order, vecmath::EulerRot::YXZ);
    // Level is declared after both bad fields, so a 3 here shows that the conversion carried on
    // past them.
    EXPECT_EQ(built->level, 3U);
    EXPECT_EQ(warnings(logs), c.expected);
  }
}

// A conversion written by hand takes its fields through the same rule: a value naming a variant its
// type lacks, at any depth (here inside an optional), is found, never converted, and said once.
TEST(StructOps, HandWrittenConversionsSayAnUndeclaredVariantOnce) {
  using Order = std::optional<vecmath::EulerRot>;
  // Wraps an enum value as the single element of a tuple payload, which is the shape the
  // optional's Some variant takes.
  const auto some = [](DynamicEnum inner) {
    DynamicTuple payload;
    payload.insert_boxed(std::move(inner).into_box());
    return DynamicEnum("Some", DynamicVariant(std::move(payload)));
  };
  const DynamicEnum nested = some(unit("Yzy"));
  const DynamicEnum declared = some(unit("XYZ"));

  const std::optional<UndeclaredVariant> found = undeclared_variant(type_info<Order>(), nested.as_partial());
  ASSERT_TRUE(found.has_value());
  // The path is that of the inner enum, not of the optional: Some is declared, so the search goes
  // on into its payload and stops at Yzy.
  EXPECT_EQ(found->enum_path, "vecmath::EulerRot");
  EXPECT_EQ(found->variant, "Yzy");
  EXPECT_FALSE(undeclared_variant(type_info<Order>(), declared.as_partial()).has_value());
  const u32 number = 3;
  EXPECT_FALSE(
      undeclared_variant(type_info<Order>(), as_partial_reflect(number)).has_value());  // another kind

  // Opened after the direct undeclared_variant calls, so only what field_from_reflect logs is
  // counted.
  platform::log::CaptureLogs logs;
  // The type and field names are plain text used for the message; no such record is declared in
  // this test.
  EXPECT_EQ(field_from_reflect<Order>("game::Rig", "order", nested.as_partial()), std::nullopt);
  EXPECT_EQ(field_from_reflect<Order>("game::Rig", "order", declared.as_partial()),
            Order(vecmath::EulerRot::XYZ));
  // An absent field also gives an empty result, but without a warning, so the list below holds one
  // message for three calls.
  EXPECT_EQ(field_from_reflect<Order>("game::Rig", "order", std::nullopt), std::nullopt);
  EXPECT_EQ(warnings(logs),
            (std::vector<std::string>{"`game::Rig` field `order`: `vecmath::EulerRot` has no variant "
                                      "`Yzy`; the field keeps its default"}));
}

TEST(StructOps, TupleStructFieldOfAnUnknownVariantIsNamedByItsPosition) {
  platform::log::CaptureLogs logs;
  DynamicTupleStruct value;
  value.insert(unit("Plenty"));
  const std::optional<Slot> built = FromReflect<Slot>::from_reflect(value.as_partial());
  ASSERT_TRUE(built.has_value());
  // An empty item is also Slot's default, so this check alone cannot show why it is empty; the
  // warning below does.
  EXPECT_EQ(built->item, std::nullopt);
  EXPECT_EQ(warnings(logs),
            std::vector<std::string>{"`struct_ops_test::Slot` field `0`: `std::Option<u32>` has "
                                     "no variant `Plenty`; the field keeps its default"});
}

}  // namespace struct_ops_test
