/*
 * Checks reflection of opaque values, starting from type ids and type-erased references and going
 * on to downcasts, applying, cloning, hashing, equality and debug text. Primitives and strings
 * serve as ordinary values, Token stands for a type that declares nothing but cloning, and Meters
 * for one with its own equality and rendering. Owning operations consume their box and, when the
 * type does not match, return that box inside the error, so several tests carry it on into the
 * next attempt.
 */
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/reflect.hpp>

#include <platform/base/pass_hash.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace reflect_test {

using namespace kelvra_reflect;

// An opaque value without its own debug rendering, equality or hashing.
struct Token {
  int id = 0;
};
// With cloning as the one declared ability, hash and equality answer nullopt and the debug text
// falls back to the type path.
KELVRA_REFLECT_OPAQUE(Token, KELVRA_NAMED_PATH("game_net::token", "Token"), Traits::Clone)

// An opaque value that renders and compares itself.
struct Meters {
  f64 value = 0;
  friend bool operator==(const Meters&, const Meters&) = default;
  // The number is rendered as a float field, so a value of 1 prints as "Meters(1.0)".
  FmtResult debug(Formatter& f) const { return f.debug_tuple("Meters").field(value).finish(); }
};
KELVRA_REFLECT_OPAQUE(Meters, KELVRA_NAMED_PATH("game_units", "Meters"),
                      Traits::Clone | Traits::PartialEq | Traits::Debug)

TEST(TypeId, DistinctPerTypeAndStableUnderQualifiers) {
  // The ids differ even where both types have the same width, so a usize is never accepted where a
  // u64 is asked for.
  EXPECT_NE(type_id_of<u64>(), type_id_of<usize>());
  EXPECT_NE(type_id_of<i64>(), type_id_of<isize>());
  EXPECT_NE(type_id_of<f32>(), type_id_of<u32>());
  // Const and reference are stripped before the id is formed.
  EXPECT_EQ(type_id_of<const Token&>(), type_id_of<Token>());
  static_assert(type_id_of<Token>() == type_id_of<Token>(), "computed at compile time");
  EXPECT_NE(type_id_of<Token>(), type_id_of<Meters>());
}

// A type key hashes to the same value in a pass-through map as in a fixed-hash map.
TEST(TypeId, PassThroughAndFixedHashesAgree) {
  constexpr TypeId id = type_id_of<Meters>();
  // The pass-through hash is just the low part of the id. The other two hashers must agree with
  // it, or the same key would hash differently from one map type to another.
  static_assert(platform::base::NoOpHash{}(id) == id.low);
  EXPECT_EQ(platform::base::FixedHash<TypeId>{}(id), platform::base::NoOpHash{}(id));
  EXPECT_EQ(TypeIdHash{}(id), platform::base::NoOpHash{}(id));
}

TEST(Any, DowncastTestsTheTypeId) {
  f32 value = 1.5f;
  const AnyRef ref = AnyRef::of(value);
  // The downcast returns the address of the original, so the reference is a view and not a copy.
  EXPECT_EQ(ref.downcast<f32>(), &value);
  EXPECT_EQ(ref.downcast<u32>(), nullptr);
  AnyBox box = AnyBox::of(std::make_unique<u32>(9));
  // A failed downcast consumes the box but returns it as the error, which lets the next line try
  // again with the right type. The value 9 survives the first attempt.
  auto wrong = std::move(box).downcast<f32>();
  ASSERT_FALSE(wrong);
  auto right = std::move(wrong).error().downcast<u32>();
  ASSERT_TRUE(right);
  EXPECT_EQ(**right, 9u);
}

TEST(OpaqueReflect, AnswersOfAPrimitive) {
  f32 value = 2.0f;
  const PartialReflectRef ref = as_partial_reflect(value);
  EXPECT_EQ(ref.type_path(), "f32");
  EXPECT_EQ(ref.reflect_kind(), ReflectKind::Opaque);
  EXPECT_EQ(ref.reflect_ref().kind(), ReflectKind::Opaque);
  EXPECT_EQ(as_partial_reflect_mut(value).reflect_mut().kind(), ReflectKind::Opaque);
  EXPECT_FALSE(ref.is_dynamic());
  EXPECT_EQ(ref.get_represented_type_info(), &type_info<f32>());
  ASSERT_TRUE(ref.try_as_reflect());
  // A concrete value's data pointer is the address of the object itself.
  EXPECT_EQ(ref.try_as_reflect()->data(), &value);
  EXPECT_EQ(&ref.try_as_reflect()->reflect_type_info(), &type_info<f32>());
  EXPECT_EQ(ref.try_as_reflect()->type_id(), type_id_of<f32>());
  EXPECT_EQ(debug_string(ref), "2.0");
}

