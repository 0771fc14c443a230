/*
 * Folds shader IR expressions with constant operands into literals and compositions as they are
 * appended to an expression arena, and keeps or refuses the others. Each public call of
 * ConstantEvaluator sets up a short-lived Engine over the module, the target arena and the kind
 * tracker, and these carry the results from one call to the next. Engine::append derives the kind
 * from the operands, then stores the expression as it is, looks up an element, or evaluates the
 * operation and builds its result. Operands must be in the arena, with their kinds recorded,
 * before an expression that uses them is appended.
 */
#include "platform/shader/ir/constant_evaluator.hpp"
#include "platform/base/overloaded.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// How the evaluator works: the constant operands of an expression are read into `Value`s, their scalar
// components flattened in memory order beside the shape of their type; the operation is computed on
// those, and the result is appended as literals composed back into the shape. Indexing is lazy: it
// walks compositions, splats and zero values by handle, so an element of a large zero array is found
// without expanding the array. Every expansion is capped at MAX_COMPONENTS scalars and every
// recursion at MAX_DEPTH levels, and what a single value may append is bounded too.

namespace platform::shader::ir {

namespace {

using Error = ConstantEvaluatorError;
// Failures travel up as values: a caller tests the result and, where its own result type differs,
// wraps the error in Unexpected again before returning it.
template <class T>
using Result = base::Expected<T, Error>;

// The Unexpected wrapper converts to a Result of whatever T the calling function returns, so one
// helper serves functions with different results.
base::Unexpected<Error> fail(std::string message) {
  return base::Unexpected<Error>(Error{std::move(message)});
}

// No constant value is ever expanded past this many scalar components.
constexpr std::uint64_t MAX_COMPONENTS = std::uint64_t{1} << 16;
// Nesting of values and types the evaluator walks recursively.
constexpr int MAX_DEPTH = 128;

using platform::base::Overloaded;

// The C++ type that a literal kind stores in its `value` member. Integer arithmetic on kind L is
// done in this type; float arithmetic is done in double and rounded back.
template <class L>
using ValueOf = decltype(L::value);

// Kinds computed in double and rounded afterwards. AbstractFloat is among them, so code under
// IS_FLOAT cannot assume a concrete type.
template <class L>
constexpr bool IS_FLOAT = std::is_same_v<L, literal::F64> || std::is_same_v<L, literal::F32> ||
                          std::is_same_v<L, literal::F16> || std::is_same_v<L, literal::AbstractFloat>;
// Kinds whose most negative value has no positive counterpart; negation and abs treat that value
// apart.
template <class L>
constexpr bool IS_SIGNED = std::is_same_v<L, literal::I32> || std::is_same_v<L, literal::I64> ||
                           std::is_same_v<L, literal::AbstractInt>;
// Integers of both signs, the abstract one included. Bool is left out, which is why as_i64 gives
// nullopt for a bool and shifting a bool is refused.
template <class L>
constexpr bool IS_INT = IS_SIGNED<L> || std::is_same_v<L, literal::U32> || std::is_same_v<L, literal::U64>;
template <class L>
constexpr bool IS_BOOL = std::is_same_v<L, literal::Bool>;

// ---------------------------------------------------------------------------------------------------
// Scalars and literals

bool is_abstract(Scalar scalar) {
  // An abstract scalar adapts to a concrete one it meets. unify, unify_all, require and the
  // reading of compositions ask this question before they convert.
  return scalar.kind == ScalarKind::AbstractInt || scalar.kind == ScalarKind::AbstractFloat;
}

// Widths are in bytes, so the name multiplies by eight: Sint of width 4 is i32 and Float of width
// 2 is f16. The result is used in error messages only.
std::string scalar_name(Scalar scalar) {
  switch (scalar.kind) {
    case ScalarKind::Sint:
      return fmt::format("i{}", scalar.width * 8);
    case ScalarKind::Uint:
      return fmt::format("u{}", scalar.width * 8);
    case ScalarKind::Float:
      return fmt::format("f{}", scalar.width * 8);
    case ScalarKind::Bool:
      return "bool";
    case ScalarKind::AbstractInt:
      return "abstract-int";
    case ScalarKind::AbstractFloat:
      return "abstract-float";
  }
  return "?";
}

// Builds a default L just to read the scalar it reports, so a template can name its kind in a
// message without having a value at hand.
template <class L>
std::string name_of() {
  return scalar_name(Literal{L{}}.scalar());
}

// Besides supplying zeros, this decides which pairs of kind and width exist: `as` and `cast` call
// it first to refuse a target such as a 2-byte integer. The width is not looked at for Bool and
// the abstract kinds.
Result<Literal> zero_literal(Scalar scalar) {
  switch (scalar.kind) {
    case ScalarKind::Sint:
      if (scalar.width == 4) return Literal{literal::I32{0}};
      if (scalar.width == 8) return Literal{literal::I64{0}};
      break;
    case ScalarKind::Uint:
      if (scalar.width == 4) return Literal{literal::U32{0}};
      if (scalar.width == 8) return Literal{literal::U64{0}};
      break;
    case ScalarKind::Float:
      if (scalar.width == 2) return Literal{literal::F16{0}};
      if (scalar.width == 4) return Literal{literal::F32{0}};
      if (scalar.width == 8) return Literal{literal::F64{0}};
      break;
    case ScalarKind::Bool:
      return Literal{literal::Bool{false}};
    case ScalarKind::AbstractInt:
      return Literal{literal::AbstractInt{0}};
    case ScalarKind::AbstractFloat:
      return Literal{literal::AbstractFloat{0}};
  }
  return fail(fmt::format("there is no scalar of kind {} and width {}", static_cast<int>(scalar.kind),
                          static_cast<int>(scalar.width)));
}

// `x` rounded to the nearest f32, infinite when it is past the largest finite one.
double round_to_f32(double x) {
  constexpr double MAX = std::numeric_limits<float>::max();
  // Halfway between the largest finite f32 and the next power of two rounds up to infinity.
  constexpr double OVERFLOW = 0x1.ffffffp127;
  // NaN and infinities pass through unchanged, so that make_float can refuse them.
  if (!std::isfinite(x)) return x;
  // The range tests come before the cast because converting a double outside float's range to
  // float is undefined in C++. Values between the largest float and the halfway point go back to
  // that largest float; from the halfway point on they become infinite.
  if (std::fabs(x) >= OVERFLOW) return std::copysign(std::numeric_limits<double>::infinity(), x);
  if (std::fabs(x) > MAX) return std::copysign(MAX, x);
  return static_cast<double>(static_cast<float>(x));
}

// `x` rounded to the nearest half-precision value, ties to even, infinite past the largest finite one.
double round_to_f16(double x) {
  // Zero has no binade for frexp to find, and returning it here also keeps the sign of -0.
  if (!std::isfinite(x) || x == 0) return x;
  int exponent = 0;
  // frexp returns a fraction in [0.5, 1), so its exponent is one higher than the binade's: for 1.5
  // it is 1 and e becomes 0.
  std::frexp(x, &exponent);
  int e = exponent - 1;  // |x| is in [2^e, 2^(e+1))
  if (e < -14) e = -14;  // subnormal halves share the quantum of the smallest normal binade
  // The spacing of half-precision values in this binade, ten mantissa bits below 2^e. For 65519, e
  // is 15 and the quantum is 32; 65519 / 32 = 2047.47 rounds to 2047 and gives 65504. For 65520
  // the quotient 2047.5 goes to the even 2048, and the resulting 65536 is reported as infinite.
  const double quantum = std::ldexp(1.0, e - 10);
  // nearbyint follows the current rounding mode; ties go to even in the default one, which this
  // code leaves in place.
  const double rounded = std::nearbyint(x / quantum) * quantum;
  if (std::fabs(rounded) > 65504.0) return std::copysign(std::numeric_limits<double>::infinity(), x);
  return rounded;
}

// Encodes `x`, once rounded, as a sign bit, five exponent bits biased by 15 and ten mantissa bits.
// 1.5 has e = 0 and a mantissa of 0.5 * 1024 = 512, so the result is 15 << 10 | 512 = 0x3e00. A
// value that rounds to infinity is an error.
Result<std::uint16_t> f16_bits(double x) {
  const double h = round_to_f16(x);
  if (!std::isfinite(h)) return fail(fmt::format("{} does not fit in f16", x));
  const std::uint16_t sign = std::signbit(h) ? 0x8000 : 0;
  const double a = std::fabs(h);
  if (a == 0) return sign;
  // Below 2^-14 the exponent field is zero and the mantissa counts steps of 2^-24. The rounding
  // above has made the quotient a whole number, so the cast drops nothing.
  if (a < 0x1p-14) return static_cast<std::uint16_t>(sign | static_cast<std::uint16_t>(a / 0x1p-24));
  int exponent = 0;
  std::frexp(a, &exponent);
  const int e = exponent - 1;
  const auto mantissa = static_cast<std::uint16_t>((std::ldexp(a, -e) - 1.0) * 1024.0);
  return static_cast<std::uint16_t>(sign | ((e + 15) << 10) | mantissa);
}

// The inverse of f16_bits; bits above the low 16 do not affect the value. 0x3e00 has exponent
// field 15 and mantissa 512, which gives (1 + 0.5) * 2^0 = 1.5.
Result<double> f16_from_bits(std::uint32_t bits) {
  const std::uint32_t exponent = (bits >> 10) & 31;
  const std::uint32_t mantissa = bits & 1023;
  const double sign = (bits & 0x8000) != 0 ? -1.0 : 1.0;
  // An exponent field of 31 encodes an infinity or a NaN, and float results that are not finite
  // are refused throughout the evaluator.
  if (exponent == 31) return fail(fmt::format("the f16 bits {:#06x} are not a finite number", bits & 0xffff));
  // A zero exponent field means there is no implied leading 1: the mantissa alone counts steps of
  // 2^-24.
  if (exponent == 0) return sign * std::ldexp(static_cast<double>(mantissa), -24);
  return sign * std::ldexp(1.0 + static_cast<double>(mantissa) / 1024.0, static_cast<int>(exponent) - 15);
}

// A float literal of kind L with value `x` rounded to L; not finite is an error.
template <class L>
Result<Literal> make_float(double x) {
  // F64 and AbstractFloat already have the precision of double, so for them the finiteness test is
  // the only thing that applies.
  double rounded = x;
  if constexpr (std::is_same_v<L, literal::F32>) rounded = round_to_f32(x);
  if constexpr (std::is_same_v<L, literal::F16>) rounded = round_to_f16(x);
  if (!std::isfinite(rounded)) return fail(fmt::format("the {} result is not a finite number", name_of<L>()));
  // F16 and F32 both keep their value in a float. The rounding above has made it representable
  // there, so the cast is exact.
  if constexpr (std::is_same_v<L, literal::F32> || std::is_same_v<L, literal::F16>) {
    return Literal{L{static_cast<float>(rounded)}};
  } else {
    return Literal{L{rounded}};
  }
}

// The float literal of kind `scalar` nearest to `x`.
Result<Literal> make_float(Scalar scalar, double x) {
  // Picks the template by a kind known only at run time. Width matters for Float alone; an integer
  // or bool kind ends in the error.
  if (scalar.kind == ScalarKind::AbstractFloat) return make_float<literal::AbstractFloat>(x);
  if (scalar.kind == ScalarKind::Float && scalar.width == 2) return make_float<literal::F16>(x);
  if (scalar.kind == ScalarKind::Float && scalar.width == 4) return make_float<literal::F32>(x);
  if (scalar.kind == ScalarKind::Float && scalar.width == 8) return make_float<literal::F64>(x);
  return fail(fmt::format("{} is not a floating-point type", scalar_name(scalar)));
}

bool is_float(const Literal& l) {
  const ScalarKind k = l.scalar().kind;
  return k == ScalarKind::Float || k == ScalarKind::AbstractFloat;
}
// Bool does not count as an integer, so a bool used as an index is refused.
bool is_integer(const Literal& l) {
  const ScalarKind k = l.scalar().kind;
  return k == ScalarKind::Sint || k == ScalarKind::Uint || k == ScalarKind::AbstractInt;
}

// A bool gives 0 or 1. A 64-bit integer past 2^53 may lose its low bits here, so integer
// arithmetic does not take this path.
double as_double(const Literal& l) {
  return std::visit([](auto v) -> double { return static_cast<double>(v.value); }, l.value);
}

// An integer literal's value, widened; nullopt for other kinds or unsigned values past i64.
std::optional<std::int64_t> as_i64(const Literal& l) {
  return std::visit(
      [](auto v) -> std::optional<std::int64_t> {
        using L = decltype(v);
        if constexpr (std::is_same_v<L, literal::U64>) {
          if (v.value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
          return static_cast<std::int64_t>(v.value);
        } else if constexpr (IS_INT<L>) {
          return static_cast<std::int64_t>(v.value);
        } else {
          return std::nullopt;
        }
      },
      l.value);
}

// ---------------------------------------------------------------------------------------------------
// Conversions

// A float truncated toward zero and clamped into [lo, hi]; `single` when the source is 32-bit or
// narrower, so the bounds are the integers nearest the limits that the source type can hold.
template <class T>
T saturate_float(double x, bool single) {
  const double lo = static_cast<double>(std::numeric_limits<T>::lowest());
  // The first power of two past the largest value of T, and the largest float below it.
  const double limit = std::ldexp(1.0, std::numeric_limits<T>::digits);
  // For i32 with `single` set, limit is 2^31 and hi is 2147483520, the next float below it.
  // Without `single`, hi is the double just under 2^31, and its cast truncates to 2147483647. The
  // cast of hi thus stays inside T in both cases.
  const double hi = single ? static_cast<double>(std::nextafter(static_cast<float>(limit), 0.0f))
                           : std::nextafter(limit, 0.0);
  // A NaN compares false with both bounds and would reach the final cast, which is undefined for
  // it.
  if (std::isnan(x)) return 0;
  const double t = std::trunc(x);
  if (t <= lo) return std::numeric_limits<T>::lowest();
  if (t >= hi) return static_cast<T>(hi);
  return static_cast<T>(t);
}

template <class T>
Result<T> int_in_range(std::int64_t v, std::string_view from, std::string_view to) {
  // The `v > 0` guard is needed before the unsigned comparison: -1 would turn into 2^64 - 1 there
  // and be refused even for i32.
  if (v < static_cast<std::int64_t>(std::numeric_limits<T>::lowest()) ||
      (v > 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))) {
    return fail(fmt::format("the {} value {} does not fit in {}", from, v, to));
  }
  return static_cast<T>(v);
}

// The value conversion of one scalar to `target`, as the language's conversion constructors make it.
Result<Literal> convert_literal(const Literal& value, Scalar target) {
  const Scalar source = value.scalar();
  // An unchanged type returns before any range check, so the switch below sees a change of kind or
  // width.
  if (source == target) return value;
  const auto from = [&] { return scalar_name(source); };
  const auto to = [&] { return scalar_name(target); };
  const bool source_bool = source.kind == ScalarKind::Bool;
  const bool source_float = source.kind == ScalarKind::Float || source.kind == ScalarKind::AbstractFloat;
  double f = 0;
  if (source_float) {
    f = as_double(value);
    // An abstract float reaches an integer through f32, which it must fit.
    if (source.kind == ScalarKind::AbstractFloat &&
        (target.kind == ScalarKind::Sint || target.kind == ScalarKind::Uint)) {
      // An abstract 1e39 becomes infinite in f32 and is an error, whereas a concrete f64 of that
      // size saturates at the integer's bound.
      f = round_to_f32(f);
      if (!std::isfinite(f))
        return fail(fmt::format("the {} value {} does not fit in f32", from(), as_double(value)));
    }
  }
  // An abstract float reaches an integer as an f32, so it saturates at the bounds f32 can hold.
  const bool single = source.width <= 4 || source.kind == ScalarKind::AbstractFloat;
  switch (target.kind) {
    case ScalarKind::Bool:
      if (source_float) return Literal{literal::Bool{as_double(value) != 0}};
      // as_i64 has no answer for a u64 past the i64 range. Such a value is certainly not zero, and
      // value_or(1) makes it true.
      return Literal{literal::Bool{as_i64(value).value_or(1) != 0}};
    case ScalarKind::Sint:
    case ScalarKind::Uint: {
      const bool sint = target.kind == ScalarKind::Sint;
      // Leaving the switch leads to the general error at the bottom, as for the other pairs that
      // have no conversion.
      if (target.width != 4 && target.width != 8) break;
      if (source_bool) {
        const bool b = std::get<literal::Bool>(value.value).value;
        if (target.width == 4)
          return sint ? Literal{literal::I32{b ? 1 : 0}} : Literal{literal::U32{b ? 1u : 0u}};
        return sint ? Literal{literal::I64{b ? 1 : 0}} : Literal{literal::U64{b ? 1u : 0u}};
      }
      if (source_float) {
        if (target.width == 4) {
          return sint ? Literal{literal::I32{saturate_float<std::int32_t>(f, single)}}
                      : Literal{literal::U32{saturate_float<std::uint32_t>(f, single)}};
        }
        return sint ? Literal{literal::I64{saturate_float<std::int64_t>(f, single)}}
                    : Literal{literal::U64{saturate_float<std::uint64_t>(f, single)}};
      }
      // Integer to integer: concrete ones of one width keep their bits, abstract ones must fit.
      if (source.kind != ScalarKind::AbstractInt && source.width == target.width) {
        // Read as unsigned, so that an i32 of -1 keeps its low 32 bits and becomes 4294967295 in
        // u32. The branch returning 0 exists to satisfy the visitor: bools and floats have
        // returned before this point.
        const std::uint64_t bits = std::visit(
            [](auto v) -> std::uint64_t {
              if constexpr (IS_INT<decltype(v)>) {
                return static_cast<std::uint64_t>(v.value);
              } else {
                return 0;
              }
            },
            value.value);
        if (target.width == 4)
          return sint ? Literal{literal::I32{static_cast<std::int32_t>(static_cast<std::uint32_t>(bits))}}
                      : Literal{literal::U32{static_cast<std::uint32_t>(bits)}};
        return sint ? Literal{literal::I64{static_cast<std::int64_t>(bits)}} : Literal{literal::U64{bits}};
      }
      // A u64 can be past i64, so it is compared as unsigned before the common path below widens
      // to a signed 64-bit value. Conversions between equal widths have already returned, which
      // leaves the 4-byte targets.
      if (const auto* u = std::get_if<literal::U64>(&value.value)) {
        if (target.width == 4) {
          if (sint && u->value > 0x7fffffffu)
            return fail(fmt::format("{} does not fit in {}", u->value, to()));
          if (!sint && u->value > 0xffffffffu)
            return fail(fmt::format("{} does not fit in {}", u->value, to()));
          return sint ? Literal{literal::I32{static_cast<std::int32_t>(u->value)}}
                      : Literal{literal::U32{static_cast<std::uint32_t>(u->value)}};
        }
        return fail(fmt::format("{} does not fit in {}", u->value, to()));
      }
      // The dereference is valid here: bool, float and u64 sources have left by now, and the
      // remaining integer kinds fit in 64 signed bits.
      const std::int64_t v = *as_i64(value);
      if (target.width == 4) {
        if (sint) {
          auto r = int_in_range<std::int32_t>(v, from(), to());
          if (!r) return base::Unexpected(r.error());
          return Literal{literal::I32{*r}};
        }
        auto r = int_in_range<std::uint32_t>(v, from(), to());
        if (!r) return base::Unexpected(r.error());
        return Literal{literal::U32{*r}};
      }
      // What is left is an 8-byte target. An i32, u32 or abstract integer fits in i64 as it is,
      // while for u64 it must not be negative.
      if (sint) return Literal{literal::I64{v}};
      if (v < 0) return fail(fmt::format("the {} value {} does not fit in {}", from(), v, to()));
      return Literal{literal::U64{static_cast<std::uint64_t>(v)}};
    }
    case ScalarKind::Float: {
      // Every source goes through double and is rounded to the target by make_float. An integer
      // with more digits than the target holds becomes a near value: 16777217 becomes 16777216 in
      // f32.
      double x = 0;
      if (source_bool) {
        x = std::get<literal::Bool>(value.value).value ? 1.0 : 0.0;
      } else if (source_float) {
        x = as_double(value);
      } else if (const auto* u = std::get_if<literal::U64>(&value.value)) {
        x = static_cast<double>(u->value);
      } else {
        x = static_cast<double>(*as_i64(value));
      }
      auto r = make_float(target, x);
      // make_float's own error names only the target kind; this one also shows the source type and
      // the value.
      if (!r) return fail(fmt::format("the {} value {} does not fit in {}", from(), x, to()));
      return r;
    }
    case ScalarKind::AbstractInt:
      // Floats and bools do not become abstract integers, and neither does a u64 past the i64
      // range; all of them end in the error below.
      if (source.kind == ScalarKind::Sint || source.kind == ScalarKind::Uint) {
        if (auto v = as_i64(value)) return Literal{literal::AbstractInt{*v}};
      }
      break;
    case ScalarKind::AbstractFloat:
      if (source_bool) break;
      if (const auto* u = std::get_if<literal::U64>(&value.value))
        return Literal{literal::AbstractFloat{static_cast<double>(u->value)}};
      return Literal{
          literal::AbstractFloat{source_float ? as_double(value) : static_cast<double>(*as_i64(value))}};
  }
  return fail(fmt::format("cannot convert {} to {}", from(), to()));
}

// The concrete type an abstract scalar takes when nothing asks for another.
Scalar concretized(Scalar scalar) {
  // bitcast_literal needs this, since a width must be settled before bits can be read: an abstract
  // integer is taken as i32 and an abstract float as f32.
  if (scalar.kind == ScalarKind::AbstractInt) return Scalar{ScalarKind::Sint, 4};
  if (scalar.kind == ScalarKind::AbstractFloat) return Scalar{ScalarKind::Float, 4};
  return scalar;
}

// Returns the pattern in the low bits, with zeros above it. Abstract and bool values are refused,
// so bitcast_literal makes abstract ones concrete beforehand.
Result<std::uint64_t> literal_bits(const Literal& l) {
  return std::visit(
      [](auto v) -> Result<std::uint64_t> {
        using L = decltype(v);
        if constexpr (std::is_same_v<L, literal::F32>) {
          return std::uint64_t{std::bit_cast<std::uint32_t>(v.value)};
        } else if constexpr (std::is_same_v<L, literal::F64>) {
          return std::bit_cast<std::uint64_t>(v.value);
        } else if constexpr (std::is_same_v<L, literal::F16>) {
          // An F16 literal holds its value in a float, whose own bits would be those of an f32, so
          // the 16-bit encoding has to be computed.
          auto bits = f16_bits(v.value);
          if (!bits) return base::Unexpected(bits.error());
          return std::uint64_t{*bits};
        } else if constexpr (std::is_same_v<L, literal::I32>) {
          // Converted to 32 unsigned bits first; widening a negative i32 directly would fill the
          // upper half with ones.
          return std::uint64_t{static_cast<std::uint32_t>(v.value)};
        } else if constexpr (std::is_same_v<L, literal::U32> || std::is_same_v<L, literal::U64>) {
          return std::uint64_t{v.value};
        } else if constexpr (std::is_same_v<L, literal::I64>) {
          return static_cast<std::uint64_t>(v.value);
        } else {
          return fail(fmt::format("{} has no bit pattern to reinterpret", name_of<L>()));
        }
      },
      l.value);
}

// The bits of `value` read as `kind` of the same width; abstract values are made concrete first.
Result<Literal> bitcast_literal(const Literal& value, ScalarKind kind) {
  Literal source = value;
  // The concrete form may not exist, as for an abstract integer past the i32 range; the
  // conversion's error is then the result.
  if (is_abstract(value.scalar())) {
    auto concrete = convert_literal(value, concretized(value.scalar()));
    if (!concrete) return concrete;
    source = *concrete;
  }
  const Scalar from = source.scalar();
  auto bits = literal_bits(source);
  if (!bits) return base::Unexpected(bits.error());
  // The width is always that of the source and only the kind changes, so the f32 value 1.0 read as
  // Uint is the u32 0x3f800000.
  const Scalar to{kind, from.width};
  const std::uint64_t b = *bits;
  if (kind == ScalarKind::Sint && to.width == 4)
    return Literal{literal::I32{static_cast<std::int32_t>(static_cast<std::uint32_t>(b))}};
  if (kind == ScalarKind::Uint && to.width == 4) return Literal{literal::U32{static_cast<std::uint32_t>(b)}};
  if (kind == ScalarKind::Sint && to.width == 8) return Literal{literal::I64{static_cast<std::int64_t>(b)}};
  if (kind == ScalarKind::Uint && to.width == 8) return Literal{literal::U64{b}};
  if (kind == ScalarKind::Float && to.width == 4) {
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(b));
    // An integer can hold the pattern of an infinity or a NaN, such as 0x7f800000. No literal is
    // made from these.
    if (!std::isfinite(f)) return fail(fmt::format("the bits {:#010x} are not a finite f32", b));
    return Literal{literal::F32{f}};
  }
  if (kind == ScalarKind::Float && to.width == 8) {
    const double f = std::bit_cast<double>(b);
    if (!std::isfinite(f)) return fail(fmt::format("the bits {:#018x} are not a finite f64", b));
    return Literal{literal::F64{f}};
  }
  if (kind == ScalarKind::Float && to.width == 2) {
    auto f = f16_from_bits(static_cast<std::uint32_t>(b));
    if (!f) return base::Unexpected(f.error());
    return Literal{literal::F16{static_cast<float>(*f)}};
  }
  // Reached for instance by an f16 read as an integer, as there is no 16-bit integer literal to
  // hold the bits.
  return fail(fmt::format("cannot reinterpret {} as {}", scalar_name(from), scalar_name(to)));
}

// ---------------------------------------------------------------------------------------------------
// Scalar operators

template <class L>
Result<Literal> int_binary(BinaryOperator op, ValueOf<L> a, ValueOf<L> b) {
  using T = ValueOf<L>;
  // The message shows the operands and the operator, as in 2147483647 + 1 overflows i32.
  const auto overflow = [&](const char* what) {
    return fail(fmt::format("{} {} {} overflows {}", a, what, b, name_of<L>()));
  };
  T r{};
  switch (op) {
    case BinaryOperator::Add:
      // The builtin reports whether the exact result fits T, so signed overflow is never evaluated
      // as ordinary arithmetic, where it would be undefined.
      if (__builtin_add_overflow(a, b, &r)) return overflow("+");
      return Literal{L{r}};
    case BinaryOperator::Subtract:
      if (__builtin_sub_overflow(a, b, &r)) return overflow("-");
      return Literal{L{r}};
    case BinaryOperator::Multiply:
      if (__builtin_mul_overflow(a, b, &r)) return overflow("*");
      return Literal{L{r}};
    case BinaryOperator::Divide:
    case BinaryOperator::Modulo: {
      const bool divide = op == BinaryOperator::Divide;
      // This test has to precede the division, which is undefined in C++ for a zero divisor.
      if (b == 0) return fail(fmt::format("{} {} 0: integer division by zero", a, divide ? "/" : "%"));
      if constexpr (std::is_signed_v<T>) {
        // The quotient of the lowest value and -1 does not fit T, and C++ leaves the remainder
        // undefined along with it, so both operators stop here.
        if (a == std::numeric_limits<T>::lowest() && b == -1) return overflow(divide ? "/" : "%");
      }
      // Both operators truncate toward zero: -7 / 2 gives -3 and -7 % 2 gives -1.
      return Literal{L{static_cast<T>(divide ? a / b : a % b)}};
    }
    case BinaryOperator::Equal:
      return Literal{literal::Bool{a == b}};
    case BinaryOperator::NotEqual:
      return Literal{literal::Bool{a != b}};
    case BinaryOperator::Less:
      return Literal{literal::Bool{a < b}};
    case BinaryOperator::LessEqual:
      return Literal{literal::Bool{a <= b}};
    case BinaryOperator::Greater:
      return Literal{literal::Bool{a > b}};
    case BinaryOperator::GreaterEqual:
      return Literal{literal::Bool{a >= b}};
    case BinaryOperator::And:
      return Literal{L{static_cast<T>(a & b)}};
    case BinaryOperator::ExclusiveOr:
      return Literal{L{static_cast<T>(a ^ b)}};
    case BinaryOperator::InclusiveOr:
      return Literal{L{static_cast<T>(a | b)}};
    default:
      break;
  }
  // The logical operators end here, since they take bools. Shifts do not come this way, because
  // binary_scalar sends them to `shift`.
  return fail(fmt::format("the operator does not apply to {}", name_of<L>()));
}

// The operands arrive as double and make_float rounds the result to L. It also refuses overflow:
// 3e38 + 3e38 is an ordinary double, but infinite in f32 and therefore an error.
template <class L>
Result<Literal> float_binary(BinaryOperator op, double a, double b) {
  switch (op) {
    case BinaryOperator::Add:
      return make_float<L>(a + b);
    case BinaryOperator::Subtract:
      return make_float<L>(a - b);
    case BinaryOperator::Multiply:
      return make_float<L>(a * b);
    case BinaryOperator::Divide:
      // make_float would refuse the infinity or NaN as well; testing the divisor first gives a
      // message that shows the dividend.
      if (b == 0) return fail(fmt::format("{} / 0 is not a finite number", a));
      return make_float<L>(a / b);
    case BinaryOperator::Modulo:
      if (b == 0) return fail(fmt::format("{} % 0 is not a finite number", a));
      // fmod takes the sign of the dividend, so -5.5 % 2 is -1.5.
      return make_float<L>(std::fmod(a, b));
    case BinaryOperator::Equal:
      return Literal{literal::Bool{a == b}};
    case BinaryOperator::NotEqual:
      return Literal{literal::Bool{a != b}};
    case BinaryOperator::Less:
      return Literal{literal::Bool{a < b}};
    case BinaryOperator::LessEqual:
      return Literal{literal::Bool{a <= b}};
    case BinaryOperator::Greater:
      return Literal{literal::Bool{a > b}};
    case BinaryOperator::GreaterEqual:
      return Literal{literal::Bool{a >= b}};
    default:
      break;
  }
  return fail(fmt::format("the operator does not apply to {}", name_of<L>()));
}

// Both operands are already computed, so the logical and the bitwise forms give the same result.
// The ordering comparisons are refused for bools.
Result<Literal> bool_binary(BinaryOperator op, bool a, bool b) {
  switch (op) {
    case BinaryOperator::Equal:
      return Literal{literal::Bool{a == b}};
    case BinaryOperator::NotEqual:
      return Literal{literal::Bool{a != b}};
    case BinaryOperator::And:
    case BinaryOperator::LogicalAnd:
      return Literal{literal::Bool{a && b}};
    case BinaryOperator::InclusiveOr:
    case BinaryOperator::LogicalOr:
      return Literal{literal::Bool{a || b}};
    case BinaryOperator::ExclusiveOr:
      return Literal{literal::Bool{a != b}};
    default:
      break;
  }
  return fail("the operator does not apply to bool");
}

// The amount may be of another integer kind than `a`, which is why it arrives as a Literal and not
// as a value of L.
template <class L>
Result<Literal> shift(BinaryOperator op, ValueOf<L> a, const Literal& amount) {
  using T = ValueOf<L>;
  using U = std::make_unsigned_t<T>;
  constexpr unsigned BITS = sizeof(T) * 8;
  const auto s = as_i64(amount);
  if (!s || *s < 0) return fail("a shift amount must be a non-negative integer");
  // Shifting by the width of the type or more is undefined in C++, so the range check has to come
  // before both shifts.
  if (*s >= BITS)
    return fail(fmt::format("shift by {} is not less than the bit width {} of {}", *s, BITS, name_of<L>()));
  const auto by = static_cast<unsigned>(*s);
  // For a signed T this copies the sign bit downward: -8 >> 1 is -4.
  if (op == BinaryOperator::ShiftRight) return Literal{L{static_cast<T>(a >> by)}};
  // Shifted as unsigned and brought back to T; a lost bit shows when the opposite shift does not
  // restore `a`. In i32, 1 << 31 gives the lowest value, which shifts back to -1 and is refused,
  // while -1 << 31 shifts back to -1 and is accepted.
  const auto r = static_cast<T>(static_cast<U>(a) << by);
  if (static_cast<T>(r >> by) != a) return fail(fmt::format("{} << {} overflows {}", a, by, name_of<L>()));
  return Literal{L{r}};
}

Result<Literal> binary_scalar(BinaryOperator op, const Literal& a, const Literal& b) {
  const bool is_shift = op == BinaryOperator::ShiftLeft || op == BinaryOperator::ShiftRight;
  // The variant index identifies the literal kind, so equal indices guarantee that the std::get
  // further down finds an L. Shifts are exempt, because their amount keeps its own kind. Abstract
  // operands must have been unified with concrete ones before this call.
  if (!is_shift && a.value.index() != b.value.index()) {
    return fail(fmt::format("operands of types {} and {} do not match", scalar_name(a.scalar()),
                            scalar_name(b.scalar())));
  }
  return std::visit(
      [&](auto x) -> Result<Literal> {
        using L = decltype(x);
        if (is_shift) {
          if constexpr (IS_INT<L>) {
            return shift<L>(op, x.value, b);
          } else {
            return fail(fmt::format("cannot shift {}", name_of<L>()));
          }
        }
        const L y = std::get<L>(b.value);
        if constexpr (IS_BOOL<L>) {
          return bool_binary(op, x.value, y.value);
        } else if constexpr (IS_INT<L>) {
          return int_binary<L>(op, x.value, y.value);
        } else {
          // F16 and F32 values widen to double without loss; the rounding to L happens once, on
          // the result.
          return float_binary<L>(op, static_cast<double>(x.value), static_cast<double>(y.value));
        }
      },
      a.value);
}

Result<Literal> unary_scalar(UnaryOperator op, const Literal& a) {
  return std::visit(
      [&](auto x) -> Result<Literal> {
        using L = decltype(x);
        using T = ValueOf<L>;
        // A combination without a matching branch, such as the negation of a u32 or a logical not
        // on a number, breaks out of the switch and reaches the error below it.
        switch (op) {
          case UnaryOperator::Negate:
            if constexpr (IS_FLOAT<L>) {
              return make_float<L>(-static_cast<double>(x.value));
            } else if constexpr (IS_SIGNED<L>) {
              // Negating the lowest value would overflow: 2147483648 is one more than the largest
              // i32.
              if (x.value == std::numeric_limits<T>::lowest())
                return fail(fmt::format("-({}) overflows {}", x.value, name_of<L>()));
              return Literal{L{static_cast<T>(-x.value)}};
            }
            break;
          case UnaryOperator::LogicalNot:
            if constexpr (IS_BOOL<L>) return Literal{L{!x.value}};
            break;
          case UnaryOperator::BitwiseNot:
            if constexpr (IS_INT<L>) return Literal{L{static_cast<T>(~x.value)}};
            // On a bool the bitwise operator acts as the logical one. Using ~ on it would work on
            // a promoted int, where neither result is zero.
            if constexpr (IS_BOOL<L>) return Literal{L{!x.value}};
            break;
        }
        return fail(fmt::format("the unary operator does not apply to {}", name_of<L>()));
      },
      a.value);
}

// ---------------------------------------------------------------------------------------------------
// Values

std::uint32_t count_of(VectorSize size) { return static_cast<std::uint32_t>(size); }

// The structure of a value's type, with its arena handle when it has one.
struct Shape {
  // Empty for scalars, vectors and matrices made during evaluation. type_handle inserts a type for
  // such a shape when a composition or zero value has to name it.
  std::optional<Handle<Type>> handle;
  // Held as a copy, so it remains usable while new types are inserted into the module.
  TypeInner inner;
};

// These helpers leave the handle empty, so intermediate results add no types to the module.
Shape scalar_shape(Scalar scalar) { return Shape{std::nullopt, type::Scalar{scalar}}; }
Shape vector_shape(VectorSize size, Scalar scalar) { return Shape{std::nullopt, type::Vector{size, scalar}}; }
// The cast expects a count that VectorSize has. Callers pass dimensions taken from existing
// matrices, or the 2 and 4 of the unpack functions.
Shape vector_shape(std::uint32_t size, Scalar scalar) {
  return vector_shape(static_cast<VectorSize>(size), scalar);
}
// The order is columns, then rows; swapping them would misread every index of the form column *
// rows + row.
Shape matrix_shape(std::uint32_t columns, std::uint32_t rows, Scalar scalar) {
  return Shape{std::nullopt,
               type::Matrix{static_cast<VectorSize>(columns), static_cast<VectorSize>(rows), scalar}};
}

bool is_scalar(const Shape& s) { return std::holds_alternative<type::Scalar>(s.inner); }
// Null when the shape is something else, so callers can test and read in one step. The pointer
// leads into the shape and dies with it.
const type::Vector* as_vector(const Shape& s) { return std::get_if<type::Vector>(&s.inner); }
const type::Matrix* as_matrix(const Shape& s) { return std::get_if<type::Matrix>(&s.inner); }

// The scalar of a scalar, vector or matrix shape.
std::optional<Scalar> leaf_scalar(const TypeInner& inner) {
  // Arrays and structures have no single scalar and give nullopt, which is how operators and
  // built-in functions recognise and refuse them.
  if (const auto* s = std::get_if<type::Scalar>(&inner)) return s->scalar;
  if (const auto* v = std::get_if<type::Vector>(&inner)) return v->scalar;
  if (const auto* m = std::get_if<type::Matrix>(&inner)) return m->scalar;
  return std::nullopt;
}

// A constant value, its scalar components flattened in memory order (matrices column by column).
struct Value {
  // Tells how `comps` divides into vectors, columns and members; `build` reads it from the top
  // down to put the value together again.
  Shape shape;
  // A complete value has as many entries as leaf_count gives for its shape. A structure without
  // members has none, so code that reads comps[0] must first know that the shape is numeric.
  std::vector<Literal> comps;
};

// The shape is taken from the literal itself, so the two cannot disagree.
Value scalar_value(Literal literal) {
  Value v{scalar_shape(literal.scalar()), {}};
  v.comps.push_back(std::move(literal));
  return v;
}

// Where a value can be found without expanding it.
struct Ref {
  // The arena travels with the handle, because a constant's initialiser lives in the module's
  // arena while the evaluator may be working on a function's. The same handle means different
  // things in the two.
  const Arena<Expression>* arena;
  Handle<Expression> handle;
};
// A zero known by its type alone. Indexing it gives the zero of the element type, so no component
// is ever written out on the way.
struct ZeroOf {
  Shape shape;
};
using Lazy = std::variant<Ref, ZeroOf, Value>;

// Size and alignment in bytes, used by convert_shape to find the stride of a converted array.
struct Layout {
  std::uint64_t size = 0;
  std::uint64_t align = 1;
};

// Rounds `size` up to a multiple of `align`, which must not be zero: round_up(16, 12) is 27 / 16 *
// 16 = 16. The alignment is the first argument.
std::uint64_t round_up(std::uint64_t align, std::uint64_t size) { return (size + align - 1) / align * align; }

// What the evaluator works on: the module, the arena it appends to and the kinds of that arena.
class Engine {
 public:
  // The engine keeps references, so the module, arena and tracker must outlive it. For
  // module-level work `expressions` is the module's own global arena, and then constants and
  // results share one arena.
  Engine(Module& module, Arena<Expression>& expressions, bool in_function, ExpressionKindTracker& kinds,
         bool allow_overrides)
      : module_(module),
        expressions_(expressions),
        in_function_(in_function),
        kinds_(kinds),
        allow_overrides_(allow_overrides) {}

