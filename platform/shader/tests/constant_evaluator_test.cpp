/*
 * Checks the evaluator that folds constant shader expressions while they are appended to a module
 * or a function. Most tests build operands through a Fixture, hand one expression to the evaluator
 * and read the folded result back as a flat list of literals; a refusal comes back as an error
 * value. The module, the kind tracker and the evaluator work on shared state: results go into the
 * module's global expressions, and the tracker records whether they are constant, override or
 * runtime. Operands have to be appended before the expression that names them. Tables cover
 * operators, casts and built-in functions, and a seeded random test comes last.
 */
#include "platform/shader/ir/constant_evaluator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace constant_evaluator_test {

using namespace platform::shader::ir;

using L = Literal;
// The second field is the width in bytes. It is part of the type, so F32 and F16 differ by width
// alone, while AFLOAT and an ordinary 8-byte float differ by kind alone.
constexpr Scalar F32{ScalarKind::Float, 4};
constexpr Scalar F16{ScalarKind::Float, 2};
constexpr Scalar I32{ScalarKind::Sint, 4};
constexpr Scalar U32{ScalarKind::Uint, 4};
constexpr Scalar BOOL{ScalarKind::Bool, 1};
constexpr Scalar AINT{ScalarKind::AbstractInt, 8};
constexpr Scalar AFLOAT{ScalarKind::AbstractFloat, 8};

L f32(float v) { return L{L::F32{v}}; }
// The literal carries a float, so it can be given a value that 16 bits cannot hold. Rounding
// happens when the evaluator appends it: f16(0.1f) ends up as 0x1.998p-4, and f16(70000.0f) is
// refused.
L f16(float v) { return L{L::F16{v}}; }
L i32(std::int32_t v) { return L{L::I32{v}}; }
L u32(std::uint32_t v) { return L{L::U32{v}}; }
L b(bool v) { return L{L::Bool{v}}; }
L aint(std::int64_t v) { return L{L::AbstractInt{v}}; }
L afloat(double v) { return L{L::AbstractFloat{v}}; }

// The handle of a successful evaluation; a failure of the test otherwise.
Handle<Expression> ok(const platform::base::Expected<Handle<Expression>, ConstantEvaluatorError>& r) {
  // The streamed message is evaluated on failure only, so error() is not touched when r holds a
  // value.
  EXPECT_TRUE(r.has_value()) << r.error().message;
  // EXPECT_TRUE does not leave the function, so a failed evaluation still needs something to
  // return. The default handle lets the test carry on after the failure has been recorded.
  return r.has_value() ? *r : Handle<Expression>{};
}

// A module under construction with an evaluator over its global expressions, and helpers to build
// constant values through it and read them back.
struct Fixture {
  Module module;
  ExpressionKindTracker kinds;
  // Built from module and kinds, which must stay declared above it because members are initialised
  // in declaration order. Constants and types that tests later add straight to module are seen by
  // this evaluator, so it works on the module itself and not on a copy. The last argument, false,
  // makes it refuse override expressions.
  ConstantEvaluator eval = ConstantEvaluator::for_module(module, kinds, false);

  Handle<Type> ty(TypeInner inner) {
    // The type table keeps equal types once, so asking twice for the same inner type gives the
    // same handle. Tests can therefore call f.vec(2, F32) wherever they need it without keeping
    // the result.
    return module.types.insert(Type{std::nullopt, std::move(inner)}, Span{});
  }
  // The count is cast to the enum without a check, so callers have to pass 2, 3 or 4.
  Handle<Type> vec(std::uint32_t n, Scalar s) { return ty(type::Vector{static_cast<VectorSize>(n), s}); }
  // Columns come first, then rows: mat(2, 3) has two columns of three components each.
  Handle<Type> mat(std::uint32_t c, std::uint32_t r, Scalar s = F32) {
    return ty(type::Matrix{static_cast<VectorSize>(c), static_cast<VectorSize>(r), s});
  }
  // The stride is 4 whatever the base type is. The array cast test relies on this number when it
  // checks that a cast keeps the stride.
  Handle<Type> array(Handle<Type> base, std::uint32_t n) { return ty(type::Array{base, n, 4}); }

  // For expressions that have to succeed, mostly operands. An error is recorded as a test failure
  // and a default handle is returned, so use try_add where the error itself is under test.
  Handle<Expression> add(Expression e) {
    auto r = eval.try_eval_and_append(std::move(e), Span{});
    EXPECT_TRUE(r.has_value()) << r.error().message;
    return r.has_value() ? *r : Handle<Expression>{};
  }
  Handle<Expression> lit(L l) { return add(expr::Literal{l}); }
  Handle<Expression> compose(Handle<Type> t, const std::vector<L>& comps) {
    std::vector<Handle<Expression>> hs;
    // The component literals go into the arena first, in order, because the composition refers to
    // them by handle. Nothing here checks their number or kind against t, which lets tests build
    // values that do not match their type.
    for (const L& c : comps) hs.push_back(lit(c));
    return add(expr::Compose{t, hs});
  }
  Handle<Expression> vector(const std::vector<L>& comps) {
    // Takes the scalar type from the first literal, so comps must not be empty. The other literals
    // are expected to be of the same kind; a mixed list would produce a vector whose type follows
    // comps[0].
    return compose(vec(static_cast<std::uint32_t>(comps.size()), scalar_of(comps[0])), comps);
  }
  static Scalar scalar_of(const L& l) {
    // The lambda takes the alternative by value, so decltype(v) is the plain literal type and one
    // branch is compiled in for each listed kind. A kind that is not listed falls through to the
    // last return, the 8-byte float.
    return std::visit(
        [](auto v) -> Scalar {
          using T = decltype(v);
          if constexpr (std::is_same_v<T, L::F32>) return F32;
          if constexpr (std::is_same_v<T, L::F16>) return F16;
          if constexpr (std::is_same_v<T, L::I32>) return I32;
          if constexpr (std::is_same_v<T, L::U32>) return U32;
          if constexpr (std::is_same_v<T, L::Bool>) return BOOL;
          if constexpr (std::is_same_v<T, L::AbstractInt>) return AINT;
          if constexpr (std::is_same_v<T, L::AbstractFloat>) return AFLOAT;
          return Scalar{ScalarKind::Float, 8};
        },
        l.value);
  }

  // The scalar components of a value in the global expressions, in memory order.
  std::vector<L> flat(Handle<Expression> h) const {
    std::vector<L> out;
    flat_into(h, out);
    return out;
  }
  void flat_into(Handle<Expression> h, std::vector<L>& out) const {
    // Walks the value depth first. A literal adds itself, a composition adds its parts in order,
    // and a constant is followed to its initialiser. A 2x2 matrix with columns (1, 2) and (3, 4)
    // therefore reads as 1, 2, 3, 4. There is no depth limit, so the walk suits values known to
    // end, not a constant that refers to itself.
    const Expression& e = module.global_expressions[h];
    if (const auto* l = e.get_if<expr::Literal>()) {
      out.push_back(l->value);
    } else if (const auto* c = e.get_if<expr::Compose>()) {
      for (const auto part : c->components) flat_into(part, out);
    } else if (const auto* k = e.get_if<expr::Constant>()) {
      flat_into(module.constants[k->constant].init, out);
    } else {
      // Unexpanded forms such as ZeroValue and Splat land here. A test that wants numbers from
      // them has to pick out an element or run an operation on them first.
      ADD_FAILURE() << "not a literal or composition";
    }
  }

  // The same call as in add, but the outcome is handed back untouched, so the caller must test it
  // before reading the handle.
  platform::base::Expected<Handle<Expression>, ConstantEvaluatorError> try_add(Expression e) {
    return eval.try_eval_and_append(std::move(e), Span{});
  }
};

// Same kind and value; floats compare bit-exactly after +0/-0, which Literal's == merges.
bool same(const L& a, const L& b) { return a == b; }

std::string show(const std::vector<L>& v) {
  std::string s;
  for (const L& l : v) {
    s += std::visit([](auto x) { return std::to_string(x.value); }, l.value);
    // The index of the variant alternative tells apart literals that print the same number, such
    // as 1 as i32 and 1 as u32. It matters for floats too: std::to_string prints six decimals, so
    // 1 and 1 + 2^-30 both read 1.000000.
    s += std::string(" (kind ") + std::to_string(l.value.index()) + ") ";
  }
  return s;
}

// An operand of a table row: a scalar or a vector of literals.
using Operand = std::vector<L>;

// A row that should succeed lists one literal per result component in expected. A row that should
// fail leaves expected empty and names a piece of the message in error, so that the right check
// has to be the one that refuses it.
struct BinaryCase {
  const char* what;
  BinaryOperator op;
  Operand left;
  Operand right;
  Operand expected;  // empty: an error whose message holds `error`
  const char* error = "";
};

