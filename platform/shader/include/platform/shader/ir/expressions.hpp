/*
 * Defines the expression half of the shader IR as a closed set of plain value records, gathered in
 * one variant per expression. An expression never holds another expression directly: operands are
 * 32-bit handles into the arena that holds them, so a tree of operations is a flat list of small
 * nodes that later readers walk by handle. Handles don't record their arena, so a reader must know
 * whether an expression belongs to a function or to the module's global expressions. Records
 * ending in Result carry no computation; they stand for a value that a statement produces. Nothing
 * here checks operand types or argument counts.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/shader/ir/handle.hpp"
#include "platform/shader/ir/types.hpp"

namespace platform::shader::ir {

// Declarations are enough here, because a handle stores only an index and accepts an incomplete
// tag type. That lets the records below refer to Expression before it is defined, and to module
// items without including the module header, which itself includes this one.
struct Expression;
struct Constant;
struct Override;
struct GlobalVariable;
struct LocalVariable;
struct Function;

// The value alternatives of a literal, one per scalar kind, so that equal numbers of different kinds
// stay apart.
namespace literal {

struct F64 {
  double value = 0;
  friend bool operator==(F64, F64) = default;
};
struct F32 {
  float value = 0;
  friend bool operator==(F32, F32) = default;
};
// A half-precision value, held widened; it is always representable in 16 bits.
struct F16 {
  // Nothing in the record rounds, so the value has to be rounded to half precision before it is
  // stored: 0.1 belongs here as 0.0999755859375, the nearest half.
  float value = 0;
  friend bool operator==(F16, F16) = default;
};
struct U32 {
  std::uint32_t value = 0;
  friend bool operator==(U32, U32) = default;
};
struct I32 {
  std::int32_t value = 0;
  friend bool operator==(I32, I32) = default;
};
struct U64 {
  std::uint64_t value = 0;
  friend bool operator==(U64, U64) = default;
};
struct I64 {
  std::int64_t value = 0;
  friend bool operator==(I64, I64) = default;
};
struct Bool {
  bool value = false;
  friend bool operator==(Bool, Bool) = default;
};
// An integer with no concrete type yet, held in 64 bits. It is its own type, so an abstract 1 and
// an I64 1 share a representation yet never compare equal.
struct AbstractInt {
  std::int64_t value = 0;
  friend bool operator==(AbstractInt, AbstractInt) = default;
};
// Stored as a double like F64, but kept as a separate alternative so that a reader can tell a
// number still to be converted from one whose type is settled.
struct AbstractFloat {
  double value = 0;
  friend bool operator==(AbstractFloat, AbstractFloat) = default;
};

}  // namespace literal

// A literal value. Floating-point alternatives compare by number: a NaN equals nothing, not even
// itself, and +0 equals -0.
struct Literal {
  using F64 = literal::F64;
  using F32 = literal::F32;
  using F16 = literal::F16;
  using U32 = literal::U32;
  using I32 = literal::I32;
  using U64 = literal::U64;
  using I64 = literal::I64;
  using Bool = literal::Bool;
  using AbstractInt = literal::AbstractInt;
  using AbstractFloat = literal::AbstractFloat;

  // The active alternative is the type tag; no separate kind is stored that could disagree with
  // it. F64 comes first, so a default-constructed literal is the F64 value 0.
  std::variant<F64, F32, F16, U32, I32, U64, I64, Bool, AbstractInt, AbstractFloat> value;

  // The scalar type of the value: its kind and width in bytes.
  [[nodiscard]] Scalar scalar() const noexcept;

  // Variant equality compares the alternative first and the number second: I32 1 and U32 1 differ,
  // while F32 0.0 and F32 -0.0 are equal. Merging literals by this test would therefore lose the
  // sign of a zero.
  friend bool operator==(const Literal&, const Literal&) = default;
};

// The enumerators run from 0 to 3 in component order, so the numeric value of one is also the
// position of that component in the vector.
enum class SwizzleComponent : std::uint8_t { X, Y, Z, W };
enum class UnaryOperator : std::uint8_t { Negate, LogicalNot, BitwiseNot };
// And, ExclusiveOr and InclusiveOr are kept apart from LogicalAnd and LogicalOr. Being operands of
// one binary record, both sides are expressions in their own right; the record has no block in
// which a right side could be evaluated conditionally.
enum class BinaryOperator : std::uint8_t {
  Add,
  Subtract,
  Multiply,
  Divide,
  Modulo,
  Equal,
  NotEqual,
  Less,
  LessEqual,
  Greater,
  GreaterEqual,
  And,
  ExclusiveOr,
  InclusiveOr,
  LogicalAnd,
  LogicalOr,
  ShiftLeft,
  ShiftRight,
};
enum class DerivativeAxis : std::uint8_t { X, Y, Width };
enum class DerivativeControl : std::uint8_t { Coarse, Fine, None };
enum class RelationalFunction : std::uint8_t { All, Any, IsNan, IsInf };
// clang-format off
enum class MathFunction : std::uint8_t {
  Abs, Min, Max, Clamp, Saturate,
  Cos, Cosh, Sin, Sinh, Tan, Tanh, Acos, Asin, Atan, Atan2, Asinh, Acosh, Atanh, Radians, Degrees,
  Ceil, Floor, Round, Fract, Trunc, Modf, Frexp, Ldexp,
  Exp, Exp2, Log, Log2, Pow,
  Dot, Dot4I8Packed, Dot4U8Packed, Outer, Cross, Distance, Length, Normalize, FaceForward, Reflect, Refract,
  Sign, Fma, Mix, Step, SmoothStep, Sqrt, InverseSqrt, Inverse, Transpose, Determinant, QuantizeToF16,
  CountTrailingZeros, CountLeadingZeros, CountOneBits, ReverseBits, ExtractBits, InsertBits,
  FirstTrailingBit, FirstLeadingBit,
  Pack4x8Snorm, Pack4x8Unorm, Pack2x16Snorm, Pack2x16Unorm, Pack2x16Float, Pack4xI8, Pack4xU8,
  Pack4xI8Clamp, Pack4xU8Clamp,
  Unpack4x8Snorm, Unpack4x8Unorm, Unpack2x16Snorm, Unpack2x16Unorm, Unpack2x16Float, Unpack4xI8, Unpack4xU8,
};
// clang-format on

// The level of detail an image sample reads.
struct SampleLevelAuto {
  friend bool operator==(SampleLevelAuto, SampleLevelAuto) = default;
};
struct SampleLevelZero {
  friend bool operator==(SampleLevelZero, SampleLevelZero) = default;
};
// The level is an expression, so it may be computed at run time. A handle to a literal 0 is still
// a different record from SampleLevelZero, and the two compare unequal.
struct SampleLevelExact {
  Handle<Expression> level;
  friend bool operator==(SampleLevelExact, SampleLevelExact) = default;
};
struct SampleLevelBias {
  Handle<Expression> bias;
  friend bool operator==(SampleLevelBias, SampleLevelBias) = default;
};
struct SampleLevelGradient {
  Handle<Expression> x;
  Handle<Expression> y;
  friend bool operator==(SampleLevelGradient, SampleLevelGradient) = default;
};
using SampleLevel =
    std::variant<SampleLevelAuto, SampleLevelZero, SampleLevelExact, SampleLevelBias, SampleLevelGradient>;

// What an image query asks for.
struct ImageQuerySize {
  // An empty level is not the same as level 0: it compares unequal to a handle that names a zero
  // literal.
  std::optional<Handle<Expression>> level;
  friend bool operator==(const ImageQuerySize&, const ImageQuerySize&) = default;
};
struct ImageQueryNumLevels {
  friend bool operator==(ImageQueryNumLevels, ImageQueryNumLevels) = default;
};
struct ImageQueryNumLayers {
  friend bool operator==(ImageQueryNumLayers, ImageQueryNumLayers) = default;
};
struct ImageQueryNumSamples {
  friend bool operator==(ImageQueryNumSamples, ImageQueryNumSamples) = default;
};
using ImageQuery =
    std::variant<ImageQuerySize, ImageQueryNumLevels, ImageQueryNumLayers, ImageQueryNumSamples>;

// The kinds of expression.
namespace expr {

struct Literal {
  // The ir:: prefix is required, because inside this namespace the bare name means the record
  // being defined. The same goes for the other records that share a name with a module item.
  ir::Literal value;
  friend bool operator==(const Literal&, const Literal&) = default;
};
struct Constant {
  // Refers to the constant rather than copying its value. Two constants with equal initialisers
  // have different handles, so references to them compare unequal.
  Handle<ir::Constant> constant;
  friend bool operator==(Constant, Constant) = default;
};
struct Override {
  Handle<ir::Override> override_;
  friend bool operator==(Override, Override) = default;
};
struct ZeroValue {
  Handle<Type> ty;
  friend bool operator==(ZeroValue, ZeroValue) = default;
};
struct Compose {
  Handle<Type> ty;
  // Order matters, as components are matched to the type by position. Equality compares the
  // handles one by one, along with the type, so the same components under another type make a
  // different value.
  std::vector<Handle<Expression>> components;
  friend bool operator==(const Compose&, const Compose&) = default;
};
// An element or member picked by a computed index.
struct Access {
  Handle<Expression> base;
  Handle<Expression> index;
  friend bool operator==(Access, Access) = default;
};
// An element or member picked by a fixed index.
struct AccessIndex {
  Handle<Expression> base;
  // A plain number, not a handle: index 2 means the element or member at position 2, whereas 2 in
  // Access::index would mean whatever expression sits at position 2 of the arena.
  std::uint32_t index = 0;
  friend bool operator==(AccessIndex, AccessIndex) = default;
};
struct Splat {
  VectorSize size = VectorSize::Quad;
  Handle<Expression> value;
  friend bool operator==(Splat, Splat) = default;
};
struct Swizzle {
  VectorSize size = VectorSize::Quad;
  Handle<Expression> vector;
  // There are four entries whatever the size, and equality compares all of them. For a
  // two-component swizzle, leave the last two at X, their initial value, or two swizzles that pick
  // the same components will compare unequal.
  std::array<SwizzleComponent, 4> pattern{};
  friend bool operator==(const Swizzle&, const Swizzle&) = default;
};
struct FunctionArgument {
  std::uint32_t index = 0;
  friend bool operator==(FunctionArgument, FunctionArgument) = default;
};
struct GlobalVariable {
  Handle<ir::GlobalVariable> variable;
  friend bool operator==(GlobalVariable, GlobalVariable) = default;
};
struct LocalVariable {
  Handle<ir::LocalVariable> variable;
  friend bool operator==(LocalVariable, LocalVariable) = default;
};
// Reading memory depends on when it happens, so a load is not among the kinds that skip the emit
// statement. The place of its emit relative to stores decides which value it sees.
struct Load {
  Handle<Expression> pointer;
  friend bool operator==(Load, Load) = default;
};
struct ImageSample {
  Handle<Expression> image;
  Handle<Expression> sampler;
  std::optional<SwizzleComponent> gather;  // a gather of this component instead of a filtered sample
  Handle<Expression> coordinate;
  std::optional<Handle<Expression>> array_index;
  std::optional<Handle<Expression>> offset;
  SampleLevel level = SampleLevelAuto{};
  std::optional<Handle<Expression>> depth_ref;
  bool clamp_to_edge = false;
  friend bool operator==(const ImageSample&, const ImageSample&) = default;
};
struct ImageLoad {
  Handle<Expression> image;
  Handle<Expression> coordinate;
  std::optional<Handle<Expression>> array_index;
  std::optional<Handle<Expression>> sample;
  std::optional<Handle<Expression>> level;
  friend bool operator==(const ImageLoad&, const ImageLoad&) = default;
};
struct ImageQuery {
  Handle<Expression> image;
  ir::ImageQuery query = ImageQueryNumLevels{};
  friend bool operator==(const ImageQuery&, const ImageQuery&) = default;
};
struct Unary {
  UnaryOperator op = UnaryOperator::Negate;
  Handle<Expression> operand;
  friend bool operator==(Unary, Unary) = default;
};
// Operands compare by handle, not by what they name. Adding handles 3 and 4 differs from adding 7
// and 8, even when 3 and 7 hold equal literals.
struct Binary {
  BinaryOperator op = BinaryOperator::Add;
  Handle<Expression> left;
  Handle<Expression> right;
  friend bool operator==(Binary, Binary) = default;
};
struct Select {
  Handle<Expression> condition;
  Handle<Expression> accept;
  Handle<Expression> reject;
  friend bool operator==(Select, Select) = default;
};
struct Derivative {
  DerivativeAxis axis = DerivativeAxis::X;
  DerivativeControl control = DerivativeControl::None;
  Handle<Expression> operand;
  friend bool operator==(Derivative, Derivative) = default;
};
struct Relational {
  RelationalFunction fun = RelationalFunction::All;
  Handle<Expression> argument;
  friend bool operator==(Relational, Relational) = default;
};
// How many arguments are meaningful depends on `fun`: Abs takes only `arg`, Clamp also takes
// `arg1` and `arg2` as its bounds, and InsertBits uses all four. The record accepts any
// combination, so whoever builds it must match them.
struct Math {
  MathFunction fun = MathFunction::Abs;
  Handle<Expression> arg;
  std::optional<Handle<Expression>> arg1;
  std::optional<Handle<Expression>> arg2;
  std::optional<Handle<Expression>> arg3;
  friend bool operator==(const Math&, const Math&) = default;
};
// A value conversion to `kind` with byte width `convert`, or a reinterpretation of the bits when
// `convert` is empty.
struct As {
  Handle<Expression> operand;
  ScalarKind kind = ScalarKind::Float;
  // Width in bytes, not bits. Converting the 32-bit float 1.0 to an unsigned integer with 4 here
  // gives 1; leaving it empty keeps the bits and gives 0x3F800000.
  std::optional<std::uint8_t> convert;
  friend bool operator==(const As&, const As&) = default;
};
// The value a call statement returns.
struct CallResult {
  // Names only the function called, so two calls of one function yield equal records. The call
  // statement's `result` handle ties each to its own call; treating equal records as one value
  // would mix up the calls.
  Handle<ir::Function> function;
  friend bool operator==(CallResult, CallResult) = default;
};
// The value an atomic statement returns; `comparison` for the compare-exchange result structure.
struct AtomicResult {
  Handle<Type> ty;
  bool comparison = false;
  friend bool operator==(AtomicResult, AtomicResult) = default;
};
struct WorkGroupUniformLoadResult {
  Handle<Type> ty;
  friend bool operator==(WorkGroupUniformLoadResult, WorkGroupUniformLoadResult) = default;
};
// The element count of a runtime-sized array reached through a pointer.
struct ArrayLength {
  Handle<Expression> array;
  friend bool operator==(ArrayLength, ArrayLength) = default;
};
struct RayQueryVertexPositions {
  Handle<Expression> query;
  bool committed = false;
  friend bool operator==(RayQueryVertexPositions, RayQueryVertexPositions) = default;
};
// Has no fields, so all of these compare equal whichever statement fills them. Only the handle
// tells them apart.
struct RayQueryProceedResult {
  friend bool operator==(RayQueryProceedResult, RayQueryProceedResult) = default;
};
struct RayQueryGetIntersection {
  Handle<Expression> query;
  bool committed = false;
  friend bool operator==(RayQueryGetIntersection, RayQueryGetIntersection) = default;
};
struct SubgroupBallotResult {
  friend bool operator==(SubgroupBallotResult, SubgroupBallotResult) = default;
};
struct SubgroupOperationResult {
  Handle<Type> ty;
  friend bool operator==(SubgroupOperationResult, SubgroupOperationResult) = default;
};

}  // namespace expr

struct Expression {
  using Kind =
      std::variant<expr::Literal, expr::Constant, expr::Override, expr::ZeroValue, expr::Compose,
                   expr::Access, expr::AccessIndex, expr::Splat, expr::Swizzle, expr::FunctionArgument,
                   expr::GlobalVariable, expr::LocalVariable, expr::Load, expr::ImageSample, expr::ImageLoad,
                   expr::ImageQuery, expr::Unary, expr::Binary, expr::Select, expr::Derivative,
                   expr::Relational, expr::Math, expr::As, expr::CallResult, expr::AtomicResult,
                   expr::WorkGroupUniformLoadResult, expr::ArrayLength, expr::RayQueryVertexPositions,
                   expr::RayQueryProceedResult, expr::RayQueryGetIntersection, expr::SubgroupBallotResult,
                   expr::SubgroupOperationResult>;
  Kind kind;

  // Holds the first alternative, an F64 literal 0, so there is no empty expression. Default
  // handles are no null either: they have index 0, the first item of an arena.
  Expression() = default;
  // The constraint keeps this forwarding constructor from competing with the copy and move
  // constructors, since Expression is not one of its own kinds. A bare ir::Literal is not a kind
  // either and must be wrapped in expr::Literal first.
  template <AlternativeOf<Kind> K>
  Expression(K&& k) : kind(std::forward<K>(k)) {}  // NOLINT: implicit from each kind

  // Gives null when the expression is of another kind, so a chain of these calls can serve as a
  // type switch. The pointer refers into this object and must not outlive it or a change of
  // `kind`.
  template <class K>
  [[nodiscard]] const K* get_if() const noexcept {
    return std::get_if<K>(&kind);
  }

  // Structural equality: same kind and equal fields; literals as Literal compares them.
  friend bool operator==(const Expression&, const Expression&) = default;

  // True for the kinds that need no emit statement to be evaluated: literals, constant, override,
  // argument and variable references, and zero values.
  [[nodiscard]] bool needs_no_emit() const noexcept;
};

}  // namespace platform::shader::ir