  Result<Handle<Expression>> append(Expression expression, Span span);
  Result<Handle<Expression>> cast(Handle<Expression> value, Scalar target, Span span);
  std::optional<Literal> literal(Handle<Expression> value) const;

 private:
  // The single place where the engine appends, so each new expression also gets its kind recorded.
  // Without an entry the tracker would answer Runtime, and expressions built on this one would not
  // be folded.
  Handle<Expression> push(Expression expression, Span span, ExpressionKind kind) {
    const Handle<Expression> handle = expressions_.append(std::move(expression), span);
    kinds_.insert(handle, kind);
    return handle;
  }

  // The pointer leads into the type arena. Code that may insert types before it is done should
  // take a copy through shape_of.
  Result<const TypeInner*> type_inner(Handle<Type> ty) const {
    if (!module_.types.contains(ty)) return fail("the expression names a type that does not exist");
    return &module_.types[ty].inner;
  }
  // Copies the structure of the type and keeps the handle with it, so that building the value
  // later names the same type again.
  Result<Shape> shape_of(Handle<Type> ty) const {
    auto inner = type_inner(ty);
    if (!inner) return base::Unexpected(inner.error());
    return Shape{ty, **inner};
  }
  // Inserts an unnamed type for a shape that has no handle yet. This changes the module, so it is
  // put off until a node needs the type.
  Handle<Type> type_handle(const Shape& shape) {
    if (shape.handle) return *shape.handle;
    return module_.types.insert(Type{std::nullopt, shape.inner}, Span{});
  }