TEST(ShaderConstantEvaluator, BinaryOperatorsOnScalarsAndVectors) {
  // The signed range is lopsided: the minimum is -2147483648 and the maximum 2147483647. Dividing
  // the minimum by -1 would give 2147483648, which does not fit, and the modulo row expects the
  // same error even though the remainder would be 0.
  constexpr auto I32_MIN = std::numeric_limits<std::int32_t>::min();
  constexpr auto I32_MAX = std::numeric_limits<std::int32_t>::max();
  // Abstract integers are 64 bits wide, so 2^30 * 8 = 2^33 is an ordinary result for them, while
  // doubling this maximum overflows.
  constexpr auto I64_MAX = std::numeric_limits<std::int64_t>::max();
  using B = BinaryOperator;
  // The rounding rows add less than half a step: f32 has 23 fraction bits, so 1 + 2^-30 stays 1,
  // and f16 has 10, so 1 + 2^-12 stays 1. An abstract float keeps the small term. For signed left
  // shifts the bits pushed out must match the resulting sign: 0x40000000 << 1 would turn negative
  // and is refused, while -1 << 31 loses nothing but ones and gives the minimum. An unsigned shift
  // may not push out a set bit, so 3 << 31 fails.
  const BinaryCase cases[] = {
      {"i32 add", B::Add, {i32(2)}, {i32(3)}, {i32(5)}},
      {"i32 add overflows", B::Add, {i32(I32_MAX)}, {i32(1)}, {}, "overflows"},
      {"u32 subtract overflows", B::Subtract, {u32(1)}, {u32(2)}, {}, "overflows"},
      {"abstract int multiply overflows", B::Multiply, {aint(I64_MAX)}, {aint(2)}, {}, "overflows"},
      {"abstract int holds more than i32",
       B::Multiply,
       {aint(1 << 30)},
       {aint(8)},
       {aint(std::int64_t{1} << 33)}},
      {"i32 division truncates", B::Divide, {i32(-7)}, {i32(2)}, {i32(-3)}},
      {"i32 modulo keeps the dividend's sign", B::Modulo, {i32(-7)}, {i32(2)}, {i32(-1)}},
      {"division by zero", B::Divide, {i32(1)}, {i32(0)}, {}, "division by zero"},
      {"modulo by zero", B::Modulo, {u32(1)}, {u32(0)}, {}, "division by zero"},
      {"i32 min / -1", B::Divide, {i32(I32_MIN)}, {i32(-1)}, {}, "overflows"},
      {"i32 min % -1", B::Modulo, {i32(I32_MIN)}, {i32(-1)}, {}, "overflows"},
      {"f32 sum is rounded to f32", B::Add, {f32(1.0f)}, {f32(0x1p-30f)}, {f32(1.0f)}},
      {"abstract float keeps double precision",
       B::Add,
       {afloat(1.0)},
       {afloat(0x1p-30)},
       {afloat(1.0 + 0x1p-30)}},
      {"f32 overflow is not finite", B::Multiply, {f32(3e38f)}, {f32(10.0f)}, {}, "not a finite"},
      {"f32 division by zero", B::Divide, {f32(1.0f)}, {f32(0.0f)}, {}, "not a finite"},
      {"f16 rounds to half precision", B::Add, {f16(1.0f)}, {f16(0x1p-12f)}, {f16(1.0f)}},
      {"f16 overflow", B::Multiply, {f16(60000.0f)}, {f16(2.0f)}, {}, "not a finite"},
      {"float modulo", B::Modulo, {f32(-7.5f)}, {f32(2.0f)}, {f32(-1.5f)}},
      {"comparison", B::Less, {i32(-1)}, {i32(0)}, {b(true)}},
      {"unsigned comparison", B::Greater, {u32(0xffffffffu)}, {u32(1)}, {b(true)}},
      {"logical and", B::LogicalAnd, {b(true)}, {b(false)}, {b(false)}},
      {"bool or", B::InclusiveOr, {b(false)}, {b(true)}, {b(true)}},
      {"bitwise xor", B::ExclusiveOr, {u32(0xf0)}, {u32(0xff)}, {u32(0x0f)}},
      {"shift left", B::ShiftLeft, {u32(1)}, {u32(31)}, {u32(0x80000000u)}},
      {"shift by the width", B::ShiftLeft, {u32(1)}, {u32(32)}, {}, "not less than the bit width"},
      {"shift right by the width", B::ShiftRight, {i32(1)}, {u32(32)}, {}, "not less than the bit width"},
      {"signed shift left drops a set bit", B::ShiftLeft, {i32(0x40000000)}, {u32(1)}, {}, "overflows"},
      {"signed shift left of -1", B::ShiftLeft, {i32(-1)}, {u32(31)}, {i32(I32_MIN)}},
      {"unsigned shift left drops a set bit", B::ShiftLeft, {u32(3)}, {u32(31)}, {}, "overflows"},
      {"arithmetic shift right", B::ShiftRight, {i32(-8)}, {u32(1)}, {i32(-4)}},
      {"abstract int shift", B::ShiftLeft, {aint(1)}, {aint(40)}, {aint(std::int64_t{1} << 40)}},
      {"abstract operand takes the concrete type", B::Add, {f32(1.5f)}, {aint(2)}, {f32(3.5f)}},
      {"abstract int meets abstract float", B::Multiply, {aint(3)}, {afloat(0.5)}, {afloat(1.5)}},
      {"abstract too big for i32", B::Add, {i32(1)}, {aint(std::int64_t{1} << 40)}, {}, "does not fit"},
      {"mismatched concrete kinds", B::Add, {i32(1)}, {u32(1)}, {}, "do not match"},
      {"float bitwise and", B::And, {f32(1)}, {f32(1)}, {}, "does not apply"},
      {"vector add", B::Add, {i32(1), i32(2)}, {i32(10), i32(20)}, {i32(11), i32(22)}},
      {"vector times scalar", B::Multiply, {f32(1), f32(2), f32(3)}, {f32(2)}, {f32(2), f32(4), f32(6)}},
      {"scalar minus vector", B::Subtract, {i32(10)}, {i32(1), i32(2)}, {i32(9), i32(8)}},
      {"vector comparison", B::Equal, {u32(1), u32(2)}, {u32(1), u32(3)}, {b(true), b(false)}},
      {"vector overflow in one component", B::Add, {i32(0), i32(I32_MAX)}, {i32(1)}, {}, "overflows"},
      {"vector sizes differ", B::Add, {i32(0), i32(1)}, {i32(0), i32(1), i32(2)}, {}, "do not agree"},
  };
  for (const BinaryCase& c : cases) {
    // A new module for each row keeps one row's expressions and types from affecting the next.
    Fixture f;
    // One literal becomes a scalar and several become a vector. This is how the rows mix the two,
    // as in a scalar minus a vector, where 10 - (1, 2) gives (9, 8).
    const auto operand = [&](const Operand& o) { return o.size() == 1 ? f.lit(o[0]) : f.vector(o); };
    const auto left = operand(c.left);
    const auto right = operand(c.right);
    auto r = f.try_add(expr::Binary{c.op, left, right});
    if (c.expected.empty()) {
      ASSERT_FALSE(r.has_value()) << c.what;
      // Matches a fragment, so the wording around it may change. The continue below is needed
      // because there is no result to read in this case.
      EXPECT_NE(r.error().message.find(c.error), std::string::npos) << c.what << ": " << r.error().message;
      continue;
    }
    // Stops the test on an error, because the lines below dereference r.
    ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().message;
    const auto got = f.flat(*r);
    // Has to be fatal: the loop below indexes expected by the size of got.
    ASSERT_EQ(got.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_TRUE(same(got[i], c.expected[i])) << c.what << ": got " << show(got);
    // A folded result must also be recorded as constant, or later expressions built on it would
    // not be folded.
    EXPECT_TRUE(f.kinds.is_const(*r)) << c.what;
  }
}

struct UnaryCase {
  const char* what;
  UnaryOperator op;
  L operand;
  std::optional<L> expected;  // nullopt: an error
};

TEST(ShaderConstantEvaluator, UnaryOperators) {
  using U = UnaryOperator;
  // Negation has no answer for the minimum of a signed type, since 2147483648 is one past the i32
  // maximum, and the abstract minimum fails for the same reason in 64 bits. Negating a u32 is
  // refused whatever its value. Logical not takes booleans and bitwise not takes integers, so the
  // rows with the wrong kind expect errors.
  const UnaryCase cases[] = {
      {"negate i32", U::Negate, i32(5), i32(-5)},
      {"negate i32 min", U::Negate, i32(std::numeric_limits<std::int32_t>::min()), std::nullopt},
      {"negate abstract int min", U::Negate, aint(std::numeric_limits<std::int64_t>::min()), std::nullopt},
      {"negate abstract int", U::Negate, aint(std::int64_t{1} << 40), aint(-(std::int64_t{1} << 40))},
      {"negate u32", U::Negate, u32(1), std::nullopt},
      {"negate f32", U::Negate, f32(1.5f), f32(-1.5f)},
      {"not", U::LogicalNot, b(false), b(true)},
      {"not of an integer", U::LogicalNot, i32(0), std::nullopt},
      {"bitwise not", U::BitwiseNot, u32(0x0f0f0f0fu), u32(0xf0f0f0f0u)},
      {"bitwise not of a float", U::BitwiseNot, f32(1), std::nullopt},
  };
  for (const UnaryCase& c : cases) {
    Fixture f;
    auto r = f.try_add(expr::Unary{c.op, f.lit(c.operand)});
    // Compares success with what the row expects, so an unexpected error and an unexpected result
    // both stop the test here.
    ASSERT_EQ(r.has_value(), c.expected.has_value()) << c.what;
    if (r.has_value()) {
      EXPECT_EQ(f.flat(*r), std::vector<L>{*c.expected}) << c.what;
    }
  }
}

struct CastCase {
  const char* what;
  L value;
  Scalar target;
  std::optional<L> expected;  // nullopt: an error
};

TEST(ShaderConstantEvaluator, ValueConversions) {
  // Abstract values must fit their target, while concrete ones saturate or keep their bits. A
  // float is clamped to the largest value of its own type that the target can hold: f32 steps by
  // 128 just below 2^31, so 3e9 becomes 2147483520, while f64 can hold 2147483647 exactly. The
  // abstract float 3e9 becomes an f32 first and so ends at 2147483520 too. Ties go to the even
  // neighbour: 2^24 + 1 becomes 16777216 in f32, and 2049 becomes 2048 in f16, where the step is
  // 2.
  const CastCase cases[] = {
      {"abstract int to i32", aint(-7), I32, i32(-7)},
      {"abstract int past i32", aint(std::int64_t{1} << 31), I32, std::nullopt},
      {"negative abstract int to u32", aint(-1), U32, std::nullopt},
      {"abstract int to u32 max", aint(0xffffffffLL), U32, u32(0xffffffffu)},
      {"abstract int to f32 rounds", aint((std::int64_t{1} << 24) + 1), F32, f32(16777216.0f)},
      {"abstract int past f16", aint(70000), F16, std::nullopt},
      {"abstract float to f32 rounds", afloat(0.1), F32, f32(0.1f)},
      {"abstract float past f32", afloat(1e39), F32, std::nullopt},
      {"abstract float to f16 ties to even", afloat(2049.0), F16, f16(2048.0f)},
      {"abstract float to i32 truncates", afloat(-2.9), I32, i32(-2)},
      {"f32 to i32 saturates", f32(3e9f), I32, i32(2147483520)},
      {"f32 to i32 saturates low", f32(-3e9f), I32, i32(std::numeric_limits<std::int32_t>::min())},
      {"f32 to u32 saturates", f32(1e10f), U32, u32(4294967040u)},
      {"negative f32 to u32", f32(-5.0f), U32, u32(0)},
      {"f32 past f16", f32(1e5f), F16, std::nullopt},
      {"i32 to u32 keeps the bits", i32(-1), U32, u32(0xffffffffu)},
      {"u32 to i32 keeps the bits", u32(0x80000000u), I32, i32(std::numeric_limits<std::int32_t>::min())},
      {"bool to f32", b(true), F32, f32(1.0f)},
      {"f32 to bool", f32(-0.5f), BOOL, b(true)},
      {"u32 to bool", u32(0), BOOL, b(false)},
      {"abstract int to abstract float", aint(3), AFLOAT, afloat(3.0)},
      {"f64 to u64 saturates below 2^64", L{L::F64{1e30}}, Scalar{ScalarKind::Uint, 8},
       L{L::U64{18446744073709549568ull}}},
      {"f64 to i32 saturates at the maximum", L{L::F64{1e10}}, I32,
       i32(std::numeric_limits<std::int32_t>::max())},
      {"abstract float to i32 goes through f32", afloat(3e9), I32, i32(2147483520)},
  };
  for (const CastCase& c : cases) {
    Fixture f;
    const auto value = f.lit(c.value);
    // Calls the conversion directly; the As expression further down must give the same value by
    // the other route.
    auto r = f.eval.cast(value, c.target, Span{});
    ASSERT_EQ(r.has_value(), c.expected.has_value()) << c.what;
    // Rows that expect an error end here, so the As route is tried for successful conversions
    // only.
    if (!r.has_value()) continue;
    EXPECT_EQ(f.flat(*r), std::vector<L>{*c.expected}) << c.what << ": " << show(f.flat(*r));
    // The same conversion written as an expression.
    auto as = f.try_add(expr::As{value, c.target.kind, c.target.width});
    ASSERT_TRUE(as.has_value()) << c.what;
    EXPECT_EQ(f.flat(*as), std::vector<L>{*c.expected}) << c.what;
  }
}

TEST(ShaderConstantEvaluator, CastConvertsEveryComponentOfArrays) {
  Fixture f;
  const auto arr = f.array(f.ty(type::Scalar{AINT}), 3);
  const auto value = f.compose(arr, {aint(1), aint(-2), aint(3)});
  // An array type names its element type, so converting the components is not enough: the result
  // needs an array type with an f32 base. The checks below see that this type keeps the length 3
  // and the stride 4.
  auto r = f.eval.cast(value, F32, Span{});
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(f.flat(*r), (std::vector<L>{f32(1), f32(-2), f32(3)}));
  const auto& compose = *f.module.global_expressions[*r].get_if<expr::Compose>();
  const auto& array = std::get<type::Array>(f.module.types[compose.ty].inner);
  EXPECT_EQ(f.module.types[array.base].inner, TypeInner{type::Scalar{F32}});
  EXPECT_EQ(array.size, ArraySize{3u});
  EXPECT_EQ(array.stride, 4u);
  // Already of the target type: the value itself.
  EXPECT_EQ(ok(f.eval.cast(*r, F32, Span{})), *r);
  // One component that does not fit fails the whole cast. Here 2^40 is far beyond the i32 maximum,
  // while its neighbours 1 and 3 would convert.
  EXPECT_FALSE(f.eval.cast(f.compose(arr, {aint(1), aint(std::int64_t{1} << 40), aint(3)}), I32, Span{}));
}

TEST(ShaderConstantEvaluator, Bitcasts) {
  struct Case {
    const char* what;
    L value;
    ScalarKind kind;
    std::optional<L> expected;
  };
  // These rows keep the bits and change how they are read: 0x3f800000 is 1.0 as an f32 and
  // 0x40000000 is 2.0. An abstract int has no concrete width of its own, so -1 is taken as an i32
  // first and gives 0xffffffff. Bits that spell a NaN are refused, because a constant float has to
  // be finite.
  const Case cases[] = {
      {"f32 bits as u32", f32(1.0f), ScalarKind::Uint, u32(0x3f800000u)},
      {"u32 bits as f32", u32(0x40000000u), ScalarKind::Float, f32(2.0f)},
      {"abstract int reinterpreted through i32", aint(-1), ScalarKind::Uint, u32(0xffffffffu)},
      {"bits of a NaN", u32(0x7fc00000u), ScalarKind::Float, std::nullopt},
      {"f16 keeps its width", f16(1.0f), ScalarKind::Float, f16(1.0f)},
  };
  for (const Case& c : cases) {
    Fixture f;
    // Leaving out the width is what asks for a reinterpretation; the conversion test passes one in
    // the same place.
    auto r = f.try_add(expr::As{f.lit(c.value), c.kind, std::nullopt});
    ASSERT_EQ(r.has_value(), c.expected.has_value()) << c.what;
    if (r.has_value()) {
      EXPECT_EQ(f.flat(*r), std::vector<L>{*c.expected}) << c.what;
    }
  }
}

TEST(ShaderConstantEvaluator, AccessIntoCompositesAndConstants) {
  Fixture f;
  const auto vec3 = f.vec(3, F32);
  const auto mat2 = f.mat(2, 2);
  const auto columns =
      std::vector<Handle<Expression>>{f.vector({f32(1), f32(2)}), f.vector({f32(3), f32(4)})};
  const auto m = f.add(expr::Compose{mat2, columns});
  const auto v = f.compose(vec3, {f32(5), f32(6), f32(7)});
  // The second member starts at offset 12, directly after the three floats, and brings the
  // structure to 16 bytes. Access below goes by member index, so index 1 is id.
  const auto point = f.ty(type::Struct{{StructMember{"pos", vec3, std::nullopt, 0},
                                        StructMember{"id", f.ty(type::Scalar{U32}), std::nullopt, 12}},
                                       16});
  const auto s = f.add(expr::Compose{point, {v, f.lit(u32(9))}});
  const auto arr = f.array(point, 2);
  const auto zero = f.add(expr::ZeroValue{arr});
  // Appended to the module directly. The evaluator meets the constant when cref names it, and has
  // to look through it to reach the matrix columns.
  const auto c = f.module.constants.append(Constant{"M", mat2, m}, Span{});
  const auto cref = f.add(expr::Constant{c});

  EXPECT_EQ(f.flat(f.add(expr::AccessIndex{v, 2})), std::vector<L>{f32(7)});
  EXPECT_EQ(f.flat(f.add(expr::Access{v, f.lit(aint(1))})), std::vector<L>{f32(6)});
  EXPECT_EQ(f.flat(f.add(expr::AccessIndex{cref, 1})), (std::vector<L>{f32(3), f32(4)}));
  // Two steps through the constant: column 0 is (1, 2), and component 1 of that is 2.
  EXPECT_EQ(f.flat(f.add(expr::AccessIndex{f.add(expr::AccessIndex{cref, 0}), 1})), std::vector<L>{f32(2)});
  EXPECT_EQ(f.flat(f.add(expr::AccessIndex{s, 1})), std::vector<L>{u32(9)});
  // A zero value yields zero values without being expanded.
  const auto zero_point = f.add(expr::AccessIndex{zero, 1});
  EXPECT_EQ(f.module.global_expressions[zero_point], Expression{expr::ZeroValue{point}});
  // Going one level further reaches a scalar, and there the zero value does become a literal, of
  // the member's type u32.
  EXPECT_EQ(f.flat(f.add(expr::AccessIndex{zero_point, 1})), std::vector<L>{u32(0)});

  // Indices one past the end must fail for each sort of base: a vector of 3, a matrix of 2
  // columns, an unexpanded array of 2 and a structure of 2 members. The remaining lines refuse a
  // negative index, a scalar base and an index that is a float.
  EXPECT_FALSE(f.try_add(expr::AccessIndex{v, 3}));
  EXPECT_FALSE(f.try_add(expr::Access{v, f.lit(i32(-1))}));
  EXPECT_FALSE(f.try_add(expr::AccessIndex{cref, 2}));
  EXPECT_FALSE(f.try_add(expr::AccessIndex{zero, 2}));
  EXPECT_FALSE(f.try_add(expr::AccessIndex{s, 2}));
  EXPECT_FALSE(f.try_add(expr::AccessIndex{f.lit(f32(1)), 0}));
  EXPECT_FALSE(f.try_add(expr::Access{v, f.lit(f32(1))}));
}

TEST(ShaderConstantEvaluator, SwizzleAndSplat) {
  Fixture f;
  const auto v = f.vector({i32(1), i32(2), i32(3)});
  using S = SwizzleComponent;
  // The pattern picks by position and may repeat: Z, Z, X, Y on (1, 2, 3) gives (3, 3, 1, 2), a
  // result longer than its source.
  EXPECT_EQ(f.flat(f.add(expr::Swizzle{VectorSize::Quad, v, {S::Z, S::Z, S::X, S::Y}})),
            (std::vector<L>{i32(3), i32(3), i32(1), i32(2)}));
  // The pattern has four entries whatever the size, and Bi uses the first two. W is among those
  // and a vector of three has no fourth component, so this fails.
  EXPECT_FALSE(f.try_add(expr::Swizzle{VectorSize::Bi, v, {S::W, S::X, S::X, S::X}}));
  // The splat is not passed to flat itself. Its value is observed through an addition, 4 + (1, 2,
  // 3) = (5, 6, 7), and by picking component 2.
  const auto splat = f.add(expr::Splat{VectorSize::Tri, f.lit(i32(4))});
  EXPECT_EQ(f.flat(f.add(expr::Binary{BinaryOperator::Add, splat, v})),
            (std::vector<L>{i32(5), i32(6), i32(7)}));
  EXPECT_EQ(f.flat(f.add(expr::AccessIndex{splat, 2})), std::vector<L>{i32(4)});
}

TEST(ShaderConstantEvaluator, EvalLiteralFollowsConstantsAndCompositions) {
  Fixture f;
  const auto init = f.lit(u32(64));
  const auto c = f.module.constants.append(Constant{"N", f.ty(type::Scalar{U32}), init}, Span{});
  const auto cref = f.add(expr::Constant{c});
  // Looks through the reference to the initialiser, so a named constant counts as a literal.
  EXPECT_EQ(f.eval.eval_literal(cref), u32(64));
  const auto sum = f.add(expr::Binary{BinaryOperator::Multiply, cref, f.lit(u32(2))});
  // The product was folded to 64 * 2 when it was appended, so there is a single literal to find.
  EXPECT_EQ(f.eval.eval_literal(sum), u32(128));
  EXPECT_EQ(f.eval.eval_literal(f.add(expr::ZeroValue{f.ty(type::Scalar{I32})})), i32(0));
  // A vector is not a single literal, and neither is a handle that points nowhere. Both give
  // nullopt instead of an error, so callers can probe any handle.
  EXPECT_EQ(f.eval.eval_literal(f.vector({i32(1), i32(2)})), std::nullopt);
  EXPECT_EQ(f.eval.eval_literal(Handle<Expression>::from_index(999)), std::nullopt);
}

TEST(ShaderConstantEvaluator, KindsInFunctionsAndModules) {
  Fixture f;
  const auto vec2 = f.vec(2, F32);
  Function function;
  function.arguments.push_back(FunctionArgument{"x", f.ty(type::Scalar{F32}), std::nullopt});
  ExpressionKindTracker local_kinds;
  // This evaluator appends to the function's own expressions and tracks them in local_kinds.
  // Handles from f belong to the module's arena and must not be mixed with these: the same index
  // names a different expression in each.
  auto local = ConstantEvaluator::for_function(f.module, function, local_kinds);
  const auto add = [&](Expression e) { return ok(local.try_eval_and_append(std::move(e), Span{})); };
  const auto arg = add(expr::FunctionArgument{0});
  const auto one = add(expr::Literal{f32(1)});
  const auto two = add(expr::Literal{f32(2)});
  // One runtime operand is enough to keep the addition as it was written. The next line adds two
  // constants and is folded to the literal 3.
  const auto runtime_sum = add(expr::Binary{BinaryOperator::Add, arg, one});
  const auto const_sum = add(expr::Binary{BinaryOperator::Add, one, two});
  EXPECT_EQ(local_kinds.kind(arg), ExpressionKind::Runtime);
  EXPECT_EQ(local_kinds.kind(runtime_sum), ExpressionKind::Runtime);
  EXPECT_EQ(function.expressions[runtime_sum], (Expression{expr::Binary{BinaryOperator::Add, arg, one}}));
  EXPECT_TRUE(local_kinds.is_const(const_sum));
  EXPECT_EQ(function.expressions[const_sum], Expression{expr::Literal{f32(3)}});
  // A runtime vector built from constants and a runtime value stays as it was written.
  const auto v = add(expr::Compose{vec2, {arg, one}});
  // Component 1 is the constant one, yet the access counts as Runtime, because the kind follows
  // the whole vector and arg is part of it.
  EXPECT_EQ(local_kinds.kind(add(expr::AccessIndex{v, 1})), ExpressionKind::Runtime);
  // Constant values of the module are copied into the function when picked apart.
  const auto global_vec = f.vector({f32(8), f32(9)});
  const auto c = f.module.constants.append(Constant{"V", vec2, global_vec}, Span{});
  // The inner add appends the reference to V and the outer one picks component 1, which is 9. The
  // literal has to end up in the function's arena, since element is a handle into that arena.
  const auto element = add(expr::AccessIndex{add(expr::Constant{c}), 1});
  EXPECT_EQ(function.expressions[element], Expression{expr::Literal{f32(9)}});
  EXPECT_TRUE(local_kinds.is_const(element));

  // The module refuses runtime values and overrides unless allowed to keep override expressions.
  const auto o =
      f.module.overrides.append(Override{"o", std::nullopt, f.ty(type::Scalar{F32}), std::nullopt}, Span{});
  // f.eval was created without leave for overrides, so it refuses here what with_overrides accepts
  // below.
  EXPECT_FALSE(f.try_add(expr::Override{o}));
  EXPECT_FALSE(f.try_add(expr::GlobalVariable{}));
  ExpressionKindTracker& kinds = f.kinds;
  // A second evaluator over the same module and the same tracker. Sharing the tracker matters: the
  // literal made by f.lit below is recorded there, and with_overrides has to know its kind to
  // combine it with the override.
  auto with_overrides = ConstantEvaluator::for_module(f.module, kinds, true);
  const auto oref = ok(with_overrides.try_eval_and_append(expr::Override{o}, Span{}));
  const auto scaled = ok(with_overrides.try_eval_and_append(
      expr::Binary{BinaryOperator::Multiply, oref, f.lit(f32(2))}, Span{}));
  EXPECT_EQ(kinds.kind(scaled), ExpressionKind::Override);
  // The value of an override is not known yet, so the multiplication is kept as an expression and
  // marked Override.
  EXPECT_TRUE(std::holds_alternative<expr::Binary>(f.module.global_expressions[scaled].kind));

  // Kinds of a finished arena agree with the ones tracked while it was built.
  const auto rebuilt = ExpressionKindTracker::from_arena(function.expressions);
  // Compares the rebuilt kinds entry by entry, so a rule changed in from_arena or in the evaluator
  // but not in the other shows up here.
  for (const auto entry : function.expressions)
    EXPECT_EQ(rebuilt.kind(entry.handle), local_kinds.kind(entry.handle));
  const auto rebuilt_global = ExpressionKindTracker::from_arena(f.module.global_expressions);
  for (const auto entry : f.module.global_expressions)
    EXPECT_EQ(rebuilt_global.kind(entry.handle), kinds.kind(entry.handle));
}

TEST(ShaderConstantEvaluator, HugeAndMalformedValuesAreErrors) {
  Fixture f;
  // 2^30 elements: far too many to write out, but cheap as a type and as a single zero value.
  const auto huge = f.array(f.ty(type::Scalar{F32}), 1u << 30);
  const auto zero = f.add(expr::ZeroValue{huge});
  // Picking an element does not expand the array; converting all of it is refused.
  EXPECT_EQ(f.flat(f.add(expr::AccessIndex{zero, (1u << 30) - 1})), std::vector<L>{f32(0)});
  // 2^20 arrays of 2^20 floats make 2^40 scalars, a count that does not fit in 32 bits. Picking
  // element 7 and then 8 must still work without counting them.
  const auto nested = f.add(expr::ZeroValue{f.array(f.array(f.ty(type::Scalar{F32}), 1u << 20), 1u << 20)});
  EXPECT_EQ(f.flat(f.add(expr::AccessIndex{f.add(expr::AccessIndex{nested, 7}), 8})), std::vector<L>{f32(0)});
  auto cast = f.eval.cast(zero, I32, Span{});
  ASSERT_FALSE(cast);
  // The message must speak of components, which shows that the size was the reason for the
  // refusal.
  EXPECT_NE(cast.error().message.find("components"), std::string::npos);
  // A composition that does not match its type.
  const auto vec3 = f.vec(3, F32);
  // Two components for a vector of three. Appending it succeeds, as add demands; the mismatch is
  // reported when the negation below needs its value.
  const auto short_vec = f.add(expr::Compose{vec3, {f.lit(f32(1)), f.lit(f32(2))}});
  EXPECT_FALSE(f.try_add(expr::Unary{UnaryOperator::Negate, short_vec}));
  // A module built by hand whose constant composes an expression that does not exist.
  const auto pair = f.array(f.ty(type::Scalar{F32}), 2);
  // Appended to the arena directly, past the evaluator, so neither the handles nor the kind of
  // this composition have been looked at.
  const auto broken = f.module.global_expressions.append(
      expr::Compose{pair, {Handle<Expression>::from_index(7777), Handle<Expression>::from_index(7778)}},
      Span{});
  const auto broken_constant = f.module.constants.append(Constant{"B", pair, broken}, Span{});
  // The reference to the constant can be added, and picking element 1 then leads to handle 7778,
  // which does not exist. This has to come back as an error and not as a panic.
  EXPECT_FALSE(f.try_add(expr::AccessIndex{f.add(expr::Constant{broken_constant}), 1}));
  // Half-precision literals hold values 16 bits can represent.
  EXPECT_EQ(f.flat(f.lit(f16(0.1f))), std::vector<L>{f16(static_cast<float>(0x1.998p-4))});
  // The largest finite half-precision value is 65504, so 70000 has no representation.
  EXPECT_FALSE(f.try_add(expr::Literal{f16(70000.0f)}));
  // Operands that are not in the arena yet.
  EXPECT_FALSE(f.try_add(expr::Unary{UnaryOperator::Negate, Handle<Expression>::from_index(9999)}));
  // Names of types and constants that do not exist, and a constant whose initialiser is itself.
  EXPECT_FALSE(
      f.try_add(expr::Unary{UnaryOperator::Negate, f.add(expr::ZeroValue{Handle<Type>::from_index(999)})}));
  EXPECT_FALSE(f.try_add(expr::Constant{Handle<Constant>::from_index(5)}));
  // The current size is the index that the next appended expression will get. The initialiser
  // therefore names self_ref below, which in turn names this constant. Appending anything else to
  // the global expressions in between would break the loop.
  const auto self = f.module.constants.append(
      Constant{
          "C", f.ty(type::Scalar{F32}),
          Handle<Expression>::from_index(static_cast<std::uint32_t>(f.module.global_expressions.size()))},
      Span{});
  const auto self_ref = f.add(expr::Constant{self});
  EXPECT_FALSE(f.try_add(expr::Unary{UnaryOperator::Negate, self_ref}));
  // Following the loop has to end, so eval_literal gives up with nullopt where the negation above
  // gives an error.
  EXPECT_EQ(f.eval.eval_literal(self_ref), std::nullopt);
  // Arrays of empty structures have no components to count, but copying one is still bounded.
  const auto empty = f.ty(type::Struct{{}, 0});
  const auto many = f.array(empty, 1u << 20);
  const auto outer = f.array(many, 1);
  // many has 2^20 elements but is composed from an empty list, so its length does not match its
  // type. The outer composition holds it as its single element.
  const auto init = f.add(expr::Compose{outer, {f.add(expr::Compose{many, {}})}});
  const auto c = f.module.constants.append(Constant{"E", outer, init}, Span{});
  Function function;
  ExpressionKindTracker local_kinds;
  auto local = ConstantEvaluator::for_function(f.module, function, local_kinds);
  const auto cref = ok(local.try_eval_and_append(expr::Constant{c}, Span{}));
  // Picking element 0 would copy a value of type many from the module into the function. That has
  // to be refused, although a count of scalar components would be zero.
  EXPECT_FALSE(local.try_eval_and_append(expr::AccessIndex{cref, 0}, Span{}));
  // The limit 2^18 is a quarter of the 2^20 elements, so the copy cannot have been written out
  // before it was given up.
  EXPECT_LT(function.expressions.size(), 1u << 18);
  // Deeply nested arrays.
  auto t = f.ty(type::Scalar{F32});
  // Each level wraps the last in an array of one element, so the final type is 300 deep and still
  // holds a single float.
  for (int i = 0; i < 300; ++i) t = f.array(t, 1);
  const auto deep_zero = f.add(expr::ZeroValue{t});
  // With one component in total, the size is no reason to refuse. What must be caught is the
  // depth, before a recursive walk goes down all 300 levels.
  EXPECT_FALSE(f.eval.cast(deep_zero, I32, Span{}));
}

struct MathCase {
  const char* what;
  MathFunction fun;
  // One entry per argument, and each entry is a scalar or a vector: {{f32(2)}, {f32(10)}} is two
  // scalar arguments, while {{f32(3), f32(4)}} is one vector.
  std::vector<Operand> args;
  Operand expected;  // empty: an error
};

TEST(ShaderConstantEvaluator, BuiltInFunctions) {
  using M = MathFunction;
  // Already rounded to f32, because the row for 180 degrees compares exactly with an f32 result.
  constexpr float PI_F = 3.14159265358979f;
  // Packing puts the first component in the lowest byte: (1, -1, 0, 2) as signed bytes gives 7f,
  // 81, 00 and, with 2 clamped to 1, 7f, so 0x7f00817f. insertBits with offset 4 and count 8
  // clears bits 4 to 11 of 0xffff, leaving 0xf00f. extractBits takes 1111 out of 0x0f0 and extends
  // its sign to -1, and offset 30 with count 3 runs past bit 32 and fails. refract computes 1 - 4
  // * (1 - 0.36) = -1.56, and a negative value there means the zero vector.
  const MathCase cases[] = {
      {"abs of i32 min is itself",
       M::Abs,
       {{i32(std::numeric_limits<std::int32_t>::min())}},
       {i32(std::numeric_limits<std::int32_t>::min())}},
      {"abs of a vector", M::Abs, {{f32(-1), f32(2)}}, {f32(1), f32(2)}},
      {"min of abstract and concrete", M::Min, {{aint(3)}, {u32(2)}}, {u32(2)}},
      {"max of vectors", M::Max, {{i32(1), i32(5)}, {i32(3), i32(2)}}, {i32(3), i32(5)}},
      {"clamp", M::Clamp, {{f32(5)}, {f32(0)}, {f32(1)}}, {f32(1)}},
      {"clamp with low above high", M::Clamp, {{i32(5)}, {i32(2)}, {i32(1)}}, {}},
      {"saturate", M::Saturate, {{f32(-2), f32(0.5f)}}, {f32(0), f32(0.5f)}},
      {"sqrt of an abstract int", M::Sqrt, {{aint(16)}}, {afloat(4)}},
      {"sqrt of a negative", M::Sqrt, {{f32(-1)}}, {}},
      {"log of zero", M::Log, {{f32(0)}}, {}},
      {"acos out of its domain", M::Acos, {{afloat(2)}}, {}},
      {"inverseSqrt", M::InverseSqrt, {{f32(4)}}, {f32(0.5f)}},
      {"cos rounded to f32", M::Cos, {{f32(1)}}, {f32(static_cast<float>(std::cos(1.0)))}},
      {"atan2", M::Atan2, {{f32(1)}, {f32(-1)}}, {f32(static_cast<float>(std::atan2(1.0, -1.0)))}},
      {"degrees", M::Degrees, {{afloat(3.14159265358979323846)}}, {afloat(180)}},
      {"radians in f32", M::Radians, {{f32(180)}}, {f32(PI_F)}},
      {"exp overflows f32", M::Exp, {{f32(100)}}, {}},
      {"exp2", M::Exp2, {{f16(10)}}, {f16(1024)}},
      {"round ties to even",
       M::Round,
       {{f32(2.5f), f32(-0.5f), f32(3.5f), f32(1.4f)}},
       {f32(2), f32(-0.0f), f32(4), f32(1)}},
      {"floor, ceil, trunc", M::Trunc, {{f32(-1.5f)}}, {f32(-1)}},
      {"fract of a negative", M::Fract, {{f32(-1.25f)}}, {f32(0.75f)}},
      {"pow", M::Pow, {{f32(2)}, {f32(10)}}, {f32(1024)}},
      {"sign", M::Sign, {{i32(-4), i32(0), i32(9)}}, {i32(-1), i32(0), i32(1)}},
      {"sign of an unsigned", M::Sign, {{u32(4)}}, {}},
      {"step", M::Step, {{f32(0.5f)}, {f32(0.2f), f32(0.5f)}}, {f32(0), f32(1)}},
      {"smoothstep", M::SmoothStep, {{f32(0)}, {f32(2)}, {f32(1)}}, {f32(0.5f)}},
      {"smoothstep with equal edges", M::SmoothStep, {{f32(1)}, {f32(1)}, {f32(1)}}, {}},
      {"mix with a scalar factor",
       M::Mix,
       {{f32(0), f32(10)}, {f32(4), f32(20)}, {f32(0.25f)}},
       {f32(1), f32(12.5f)}},
      {"fma", M::Fma, {{f32(2)}, {f32(3)}, {f32(4)}}, {f32(10)}},
      {"dot", M::Dot, {{i32(1), i32(2), i32(3)}, {i32(4), i32(5), i32(6)}}, {i32(32)}},
      {"dot overflows", M::Dot, {{i32(1 << 30), i32(1 << 30)}, {i32(2), i32(2)}}, {}},
      {"cross", M::Cross, {{f32(1), f32(0), f32(0)}, {f32(0), f32(1), f32(0)}}, {f32(0), f32(0), f32(1)}},
      {"length", M::Length, {{f32(3), f32(4)}}, {f32(5)}},
      {"length of a scalar", M::Length, {{f32(-2)}}, {f32(2)}},
      {"distance", M::Distance, {{f32(1), f32(1)}, {f32(4), f32(5)}}, {f32(5)}},
      {"normalize", M::Normalize, {{f32(0), f32(3), f32(4)}}, {f32(0), f32(0.6f), f32(0.8f)}},
      {"normalize of zero", M::Normalize, {{f32(0), f32(0)}}, {}},
      {"reflect", M::Reflect, {{f32(1), f32(-1)}, {f32(0), f32(1)}}, {f32(1), f32(1)}},
      {"refract straight through",
       M::Refract,
       {{f32(0), f32(-1)}, {f32(0), f32(1)}, {f32(1)}},
       {f32(0), f32(-1)}},
      {"refract past the critical angle",
       M::Refract,
       {{f32(0.8f), f32(-0.6f)}, {f32(0), f32(1)}, {f32(2)}},
       {f32(0), f32(0)}},
      {"countOneBits", M::CountOneBits, {{u32(0xf0f0u), u32(0)}}, {u32(8), u32(0)}},
      {"reverseBits", M::ReverseBits, {{u32(1)}}, {u32(0x80000000u)}},
      {"countLeadingZeros", M::CountLeadingZeros, {{i32(1)}}, {i32(31)}},
      {"countTrailingZeros of zero", M::CountTrailingZeros, {{u32(0)}}, {u32(32)}},
      {"firstLeadingBit of a negative",
       M::FirstLeadingBit,
       {{i32(-1), i32(-2), i32(8)}},
       {i32(-1), i32(0), i32(3)}},
      {"firstLeadingBit of zero", M::FirstLeadingBit, {{u32(0)}}, {u32(0xffffffffu)}},
      {"firstTrailingBit", M::FirstTrailingBit, {{u32(8), u32(0)}}, {u32(3), u32(0xffffffffu)}},
      {"bit functions take abstract ints as i32", M::CountOneBits, {{aint(-1)}}, {i32(32)}},
      {"extractBits sign-extends", M::ExtractBits, {{i32(0x0f0)}, {u32(4)}, {u32(4)}}, {i32(-1)}},
      {"extractBits of u32", M::ExtractBits, {{u32(0xabcd)}, {u32(4)}, {u32(8)}}, {u32(0xbc)}},
      {"extractBits of nothing", M::ExtractBits, {{i32(-1)}, {u32(32)}, {u32(0)}}, {i32(0)}},
      {"extractBits past the width", M::ExtractBits, {{u32(1)}, {u32(30)}, {u32(3)}}, {}},
      {"insertBits", M::InsertBits, {{u32(0xffff)}, {u32(0)}, {u32(4)}, {u32(8)}}, {u32(0xf00f)}},
      {"insertBits of nothing at the end",
       M::InsertBits,
       {{u32(5)}, {u32(7)}, {u32(32)}, {u32(0)}},
       {u32(5)}},
      {"insertBits of all bits", M::InsertBits, {{u32(1)}, {u32(7)}, {u32(0)}, {u32(32)}}, {u32(7)}},
      {"pack4x8snorm", M::Pack4x8Snorm, {{f32(1), f32(-1), f32(0), f32(2)}}, {u32(0x7f00817fu)}},
      {"pack4x8unorm", M::Pack4x8Unorm, {{f32(1), f32(0), f32(0.5f), f32(-1)}}, {u32(0x0080'00ffu)}},
      {"pack2x16snorm", M::Pack2x16Snorm, {{f32(-1), f32(1)}}, {u32(0x7fff8001u)}},
      {"pack2x16unorm", M::Pack2x16Unorm, {{f32(1), f32(0)}}, {u32(0x0000ffffu)}},
      {"pack2x16float", M::Pack2x16Float, {{f32(1), f32(-2)}}, {u32(0xc0003c00u)}},
      {"pack2x16float out of range", M::Pack2x16Float, {{f32(1e6f), f32(0)}}, {}},
      {"pack4xI8", M::Pack4xI8, {{i32(-1), i32(2), i32(0x1ff), i32(0)}}, {u32(0x00ff02ffu)}},
      {"pack4xU8Clamp", M::Pack4xU8Clamp, {{u32(300), u32(1), u32(0), u32(255)}}, {u32(0xff0001ffu)}},
      {"pack4xI8Clamp", M::Pack4xI8Clamp, {{i32(-300), i32(300), i32(0), i32(-1)}}, {u32(0xff007f80u)}},
      {"unpack4x8snorm", M::Unpack4x8Snorm, {{u32(0x7f00817fu)}}, {f32(1), f32(-1), f32(0), f32(1)}},
      {"unpack4x8unorm", M::Unpack4x8Unorm, {{u32(0x000000ffu)}}, {f32(1), f32(0), f32(0), f32(0)}},
      {"unpack2x16snorm", M::Unpack2x16Snorm, {{u32(0x80007fffu)}}, {f32(1), f32(-1)}},
      {"unpack2x16unorm", M::Unpack2x16Unorm, {{u32(0xffff0000u)}}, {f32(0), f32(1)}},
      {"unpack2x16float", M::Unpack2x16Float, {{u32(0xc0003c00u)}}, {f32(1), f32(-2)}},
      {"unpack2x16float of infinity", M::Unpack2x16Float, {{u32(0x7c00u)}}, {}},
      {"unpack4xI8", M::Unpack4xI8, {{u32(0x80ff0102u)}}, {i32(2), i32(1), i32(-1), i32(-128)}},
      {"unpack4xU8", M::Unpack4xU8, {{u32(0x80ff0102u)}}, {u32(2), u32(1), u32(255), u32(128)}},
      {"quantizeToF16", M::QuantizeToF16, {{f32(1.0009765625f + 0x1p-12f)}}, {f32(1.0009765625f)}},
      {"quantizeToF16 out of range", M::QuantizeToF16, {{f32(70000)}}, {}},
      {"dot4U8Packed", M::Dot4U8Packed, {{u32(0x01020304u)}, {u32(0x01010101u)}}, {u32(10)}},
      {"dot4I8Packed", M::Dot4I8Packed, {{u32(0xffffffffu)}, {u32(0x01010101u)}}, {i32(-4)}},
      {"ldexp", M::Ldexp, {{f32(1.5f)}, {i32(4)}}, {f32(24)}},
      {"ldexp overflows", M::Ldexp, {{f32(1)}, {i32(200)}}, {}},
      {"too few arguments", M::Max, {{f32(1)}}, {}},
      {"float function of a bool", M::Sin, {{b(true)}}, {}},
  };
  for (const MathCase& c : cases) {
    Fixture f;
    std::vector<Handle<Expression>> args;
    for (const Operand& a : c.args) args.push_back(a.size() == 1 ? f.lit(a[0]) : f.vector(a));
    // The first argument is mandatory, so each row has to supply at least one. The others start
    // out absent and are filled by count, which lets a row pass too few and check that Max with
    // one argument fails.
    expr::Math math{c.fun, args[0], std::nullopt, std::nullopt, std::nullopt};
    if (args.size() > 1) math.arg1 = args[1];
    if (args.size() > 2) math.arg2 = args[2];
    if (args.size() > 3) math.arg3 = args[3];
    auto r = f.try_add(math);
    if (c.expected.empty()) {
      // The result is read for the message only if the check fails, which is when r holds a value.
      EXPECT_FALSE(r.has_value()) << c.what << ": got " << show(f.flat(*r));
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().message;
    EXPECT_EQ(f.flat(*r), c.expected) << c.what << ": got " << show(f.flat(*r));
  }
}

TEST(ShaderConstantEvaluator, MatrixArithmetic) {
  Fixture f;
  // Column-major: m = [[1, 2], [3, 4]] holds columns (1, 2) and (3, 4).
  const auto mat2 = f.mat(2, 2);
  // Takes the floats two at a time as columns of two rows, so the list must have an even length.
  // Four floats give the 2x2 type and six give three columns, which is how wide is made.
  const auto matrix = [&](std::vector<float> c) {
    std::vector<Handle<Expression>> columns;
    for (std::size_t i = 0; i < c.size(); i += 2) columns.push_back(f.vector({f32(c[i]), f32(c[i + 1])}));
    return f.add(
        expr::Compose{c.size() == 4 ? mat2 : f.mat(static_cast<std::uint32_t>(c.size() / 2), 2), columns});
  };
  const auto m = matrix({1, 2, 3, 4});
  const auto n = matrix({5, 6, 7, 8});
  const auto v = f.vector({f32(1), f32(1)});
  const auto op = [&](BinaryOperator o, Handle<Expression> a, Handle<Expression> b_) {
    return f.flat(f.add(expr::Binary{o, a, b_}));
  };
  const auto floats = [](std::vector<float> xs) {
    std::vector<L> out;
    for (const float x : xs) out.push_back(f32(x));
    return out;
  };
  EXPECT_EQ(op(BinaryOperator::Add, m, n), floats({6, 8, 10, 12}));
  EXPECT_EQ(op(BinaryOperator::Subtract, n, m), floats({4, 4, 4, 4}));
  // The abstract 2 takes the matrix's f32, so the products stay f32.
  EXPECT_EQ(op(BinaryOperator::Multiply, m, f.lit(afloat(2))), floats({2, 4, 6, 8}));
  // A matrix times a vector sums the columns weighted by the vector: 1 * (1, 2) + 1 * (3, 4) = (4,
  // 6).
  EXPECT_EQ(op(BinaryOperator::Multiply, m, v), floats({4, 6}));
  // With the vector on the left, each result is its dot product with one column: 1 + 2 = 3 and 3 +
  // 4 = 7. The two orders differ, so swapped operands would be noticed.
  EXPECT_EQ(op(BinaryOperator::Multiply, v, m), floats({3, 7}));
  // Each column of n weights the columns of m: 5 * (1, 2) + 6 * (3, 4) = (23, 34), and 7 * (1, 2)
  // + 8 * (3, 4) = (31, 46).
  EXPECT_EQ(op(BinaryOperator::Multiply, m, n), floats({23, 34, 31, 46}));
  // mat3x2 * mat2x3 is a 2x2 product of a 3-column matrix with a 3-row one.
  const auto wide = matrix({1, 2, 3, 4, 5, 6});
  const auto mat2x3 = f.mat(2, 3);
  const auto tall =
      f.add(expr::Compose{mat2x3, {f.vector({f32(1), f32(0), f32(0)}), f.vector({f32(0), f32(1), f32(1)})}});
  // The first column of tall picks (1, 2) out of wide, and the second adds (3, 4) and (5, 6) to
  // give (8, 10).
  EXPECT_EQ(op(BinaryOperator::Multiply, wide, tall), floats({1, 2, 8, 10}));
  // wide has three columns and m has two rows, so the inner sizes disagree. The next line is
  // refused although the shapes match, as there is no division of matrices.
  EXPECT_FALSE(f.try_add(expr::Binary{BinaryOperator::Multiply, wide, m}));
  EXPECT_FALSE(f.try_add(expr::Binary{BinaryOperator::Divide, m, n}));

  const auto det = f.add(expr::Math{MathFunction::Determinant, m, std::nullopt, std::nullopt, std::nullopt});
  // 1 * 4 - 3 * 2 = -2.
  EXPECT_EQ(f.flat(det), floats({-2}));
  const auto mat3 = f.mat(3, 3);
  // Below the diagonal everything is zero, so the determinant is the product 2 * 3 * 4 = 24,
  // whatever the 1 in the last column is.
  const auto m3 = f.add(expr::Compose{mat3,
                                      {f.vector({f32(2), f32(0), f32(0)}), f.vector({f32(0), f32(3), f32(0)}),
                                       f.vector({f32(1), f32(0), f32(4)})}});
  EXPECT_EQ(
      f.flat(f.add(expr::Math{MathFunction::Determinant, m3, std::nullopt, std::nullopt, std::nullopt})),
      floats({24}));
  const auto mat4 = f.mat(4, 4);
  std::vector<Handle<Expression>> columns;
  for (int i = 0; i < 4; ++i) {
    std::vector<L> col(4, f32(0));
    col[static_cast<std::size_t>(i)] = f32(static_cast<float>(i + 1));
    // Puts a 1 in the next row, wrapping from the last column back to row 0. With 1, 2, 3, 4 on
    // the diagonal the determinant has two nonzero terms: the diagonal product 24, and the product
    // of the four ones, which enters with a minus sign. That makes 23, and a wrong sign in the
    // expansion would give 25.
    col[static_cast<std::size_t>((i + 1) % 4)] = f32(1);
    columns.push_back(f.vector(col));
  }
  const auto m4 = f.add(expr::Compose{mat4, columns});
  EXPECT_EQ(
      f.flat(f.add(expr::Math{MathFunction::Determinant, m4, std::nullopt, std::nullopt, std::nullopt})),
      floats({23}));
  // Three columns of two rows become two columns of three: (1, 3, 5) and (2, 4, 6). The
  // determinant below fails for wide because it is not square.
  EXPECT_EQ(
      f.flat(f.add(expr::Math{MathFunction::Transpose, wide, std::nullopt, std::nullopt, std::nullopt})),
      floats({1, 3, 5, 2, 4, 6}));
  EXPECT_FALSE(
      f.try_add(expr::Math{MathFunction::Determinant, wide, std::nullopt, std::nullopt, std::nullopt}));
}

TEST(ShaderConstantEvaluator, SplitFloatResultsUseThePredeclaredStructures) {
  Fixture f;
  const auto f32_ty = f.ty(type::Scalar{F32});
  const auto modf_ty = f.ty(type::Struct{
      {StructMember{"fract", f32_ty, std::nullopt, 0}, StructMember{"whole", f32_ty, std::nullopt, 4}}, 8});
  const auto frexp_ty = f.ty(type::Struct{{StructMember{"fract", f32_ty, std::nullopt, 0},
                                           StructMember{"exp", f.ty(type::Scalar{I32}), std::nullopt, 4}},
                                          8});
  // Returns the outcome unchecked, since the first call has to fail: the result type is not
  // declared at that point.
  const auto call = [&](MathFunction fun, L x) {
    return f.try_add(expr::Math{fun, f.lit(x), std::nullopt, std::nullopt, std::nullopt});
  };
  // Without the structure declared the module cannot hold the result.
  EXPECT_FALSE(call(MathFunction::Modf, f32(-2.5f)));
  // The key names the function's result and its argument type; nullopt stands for a scalar
  // argument. The structure type itself was already in the type table, but the evaluator finds it
  // through this entry.
  f.module.special_types.predeclared_types.insert(PredeclaredType{PredeclaredModfResult{std::nullopt, F32}},
                                                  modf_ty);
  f.module.special_types.predeclared_types.insert(PredeclaredType{PredeclaredFrexpResult{std::nullopt, F32}},
                                                  frexp_ty);
  auto modf = call(MathFunction::Modf, f32(-2.5f));
  ASSERT_TRUE(modf) << modf.error().message;
  // Both parts keep the sign of the argument: -2.5 splits into -0.5 and -2.
  EXPECT_EQ(f.flat(*modf), (std::vector<L>{f32(-0.5f), f32(-2)}));
  EXPECT_EQ(f.flat(f.add(expr::AccessIndex{*modf, 1})), std::vector<L>{f32(-2)});
  auto frexp = call(MathFunction::Frexp, f32(12));
  ASSERT_TRUE(frexp) << frexp.error().message;
  // 12 is 0.75 * 2^4. The fraction is an f32 and the exponent an i32, as in the declared
  // structure.
  EXPECT_EQ(f.flat(*frexp), (std::vector<L>{f32(0.75f), i32(4)}));
}

TEST(ShaderConstantEvaluator, WhatIsNotEvaluatedStaysForRuntimeInFunctions) {
  Fixture f;
  const auto m = f.add(expr::ZeroValue{f.mat(2, 2)});
  // Inverse is not folded. In a module that leaves nothing to store, so the next line expects an
  // error.
  const Expression inverse = expr::Math{MathFunction::Inverse, m, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_FALSE(f.try_add(inverse));
  Function function;
  ExpressionKindTracker kinds;
  auto local = ConstantEvaluator::for_function(f.module, function, kinds);
  // The matrix is made again because the local evaluator needs a handle into the function's
  // expressions; m belongs to the module.
  const auto zero = ok(local.try_eval_and_append(expr::ZeroValue{f.mat(2, 2)}, Span{}));
  auto r = local.try_eval_and_append(
      expr::Math{MathFunction::Inverse, zero, std::nullopt, std::nullopt, std::nullopt}, Span{});
  ASSERT_TRUE(r);
  // Runtime although the operand is constant: nobody has computed the value, so nothing may treat
  // it as known.
  EXPECT_EQ(kinds.kind(*r), ExpressionKind::Runtime);
  // Errors of values that are evaluated are errors in functions too.
  const auto one = ok(local.try_eval_and_append(expr::Literal{i32(1)}, Span{}));
  const auto nothing = ok(local.try_eval_and_append(expr::Literal{i32(0)}, Span{}));
  // Both operands are constant, so this division is evaluated at once and the zero divisor is an
  // error. It must not be kept as a runtime expression the way the inverse was.
  EXPECT_FALSE(local.try_eval_and_append(expr::Binary{BinaryOperator::Divide, one, nothing}, Span{}));
}

TEST(ShaderConstantEvaluator, AbstractComponentsTakeTheirCompositionsType) {
  Fixture f;
  // The parts are an abstract float and an abstract int inside an f32 vector. They are converted
  // when the negation reads them, which is why the result is (-0.5, -2) in f32.
  const auto v = f.add(expr::Compose{f.vec(2, F32), {f.lit(afloat(0.5)), f.lit(aint(2))}});
  EXPECT_EQ(f.flat(f.add(expr::Unary{UnaryOperator::Negate, v})), (std::vector<L>{f32(-0.5f), f32(-2)}));
  // -1 does not fit u32. As with the short vector, composing succeeds and the operation that needs
  // the values reports the error.
  const auto bad = f.add(expr::Compose{f.vec(2, U32), {f.lit(aint(-1)), f.lit(aint(2))}});
  EXPECT_FALSE(f.try_add(expr::Unary{UnaryOperator::BitwiseNot, bad}));
}

// Expressions of random kinds over random operands, including handles that do not exist, values of
// every scalar kind with their extremes and non-finite floats: every outcome is a value or an error.
TEST(ShaderConstantEvaluator, RandomExpressionsNeverCrash) {
  // A fixed seed makes a failure repeatable, since the engine gives the same numbers on each run.
  std::mt19937 rng(12345);
  // Gives 0 to n - 1, so n must not be 0. Callers that pick from made check first that it has
  // entries.
  const auto pick = [&](std::size_t n) { return static_cast<std::uint32_t>(rng() % n); };
  constexpr double INF = std::numeric_limits<double>::infinity();
  // Zeros, extremes, the shift counts 31 and 32, infinities and NaNs, so that random pairs run
  // into overflow, division by zero and failed conversions often. Several of these are refused as
  // literals, which is a valid outcome here.
  const std::vector<L> literals = {i32(0),
                                   i32(-1),
                                   i32(std::numeric_limits<std::int32_t>::min()),
                                   i32(std::numeric_limits<std::int32_t>::max()),
                                   u32(0),
                                   u32(31),
                                   u32(32),
                                   u32(0xffffffffu),
                                   f32(0),
                                   f32(-1.5f),
                                   f32(3e38f),
                                   f32(static_cast<float>(INF)),
                                   f32(std::numeric_limits<float>::quiet_NaN()),
                                   f16(65504),
                                   f16(-0.5f),
                                   b(true),
                                   b(false),
                                   aint(0),
                                   aint(std::numeric_limits<std::int64_t>::min()),
                                   aint(std::numeric_limits<std::int64_t>::max()),
                                   afloat(1e300),
                                   afloat(-INF),
                                   afloat(std::numeric_limits<double>::quiet_NaN()),
                                   L{L::I64{-5}},
                                   L{L::U64{~std::uint64_t{0}}},
                                   L{L::F64{2.5}}};
  for (int round = 0; round < 50; ++round) {
    Fixture f;
    std::vector<Handle<Type>> types = {f.ty(type::Scalar{F32}),
                                       f.ty(type::Scalar{I32}),
                                       f.vec(2, F32),
                                       f.vec(3, I32),
                                       f.vec(4, U32),
                                       f.vec(2, AFLOAT),
                                       f.mat(2, 2),
                                       f.mat(3, 2),
                                       f.mat(4, 4)};
    types.push_back(f.array(types[1], 3));
    // Holds 2^24 vectors, so code that expanded it without a limit would be noticed by time or
    // memory.
    types.push_back(f.array(types[2], 1u << 24));
    types.push_back(f.ty(type::Struct{
        {StructMember{"a", types[0], std::nullopt, 0}, StructMember{"b", types[3], std::nullopt, 16}}, 32}));
    // No type has this index, so some expressions name a type that does not exist.
    types.push_back(Handle<Type>::from_index(500));
    std::vector<Handle<Expression>> made;
    const auto operand = [&]() {
      // One time in twenty, or while nothing has been made yet, this is a bare index below 5000.
      // It may point past the end of the arena or hit some expression that was never returned to
      // the test.
      if (made.empty() || pick(20) == 0) return Handle<Expression>::from_index(pick(5000));
      return made[pick(made.size())];
    };
    for (int i = 0; i < 600; ++i) {
      Expression e;
      // Now and then the module is changed behind the evaluator's back, as a module built by hand
      // could be: compositions of any handles and constants with any initialiser.
      if (pick(25) == 0) {
        // The type and the two parts are drawn independently, so the composition often has the
        // wrong number or kind of components.
        const auto raw = f.module.global_expressions.append(
            expr::Compose{types[pick(types.size())], {operand(), operand()}}, Span{});
        // The append went around the evaluator, so the tracker is told by hand. Marked Const, the
        // composition is taken as a value to evaluate, which sends later steps into its mismatched
        // parts.
        f.kinds.insert(raw, ExpressionKind::Const);
        made.push_back(raw);
        // Declared as f32 whatever the initialiser turns out to be, so a reference to it can lead
        // to a value of another type or to nothing at all.
        const auto c = f.module.constants.append(Constant{"c", types[0], operand()}, Span{});
        auto r = f.try_add(expr::Constant{c});
        if (r) made.push_back(*r);
        continue;
      }
      switch (pick(14)) {
        case 0:
          e = expr::Literal{literals[pick(literals.size())]};
          break;
        case 1:
          e = expr::ZeroValue{types[pick(types.size())]};
          break;
        case 2: {
          std::vector<Handle<Expression>> parts;
          // Makes zero to four parts without regard to the type chosen on the next line.
          for (std::uint32_t k = pick(5); k > 0; --k) parts.push_back(operand());
          e = expr::Compose{types[pick(types.size())], parts};
          break;
        }
        case 3:
          e = expr::Splat{static_cast<VectorSize>(2 + pick(3)), operand()};
          break;
        case 4:
          // Indices 0 to 4 reach past the end of the vectors, matrices and structures above, so
          // both hits and misses occur.
          e = expr::AccessIndex{operand(), pick(5)};
          break;
        case 5:
          e = expr::Access{operand(), operand()};
          break;
        case 6:
          e = expr::Swizzle{static_cast<VectorSize>(2 + pick(3)),
                            operand(),
                            {static_cast<SwizzleComponent>(pick(4)), static_cast<SwizzleComponent>(pick(4)),
                             static_cast<SwizzleComponent>(pick(4)), static_cast<SwizzleComponent>(pick(4))}};
          break;
        case 7:
          e = expr::Unary{static_cast<UnaryOperator>(pick(3)), operand()};
          break;
        case 8:
          e = expr::Binary{static_cast<BinaryOperator>(pick(18)), operand(), operand()};
          break;
        case 9:
          e = expr::Select{operand(), operand(), operand()};
          break;
        case 10:
          e = expr::Relational{static_cast<RelationalFunction>(pick(4)), operand()};
          break;
        case 11: {
          // Adding 1 to the value of Unpack4xU8 makes it the last function that can be drawn. One
          // placed after it in the enum would not be tried until this bound moves.
          expr::Math m{
              static_cast<MathFunction>(pick(static_cast<std::size_t>(MathFunction::Unpack4xU8) + 1)),
              operand(), std::nullopt, std::nullopt, std::nullopt};
          // The number of further arguments is drawn without looking at the function, so calls
          // with too few or too many are part of the mix.
          const std::uint32_t extra = pick(4);
          if (extra > 0) m.arg1 = operand();
          if (extra > 1) m.arg2 = operand();
          if (extra > 2) m.arg3 = operand();
          e = m;
          break;
        }
        case 12: {
          const ScalarKind kind = static_cast<ScalarKind>(pick(6));
          e = expr::As{operand(), kind,
                       pick(2) == 0 ? std::nullopt : std::optional<std::uint8_t>(1u << pick(4))};
          break;
        }
        default: {
          // cast appends its own result, so this case stores the handle and continues with the
          // next step instead of passing an expression on to try_add.
          auto r = f.eval.cast(
              operand(), Scalar{static_cast<ScalarKind>(pick(6)), static_cast<std::uint8_t>(1u << pick(4))},
              Span{});
          if (r) made.push_back(*r);
          continue;
        }
      }
      auto r = f.try_add(std::move(e));
      if (r) {
        // Results become operands of later steps, so values grow more nested as the round goes on.
        // The outcome itself is not compared: a crash or a thrown panic is what would fail the
        // test.
        made.push_back(*r);
        (void)f.eval.eval_literal(*r);
      }
    }
    // The bound is 157286400 expressions, or 4 * 65536 for each step, and it fits in 32 bits. Ten
    // full expansions of the 2^24-element array, at one expression per element, would already
    // exceed it.
    EXPECT_LT(f.module.global_expressions.size(), 600u * 4 * 65536);
  }
}

}  // namespace constant_evaluator_test