TEST(OpaqueReflect, TakeAndDowncastGiveTheSameBoxBackOnMismatch) {
  ReflectBox box = reflect_box(u32{7});
  // The address is noted before the moves, so a later match proves that the refused box is the
  // same allocation and not a copy.
  const void* address = box.data();
  auto as_f32 = take<f32>(std::move(box));
  ASSERT_FALSE(as_f32);
  ReflectBox back = std::move(as_f32).error();
  EXPECT_EQ(back.data(), address);
  auto owned = downcast<f32>(std::move(back));
  ASSERT_FALSE(owned);
  auto as_u32 = take<u32>(std::move(owned).error());
  ASSERT_TRUE(as_u32);
  EXPECT_EQ(*as_u32, 7u);

  // Here downcast yields an owning pointer, hence the double dereference, while take above yields
  // the value itself.
  auto pointer = downcast<std::string>(reflect_box(std::string("kept")));
  ASSERT_TRUE(pointer);
  EXPECT_EQ(**pointer, "kept");
}

TEST(OpaqueReflect, TakeFromReflect) {
  auto moved = take_from_reflect<f32>(partial_reflect_box(f32{4.5f}));
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, 4.5f);
  // A value that neither is the type nor converts comes back untouched.
  PartialReflectBox other = partial_reflect_box(std::string("text"));
  const void* address = other.data();
  auto refused = take_from_reflect<f32>(std::move(other));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().data(), address);
  EXPECT_EQ(refused.error().as_ref().type_path(), "std::String");
  EXPECT_EQ(FromReflect<u64>::from_reflect(as_partial_reflect(u64{3})), 3u);
  // Conversion goes by exact type: usize 3 is refused as u64 although the number would fit.
  EXPECT_EQ(FromReflect<u64>::from_reflect(as_partial_reflect(usize{3})), std::nullopt);
}

TEST(OpaqueReflect, TryApplyCopiesTheSameTypeOnly) {
  std::string target = "old";
  const std::string source = "new";
  // The target is overwritten by a copy, so the source still reads "new" afterwards.
  ASSERT_TRUE(as_partial_reflect_mut(target).try_apply(as_partial_reflect(source)));
  EXPECT_EQ(target, "new");
  EXPECT_EQ(source, "new");

  f32 number = 1.0f;
  // 2.0 could be held exactly by an f32, yet the f64 is refused and number keeps its 1.0.
  auto failed = as_partial_reflect_mut(number).try_apply(as_partial_reflect(f64{2.0}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(debug_string(failed.error()), "MismatchedTypes { from_type: \"f64\", to_type: \"f32\" }");
  EXPECT_EQ(number, 1.0f);
}

TEST(OpaqueReflect, ApplyStopsWithTheStandardMessage) {
  f32 number = 1.0f;
  // The apply panics inside the lambda, and panic_text returns the message for comparison.
  const std::string text = platform::testing::panic_text(
      [&] { as_partial_reflect_mut(number).apply(as_partial_reflect(Token{1})); });
  EXPECT_EQ(text, std::string(UNEXPECTED_FAILURE_MESSAGE) +
                      ": MismatchedTypes { from_type: \"game_net::token::Token\", to_type: \"f32\" }");
  as_partial_reflect_mut(number).apply(as_partial_reflect(f32{3.0f}));
  EXPECT_EQ(number, 3.0f);
}

TEST(OpaqueReflect, SetMovesTheSameTypeInAndGivesOthersBack) {
  std::string target = "old";
  ASSERT_TRUE(as_reflect_mut(target).set(reflect_box(std::string("new"))));
  EXPECT_EQ(target, "new");
  // The refused u8 box comes back in the error and the string from the earlier set stays in place.
  auto refused = as_reflect_mut(target).set(reflect_box(u8{1}));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().as_ref().is<u8>());
  EXPECT_EQ(target, "new");
}

TEST(OpaqueReflect, CloneAndToDynamicMakeIndependentCopies) {
  const std::string original = "copy me";
  auto clone = as_partial_reflect(original).reflect_clone();
  ASSERT_TRUE(clone);
  // Different addresses show that the clone owns its own storage.
  EXPECT_NE(clone->data(), &original);
  EXPECT_EQ(*clone->as_ref().downcast_ref<std::string>(), "copy me");

  auto taken = reflect_clone_and_take<std::string>(as_partial_reflect(original));
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, "copy me");
  // The received type in the error is that of the cloned string, the expected one that of the
  // request.
  auto mismatch = reflect_clone_and_take<u8>(as_partial_reflect(original));
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(debug_string(mismatch.error()), "FailedDowncast { expected: \"u8\", received: \"std::String\" }");

  // An opaque value has no dynamic counterpart, so to_dynamic gives a concrete copy and is_dynamic
  // stays false.
  PartialReflectBox dynamic = as_partial_reflect(f32{1.25f}).to_dynamic();
  EXPECT_FALSE(dynamic.as_ref().is_dynamic());
  EXPECT_EQ(debug_string(dynamic.as_ref()), "1.25");
}