  // A constant needs a length that is known now. The alternative that is neither a number nor an
  // override stands for a runtime-sized array.
  static Result<std::uint32_t> array_count(const type::Array& array) {
    if (const auto* n = std::get_if<std::uint32_t>(&array.size)) return *n;
    if (std::holds_alternative<Handle<Override>>(array.size))
      return fail("an array sized by an override has no constant value");
    return fail("a runtime-sized array has no constant value");
  }

  Result<std::uint64_t> leaf_count(const TypeInner& inner, int depth) const;
  Result<void> push_zeros(const TypeInner& inner, std::vector<Literal>& out, int depth) const;
  Result<Layout> layout(const TypeInner& inner, int depth) const;
  Result<Value> flatten(const Arena<Expression>& arena, Handle<Expression> handle, int depth) const;
  Result<Value> flatten(Handle<Expression> handle) const { return flatten(expressions_, handle, 0); }
  Result<Value> expand(const Lazy& lazy) const;
  Result<Lazy> element(const Lazy& base, std::uint64_t index) const;
  Result<Handle<Expression>> materialize(const Lazy& lazy, Span span);
  // `at` moves through the components as `build` uses them up, and `built_` restarts so that each
  // value has its own allowance of nodes.
  Result<Handle<Expression>> build_value(const Value& value, Span span) {
    built_ = 0;
    std::size_t at = 0;
    return build(value.shape, value.comps, at, span, 0);
  }
  Result<Handle<Expression>> build(const Shape& shape, const std::vector<Literal>& comps, std::size_t& at,
                                   Span span, int depth);
  Result<Shape> convert_shape(const Shape& shape, Scalar target, int depth);
  Result<Value> convert(const Value& value, Scalar target);
  Result<void> unify(Value& a, Value& b);
  Result<Value> evaluate(const Expression& expression);
  Result<Value> binary(BinaryOperator op, Value a, Value b);
  Result<Value> matrix_product(Value a, Value b);
  Result<Value> as(const expr::As& as);
  Result<Value> math(const expr::Math& math);
  Result<void> unify_all(std::vector<Value*> values);
  Result<void> require(Value& value, Scalar abstract_to, bool (*accept)(Scalar), const char* what);

  Module& module_;
  Arena<Expression>& expressions_;
  // Decides the fate of expressions that are not constant: in a function they are kept for run
  // time, outside one they are an error.
  bool in_function_;
  ExpressionKindTracker& kinds_;
  // Permits override expressions at module level. In a function they are accepted whatever this
  // says.
  bool allow_overrides_;
  // Set when the evaluator has no rule for an operation, as opposed to the operation being wrong.
  // `append` then keeps the expression for run time if it is in a function.
  bool unsupported_ = false;
  // Expressions appended for the value being built, which compositions of empty structures could
  // otherwise multiply without any component to count.
  std::uint64_t built_ = 0;
};

// Counts the scalars a value of this type flattens to without writing them out. It fails for a
// type that nests too deeply, names a missing type, has an array without a fixed length or exceeds
// the component limit. After a success, other methods may walk the whole type without repeating
// these checks.
Result<std::uint64_t> Engine::leaf_count(const TypeInner& inner, int depth) const {
  if (depth > MAX_DEPTH) return fail("the type nests too deeply");
  const auto too_big = [] {
    return fail(fmt::format("the value has more than {} components", MAX_COMPONENTS));
  };
  return std::visit(
      Overloaded{
          [](const type::Scalar&) -> Result<std::uint64_t> { return std::uint64_t{1}; },
          [](const type::Vector& v) -> Result<std::uint64_t> { return std::uint64_t{count_of(v.size)}; },
          [](const type::Matrix& m) -> Result<std::uint64_t> {
            return std::uint64_t{count_of(m.columns) * count_of(m.rows)};
          },
          [&](const type::Array& a) -> Result<std::uint64_t> {
            auto n = array_count(a);
            if (!n) return base::Unexpected(n.error());
            auto base = type_inner(a.base);
            if (!base) return base::Unexpected(base.error());
            auto per = leaf_count(**base, depth + 1);
            if (!per) return per;
            // Dividing instead of multiplying means the product is formed only when it is within
            // the limit. For an array of 20000 vec4, per is 4 and 65536 / 4 = 16384 is below
            // 20000, so it is refused. The test for zero guards the division; elements without
            // components pass at any length.
            if (*per != 0 && *n > MAX_COMPONENTS / *per) return too_big();
            return *per * *n;
          },
          [&](const type::Struct& s) -> Result<std::uint64_t> {
            std::uint64_t total = 0;
            for (const StructMember& member : s.members) {
              auto inner_member = type_inner(member.ty);
              if (!inner_member) return base::Unexpected(inner_member.error());
              auto n = leaf_count(**inner_member, depth + 1);
              if (!n) return n;
              total += *n;
              // Tested after each member, so the total cannot grow far beyond the limit however
              // many members follow.
              if (total > MAX_COMPONENTS) return too_big();
            }
            return total;
          },
          [](const auto&) -> Result<std::uint64_t> { return fail("the type has no constant values"); },
      },
      inner);
}

// Appends the zero value of a type to `out` in memory order. `out` may already hold components,
// and those count toward the limit as well.
Result<void> Engine::push_zeros(const TypeInner& inner, std::vector<Literal>& out, int depth) const {
  // This comes before anything is written, because it proves that member types exist and array
  // lengths are fixed. The unchecked dereferences of array_count and type_inner further down rely
  // on it.
  auto count = leaf_count(inner, depth);
  if (!count) return base::Unexpected(count.error());
  if (out.size() + *count > MAX_COMPONENTS)
    return fail(fmt::format("the value has more than {} components", MAX_COMPONENTS));
  if (const auto scalar = leaf_scalar(inner)) {
    auto zero = zero_literal(*scalar);
    if (!zero) return base::Unexpected(zero.error());
    out.insert(out.end(), *count, *zero);
    return {};
  }
  if (const auto* array = std::get_if<type::Array>(&inner)) {
    const std::size_t start = out.size();
    auto base = type_inner(array->base);
    if (!base) return base::Unexpected(base.error());
    // One element is expanded by recursion, and its components are then repeated for the others,
    // so a nested type is walked only once.
    auto first = push_zeros(**base, out, depth + 1);
    if (!first) return first;
    const std::size_t per = out.size() - start;
    const std::uint32_t n = *array_count(*array);
    // Elements without components leave nothing to copy. Their number is not limited by
    // leaf_count, so without this return the loop could run billions of empty rounds.
    if (per == 0) return {};
    // Makes room for the whole array at once, so the copying loop does not reallocate the vector
    // it also reads from.
    out.reserve(start + per * n);
    for (std::uint32_t i = 1; i < n; ++i) {
      for (std::size_t k = 0; k < per; ++k) out.push_back(out[start + k]);
    }
    return {};
  }
  // leaf_count has accepted the type, and numeric types and arrays have returned above, so
  // std::get finds a structure here.
  for (const StructMember& member : std::get<type::Struct>(inner).members) {
    auto done = push_zeros(**type_inner(member.ty), out, depth + 1);
    if (!done) return done;
  }
  return {};
}

// Computes memory size and alignment recursively. Only the element type of a converted array needs
// this; the values themselves carry no padding.
Result<Layout> Engine::layout(const TypeInner& inner, int depth) const {
  if (depth > MAX_DEPTH) return fail("the type nests too deeply");
  if (const auto* s = std::get_if<type::Scalar>(&inner)) {
    // A bool counts as four bytes here, whatever width its scalar states.
    const std::uint64_t w = s->scalar.kind == ScalarKind::Bool ? 4 : s->scalar.width;
    return Layout{w, w};
  }
  if (const auto* v = std::get_if<type::Vector>(&inner)) {
    const std::uint64_t w = v->scalar.kind == ScalarKind::Bool ? 4 : v->scalar.width;
    // A vector of three is aligned like one of four: vec3<f32> has size 12 and alignment 16, while
    // vec2<f32> has 8 and 8.
    return Layout{w * count_of(v->size), w * (v->size == VectorSize::Bi ? 2 : 4)};
  }
  if (const auto* m = std::get_if<type::Matrix>(&inner)) {
    auto column = layout(type::Vector{m->rows, m->scalar}, depth + 1);
    if (!column) return column;
    // Each column is padded to its alignment, so mat3x3<f32> takes 3 * round_up(16, 12) = 48
    // bytes, not 36.
    return Layout{count_of(m->columns) * round_up(column->align, column->size), column->align};
  }
  if (const auto* a = std::get_if<type::Array>(&inner)) {
    auto base = type_inner(a->base);
    if (!base) return base::Unexpected(base.error());
    auto element = layout(**base, depth + 1);
    if (!element) return element;
    const std::uint64_t stride = round_up(element->align, element->size);
    // An array without a fixed length is measured as if it had one element.
    const std::uint64_t n =
        std::holds_alternative<std::uint32_t>(a->size) ? std::get<std::uint32_t>(a->size) : 1;
    return Layout{stride * n, element->align};
  }
  if (const auto* s = std::get_if<type::Struct>(&inner)) {
    std::uint64_t align = 1;
    for (const StructMember& member : s->members) {
      auto member_inner = type_inner(member.ty);
      if (!member_inner) return base::Unexpected(member_inner.error());
      auto l = layout(**member_inner, depth + 1);
      if (!l) return l;
      align = std::max(align, l->align);
    }
    // The size is the span recorded in the structure and is not added up from the members; only
    // the alignment is worked out, as the largest among them.
    return Layout{s->span, align};
  }
  return fail("the type has no constant values");
}

// Reads a constant into a flat Value. Literals, zero values, compositions, splats and references
// to constants are understood. Operations are not, because `append` stores the results of constant
// operations and not the operations themselves.
Result<Value> Engine::flatten(const Arena<Expression>& arena, Handle<Expression> handle, int depth) const {
  if (depth > MAX_DEPTH) return fail("the constant value nests too deeply");
  // `at` follows the value into the module's arena when a constant is met. The components found
  // afterwards must be looked up there too, not in the arena the caller named.
  const Arena<Expression>* at = &arena;
  // Constants are followed to their initialisers; a chain of them costs no depth.
  for (std::size_t hops = 0;; ++hops) {
    if (!at->contains(handle)) return fail("the expression refers to an expression that does not exist");
    const auto* constant = (*at)[handle].get_if<expr::Constant>();
    if (constant == nullptr) break;
    // Each hop lands on an expression of the global arena, so a chain longer than that arena must
    // have repeated one. This ends a cycle of constants that would otherwise never stop.
    if (!module_.constants.contains(constant->constant) || hops > module_.global_expressions.size())
      return fail("the expression refers to a constant that does not exist");
    at = &module_.global_expressions;
    handle = module_.constants[constant->constant].init;
  }
  const Expression& expression = (*at)[handle];
  if (const auto* literal = expression.get_if<expr::Literal>()) return scalar_value(literal->value);
  if (const auto* zero = expression.get_if<expr::ZeroValue>()) {
    auto shape = shape_of(zero->ty);
    if (!shape) return base::Unexpected(shape.error());
    Value value{std::move(*shape), {}};
    auto done = push_zeros(value.shape.inner, value.comps, depth + 1);
    if (!done) return base::Unexpected(done.error());
    return value;
  }
  if (const auto* compose = expression.get_if<expr::Compose>()) {
    auto shape = shape_of(compose->ty);
    if (!shape) return base::Unexpected(shape.error());
    // The zero value of the type tells the scalar each component must have.
    std::vector<Literal> expected;
    // Expanding the zero value first also refuses a type with too many components before any part
    // is read.
    auto zeros = push_zeros(shape->inner, expected, depth + 1);
    if (!zeros) return base::Unexpected(zeros.error());
    Value value{std::move(*shape), {}};
    value.comps.reserve(expected.size());
    // Parts are joined end to end, so a vec4 composed of two vec2 reads the same as one composed
    // of four scalars.
    for (const Handle<Expression> component : compose->components) {
      auto part = flatten(*at, component, depth + 1);
      if (!part) return part;
      // Tested before the insertion, so the collected components never outgrow the type.
      if (value.comps.size() + part->comps.size() > expected.size())
        return fail("the composition has more components than its type");
      value.comps.insert(value.comps.end(), part->comps.begin(), part->comps.end());
    }
    if (value.comps.size() != expected.size())
      return fail("the composition has fewer components than its type");
    // Abstract components take the type of the composition.
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const Scalar want = expected[i].scalar();
      if (value.comps[i].scalar() == want) continue;
      // Concrete components are not converted: an i32 inside a vec2<f32> is an error, while an
      // abstract 1 becomes the f32 1.0.
      if (!is_abstract(value.comps[i].scalar()))
        return fail("the composition's components do not match its type");
      auto converted = convert_literal(value.comps[i], want);
      if (!converted) return base::Unexpected(converted.error());
      value.comps[i] = *converted;
    }
    return value;
  }
  if (const auto* splat = expression.get_if<expr::Splat>()) {
    auto part = flatten(*at, splat->value, depth + 1);
    if (!part) return part;
    if (!is_scalar(part->shape)) return fail("only a scalar can be splat into a vector");
    // The vector takes the scalar of its component, so the splat of an abstract literal is an
    // abstract vector that can still adapt later.
    const Literal component = part->comps[0];
    return Value{vector_shape(splat->size, component.scalar()),
                 std::vector<Literal>(count_of(splat->size), component)};
  }
  return fail("the expression is not a constant value");
}

