/*
 * Pins down when two IR expressions compare equal and which kinds report that they need no emit
 * statement. The first tests build expressions directly and compare them, using handles made from
 * bare indices, so no arena has to exist. The arena test then runs the same literal equality
 * through fetch_or_append, where it decides between reusing an element and adding one. The last
 * test needs no comparison and just asks each built expression for its answer.
 */
#include "platform/shader/ir/expressions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/shader/ir/arena.hpp"

namespace expressions_test {

using namespace platform::shader::ir;

// The argument's type picks the overload, so F32{1.0f} and F64{1.0} end up as different literal
// alternatives even though the number is the same.
Expression lit(Literal::F64 v) { return expr::Literal{Literal{v}}; }
Expression lit(Literal::F32 v) { return expr::Literal{Literal{v}}; }
Expression lit(Literal::F16 v) { return expr::Literal{Literal{v}}; }
Expression lit(Literal::AbstractFloat v) { return expr::Literal{Literal{v}}; }
Expression lit(Literal::I32 v) { return expr::Literal{Literal{v}}; }
Expression lit(Literal::U32 v) { return expr::Literal{Literal{v}}; }

constexpr double NAN_D = std::numeric_limits<double>::quiet_NaN();
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();
constexpr float INF_F = std::numeric_limits<float>::infinity();

TEST(ShaderExpressionEquality, FloatLiteralsCompareByValue) {
  struct Case {
    const char* what;
    Expression a;
    Expression b;
    bool equal;
  };
  // Each row is compared as a whole expression. The nearest-neighbour row uses the first float
  // above 1.0f, so a comparison with a tolerance would fail there.
  const Case cases[] = {
      {"f32 NaN never equals itself", lit(Literal::F32{NAN_F}), lit(Literal::F32{NAN_F}), false},
      {"f64 NaN never equals itself", lit(Literal::F64{NAN_D}), lit(Literal::F64{NAN_D}), false},
      {"abstract NaN", lit(Literal::AbstractFloat{NAN_D}), lit(Literal::AbstractFloat{NAN_D}), false},
      {"f16 NaN", lit(Literal::F16{NAN_F}), lit(Literal::F16{NAN_F}), false},
      {"f32 +0 and -0", lit(Literal::F32{0.0f}), lit(Literal::F32{-0.0f}), true},
      {"f64 +0 and -0", lit(Literal::F64{0.0}), lit(Literal::F64{-0.0}), true},
      {"f16 +0 and -0", lit(Literal::F16{0.0f}), lit(Literal::F16{-0.0f}), true},
      {"abstract +0 and -0", lit(Literal::AbstractFloat{-0.0}), lit(Literal::AbstractFloat{0.0}), true},
      {"f32 infinities", lit(Literal::F32{INF_F}), lit(Literal::F32{INF_F}), true},
      {"f32 opposite infinities", lit(Literal::F32{INF_F}), lit(Literal::F32{-INF_F}), false},
      {"f32 equal values", lit(Literal::F32{1.5f}), lit(Literal::F32{1.5f}), true},
      {"f32 nearest neighbours", lit(Literal::F32{1.0f}), lit(Literal::F32{std::nextafter(1.0f, 2.0f)}),
       false},
      {"same value, f32 and f64", lit(Literal::F32{1.0f}), lit(Literal::F64{1.0}), false},
      {"same value, f32 and f16", lit(Literal::F32{1.0f}), lit(Literal::F16{1.0f}), false},
      {"same value, f64 and abstract", lit(Literal::F64{2.0}), lit(Literal::AbstractFloat{2.0}), false},
      {"same bits, i32 and u32", lit(Literal::I32{7}), lit(Literal::U32{7}), false},
      {"literal and zero value", lit(Literal::F32{0.0f}), expr::ZeroValue{Handle<Type>::from_index(0)},
       false},
  };
  for (const Case& c : cases) {
    // Both operand orders are checked, so an equality that treats its sides differently shows up.
    // The row's text is printed because one test runs the whole table.
    EXPECT_EQ(c.a == c.b, c.equal) << c.what;
    EXPECT_EQ(c.b == c.a, c.equal) << c.what;
  }
}

TEST(ShaderExpressionEquality, CompositeKindsCompareOperandHandles) {
  // Equality looks at the handles themselves and does not follow them, which is why indices
  // without an arena are enough.
  const auto h = [](std::uint32_t i) { return Handle<Expression>::from_index(i); };
  const Expression add{expr::Binary{BinaryOperator::Add, h(0), h(1)}};
  EXPECT_EQ(add, Expression(expr::Binary{BinaryOperator::Add, h(0), h(1)}));
  // Swapped operands count as different although addition commutes: the comparison is structural,
  // not mathematical.
  EXPECT_NE(add, Expression(expr::Binary{BinaryOperator::Add, h(1), h(0)}));
  EXPECT_NE(add, Expression(expr::Binary{BinaryOperator::Subtract, h(0), h(1)}));

  const Expression bitcast{expr::As{h(0), ScalarKind::Uint, std::nullopt}};
  EXPECT_NE(bitcast,
            Expression(expr::As{h(0), ScalarKind::Uint, std::uint8_t{4}}));  // conversion is not bitcast

  const expr::Math clamp{MathFunction::Clamp, h(0), h(1), h(2), std::nullopt};
  // The copy differs in the last optional operand alone, empty on one side and filled on the
  // other, so equality has to cover the trailing operands too.
  expr::Math clamp_more = clamp;
  clamp_more.arg3 = h(3);
  EXPECT_NE(Expression(clamp), Expression(clamp_more));

  // The longer list starts with the same two components, so comparing just the common prefix would
  // wrongly call them equal.
  const expr::Compose two{Handle<Type>::from_index(2), {h(0), h(1)}};
  EXPECT_NE(Expression(two), Expression(expr::Compose{Handle<Type>::from_index(2), {h(0), h(1), h(1)}}));
}

// Deduplicating appends rely on literal equality: a NaN is always a new element, -0 finds +0.
TEST(ShaderExpressionEquality, FetchOrAppendFollowsLiteralEquality) {
  Arena<Expression> arena;
  const auto zero = arena.fetch_or_append(lit(Literal::F32{0.0f}), Span{1, 2});
  const auto nan = arena.fetch_or_append(lit(Literal::F32{NAN_F}), Span{3, 4});
  // Four appends leave three elements: +0, the first NaN and the second NaN. The -0 returns the
  // handle of +0.
  EXPECT_EQ(arena.fetch_or_append(lit(Literal::F32{-0.0f}), Span{5, 6}), zero);
  EXPECT_NE(arena.fetch_or_append(lit(Literal::F32{NAN_F}), Span{7, 8}), nan);
  EXPECT_EQ(arena.size(), 3u);
  // Finding an existing element keeps the span it was first added with, here {1, 2} and not {5,
  // 6}.
  EXPECT_EQ(arena.get_span(zero), (Span{1, 2}));
}

TEST(ShaderExpressionEquality, OnlyReferencesAndLiteralsNeedNoEmit) {
  // The handle is a mere placeholder operand; nothing in this test looks up what it refers to.
  const auto h = Handle<Expression>::from_index(0);
  EXPECT_TRUE(lit(Literal::F32{1.0f}).needs_no_emit());
  EXPECT_TRUE(Expression(expr::Constant{}).needs_no_emit());
  EXPECT_TRUE(Expression(expr::Override{}).needs_no_emit());
  EXPECT_TRUE(Expression(expr::ZeroValue{}).needs_no_emit());
  EXPECT_TRUE(Expression(expr::FunctionArgument{1}).needs_no_emit());
  EXPECT_TRUE(Expression(expr::GlobalVariable{}).needs_no_emit());
  EXPECT_TRUE(Expression(expr::LocalVariable{}).needs_no_emit());
  EXPECT_FALSE(Expression(expr::Load{h}).needs_no_emit());
  EXPECT_FALSE(Expression(expr::Compose{}).needs_no_emit());
  EXPECT_FALSE(Expression(expr::CallResult{}).needs_no_emit());
  EXPECT_FALSE(Expression(expr::RayQueryProceedResult{}).needs_no_emit());
}

}  // namespace expressions_test