TEST(OpaqueReflect, HashIsPresentOnlyForDeclaredHashing) {
  // Nullopt means that the type cannot be hashed. Floats answer this way like Token, which
  // declares no hashing.
  EXPECT_EQ(as_partial_reflect(f32{1.0f}).reflect_hash(), std::nullopt);
  EXPECT_EQ(as_partial_reflect(f64{1.0}).reflect_hash(), std::nullopt);
  EXPECT_EQ(as_partial_reflect(Token{1}).reflect_hash(), std::nullopt);
  const auto a = as_partial_reflect(u32{42}).reflect_hash();
  ASSERT_TRUE(a);
  // A fresh reflection hasher fed the type id, then the value.
  ReflectHasher expected;
  expected.write_type_id(type_id_of<u32>());
  feed_hash(expected, u32{42});
  EXPECT_EQ(a, expected.finish());
  EXPECT_EQ(as_partial_reflect(u32{42}).reflect_hash(), a);
  EXPECT_NE(as_partial_reflect(u32{43}).reflect_hash(), a);
  // Same bits, another type: the type id is fed first.
  EXPECT_NE(as_partial_reflect(i32{42}).reflect_hash(), a);
  // Two separate string objects with equal contents must hash alike, so the hash cannot depend on
  // an address.
  EXPECT_EQ(as_partial_reflect(std::string("ab")).reflect_hash(),
            as_partial_reflect(std::string("ab")).reflect_hash());
}

TEST(OpaqueReflect, PartialEqByTypeThenValue) {
  // NaN is unequal even to itself and the two zeros are equal, so floats are compared by value and
  // not by bits or address.
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  const f32 zero = 0.0f;
  const f32 negative_zero = -0.0f;
  const u32 one = 1;
  const i32 signed_one = 1;
  const Meters meters{2};
  const Token token{1};
  // The rows hold references, so their operands are named locals; a temporary would be gone before
  // the loop reads it. A want of false means that the values differ, nullopt that the type offers
  // no comparison.
  const struct {
    PartialReflectRef a;
    PartialReflectRef b;
    std::optional<bool> want;
  } cases[] = {
      {as_partial_reflect(nan), as_partial_reflect(nan), false},
      {as_partial_reflect(zero), as_partial_reflect(negative_zero), true},
      {as_partial_reflect(one), as_partial_reflect(one), true},
      {as_partial_reflect(one), as_partial_reflect(signed_one), false},
      {as_partial_reflect(meters), as_partial_reflect(meters), true},
      {as_partial_reflect(meters), as_partial_reflect(zero), false},
      {as_partial_reflect(token), as_partial_reflect(token), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.a.reflect_partial_eq(c.b), c.want) << c.a.type_path();
}

TEST(OpaqueReflect, DebugUsesOwnRenderingElseTheTypePath) {
  EXPECT_EQ(debug_string(as_partial_reflect(Token{5})), "Reflect(game_net::token::Token)");
  EXPECT_EQ(debug_string(as_partial_reflect(Meters{1})), "Meters(1.0)");
  EXPECT_EQ(debug_string(as_partial_reflect(std::string("hi"))), "\"hi\"");
  // A char32_t prints as a quoted character and not as its code number.
  EXPECT_EQ(debug_string(as_partial_reflect(U'a')), "'a'");
  EXPECT_EQ(debug_string(as_partial_reflect(true)), "true");
}

// Token declares cloning, so its ordinary reflect_clone would not reach this path; the shared
// default is called directly to get the error.
TEST(OpaqueReflect, CloneWithoutOwnCopyFailsWithNotImplemented) {
  // The shared default, as dynamic values use it.
  auto failed = defaults::reflect_clone(as_partial_reflect(Token{1}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(debug_string(failed.error()), "NotImplemented { type_path: \"game_net::token::Token\" }");
}

TEST(OpaqueReflect, OwnedViewKeepsOwnership) {
  // The temporary box is consumed by reflect_owned and its contents move into the view, so the
  // string can still be read after the statement ends.
  ReflectViewOwned view = partial_reflect_box(std::string("owned")).reflect_owned();
  ASSERT_EQ(view.kind(), ReflectKind::Opaque);
  auto* box = view.get<ReflectKind::Opaque>();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(debug_string(box->as_ref()), "\"owned\"");
}

}  // namespace reflect_test