// Writes out the components when a lazy place is no longer enough. A Value is already expanded and
// is returned as a copy.
Result<Value> Engine::expand(const Lazy& lazy) const {
  if (const auto* ref = std::get_if<Ref>(&lazy)) return flatten(*ref->arena, ref->handle, 0);
  if (const auto* zero = std::get_if<ZeroOf>(&lazy)) {
    Value value{zero->shape, {}};
    auto done = push_zeros(value.shape.inner, value.comps, 0);
    if (!done) return base::Unexpected(done.error());
    return value;
  }
  return std::get<Value>(lazy);
}

// Finds one element in the cheapest form available: the handle of the node that holds it, the zero
// of the element type, or a slice of an expanded value. Nothing is appended; `materialize` does
// that afterwards.
Result<Lazy> Engine::element(const Lazy& base, std::uint64_t index) const {
  const auto out_of_range = [index](std::uint64_t count, const char* what) {
    return fail(fmt::format("index {} is out of bounds for {} of {} elements", index, what, count));
  };
  // The shape of the element and the position of its first component in the flattened composite.
  const auto element_of = [&](const Shape& shape, std::uint64_t* first) -> Result<Shape> {
    if (const auto* v = as_vector(shape)) {
      if (index >= count_of(v->size)) return out_of_range(count_of(v->size), "a vector");
      if (first != nullptr) *first = index;
      return scalar_shape(v->scalar);
    }
    if (const auto* m = as_matrix(shape)) {
      if (index >= count_of(m->columns)) return out_of_range(count_of(m->columns), "a matrix");
      // Columns lie one after the other, so column 2 of a matrix with three rows starts at
      // component 6.
      if (first != nullptr) *first = index * count_of(m->rows);
      return vector_shape(m->rows, m->scalar);
    }
    if (const auto* a = std::get_if<type::Array>(&shape.inner)) {
      auto n = array_count(*a);
      if (!n) return base::Unexpected(n.error());
      if (index >= *n) return out_of_range(*n, "an array");
      auto element = shape_of(a->base);
      if (!element) return element;
      // Without a request for the position, the element type is not counted and the component
      // limit does not come into play. That lets a zero array of any length be indexed by its type
      // alone.
      if (first != nullptr) {
        auto per = leaf_count(element->inner, 0);
        if (!per) return base::Unexpected(per.error());
        *first = index * *per;
      }
      return element;
    }
    if (const auto* s = std::get_if<type::Struct>(&shape.inner)) {
      if (index >= s->members.size()) return out_of_range(s->members.size(), "a structure");
      // Members differ in size, so the position is the sum of the counts of those before. The loop
      // does not run when no position is wanted.
      for (std::uint64_t i = 0; first != nullptr && i < index; ++i) {
        auto member = type_inner(s->members[i].ty);
        if (!member) return base::Unexpected(member.error());
        auto n = leaf_count(**member, 0);
        if (!n) return base::Unexpected(n.error());
        *first += *n;
      }
      return shape_of(s->members[index].ty);
    }
    return fail("a scalar cannot be indexed");
  };
  const auto pick = [&](const Value& value) -> Result<Lazy> {
    // Cuts the element's components out of an expanded value and pairs them with the element's
    // shape.
    std::uint64_t first = 0;
    auto shape = element_of(value.shape, &first);
    if (!shape) return base::Unexpected(shape.error());
    auto n = leaf_count(shape->inner, 0);
    if (!n) return base::Unexpected(n.error());
    // Holds for a value whose components match its shape. Otherwise the slice taken below would
    // reach past the end of the vector.
    if (first + *n > value.comps.size()) return fail("the constant value is malformed");
    const auto begin = value.comps.begin() + static_cast<std::ptrdiff_t>(first);
    return Lazy{
        Value{std::move(*shape), std::vector<Literal>(begin, begin + static_cast<std::ptrdiff_t>(*n))}};
  };

  if (const auto* value = std::get_if<Value>(&base)) return pick(*value);
  if (const auto* zero = std::get_if<ZeroOf>(&base)) {
    // The bounds are still checked against the type, so an index past the end of a zero value
    // fails like one into a written-out value.
    auto shape = element_of(zero->shape, nullptr);
    if (!shape) return base::Unexpected(shape.error());
    return Lazy{ZeroOf{std::move(*shape)}};
  }
  Ref ref = std::get<Ref>(base);
  // The same walk through constants as in `flatten`, with the same stop for cycles. It moves a
  // Ref, because the answer may be a place inside the initialiser and not its components.
  for (std::size_t hops = 0;; ++hops) {
    if (!ref.arena->contains(ref.handle))
      return fail("the expression refers to an expression that does not exist");
    const auto* constant = (*ref.arena)[ref.handle].get_if<expr::Constant>();
    if (constant == nullptr) break;
    if (!module_.constants.contains(constant->constant) || hops > module_.global_expressions.size())
      return fail("the expression refers to a constant that does not exist");
    ref = Ref{&module_.global_expressions, module_.constants[constant->constant].init};
  }
  const Expression& expression = (*ref.arena)[ref.handle];
  if (const auto* zero = expression.get_if<expr::ZeroValue>()) {
    auto shape = shape_of(zero->ty);
    if (!shape) return base::Unexpected(shape.error());
    return element(Lazy{ZeroOf{std::move(*shape)}}, index);
  }
  if (const auto* splat = expression.get_if<expr::Splat>()) {
    if (index >= count_of(splat->size)) return out_of_range(count_of(splat->size), "a vector");
    // All elements of a splat are the same scalar, so its handle is the answer for each index
    // within bounds.
    return Lazy{Ref{ref.arena, splat->value}};
  }
  if (const auto* compose = expression.get_if<expr::Compose>()) {
    auto shape = shape_of(compose->ty);
    if (!shape) return base::Unexpected(shape.error());
    // Arrays and structures list one expression for each element, so the index selects a handle
    // directly. Vectors and matrices can be composed of parts of different sizes, as in vec4(vec2,
    // f32, f32), where index 2 is the second part; these are flattened below.
    const bool by_member = std::holds_alternative<type::Array>(shape->inner) ||
                           std::holds_alternative<type::Struct>(shape->inner);
    if (by_member) {
      // Called for its bounds check against the declared type; the resulting shape is not used.
      auto element_shape = element_of(*shape, nullptr);
      if (!element_shape) return base::Unexpected(element_shape.error());
      if (index >= compose->components.size())
        return fail("the composition has fewer components than its type");
      return Lazy{Ref{ref.arena, compose->components[index]}};
    }
  }
  if (expression.get_if<expr::Literal>() != nullptr) return fail("a scalar cannot be indexed");
  // What can still succeed here is a composed vector or matrix. It has at most 16 components, so
  // flattening it costs little.
  auto value = flatten(*ref.arena, ref.handle, 0);
  if (!value) return base::Unexpected(value.error());
  return pick(*value);
}

// Appends the nodes for `shape` and returns the handle of the topmost one. Children are appended
// before the composition that lists them, so an operand has a lower index than its user, which
// ExpressionKindTracker::from_arena counts on. `at` is shared by the whole recursion and ends past
// the last component used.
Result<Handle<Expression>> Engine::build(const Shape& shape, const std::vector<Literal>& comps,
                                         std::size_t& at, Span span, int depth) {
  if (depth > MAX_DEPTH) return fail("the constant value nests too deeply");
  // Counts scalars and compositions alike, up to 131072 nodes for one value. The limit applies to
  // the tree as a whole, not to one level of it.
  if (++built_ > 2 * MAX_COMPONENTS)
    return fail(fmt::format("the value has more than {} parts", 2 * MAX_COMPONENTS));
  if (is_scalar(shape)) {
    // Running out of components means that the shape and the component list disagree; the check
    // keeps comps[at] within the vector.
    if (at >= comps.size()) return fail("the constant value is malformed");
    return push(expr::Literal{comps[at++]}, span, ExpressionKind::Const);
  }
  std::vector<Handle<Expression>> components;
  if (const auto* v = as_vector(shape)) {
    for (std::uint32_t i = 0; i < count_of(v->size); ++i) {
      auto c = build(scalar_shape(v->scalar), comps, at, span, depth + 1);
      if (!c) return c;
      components.push_back(*c);
    }
  } else if (const auto* m = as_matrix(shape)) {
    // A matrix is rebuilt as a composition of column vectors, whatever parts it was read from.
    const Shape column = vector_shape(m->rows, m->scalar);
    for (std::uint32_t i = 0; i < count_of(m->columns); ++i) {
      auto c = build(column, comps, at, span, depth + 1);
      if (!c) return c;
      components.push_back(*c);
    }
  } else if (const auto* a = std::get_if<type::Array>(&shape.inner)) {
    auto n = array_count(*a);
    if (!n) return base::Unexpected(n.error());
    auto element = shape_of(a->base);
    if (!element) return base::Unexpected(element.error());
    // For elements without components nothing in `comps` limits this loop; the count in `built_`
    // is what ends it.
    for (std::uint32_t i = 0; i < *n; ++i) {
      auto c = build(*element, comps, at, span, depth + 1);
      if (!c) return c;
      components.push_back(*c);
    }
  } else if (const auto* s = std::get_if<type::Struct>(&shape.inner)) {
    const std::vector<StructMember> members = s->members;
    for (const StructMember& member : members) {
      auto member_shape = shape_of(member.ty);
      if (!member_shape) return base::Unexpected(member_shape.error());
      auto c = build(*member_shape, comps, at, span, depth + 1);
      if (!c) return c;
      components.push_back(*c);
    }
  } else {
    return fail("the type has no constant values");
  }
  // The type is looked up last, once the children exist. For a vector or matrix made during
  // evaluation this is the point where its type enters the module.
  return push(expr::Compose{type_handle(shape), std::move(components)}, span, ExpressionKind::Const);
}

// Turns an element found by `element` into an expression of the working arena, with a single node
// where that is possible.
Result<Handle<Expression>> Engine::materialize(const Lazy& lazy, Span span) {
  if (const auto* ref = std::get_if<Ref>(&lazy)) {
    if (!ref->arena->contains(ref->handle))
      return fail("the expression refers to an expression that does not exist");
    const Expression& expression = (*ref->arena)[ref->handle];
    // These nodes refer to nothing in their own arena: a literal stands alone, and a constant or
    // zero value names an item of the module. A composition or splat holds handles of its arena,
    // so it may be copied within that arena but must be rebuilt for another one.
    const bool portable = expression.get_if<expr::Literal>() != nullptr ||
                          expression.get_if<expr::Constant>() != nullptr ||
                          expression.get_if<expr::ZeroValue>() != nullptr;
    if (ref->arena == &expressions_ || portable) {
      // Copied out first, since the source may lie in the very arena that push is about to append
      // to.
      Expression copy = expression;
      return push(std::move(copy), span, ExpressionKind::Const);
    }
  }
  if (const auto* zero = std::get_if<ZeroOf>(&lazy)) {
    // A scalar zero is written as a literal. Anything larger stays one ZeroValue node, however
    // many components it stands for.
    if (const auto* s = std::get_if<type::Scalar>(&zero->shape.inner)) {
      auto literal = zero_literal(s->scalar);
      if (!literal) return base::Unexpected(literal.error());
      return push(expr::Literal{*literal}, span, ExpressionKind::Const);
    }
    return push(expr::ZeroValue{type_handle(zero->shape)}, span, ExpressionKind::Const);
  }
  // Reached by expanded slices and by compositions or splats of another arena; their components
  // are read and composed anew in this one.
  auto value = expand(lazy);
  if (!value) return base::Unexpected(value.error());
  return build_value(*value, span);
}

// Works out the type a value gets when its scalars become `target`. Vectors and matrices keep
// their dimensions and arrays are rebuilt around the converted element type. Structures are
// refused, even if their members already have that scalar.
Result<Shape> Engine::convert_shape(const Shape& shape, Scalar target, int depth) {
  if (depth > MAX_DEPTH) return fail("the type nests too deeply");
  if (const auto scalar = leaf_scalar(shape.inner)) {
    // Returning the shape itself keeps its handle, which the array case compares to learn whether
    // anything has changed.
    if (*scalar == target) return shape;
    if (std::holds_alternative<type::Scalar>(shape.inner)) return scalar_shape(target);
    if (const auto* v = as_vector(shape)) return vector_shape(v->size, target);
    const auto* m = as_matrix(shape);
    return Shape{std::nullopt, type::Matrix{m->columns, m->rows, target}};
  }
  if (const auto* a = std::get_if<type::Array>(&shape.inner)) {
    auto element = shape_of(a->base);
    if (!element) return element;
    auto converted = convert_shape(*element, target, depth + 1);
    if (!converted) return converted;
    // An element type read by shape_of has a handle, and a converted one has another or none.
    // Equal handles therefore mean no change, and the array type can stay, with the stride it has.
    if (converted->handle == element->handle) return shape;
    auto element_layout = layout(converted->inner, depth + 1);
    if (!element_layout) return base::Unexpected(element_layout.error());
    // The stride has to follow the new element: for elements converted to vec3<f32> it is
    // round_up(16, 12) = 16 bytes.
    type::Array array{type_handle(*converted), a->size,
                      static_cast<std::uint32_t>(round_up(element_layout->align, element_layout->size))};
    return Shape{module_.types.insert(Type{std::nullopt, array}, Span{}), array};
  }
  return fail(fmt::format("a structure cannot be converted to {}", scalar_name(target)));
}

// The shape comes first, so an unsupported type fails before any component is touched. After that,
// a single component that does not fit fails the whole conversion.
Result<Value> Engine::convert(const Value& value, Scalar target) {
  auto shape = convert_shape(value.shape, target, 0);
  if (!shape) return base::Unexpected(shape.error());
  Value out{std::move(*shape), {}};
  out.comps.reserve(value.comps.size());
  for (const Literal& c : value.comps) {
    auto converted = convert_literal(c, target);
    if (!converted) return base::Unexpected(converted.error());
    out.comps.push_back(*converted);
  }
  return out;
}

// Brings an abstract operand to the type of the other one, as the language does before an operator.
Result<void> Engine::unify(Value& a, Value& b) {
  const auto sa = leaf_scalar(a.shape.inner);
  const auto sb = leaf_scalar(b.shape.inner);
  // Equal scalars need no work. Types without a single scalar are left as they are for the caller
  // to judge, as a selection between two arrays needs no conversion here.
  if (!sa || !sb || *sa == *sb) return {};
  Value* from = nullptr;
  Scalar to{};
  if (is_abstract(*sa) && !is_abstract(*sb)) {
    from = &a;
    to = *sb;
  } else if (is_abstract(*sb) && !is_abstract(*sa)) {
    from = &b;
    to = *sa;
  } else if (sa->kind == ScalarKind::AbstractInt && sb->kind == ScalarKind::AbstractFloat) {
    // Between two abstract operands the float wins: in 1 + 2.5 the 1 becomes 1.0.
    from = &a;
    to = *sb;
  } else if (sb->kind == ScalarKind::AbstractInt && sa->kind == ScalarKind::AbstractFloat) {
    from = &b;
    to = *sa;
  } else {
    // Two different concrete types are not an error yet. binary_scalar finds that their kinds
    // differ and reports it with both names.
    return {};
  }
  auto converted = convert(*from, to);
  if (!converted) return base::Unexpected(converted.error());
  *from = std::move(*converted);
  return {};
}

bool is_comparison(BinaryOperator op) {
  // These give a Bool whatever their operands are, so `binary` has to replace the scalar of the
  // result's shape.
  return op == BinaryOperator::Equal || op == BinaryOperator::NotEqual || op == BinaryOperator::Less ||
         op == BinaryOperator::LessEqual || op == BinaryOperator::Greater ||
         op == BinaryOperator::GreaterEqual;
}

// Covers matrix by matrix, matrix by vector and vector by matrix; `binary` keeps scalars away.
// Each product and each partial sum is rounded to the operands' type on its own, and an overflow
// in one of them fails the whole result.
Result<Value> Engine::matrix_product(Value a, Value b) {
  auto u = unify(a, b);
  if (!u) return base::Unexpected(u.error());
  const auto mul = [](const Literal& x, const Literal& y) {
    return binary_scalar(BinaryOperator::Multiply, x, y);
  };
  // The sum over k of x(k) * y(k).
  const auto dot = [&](std::uint32_t n, const auto& x, const auto& y) -> Result<Literal> {
    // `sum` holds a value or the first error. The loop stops as soon as it holds an error, and the
    // return hands that on.
    auto sum = mul(x(0), y(0));
    for (std::uint32_t k = 1; k < n && sum; ++k) {
      auto term = mul(x(k), y(k));
      if (!term) return term;
      sum = binary_scalar(BinaryOperator::Add, *sum, *term);
    }
    return sum;
  };
  // Taken after unify, which may replace the shapes that these pointers lead into.
  const auto* ma = as_matrix(a.shape);
  const auto* mb = as_matrix(b.shape);
  const auto* va = as_vector(a.shape);
  const auto* vb = as_vector(b.shape);
  Value out;
  if (ma != nullptr && mb != nullptr) {
    const std::uint32_t c1 = count_of(ma->columns), r1 = count_of(ma->rows);
    const std::uint32_t c2 = count_of(mb->columns), r2 = count_of(mb->rows);
    // Each column of the left matrix is paired with a row of the right one, so their numbers have
    // to agree.
    if (c1 != r2) return fail("the matrices' sizes do not agree for a product");
    // The result has the columns of `b` and the rows of `a`. A matrix of 2 columns by 3 rows times
    // one of 4 columns by 2 rows gives 4 columns by 3 rows, which is 12 components.
    out.shape = matrix_shape(c2, r1, ma->scalar);
    // Columns run in the outer loop and rows in the inner one, so the results are pushed in
    // storage order. The component of `a` in column k and row i is at k * r1 + i, and that of `b`
    // in column j and row k is at j * r2 + k.
    for (std::uint32_t j = 0; j < c2; ++j) {
      for (std::uint32_t i = 0; i < r1; ++i) {
        auto r = dot(
            c1, [&](std::uint32_t k) -> const Literal& { return a.comps[k * r1 + i]; },
            [&](std::uint32_t k) -> const Literal& { return b.comps[j * r2 + k]; });
        if (!r) return base::Unexpected(r.error());
        out.comps.push_back(*r);
      }
    }
    return out;
  }
  if (ma != nullptr && vb != nullptr) {
    const std::uint32_t c = count_of(ma->columns), r = count_of(ma->rows);
    if (count_of(vb->size) != c) return fail("the vector's size does not match the matrix's columns");
    out.shape = vector_shape(r, ma->scalar);
    // Component i of the result is row i of the matrix times the vector. The components of a row
    // lie r apart in storage.
    for (std::uint32_t i = 0; i < r; ++i) {
      auto x = dot(
          c, [&](std::uint32_t k) -> const Literal& { return a.comps[k * r + i]; },
          [&](std::uint32_t k) -> const Literal& { return b.comps[k]; });
      if (!x) return base::Unexpected(x.error());
      out.comps.push_back(*x);
    }
    return out;
  }
  if (va != nullptr && mb != nullptr) {
    const std::uint32_t c = count_of(mb->columns), r = count_of(mb->rows);
    if (count_of(va->size) != r) return fail("the vector's size does not match the matrix's rows");
    out.shape = vector_shape(c, mb->scalar);
    // Here the vector acts as a row and meets each column of the matrix in turn, so the result has
    // one component for each column.
    for (std::uint32_t j = 0; j < c; ++j) {
      auto x = dot(
          r, [&](std::uint32_t k) -> const Literal& { return a.comps[k]; },
          [&](std::uint32_t k) -> const Literal& { return b.comps[j * r + k]; });
      if (!x) return base::Unexpected(x.error());
      out.comps.push_back(*x);
    }
    return out;
  }
  return fail("the operands of the product do not agree");
}

// The operands come by value because unify may rewrite one of them in place.
Result<Value> Engine::binary(BinaryOperator op, Value a, Value b) {
  const bool is_shift = op == BinaryOperator::ShiftLeft || op == BinaryOperator::ShiftRight;
  if (!leaf_scalar(a.shape.inner) || !leaf_scalar(b.shape.inner))
    return fail("operators apply to scalars, vectors and matrices only");
  // A product with a scalar works component by component and stays on the common path below. Only
  // matrices paired with a matrix or vector need rows and columns.
  if (op == BinaryOperator::Multiply && (as_matrix(a.shape) != nullptr || as_matrix(b.shape) != nullptr) &&
      !is_scalar(a.shape) && !is_scalar(b.shape)) {
    return matrix_product(std::move(a), std::move(b));
  }
  // The two sides of a shift need not share a type: `shift` accepts an amount of another integer
  // kind, so the amount is left as it is.
  if (!is_shift) {
    auto u = unify(a, b);
    if (!u) return base::Unexpected(u.error());
  }
  const bool a_scalar = is_scalar(a.shape);
  const bool b_scalar = is_scalar(b.shape);
  if (!a_scalar && !b_scalar) {
    const bool same_form = a.shape.inner.index() == b.shape.inner.index() && a.comps.size() == b.comps.size();
    if (!same_form) return fail("the operands' shapes do not agree");
    // Products of two matrices have left through matrix_product, which leaves sum and difference
    // as the componentwise operators for them.
    if (as_matrix(a.shape) != nullptr && op != BinaryOperator::Add && op != BinaryOperator::Subtract)
      return fail("the operator does not apply to matrices");
  } else if (as_matrix(a.shape) != nullptr || as_matrix(b.shape) != nullptr) {
    if (op != BinaryOperator::Multiply) return fail("the operator does not apply to a matrix and a scalar");
  }
  // The operand that sets the number of components. When both are scalars this is `b`, which
  // matters for the shape chosen at the end.
  const Value& wide = a_scalar ? b : a;
  const std::size_t n = wide.comps.size();
  Value out;
  out.comps.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // A scalar operand is read at index 0 each time, so it pairs with every component of the other
    // side.
    auto r = binary_scalar(op, a.comps[a_scalar ? 0 : i], b.comps[b_scalar ? 0 : i]);
    if (!r) return base::Unexpected(r.error());
    out.comps.push_back(*r);
  }
  // The result's scalar can differ from that of `wide` without a comparison. For an i32 shifted by
  // a u32, both scalars, `wide` is the u32 amount while the result is i32. The shape is then made
  // from the first result and not taken over.
  if (is_comparison(op) || (n > 0 && out.comps[0].scalar() != *leaf_scalar(wide.shape.inner))) {
    const Scalar s = n > 0 ? out.comps[0].scalar() : Scalar{ScalarKind::Bool, 1};
    const auto* v = as_vector(wide.shape);
    out.shape = v != nullptr ? vector_shape(v->size, s) : scalar_shape(s);
  } else {
    // Taking over the whole shape keeps the type handle it may have, so nothing needs to be
    // inserted for the result.
    out.shape = wide.shape;
  }
  return out;
}

// `convert` holds the target width in bytes when values are to be converted. When it is empty, the
// bits are reinterpreted instead and the width stays that of the source.
Result<Value> Engine::as(const expr::As& as) {
  auto value = flatten(as.operand);
  if (!value) return value;
  if (as.convert) {
    // Bool scalars have width 1 throughout this code, so the requested width is ignored for them.
    const Scalar target{as.kind, as.kind == ScalarKind::Bool ? std::uint8_t{1} : *as.convert};
    // Only the success matters: it refuses kinds and widths that no literal has before any
    // component is converted.
    auto zero = zero_literal(target);
    if (!zero) return base::Unexpected(zero.error());
    return convert(*value, target);
  }
  const auto scalar = leaf_scalar(value->shape.inner);
  if (!scalar || as_matrix(value->shape) != nullptr)
    return fail("only scalars and vectors can be reinterpreted");
  Value out;
  for (const Literal& c : value->comps) {
    auto r = bitcast_literal(c, as.kind);
    if (!r) return base::Unexpected(r.error());
    out.comps.push_back(*r);
  }
  // Read from a result because the target width is not given. Scalars and vectors have at least
  // one component, so the index is valid.
  const Scalar result = out.comps[0].scalar();
  if (const auto* v = as_vector(value->shape)) {
    out.shape = vector_shape(v->size, result);
  } else {
    out.shape = scalar_shape(result);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------------
// Built-in functions

// The scalar several arguments share once abstract ones take the type of the concrete ones.
Result<void> Engine::unify_all(std::vector<Value*> values) {
  // The first concrete scalar ends the search. Among abstract ones a float replaces an integer,
  // but not the other way round. So 1 and 2.5 settle on abstract float, and 1, 2.5 and an f32
  // settle on f32.
  std::optional<Scalar> target;
  for (const Value* v : values) {
    const auto s = leaf_scalar(v->shape.inner);
    if (!s) return fail("the function takes scalars, vectors or matrices");
    if (!is_abstract(*s)) {
      target = *s;
      break;
    }
    if (s->kind == ScalarKind::AbstractFloat || !target) target = *s;
  }
  for (Value* v : values) {
    if (*leaf_scalar(v->shape.inner) == *target) continue;
    // A second concrete type is an error even where its values would fit; conversion is for
    // abstract arguments only.
    if (!is_abstract(*leaf_scalar(v->shape.inner)))
      return fail(fmt::format("the arguments' types {} and {} do not match",
                              scalar_name(*leaf_scalar(v->shape.inner)), scalar_name(*target)));
    auto converted = convert(*v, *target);
    if (!converted) return base::Unexpected(converted.error());
    *v = std::move(*converted);
  }
  return {};
}

// The value with its abstract scalars replaced by `abstract_to`, and an error unless its scalar then is
// one `accept` allows.
Result<void> Engine::require(Value& value, Scalar abstract_to, bool (*accept)(Scalar), const char* what) {
  const auto s = leaf_scalar(value.shape.inner);
  if (!s) return fail(fmt::format("the function takes {}", what));
  // An abstract float is not turned into an integer. If `abstract_to` is an integer type, the
  // value keeps its type and `accept` then refuses it, so a bit function given 1.0 fails instead
  // of working on 1.
  if (is_abstract(*s) && !(s->kind == ScalarKind::AbstractFloat && abstract_to.kind != ScalarKind::Float &&
                           abstract_to.kind != ScalarKind::AbstractFloat)) {
    if (*s != abstract_to) {
      auto converted = convert(value, abstract_to);
      if (!converted) return base::Unexpected(converted.error());
      value = std::move(*converted);
    }
  }
  if (!accept(*leaf_scalar(value.shape.inner))) return fail(fmt::format("the function takes {}", what));
  return {};
}

// The predicates here are passed to `require` as plain function pointers. This one admits abstract
// floats, so a function of abstract arguments gives an abstract result that can still adapt.
bool float_scalar(Scalar s) { return s.kind == ScalarKind::Float || s.kind == ScalarKind::AbstractFloat; }
// The width is part of the test and keeps 64-bit integers out of the bit functions, which read 32
// bits.
bool i32_or_u32(Scalar s) {
  return (s.kind == ScalarKind::Sint || s.kind == ScalarKind::Uint) && s.width == 4;
}
bool is_f32(Scalar s) { return s == Scalar{ScalarKind::Float, 4}; }
bool is_u32(Scalar s) { return s == Scalar{ScalarKind::Uint, 4}; }
bool is_i32(Scalar s) { return s == Scalar{ScalarKind::Sint, 4}; }

// `f` on the components of the arguments side by side; scalar arguments stand for every component.
template <class F>
Result<Value> componentwise(const std::vector<Value>& args, F&& f) {
  std::size_t n = 1;
  const Value* wide = &args[0];
  for (const Value& a : args) {
    if (is_scalar(a.shape)) continue;
    // Vectors and matrices have at least two components, so n == 1 means that only scalars have
    // been seen so far and there is no size to compare with.
    if (n != 1 && a.comps.size() != n) return fail("the arguments' sizes do not agree");
    n = a.comps.size();
    wide = &a;
  }
  Value out;
  out.comps.reserve(n);
  // Four slots match the most arguments an expr::Math can carry. Those past args.size() stay null,
  // so `f` may read only as many as its caller has checked.
  std::array<const Literal*, 4> xs{};
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < args.size(); ++j) xs[j] = &args[j].comps[is_scalar(args[j].shape) ? 0 : i];
    Result<Literal> r = f(xs);
    if (!r) return base::Unexpected(r.error());
    out.comps.push_back(std::move(*r));
  }
  const Scalar result = n > 0 ? out.comps[0].scalar() : *leaf_scalar(wide->shape.inner);
  // With an unchanged scalar the shape is taken over together with its handle; otherwise only the
  // dimensions survive, around the new scalar.
  if (result == *leaf_scalar(wide->shape.inner)) {
    out.shape = wide->shape;
  } else if (const auto* v = as_vector(wide->shape)) {
    out.shape = vector_shape(v->size, result);
  } else if (const auto* m = as_matrix(wide->shape)) {
    out.shape = Shape{std::nullopt, type::Matrix{m->columns, m->rows, result}};
  } else {
    out.shape = scalar_shape(result);
  }
  return out;
}

// A float result of the same type as `like`.
Result<Literal> same_float(const Literal& like, double x) { return make_float(like.scalar(), x); }

// Expects an i32 or a u32, which `math` establishes through `require`; for another kind std::get
// would throw.
std::uint32_t bits32(const Literal& l) {
  if (const auto* i = std::get_if<literal::I32>(&l.value)) return static_cast<std::uint32_t>(i->value);
  return std::get<literal::U32>(l.value).value;
}
// Returns to the kind of `like`, so a bit function on i32 answers in i32, where a pattern of all
// ones reads as -1.
Literal same_int(const Literal& like, std::uint32_t bits) {
  if (std::holds_alternative<literal::I32>(like.value))
    return Literal{literal::I32{static_cast<std::int32_t>(bits)}};
  return Literal{literal::U32{bits}};
}

Result<Literal> float_unary(MathFunction fun, const Literal& x) {
  // The work is done in double and rounded to the type of `x` at the end. same_float refuses
  // results that are not finite, so acos(2), log(0) and sqrt(-1) become errors without tests of
  // their own.
  const double v = as_double(x);
  constexpr double PI = 3.14159265358979323846;
  switch (fun) {
    case MathFunction::Cos:
      return same_float(x, std::cos(v));
    case MathFunction::Cosh:
      return same_float(x, std::cosh(v));
    case MathFunction::Sin:
      return same_float(x, std::sin(v));
    case MathFunction::Sinh:
      return same_float(x, std::sinh(v));
    case MathFunction::Tan:
      return same_float(x, std::tan(v));
    case MathFunction::Tanh:
      return same_float(x, std::tanh(v));
    case MathFunction::Acos:
      return same_float(x, std::acos(v));
    case MathFunction::Asin:
      return same_float(x, std::asin(v));
    case MathFunction::Atan:
      return same_float(x, std::atan(v));
    case MathFunction::Asinh:
      return same_float(x, std::asinh(v));
    case MathFunction::Acosh:
      return same_float(x, std::acosh(v));
    case MathFunction::Atanh:
      return same_float(x, std::atanh(v));
    case MathFunction::Radians:
      return same_float(x, v * (PI / 180.0));
    case MathFunction::Degrees:
      return same_float(x, v * (180.0 / PI));
    case MathFunction::Ceil:
      return same_float(x, std::ceil(v));
    case MathFunction::Floor:
      return same_float(x, std::floor(v));
    case MathFunction::Round:
      // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
      return same_float(x, std::nearbyint(v));
    case MathFunction::Fract:
      // Measured from the integer below, not toward zero, so a negative argument gives a positive
      // fraction: -1.25 - (-2) = 0.75.
      return same_float(x, v - std::floor(v));
    case MathFunction::Trunc:
      return same_float(x, std::trunc(v));
    case MathFunction::Exp:
      return same_float(x, std::exp(v));
    case MathFunction::Exp2:
      return same_float(x, std::exp2(v));
    case MathFunction::Log:
      return same_float(x, std::log(v));
    case MathFunction::Log2:
      return same_float(x, std::log2(v));
    case MathFunction::Sqrt:
      return same_float(x, std::sqrt(v));
    case MathFunction::InverseSqrt:
      return same_float(x, 1.0 / std::sqrt(v));
    case MathFunction::Saturate:
      return same_float(x, std::clamp(v, 0.0, 1.0));
    case MathFunction::QuantizeToF16: {
      // The value is rounded to half precision but returned in the type of `x`, which `math` has
      // made f32 before. The error here names the value that is too large.
      const double h = round_to_f16(v);
      if (!std::isfinite(h)) return fail(fmt::format("{} does not fit in f16", v));
      return same_float(x, h);
    }
    default:
      break;
  }
  return fail("the function is not a float function of one argument");
}

template <class T>
T clamp_value(T v, T lo, T hi) {
  // Expects lo <= hi, which `numeric` checks before the call.
  return v < lo ? lo : (v > hi ? hi : v);
}

// abs, min, max, clamp and sign on integers and floats alike.
Result<Literal> numeric(MathFunction fun, const std::array<const Literal*, 4>& xs) {
  return std::visit(
      [&](auto x) -> Result<Literal> {
        using L = decltype(x);
        using T = ValueOf<L>;
        if constexpr (IS_BOOL<L>) {
          return fail("the function does not take bool");
        } else {
          // Reads another argument as the kind of the first one. unify_all has given them a common
          // type, so std::get succeeds. The arity check in `math` makes sure that the slot is not
          // null.
          const auto arg = [&](int i) { return std::get<L>(xs[static_cast<std::size_t>(i)]->value).value; };
          const T a = x.value;
          switch (fun) {
            case MathFunction::Abs:
              if constexpr (IS_FLOAT<L>) {
                return make_float<L>(std::fabs(static_cast<double>(a)));
              } else if constexpr (IS_SIGNED<L>) {
                // The most negative value is its own absolute value.
                return Literal{L{a == std::numeric_limits<T>::lowest() ? a : static_cast<T>(a < 0 ? -a : a)}};
              } else {
                return Literal{x};
              }
            case MathFunction::Min:
              return Literal{L{std::min(a, arg(1))}};
            case MathFunction::Max:
              return Literal{L{std::max(a, arg(1))}};
            case MathFunction::Clamp: {
              const T lo = arg(1);
              const T hi = arg(2);
              // With crossed bounds the answer would depend on which comparison comes first, so
              // this is an error.
              if (lo > hi)
                return fail(fmt::format("clamp's low bound {} is above its high bound {}", lo, hi));
              return Literal{L{clamp_value(a, lo, hi)}};
            }
            case MathFunction::Sign:
              if constexpr (IS_FLOAT<L> || IS_SIGNED<L>) {
                // A float zero of either sign takes the last branch and gives 0.
                return Literal{L{static_cast<T>(a > 0 ? 1 : (a < 0 ? -1 : 0))}};
              } else {
                return fail("sign does not take unsigned integers");
              }
            default:
              break;
          }
          return fail("the function is not a numeric function");
        }
      },
      xs[0]->value);
}

Result<Literal> bits_function(MathFunction fun, const std::array<const Literal*, 4>& xs) {
  const Literal& e = *xs[0];
  // The functions work on the unsigned 32-bit pattern, and same_int returns the result to the
  // signedness of `e`.
  const std::uint32_t v = bits32(e);
  const bool sint = std::holds_alternative<literal::I32>(e.value);
  switch (fun) {
    case MathFunction::CountOneBits:
      return same_int(e, static_cast<std::uint32_t>(std::popcount(v)));
    case MathFunction::CountLeadingZeros:
      return same_int(e, static_cast<std::uint32_t>(std::countl_zero(v)));
    case MathFunction::CountTrailingZeros:
      return same_int(e, static_cast<std::uint32_t>(std::countr_zero(v)));
    case MathFunction::ReverseBits: {
      std::uint32_t r = 0;
      // Bit i moves to position 31 - i, so 1 becomes 0x80000000.
      for (int i = 0; i < 32; ++i) r |= ((v >> i) & 1u) << (31 - i);
      return same_int(e, r);
    }
    case MathFunction::FirstTrailingBit:
      // Without a set bit there is no position to report, and the answer is all ones, which reads
      // as -1 for i32.
      return same_int(e, v == 0 ? 0xffffffffu : static_cast<std::uint32_t>(std::countr_zero(v)));
    case MathFunction::FirstLeadingBit: {
      // Signed values look for the first bit that differs from the sign.
      const std::uint32_t x = sint && (v & 0x80000000u) != 0 ? ~v : v;
      return same_int(e, x == 0 ? 0xffffffffu : static_cast<std::uint32_t>(31 - std::countl_zero(x)));
    }
    case MathFunction::ExtractBits:
    case MathFunction::InsertBits: {
      const bool extract = fun == MathFunction::ExtractBits;
      // The arguments are (e, offset, count) when extracting and (e, newbits, offset, count) when
      // inserting, which is why the positions shift by one.
      const std::uint32_t offset = bits32(*xs[extract ? 1 : 2]);
      const std::uint32_t count = bits32(*xs[extract ? 2 : 3]);
      // Added in 64 bits, because two large u32 values could wrap around to a small sum and pass.
      if (std::uint64_t{offset} + count > 32)
        return fail(fmt::format("offset {} plus count {} is past the 32 bits of the value", offset, count));
      // The early return matters beyond speed. With a count of 0 the offset may be 32, and
      // shifting a 32-bit value by 32 is undefined in C++, as is the shift by count - 1 below.
      if (count == 0) return extract ? same_int(e, 0) : e;
      // A count of 32 gets its mask written out, since 1u << 32 is undefined.
      const std::uint32_t mask = count == 32 ? 0xffffffffu : ((1u << count) - 1u);
      if (!extract) {
        const std::uint32_t newbits = bits32(*xs[1]);
        const std::uint32_t placed = mask << offset;
        // With v = 0, newbits = 5, offset = 4 and count = 3, the mask is 7, `placed` is 0x70 and
        // the result is 0x50. Bits of newbits above the count are cut off by `placed`.
        return same_int(e, (v & ~placed) | ((newbits << offset) & placed));
      }
      std::uint32_t r = (v >> offset) & mask;
      // Sign extension for i32: 0xf0 with offset 4 and count 4 gives 15, whose top bit is set, and
      // filling the bits above it makes the result -1. A field of all 32 bits has nothing above it
      // to fill.
      if (sint && count < 32 && ((r >> (count - 1)) & 1u) != 0) r |= ~mask;
      return same_int(e, r);
    }
    default:
      break;
  }
  return fail("the function is not a bit function");
}

Result<Value> Engine::math(const expr::Math& math) {
  // Holds the arguments that are present, in order. Each case below checks their number, through
  // `arity` or `floats`, before it reads args[i]; a new case has to do the same or it could read
  // past the end.
  std::vector<Value> args;
  for (const auto& handle : {std::optional<Handle<Expression>>{math.arg}, math.arg1, math.arg2, math.arg3}) {
    if (!handle) continue;
    auto value = flatten(*handle);
    if (!value) return value;
    if (!leaf_scalar(value->shape.inner)) return fail("built-in functions take scalars, vectors or matrices");
    args.push_back(std::move(*value));
  }
  const auto arity = [&](std::size_t n) -> Result<void> {
    if (args.size() != n) return fail(fmt::format("the function takes {} arguments, not {}", n, args.size()));
    return {};
  };
  const auto all = [&]() {
    // Pointers let unify_all convert the arguments in place. They stay valid because `args` is not
    // resized after this.
    std::vector<Value*> p;
    for (Value& a : args) p.push_back(&a);
    return p;
  };
  const Scalar abstract_float{ScalarKind::AbstractFloat, 8};
  const Scalar f32{ScalarKind::Float, 4};
  const Scalar i32{ScalarKind::Sint, 4};
  const Scalar u32{ScalarKind::Uint, 4};
  // Every argument of one float type, abstract integers becoming abstract floats.
  const auto floats = [&](std::size_t n) -> Result<void> {
    if (auto a = arity(n); !a) return a;
    // In pow(2, x) with an f32 x, the 2 becomes f32 here. If all arguments are abstract integers,
    // the loop below turns them into abstract floats, and a concrete integer is refused there.
    if (auto u = unify_all(all()); !u) return u;
    for (Value& a : args) {
      if (auto r = require(a, abstract_float, float_scalar, "floating-point values"); !r) return r;
    }
    return {};
  };
  const auto vector_size = [&](const Value& v) -> std::uint32_t {
    const auto* vec = as_vector(v.shape);
    // Zero stands for a shape that is not a vector, so a size comparison can refuse scalars and
    // matrices at the same time.
    return vec != nullptr ? count_of(vec->size) : 0;
  };
  const auto fun = math.fun;
  switch (fun) {
    case MathFunction::Cos:
    case MathFunction::Cosh:
    case MathFunction::Sin:
    case MathFunction::Sinh:
    case MathFunction::Tan:
    case MathFunction::Tanh:
    case MathFunction::Acos:
    case MathFunction::Asin:
    case MathFunction::Atan:
    case MathFunction::Asinh:
    case MathFunction::Acosh:
    case MathFunction::Atanh:
    case MathFunction::Radians:
    case MathFunction::Degrees:
    case MathFunction::Ceil:
    case MathFunction::Floor:
    case MathFunction::Round:
    case MathFunction::Fract:
    case MathFunction::Trunc:
    case MathFunction::Exp:
    case MathFunction::Exp2:
    case MathFunction::Log:
    case MathFunction::Log2:
    case MathFunction::Sqrt:
    case MathFunction::InverseSqrt:
    case MathFunction::Saturate:
    case MathFunction::QuantizeToF16: {
      if (auto r = floats(1); !r) return base::Unexpected(r.error());
      if (fun == MathFunction::QuantizeToF16) {
        // An abstract argument becomes f32 at this point, and the other concrete float types are
        // refused.
        if (auto r = require(args[0], f32, is_f32, "f32 values"); !r) return base::Unexpected(r.error());
      }
      return componentwise(args, [&](const auto& xs) { return float_unary(fun, *xs[0]); });
    }
    case MathFunction::Abs:
    case MathFunction::Min:
    case MathFunction::Max:
    case MathFunction::Clamp:
    case MathFunction::Sign: {
      const std::size_t n = fun == MathFunction::Abs || fun == MathFunction::Sign ? 1
                            : fun == MathFunction::Clamp                          ? 3
                                                                                  : 2;
      if (auto a = arity(n); !a) return base::Unexpected(a.error());
      // There is no demand for floats here: integers and floats are both welcome, and `numeric`
      // refuses bools.
      if (auto u = unify_all(all()); !u) return base::Unexpected(u.error());
      return componentwise(args, [&](const auto& xs) { return numeric(fun, xs); });
    }
    case MathFunction::Atan2:
    case MathFunction::Pow:
    case MathFunction::Step:
      if (auto r = floats(2); !r) return base::Unexpected(r.error());
      return componentwise(args, [&](const auto& xs) -> Result<Literal> {
        const double a = as_double(*xs[0]);
        const double b = as_double(*xs[1]);
        if (fun == MathFunction::Atan2) return same_float(*xs[0], std::atan2(a, b));
        // A negative base with a fractional exponent gives a NaN, which same_float turns into an
        // error.
        if (fun == MathFunction::Pow) return same_float(*xs[0], std::pow(a, b));
        // The edge is the first argument, so step(2, 3) is 1 and step(2, 1) is 0.
        return same_float(*xs[0], b >= a ? 1.0 : 0.0);
      });
    case MathFunction::Fma:
    case MathFunction::Mix:
    case MathFunction::SmoothStep:
      if (auto r = floats(3); !r) return base::Unexpected(r.error());
      return componentwise(args, [&](const auto& xs) -> Result<Literal> {
        const double a = as_double(*xs[0]);
        const double b = as_double(*xs[1]);
        const double c = as_double(*xs[2]);
        if (fun == MathFunction::Fma) return same_float(*xs[0], std::fma(a, b, c));
        if (fun == MathFunction::Mix) return same_float(*xs[0], a * (1.0 - c) + b * c);
        // Equal edges would make the division below one by zero.
        if (a == b) return fail("smoothstep's edges are equal");
        // For edges 0 and 4 and the value 1, t is 0.25 and the result is 0.0625 * 2.5 = 0.15625.
        const double t = std::clamp((c - a) / (b - a), 0.0, 1.0);
        return same_float(*xs[0], t * t * (3.0 - 2.0 * t));
      });
    case MathFunction::Ldexp: {
      if (auto a = arity(2); !a) return base::Unexpected(a.error());
      const bool abstract_fraction = is_abstract(*leaf_scalar(args[0].shape.inner));
      if (auto r = require(args[0], abstract_float, float_scalar, "a floating-point fraction"); !r)
        return base::Unexpected(r.error());
      // The exponent stays abstract only beside an abstract fraction. With a concrete fraction an
      // abstract exponent becomes i32, and one that does not fit is an error.
      const Scalar exponent_type =
          abstract_fraction && leaf_scalar(args[1].shape.inner)->kind == ScalarKind::AbstractInt
              ? Scalar{ScalarKind::AbstractInt, 8}
              : i32;
      if (auto r = require(
              args[1], exponent_type,
              [](Scalar s) { return s.kind == ScalarKind::Sint || s.kind == ScalarKind::AbstractInt; },
              "an integer exponent");
          !r)
        return base::Unexpected(r.error());
      return componentwise(args, [&](const auto& xs) -> Result<Literal> {
        // The clamp makes the cast to int valid for each 64-bit exponent. An exponent of 5000
        // still takes 1.0 to infinity and so ends in an error.
        const std::int64_t e = std::clamp<std::int64_t>(*as_i64(*xs[1]), -2000, 2000);
        return same_float(*xs[0], std::ldexp(as_double(*xs[0]), static_cast<int>(e)));
      });
    }
    case MathFunction::Modf:
    case MathFunction::Frexp: {
      if (auto r = floats(1); !r) return base::Unexpected(r.error());
      const auto* v = as_vector(args[0].shape);
// GCC 12 reads the copy of an empty optional size as a read of its unset payload.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
      // Empty for a scalar argument. Size and scalar together select the result structure below.
      const std::optional<VectorSize> size = v != nullptr ? std::optional<VectorSize>(v->size) : std::nullopt;
      const Scalar scalar = *leaf_scalar(args[0].shape.inner);
      const PredeclaredType key = fun == MathFunction::Modf
                                      ? PredeclaredType{PredeclaredModfResult{size, scalar}}
                                      : PredeclaredType{PredeclaredFrexpResult{size, scalar}};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
      const Handle<Type>* ty = module_.special_types.predeclared_types.get(key);
      // The structure is not created here. If the module has none for this argument type, there is
      // no type to give the result, and the flag lets the call stay for run time inside a
      // function.
      if (ty == nullptr) {
        unsupported_ = true;
        return fail("the result structure of the split-float function is not declared");
      }
      auto shape = shape_of(*ty);
      if (!shape) return base::Unexpected(shape.error());
      const auto* result = std::get_if<type::Struct>(&shape->inner);
      if (result == nullptr || result->members.size() != 2)
        return fail("the split-float result is not a structure");
      // Read before the shape is moved into `out`, because `result` points into that shape.
      auto second = type_inner(result->members[1].ty);
      if (!second) return base::Unexpected(second.error());
      const auto second_scalar = leaf_scalar(**second);
      if (!second_scalar) return fail("the split-float result is malformed");
      Value out{std::move(*shape), {}};
      // Components are kept in memory order, with the whole first member ahead of the second.
      // modf(vec2(1.5, -2.25)) has to give 0.5, -0.25, 1, -2, so the second member is collected
      // apart and joined on at the end.
      std::vector<Literal> seconds;
      for (const Literal& c : args[0].comps) {
        const double x = as_double(c);
        int exponent = 0;
        // The fraction of modf keeps the sign of x. frexp returns a fraction of magnitude 0.5 up
        // to but not including 1, or zero: 8 is 0.5 * 2^4.
        const double fraction = fun == MathFunction::Modf ? x - std::trunc(x) : std::frexp(x, &exponent);
        auto first = same_float(c, fraction);
        if (!first) return base::Unexpected(first.error());
        out.comps.push_back(*first);
        // The whole part of modf has the argument's type. The exponent of frexp takes the scalar
        // that the structure declares for its second member.
        auto rest = fun == MathFunction::Modf
                        ? same_float(c, std::trunc(x))
                        : convert_literal(Literal{literal::AbstractInt{exponent}}, *second_scalar);
        if (!rest) return base::Unexpected(rest.error());
        seconds.push_back(*rest);
      }
      out.comps.insert(out.comps.end(), seconds.begin(), seconds.end());
      return out;
    }
    case MathFunction::Dot: {
      if (auto a = arity(2); !a) return base::Unexpected(a.error());
      if (auto u = unify_all(all()); !u) return base::Unexpected(u.error());
      // The comparison with zero refuses arguments that are not vectors, which would otherwise
      // count as equal in size.
      if (vector_size(args[0]) == 0 || vector_size(args[0]) != vector_size(args[1]))
        return fail("dot takes two vectors of one size");
      // Going through binary_scalar makes this work for integer vectors as well, with an integer
      // overflow reported as an error.
      auto sum = binary_scalar(BinaryOperator::Multiply, args[0].comps[0], args[1].comps[0]);
      for (std::size_t k = 1; k < args[0].comps.size() && sum; ++k) {
        auto term = binary_scalar(BinaryOperator::Multiply, args[0].comps[k], args[1].comps[k]);
        if (!term) return base::Unexpected(term.error());
        sum = binary_scalar(BinaryOperator::Add, *sum, *term);
      }
      if (!sum) return base::Unexpected(sum.error());
      return scalar_value(*sum);
    }
    case MathFunction::Cross: {
      if (auto r = floats(2); !r) return base::Unexpected(r.error());
      if (vector_size(args[0]) != 3 || vector_size(args[1]) != 3)
        return fail("cross takes two 3-component vectors");
      const auto& a = args[0].comps;
      const auto& b = args[1].comps;
      // The two products and their difference are computed in double and rounded once. (1, 0, 0)
      // and (0, 1, 0) give (0, 0, 1).
      const auto x = [&](std::size_t i) { return as_double(a[i]); };
      const auto y = [&](std::size_t i) { return as_double(b[i]); };
      Value out{args[0].shape, {}};
      for (const double c :
           {x(1) * y(2) - x(2) * y(1), x(2) * y(0) - x(0) * y(2), x(0) * y(1) - x(1) * y(0)}) {
        auto r = same_float(a[0], c);
        if (!r) return base::Unexpected(r.error());
        out.comps.push_back(*r);
      }
      return out;
    }
    case MathFunction::Length:
    case MathFunction::Distance:
    case MathFunction::Normalize: {
      if (auto r = floats(fun == MathFunction::Distance ? 2 : 1); !r) return base::Unexpected(r.error());
      std::vector<double> v;
      for (std::size_t i = 0; i < args[0].comps.size(); ++i) {
        double x = as_double(args[0].comps[i]);
        if (fun == MathFunction::Distance) {
          if (args[1].comps.size() != args[0].comps.size())
            return fail("distance takes two values of one size");
          // The difference is rounded to the arguments' type before it is squared, as a
          // subtraction of its own would be. If it overflows that type, the function fails.
          auto d = same_float(args[0].comps[i], x - as_double(args[1].comps[i]));
          if (!d) return base::Unexpected(d.error());
          x = as_double(*d);
        }
        v.push_back(x);
      }
      double squares = 0;
      for (const double x : v) squares += x * x;
      // The squares are summed in double, so an f32 component of 1e30 causes no overflow although
      // its square is past the f32 range. Only the final length has to fit.
      const double length = std::sqrt(squares);
      if (fun != MathFunction::Normalize) {
        auto r = same_float(args[0].comps[0], length);
        if (!r) return base::Unexpected(r.error());
        return scalar_value(*r);
      }
      // Length and distance accept scalars, for which they give the absolute value; normalize does
      // not.
      if (vector_size(args[0]) == 0) return fail("normalize takes a vector");
      if (length == 0) return fail("a zero vector cannot be normalized");
      Value out{args[0].shape, {}};
      for (const double x : v) {
        auto r = same_float(args[0].comps[0], x / length);
        if (!r) return base::Unexpected(r.error());
        out.comps.push_back(*r);
      }
      return out;
    }
    case MathFunction::FaceForward:
    case MathFunction::Reflect: {
      const bool face = fun == MathFunction::FaceForward;
      if (auto r = floats(face ? 3 : 2); !r) return base::Unexpected(r.error());
      const std::uint32_t n = vector_size(args[0]);
      for (const Value& a : args) {
        if (n == 0 || vector_size(a) != n) return fail("the function takes vectors of one size");
      }
      // faceForward(e1, e2, e3) is e1 when dot(e2, e3) < 0, -e1 otherwise; reflect(e1, e2) is
      // e1 - 2 dot(e2, e1) e2.
      const Value& p = args[face ? 1 : 1];
      // The dot product pairs the second argument with the third for faceForward and with the
      // first for reflect.
      const Value& q = args[face ? 2 : 0];
      double d = 0;
      for (std::uint32_t i = 0; i < n; ++i) d += as_double(p.comps[i]) * as_double(q.comps[i]);
      Value out{args[0].shape, {}};
      for (std::uint32_t i = 0; i < n; ++i) {
        const double e1 = as_double(args[0].comps[i]);
        // Reflecting (1, -1) at the normal (0, 1) gives d = -1 and the result (1, -1 + 2) = (1,
        // 1).
        const double x = face ? (d < 0 ? e1 : -e1) : e1 - 2.0 * d * as_double(args[1].comps[i]);
        auto r = same_float(args[0].comps[0], x);
        if (!r) return base::Unexpected(r.error());
        out.comps.push_back(*r);
      }
      return out;
    }
    case MathFunction::Refract: {
      if (auto r = floats(3); !r) return base::Unexpected(r.error());
      const std::uint32_t n = vector_size(args[0]);
      if (n == 0 || vector_size(args[1]) != n || !is_scalar(args[2].shape))
        return fail("refract takes two vectors of one size and a scalar ratio");
      // k = 1 - eta^2 (1 - dot(n, i)^2); no refraction at all when k < 0.
      const double eta = as_double(args[2].comps[0]);
      double d = 0;
      for (std::uint32_t i = 0; i < n; ++i) d += as_double(args[1].comps[i]) * as_double(args[0].comps[i]);
      const double k = 1.0 - eta * eta * (1.0 - d * d);
      Value out{args[0].shape, {}};
      for (std::uint32_t i = 0; i < n; ++i) {
        // A negative k gives a zero vector and also keeps its square root from being taken. With
        // eta = 1, the direction (0, -1) and the normal (0, 1), d is -1 and k is 1, and the result
        // is (0, -1), unchanged.
        const double x = k < 0 ? 0.0
                               : eta * as_double(args[0].comps[i]) -
                                     (eta * d + std::sqrt(k)) * as_double(args[1].comps[i]);
        auto r = same_float(args[0].comps[0], x);
        if (!r) return base::Unexpected(r.error());
        out.comps.push_back(*r);
      }
      return out;
    }
    case MathFunction::CountOneBits:
    case MathFunction::CountLeadingZeros:
    case MathFunction::CountTrailingZeros:
    case MathFunction::ReverseBits:
    case MathFunction::FirstLeadingBit:
    case MathFunction::FirstTrailingBit:
    case MathFunction::ExtractBits:
    case MathFunction::InsertBits: {
      const std::size_t n = fun == MathFunction::ExtractBits ? 3 : fun == MathFunction::InsertBits ? 4 : 1;
      if (auto a = arity(n); !a) return base::Unexpected(a.error());
      // insertBits has two leading values that must share a type, the base and the new bits; the
      // other functions have one. The arguments after them are offsets and counts with a type of
      // their own.
      const std::size_t values = fun == MathFunction::InsertBits ? 2 : 1;
      std::vector<Value*> same;
      for (std::size_t i = 0; i < values; ++i) same.push_back(&args[i]);
      if (auto u = unify_all(same); !u) return base::Unexpected(u.error());
      for (std::size_t i = 0; i < values; ++i) {
        // Values that are still abstract after unification become i32. unify_all has run first, so
        // beside a u32 an abstract value has already become u32.
        if (auto r = require(args[i], i32, i32_or_u32, "i32 or u32 values"); !r)
          return base::Unexpected(r.error());
      }
      for (std::size_t i = values; i < n; ++i) {
        // A negative abstract offset or count fails in this conversion, since it does not fit in
        // u32.
        if (auto r = require(args[i], u32, is_u32, "u32 offsets and counts"); !r)
          return base::Unexpected(r.error());
        if (!is_scalar(args[i].shape)) return fail("offsets and counts are scalars");
      }
      return componentwise(args, [&](const auto& xs) { return bits_function(fun, xs); });
    }
    case MathFunction::Pack4x8Snorm:
    case MathFunction::Pack4x8Unorm:
    case MathFunction::Pack2x16Snorm:
    case MathFunction::Pack2x16Unorm:
    case MathFunction::Pack2x16Float: {
      if (auto a = arity(1); !a) return base::Unexpected(a.error());
      if (auto r = require(args[0], f32, is_f32, "an f32 vector"); !r) return base::Unexpected(r.error());
      const bool four = fun == MathFunction::Pack4x8Snorm || fun == MathFunction::Pack4x8Unorm;
      if (vector_size(args[0]) != (four ? 4u : 2u)) return fail("the vector has the wrong size to pack");
      const unsigned width = four ? 8 : 16;
      std::uint32_t packed = 0;
      for (std::uint32_t i = 0; i < vector_size(args[0]); ++i) {
        const double x = as_double(args[0].comps[i]);
        // Casting a NaN to an integer, as the rounding below would do, is undefined in C++.
        if (!std::isfinite(x)) return fail("only finite numbers can be packed");
        std::uint32_t field = 0;
        if (fun == MathFunction::Pack2x16Float) {
          auto h = f16_bits(x);
          if (!h) return base::Unexpected(h.error());
          field = *h;
        } else if (fun == MathFunction::Pack4x8Snorm || fun == MathFunction::Pack2x16Snorm) {
          const double scale = four ? 127.0 : 32767.0;
          // Adding a half and taking the floor rounds to the nearest integer. -1.0 in eight bits
          // gives floor(-126.5) = -127, stored as 0x81.
          const auto q = static_cast<std::int32_t>(std::floor(0.5 + scale * std::clamp(x, -1.0, 1.0)));
          // The mask removes the sign bits above the field, which would otherwise overwrite the
          // components packed after this one.
          field = static_cast<std::uint32_t>(q) & ((1u << width) - 1u);
        } else {
          const double scale = four ? 255.0 : 65535.0;
          field = static_cast<std::uint32_t>(std::floor(0.5 + scale * std::clamp(x, 0.0, 1.0)));
        }
        // Component 0 goes to the lowest bits, and each later one lies one field higher.
        packed |= field << (i * width);
      }
      return scalar_value(Literal{literal::U32{packed}});
    }
    case MathFunction::Pack4xI8:
    case MathFunction::Pack4xU8:
    case MathFunction::Pack4xI8Clamp:
    case MathFunction::Pack4xU8Clamp: {
      if (auto a = arity(1); !a) return base::Unexpected(a.error());
      const bool sint = fun == MathFunction::Pack4xI8 || fun == MathFunction::Pack4xI8Clamp;
      const bool clamped = fun == MathFunction::Pack4xI8Clamp || fun == MathFunction::Pack4xU8Clamp;
      if (auto r = require(args[0], sint ? i32 : u32, sint ? is_i32 : is_u32,
                           sint ? "a vec4<i32>" : "a vec4<u32>");
          !r)
        return base::Unexpected(r.error());
      if (vector_size(args[0]) != 4) return fail("the vector has the wrong size to pack");
      std::uint32_t packed = 0;
      for (std::uint32_t i = 0; i < 4; ++i) {
        std::uint32_t field = bits32(args[0].comps[i]);
        // With clamping, 300 becomes 127 as signed and 255 as unsigned. Without it, the low eight
        // bits are kept and 300 becomes 44.
        if (clamped) {
          field = sint ? static_cast<std::uint32_t>(std::clamp(static_cast<std::int32_t>(field), -128, 127))
                       : std::min(field, 255u);
        }
        packed |= (field & 0xffu) << (i * 8);
      }
      return scalar_value(Literal{literal::U32{packed}});
    }
    case MathFunction::Unpack4x8Snorm:
    case MathFunction::Unpack4x8Unorm:
    case MathFunction::Unpack2x16Snorm:
    case MathFunction::Unpack2x16Unorm:
    case MathFunction::Unpack2x16Float:
    case MathFunction::Unpack4xI8:
    case MathFunction::Unpack4xU8: {
      if (auto a = arity(1); !a) return base::Unexpected(a.error());
      if (auto r = require(args[0], u32, is_u32, "a u32"); !r) return base::Unexpected(r.error());
      if (!is_scalar(args[0].shape)) return fail("the function unpacks a scalar u32");
      const std::uint32_t v = bits32(args[0].comps[0]);
      const bool four = fun != MathFunction::Unpack2x16Snorm && fun != MathFunction::Unpack2x16Unorm &&
                        fun != MathFunction::Unpack2x16Float;
      const unsigned width = four ? 8 : 16;
      const std::uint32_t n = four ? 4 : 2;
      Value out;
      for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t field = (v >> (i * width)) & ((1u << width) - 1u);
        // The narrowing cast reads the top bit of the field as its sign, so the byte 0x80 becomes
        // -128.
        const std::int32_t signed_field =
            four ? static_cast<std::int8_t>(field) : static_cast<std::int16_t>(field);
        switch (fun) {
          case MathFunction::Unpack4xI8:
            out.comps.push_back(Literal{literal::I32{signed_field}});
            break;
          case MathFunction::Unpack4xU8:
            out.comps.push_back(Literal{literal::U32{field}});
            break;
          case MathFunction::Unpack2x16Float: {
            // A field that encodes an infinity or a NaN is an error, since no literal is made from
            // it.
            auto h = f16_from_bits(field);
            if (!h) return base::Unexpected(h.error());
            out.comps.push_back(Literal{literal::F32{static_cast<float>(*h)}});
            break;
          }
          case MathFunction::Unpack4x8Snorm:
          case MathFunction::Unpack2x16Snorm:
            // -128 / 127 lies just below -1, so the bound is applied after the division; 0x80 and
            // 0x81 both unpack to -1.
            out.comps.push_back(Literal{literal::F32{static_cast<float>(
                std::max(static_cast<double>(signed_field) / (four ? 127.0 : 32767.0), -1.0))}});
            break;
          default:
            out.comps.push_back(Literal{
                literal::F32{static_cast<float>(static_cast<double>(field) / (four ? 255.0 : 65535.0))}});
            break;
        }
      }
      out.shape = vector_shape(n, out.comps[0].scalar());
      return out;
    }
    case MathFunction::Dot4I8Packed:
    case MathFunction::Dot4U8Packed: {
      if (auto a = arity(2); !a) return base::Unexpected(a.error());
      for (Value& a : args) {
        if (auto r = require(a, u32, is_u32, "u32 values"); !r) return base::Unexpected(r.error());
        if (!is_scalar(a.shape)) return fail("the function takes scalar u32 values");
      }
      const std::uint32_t x = bits32(args[0].comps[0]);
      const std::uint32_t y = bits32(args[1].comps[0]);
      // The sum is at most 4 * 255 * 255 = 260100 for unsigned bytes and 4 * 128 * 128 = 65536 for
      // signed ones, so the casts to 32 bits lose nothing.
      std::int64_t sum = 0;
      for (unsigned i = 0; i < 4; ++i) {
        const std::uint32_t a = (x >> (i * 8)) & 0xffu;
        const std::uint32_t c = (y >> (i * 8)) & 0xffu;
        sum += fun == MathFunction::Dot4I8Packed
                   ? std::int64_t{static_cast<std::int8_t>(a)} * static_cast<std::int8_t>(c)
                   : std::int64_t{a} * c;
      }
      if (fun == MathFunction::Dot4I8Packed)
        return scalar_value(Literal{literal::I32{static_cast<std::int32_t>(sum)}});
      return scalar_value(Literal{literal::U32{static_cast<std::uint32_t>(sum)}});
    }
    case MathFunction::Transpose: {
      if (auto a = arity(1); !a) return base::Unexpected(a.error());
      const auto* m = as_matrix(args[0].shape);
      if (m == nullptr) return fail("transpose takes a matrix");
      const std::uint32_t c = count_of(m->columns), r = count_of(m->rows);
      // Rows and columns trade places in the type; column j of the result collects row j of the
      // argument.
      Value out{matrix_shape(r, c, m->scalar), {}};
      for (std::uint32_t j = 0; j < r; ++j) {
        // With 2 columns of 3 rows stored as 0 to 5, the components are taken in the order 0, 3,
        // 1, 4, 2, 5.
        for (std::uint32_t i = 0; i < c; ++i) out.comps.push_back(args[0].comps[i * r + j]);
      }
      return out;
    }
    case MathFunction::Determinant: {
      if (auto a = arity(1); !a) return base::Unexpected(a.error());
      const auto* m = as_matrix(args[0].shape);
      if (m == nullptr || m->columns != m->rows) return fail("determinant takes a square matrix");
      const std::uint32_t n = count_of(m->columns);
      // Sixteen entries hold the largest matrix, 4 by 4; a smaller one uses the first n * n.
      std::array<double, 16> e{};
      for (std::uint32_t i = 0; i < n * n; ++i) e[i] = as_double(args[0].comps[i]);
      const auto at = [&](std::uint32_t col, std::uint32_t row) { return e[col * n + row]; };
      const auto det3 = [&](std::uint32_t c0, std::uint32_t c1, std::uint32_t c2, std::uint32_t r0,
                            std::uint32_t r1, std::uint32_t r2) {
        // The determinant of the 3 by 3 part picked by three columns and three rows. It serves a 3
        // by 3 matrix as a whole and a 4 by 4 one for its minors.
        return at(c0, r0) * (at(c1, r1) * at(c2, r2) - at(c2, r1) * at(c1, r2)) -
               at(c1, r0) * (at(c0, r1) * at(c2, r2) - at(c2, r1) * at(c0, r2)) +
               at(c2, r0) * (at(c0, r1) * at(c1, r2) - at(c1, r1) * at(c0, r2));
      };
      double d = 0;
      if (n == 2) {
        // The columns (1, 2) and (3, 4) give 1 * 4 - 3 * 2 = -2.
        d = at(0, 0) * at(1, 1) - at(1, 0) * at(0, 1);
      } else if (n == 3) {
        d = det3(0, 1, 2, 0, 1, 2);
      } else {
        // Expansion along the first row.
        d = at(0, 0) * det3(1, 2, 3, 1, 2, 3) - at(1, 0) * det3(0, 2, 3, 1, 2, 3) +
            at(2, 0) * det3(0, 1, 3, 1, 2, 3) - at(3, 0) * det3(0, 1, 2, 1, 2, 3);
      }
      // The products stay in double, and only the finished determinant is rounded to the matrix's
      // type.
      auto r = same_float(args[0].comps[0], d);
      if (!r) return base::Unexpected(r.error());
      return scalar_value(*r);
    }
    default:
      break;
  }
  // A function without a case is not wrong in itself. The flag tells `append` that inside a
  // function the call can stay for run time; at module level the error stands.
  unsupported_ = true;
  return fail("the built-in function is not evaluated in constant expressions");
}

// Computes an operation on constant operands and returns the result without appending it. Values
// and indexing are handled by `append` before it calls this.
Result<Value> Engine::evaluate(const Expression& expression) {
  if (const auto* swizzle = expression.get_if<expr::Swizzle>()) {
    auto vector = flatten(swizzle->vector);
    if (!vector) return vector;
    const auto* v = as_vector(vector->shape);
    if (v == nullptr) return fail("only a vector can be swizzled");
    Value out{vector_shape(swizzle->size, v->scalar), {}};
    for (std::uint32_t i = 0; i < count_of(swizzle->size); ++i) {
      // A pattern may repeat or reorder components; what has to hold is that each one exists in
      // the source vector.
      const auto pick = static_cast<std::uint32_t>(swizzle->pattern[i]);
      if (pick >= count_of(v->size))
        return fail(
            fmt::format("swizzle component {} is out of bounds for a vector of {}", pick, count_of(v->size)));
      out.comps.push_back(vector->comps[pick]);
    }
    return out;
  }
  if (const auto* unary = expression.get_if<expr::Unary>()) {
    auto operand = flatten(unary->operand);
    if (!operand) return operand;
    if (!leaf_scalar(operand->shape.inner))
      return fail("operators apply to scalars, vectors and matrices only");
    // Changed in place: the unary operators keep the type, so the operand's shape fits the result
    // as well.
    for (Literal& c : operand->comps) {
      auto r = unary_scalar(unary->op, c);
      if (!r) return base::Unexpected(r.error());
      c = *r;
    }
    return operand;
  }
  if (const auto* binary_expression = expression.get_if<expr::Binary>()) {
    auto left = flatten(binary_expression->left);
    if (!left) return left;
    auto right = flatten(binary_expression->right);
    if (!right) return right;
    return binary(binary_expression->op, std::move(*left), std::move(*right));
  }
  if (const auto* select = expression.get_if<expr::Select>()) {
    auto condition = flatten(select->condition);
    if (!condition) return condition;
    auto accept = flatten(select->accept);
    if (!accept) return accept;
    auto reject = flatten(select->reject);
    if (!reject) return reject;
    // The two values must agree in type whichever one is chosen, so an abstract one adapts to the
    // other before the condition is looked at.
    auto u = unify(*accept, *reject);
    if (!u) return base::Unexpected(u.error());
    if (accept->comps.size() != reject->comps.size() ||
        accept->shape.inner.index() != reject->shape.inner.index())
      return fail("the values of a selection do not agree");
    for (const Literal& c : condition->comps) {
      if (!std::holds_alternative<literal::Bool>(c.value))
        return fail("a selection's condition must be bool");
    }
    // A scalar condition takes one side whole, whatever its type. A vector condition goes on to
    // choose component by component, which needs vectors of the same size.
    if (is_scalar(condition->shape)) {
      return std::get<literal::Bool>(condition->comps[0].value).value ? std::move(*accept)
                                                                      : std::move(*reject);
    }
    if (condition->comps.size() != accept->comps.size() || as_vector(accept->shape) == nullptr)
      return fail("a selection's condition and values do not agree");
    for (std::size_t i = 0; i < accept->comps.size(); ++i) {
      // `accept` doubles as the result, so only the rejected positions are overwritten.
      if (!std::get<literal::Bool>(condition->comps[i].value).value) accept->comps[i] = reject->comps[i];
    }
    return accept;
  }
  if (const auto* relational = expression.get_if<expr::Relational>()) {
    auto argument = flatten(relational->argument);
    if (!argument) return argument;
    if (!leaf_scalar(argument->shape.inner) || as_matrix(argument->shape) != nullptr)
      return fail("relational functions apply to scalars and vectors");
    switch (relational->fun) {
      case RelationalFunction::All:
      case RelationalFunction::Any: {
        const bool all = relational->fun == RelationalFunction::All;
        // Starts from the neutral value, true for all and false for any, so a scalar argument
        // simply gives back its own value.
        bool result = all;
        for (const Literal& c : argument->comps) {
          const auto* b = std::get_if<literal::Bool>(&c.value);
          if (b == nullptr) return fail("all and any take booleans");
          result = all ? result && b->value : result || b->value;
        }
        return scalar_value(Literal{literal::Bool{result}});
      }
      case RelationalFunction::IsNan:
      case RelationalFunction::IsInf: {
        Value out;
        for (const Literal& c : argument->comps) {
          if (!is_float(c)) return fail("isNan and isInf take floating-point values");
          const double x = as_double(c);
          out.comps.push_back(Literal{
              literal::Bool{relational->fun == RelationalFunction::IsNan ? std::isnan(x) : std::isinf(x)}});
        }
        const auto* v = as_vector(argument->shape);
        out.shape = v != nullptr ? vector_shape(v->size, Scalar{ScalarKind::Bool, 1})
                                 : scalar_shape(Scalar{ScalarKind::Bool, 1});
        return out;
      }
    }
  }
  if (const auto* as_expression = expression.get_if<expr::As>()) return as(*as_expression);
  if (const auto* math_expression = expression.get_if<expr::Math>()) return math(*math_expression);
  // Reached by expression kinds that have no rule above. An error such as a division by zero
  // leaves the flag unset and is therefore reported even inside a function.
  unsupported_ = true;
  return fail("the expression cannot be evaluated as a constant");
}

// The kind an expression has of itself, or nullopt when its operands decide it.
std::optional<ExpressionKind> own_kind(const Expression& expression) {
  // The last lambda takes each kind that is not listed, so a new expression counts as Runtime
  // until it is named here. One that returns nullopt also needs a case in for_each_operand;
  // otherwise its operands would be overlooked and it would be taken for a constant.
  return std::visit(
      Overloaded{
          [](const expr::Literal&) -> std::optional<ExpressionKind> { return ExpressionKind::Const; },
          [](const expr::Constant&) -> std::optional<ExpressionKind> { return ExpressionKind::Const; },
          [](const expr::ZeroValue&) -> std::optional<ExpressionKind> { return ExpressionKind::Const; },
          [](const expr::Override&) -> std::optional<ExpressionKind> { return ExpressionKind::Override; },
          [](const expr::Compose&) -> std::optional<ExpressionKind> { return std::nullopt; },
          [](const expr::Access&) -> std::optional<ExpressionKind> { return std::nullopt; },
          [](const expr::AccessIndex&) -> std::optional<ExpressionKind> { return std::nullopt; },
          [](const expr::Splat&) -> std::optional<ExpressionKind> { return std::nullopt; },
          [](const expr::Swizzle&) -> std::optional<ExpressionKind> { return std::nullopt; },
          [](const expr::Unary&) -> std::optional<ExpressionKind> { return std::nullopt; },
          [](const expr::Binary&) -> std::optional<ExpressionKind> { return std::nullopt; },
          [](const expr::Select&) -> std::optional<ExpressionKind> { return std::nullopt; },
          [](const expr::Relational&) -> std::optional<ExpressionKind> { return std::nullopt; },
          [](const expr::Math&) -> std::optional<ExpressionKind> { return std::nullopt; },
          [](const expr::As&) -> std::optional<ExpressionKind> { return std::nullopt; },
          [](const auto&) -> std::optional<ExpressionKind> { return ExpressionKind::Runtime; },
      },
      expression.kind);
}

// Calls `f` on every operand of the kinds whose operands decide their kind.
template <class F>
void for_each_operand(const Expression& expression, F&& f) {
  // Optional operands are visited only when present. Kinds without a case visit nothing, which
  // suits those that own_kind settles alone.
  std::visit(Overloaded{
                 [&](const expr::Compose& e) {
                   for (const Handle<Expression> c : e.components) f(c);
                 },
                 [&](const expr::Access& e) {
                   f(e.base);
                   f(e.index);
                 },
                 [&](const expr::AccessIndex& e) { f(e.base); },
                 [&](const expr::Splat& e) { f(e.value); },
                 [&](const expr::Swizzle& e) { f(e.vector); },
                 [&](const expr::Unary& e) { f(e.operand); },
                 [&](const expr::Binary& e) {
                   f(e.left);
                   f(e.right);
                 },
                 [&](const expr::Select& e) {
                   f(e.condition);
                   f(e.accept);
                   f(e.reject);
                 },
                 [&](const expr::Relational& e) { f(e.argument); },
                 [&](const expr::Math& e) {
                   f(e.arg);
                   if (e.arg1) f(*e.arg1);
                   if (e.arg2) f(*e.arg2);
                   if (e.arg3) f(*e.arg3);
                 },
                 [&](const expr::As& e) { f(e.operand); },
                 [](const auto&) {},
             },
             expression.kind);
}

Result<Handle<Expression>> Engine::append(Expression expression, Span span) {
  // The kind starts at the weakest level and each operand can raise it: a sum of a constant and a
  // run-time value is Runtime. std::max depends on ExpressionKind being declared in the order
  // Const, Override, Runtime.
  ExpressionKind kind = own_kind(expression).value_or(ExpressionKind::Const);
  bool dangling = false;
  for_each_operand(expression, [&](Handle<Expression> operand) {
    if (!expressions_.contains(operand)) {
      // The callback cannot return from `append` itself, so it leaves a mark that is tested after
      // the walk. The kind of a missing operand is not asked for.
      dangling = true;
      return;
    }
    kind = std::max(kind, kinds_.kind(operand));
  });
  if (dangling) return fail("an operand refers to an expression that does not exist yet");
  // Stored unfolded in a function, where it can be computed at run time. A module-level expression
  // has no such place and is refused.
  if (kind == ExpressionKind::Runtime) {
    if (!in_function_) return fail("the expression is not a constant expression");
    return push(std::move(expression), span, kind);
  }
  if (kind == ExpressionKind::Override) {
    // Being in a function is enough to keep an override expression; for_function passes false for
    // allow_overrides and depends on this.
    if (!in_function_ && !allow_overrides_)
      return fail("an override expression is not a constant expression");
    return push(std::move(expression), span, kind);
  }
  // Values stay as they are.
  if (expression.get_if<expr::Literal>() != nullptr || expression.get_if<expr::Constant>() != nullptr ||
      expression.get_if<expr::ZeroValue>() != nullptr || expression.get_if<expr::Compose>() != nullptr ||
      expression.get_if<expr::Splat>() != nullptr) {
    // The constant itself must exist, since later reads follow it to its initialiser. The parts of
    // a composition or splat are not compared with its type here; `flatten` does that when the
    // value is read.
    if (const auto* constant = expression.get_if<expr::Constant>()) {
      if (!module_.constants.contains(constant->constant)) return fail("the constant does not exist");
    }
    // A half-precision literal is kept at a value 16 bits can hold.
    if (const auto* literal = expression.get_if<expr::Literal>()) {
      if (const auto* half = std::get_if<literal::F16>(&literal->value.value)) {
        // The literal holds its value in a float, which can carry more digits than a half and
        // values past 65504. The first are rounded off and the second are an error.
        auto rounded = make_float<literal::F16>(static_cast<double>(half->value));
        if (!rounded) return fail(fmt::format("{} does not fit in f16", half->value));
        return push(expr::Literal{*rounded}, span, ExpressionKind::Const);
      }
    }
    return push(std::move(expression), span, ExpressionKind::Const);
  }
  if (expression.get_if<expr::Access>() != nullptr || expression.get_if<expr::AccessIndex>() != nullptr) {
    Handle<Expression> base_handle;
    std::uint64_t index = 0;
    if (const auto* access = expression.get_if<expr::Access>()) {
      base_handle = access->base;
      // The index counted toward the kind above, so it is a constant here and can be read at once.
      // An index known only at run time has already been stored with its whole expression.
      auto index_value = flatten(access->index);
      if (!index_value) return base::Unexpected(index_value.error());
      if (!is_scalar(index_value->shape) || !is_integer(index_value->comps[0]))
        return fail("an index must be an integer");
      const auto i = as_i64(index_value->comps[0]);
      if (!i || *i < 0)
        return fail(fmt::format("the index {} is negative", as_double(index_value->comps[0])));
      index = static_cast<std::uint64_t>(*i);
    } else {
      const auto& access_index = *expression.get_if<expr::AccessIndex>();
      base_handle = access_index.base;
      index = access_index.index;
    }
    // The base goes in by handle, so `element` can find the position without expanding the whole
    // composite. Bounds are checked there.
    auto element_value = element(Lazy{Ref{&expressions_, base_handle}}, index);
    if (!element_value) return base::Unexpected(element_value.error());
    return materialize(*element_value, span);
  }
  // Cleared so that only the evaluation that follows can ask for the run-time fallback.
  unsupported_ = false;
  auto value = evaluate(expression);
  if (!value) {
    // What the evaluator does not know how to compute still runs in a function.
    if (unsupported_ && in_function_) return push(std::move(expression), span, ExpressionKind::Runtime);
    return base::Unexpected(value.error());
  }
  // A composite result becomes a tree of literals and compositions, and the handle returned is
  // that of its root. The original operation is not stored.
  return build_value(*value, span);
}

// Converts a constant that is already in the arena. Unlike `append` it has no run-time fallback,
// so a value that is not constant is an error even in a function.
Result<Handle<Expression>> Engine::cast(Handle<Expression> value, Scalar target, Span span) {
  if (!expressions_.contains(value)) return fail("the expression does not exist");
  // Scalars compare by kind and width, so the width is set to the one used for Bool before
  // `target` is compared with the components.
  if (target.kind == ScalarKind::Bool) target.width = 1;
  if (kinds_.kind(value) != ExpressionKind::Const) return fail("only a constant value can be converted");
  auto zero = zero_literal(target);
  if (!zero) return base::Unexpected(zero.error());
  auto flat = flatten(value);
  if (!flat) return base::Unexpected(flat.error());
  // If nothing would change, the same handle comes back and nothing is appended. This also lets
  // through a structure whose components already have the target type, which `convert` would
  // refuse.
  const bool already = std::all_of(flat->comps.begin(), flat->comps.end(),
                                   [&](const Literal& c) { return c.scalar() == target; });
  if (already) return value;
  auto converted = convert(*flat, target);
  if (!converted) return base::Unexpected(converted.error());
  return build_value(*converted, span);
}

// Turns each failure into nullopt, because the question is whether there is a single scalar here
// and not why there is none. Nothing is appended.
std::optional<Literal> Engine::literal(Handle<Expression> value) const {
  auto flat = flatten(value);
  if (!flat || !is_scalar(flat->shape) || flat->comps.size() != 1) return std::nullopt;
  return flat->comps[0];
}

}  // namespace

// Handles may arrive with gaps between them. The skipped entries are filled with Runtime, the kind
// that is never folded. A handle recorded twice keeps the later kind.
void ExpressionKindTracker::insert(Handle<Expression> handle, ExpressionKind kind) {
  if (handle.index() >= kinds_.size())
    kinds_.resize(std::size_t{handle.index()} + 1, ExpressionKind::Runtime);
  kinds_[handle.index()] = kind;
}

// An expression that was never recorded counts as Runtime, so a missing entry prevents folding and
// does not cause it.
ExpressionKind ExpressionKindTracker::kind(Handle<Expression> handle) const {
  if (handle.index() >= kinds_.size()) return ExpressionKind::Runtime;
  return kinds_[handle.index()];
}

// Works out the kinds of an arena that is already filled, in one pass from the first expression to
// the last. An operand at the same or a later index has no kind yet and counts as Runtime.
ExpressionKindTracker ExpressionKindTracker::from_arena(const Arena<Expression>& expressions) {
  ExpressionKindTracker tracker;
  tracker.kinds_.reserve(expressions.size());
  for (const auto entry : expressions) {
    ExpressionKind kind = own_kind(entry.value).value_or(ExpressionKind::Const);
    for_each_operand(entry.value, [&](Handle<Expression> operand) {
      kind = std::max(kind, operand.index() < entry.handle.index() ? tracker.kinds_[operand.index()]
                                                                   : ExpressionKind::Runtime);
    });
    // One entry is pushed for each expression in arena order, which keeps the position in `kinds_`
    // equal to the index of the handle.
    tracker.kinds_.push_back(kind);
  }
  return tracker;
}

// Appends to the module's global arena. The null function is what makes the engine refuse run-time
// expressions.
ConstantEvaluator ConstantEvaluator::for_module(Module& module, ExpressionKindTracker& kinds,
                                                bool allow_overrides) {
  return ConstantEvaluator(module, module.global_expressions, nullptr, kinds, allow_overrides);
}

// Appends to the function's own arena, while the constants it names are still read from the
// module's. Passing false for overrides does not matter here, because the engine accepts them
// inside a function.
ConstantEvaluator ConstantEvaluator::for_function(Module& module, Function& function,
                                                  ExpressionKindTracker& kinds) {
  return ConstantEvaluator(module, function.expressions, &function, kinds, false);
}

// Each call makes a new engine, so its flag and node counter start afresh. What lasts is written
// to the arena, the module's types and the tracker that it refers to.
base::Expected<Handle<Expression>, ConstantEvaluatorError> ConstantEvaluator::try_eval_and_append(
    Expression expression, Span span) {
  Engine engine(*module_, *expressions_, function_ != nullptr, *kinds_, allow_overrides_);
  return engine.append(std::move(expression), span);
}

// Goes through the same kind of engine as an append, so converted values follow the same limits
// and get their kinds recorded.
base::Expected<Handle<Expression>, ConstantEvaluatorError> ConstantEvaluator::cast(Handle<Expression> value,
                                                                                   Scalar target, Span span) {
  Engine engine(*module_, *expressions_, function_ != nullptr, *kinds_, allow_overrides_);
  return engine.cast(value, target, span);
}

// The engine refers to objects it could change, but its `literal` method only reads them, which
// keeps this call const in effect.
std::optional<Literal> ConstantEvaluator::eval_literal(Handle<Expression> value) const {
  Engine engine(*module_, *expressions_, function_ != nullptr, *kinds_, allow_overrides_);
  return engine.literal(value);
}

}  // namespace platform::shader::ir
