// The built-in function library of the lowering: numeric functions, relational and derivative
// functions, texture sampling, loads, stores and queries, atomics, barriers and packing.

#include <fmt/format.h>

#include <array>
#include <utility>

#include "lower.hpp"

namespace platform::shader::wgsl::lowering {

using namespace ir;

namespace {

// Yields an empty Span when the id lies outside the unit's expression list, so building a
// diagnostic never indexes past the end.
Span span_of(const ast::TranslationUnit& unit, ast::ExprId id) {
  return id < unit.expressions.size() ? unit.expressions[id].span : Span{};
}

// What the arguments sharing one type may be.
enum class Class : std::uint8_t { Float, Numeric, Int, Signed };

// One row describes one overload family. The argument count is exact, and cls is tested against
// the leaf scalar of each argument, so the row says nothing about shape. Shape rules such as
// vector only, vec3 only or matrix only live in the switch that follows the table lookup in
// builtin.
struct MathInfo {
  std::string_view name;
  MathFunction fun;
  std::uint8_t args;
  Class cls;
};

// clang-format off
constexpr MathInfo MATH[] = {
    {"abs", MathFunction::Abs, 1, Class::Numeric},         {"min", MathFunction::Min, 2, Class::Numeric},
    {"max", MathFunction::Max, 2, Class::Numeric},         {"clamp", MathFunction::Clamp, 3, Class::Numeric},
    {"saturate", MathFunction::Saturate, 1, Class::Float}, {"cos", MathFunction::Cos, 1, Class::Float},
    {"cosh", MathFunction::Cosh, 1, Class::Float},         {"sin", MathFunction::Sin, 1, Class::Float},
    {"sinh", MathFunction::Sinh, 1, Class::Float},         {"tan", MathFunction::Tan, 1, Class::Float},
    {"tanh", MathFunction::Tanh, 1, Class::Float},         {"acos", MathFunction::Acos, 1, Class::Float},
    {"asin", MathFunction::Asin, 1, Class::Float},         {"atan", MathFunction::Atan, 1, Class::Float},
    {"atan2", MathFunction::Atan2, 2, Class::Float},       {"asinh", MathFunction::Asinh, 1, Class::Float},
    {"acosh", MathFunction::Acosh, 1, Class::Float},       {"atanh", MathFunction::Atanh, 1, Class::Float},
    {"radians", MathFunction::Radians, 1, Class::Float},   {"degrees", MathFunction::Degrees, 1, Class::Float},
    {"ceil", MathFunction::Ceil, 1, Class::Float},         {"floor", MathFunction::Floor, 1, Class::Float},
    {"round", MathFunction::Round, 1, Class::Float},       {"fract", MathFunction::Fract, 1, Class::Float},
    {"trunc", MathFunction::Trunc, 1, Class::Float},       {"modf", MathFunction::Modf, 1, Class::Float},
    {"frexp", MathFunction::Frexp, 1, Class::Float},       {"exp", MathFunction::Exp, 1, Class::Float},
    {"exp2", MathFunction::Exp2, 1, Class::Float},         {"log", MathFunction::Log, 1, Class::Float},
    {"log2", MathFunction::Log2, 1, Class::Float},         {"pow", MathFunction::Pow, 2, Class::Float},
    {"dot", MathFunction::Dot, 2, Class::Numeric},         {"cross", MathFunction::Cross, 2, Class::Float},
    {"distance", MathFunction::Distance, 2, Class::Float}, {"length", MathFunction::Length, 1, Class::Float},
    {"normalize", MathFunction::Normalize, 1, Class::Float},
    {"faceForward", MathFunction::FaceForward, 3, Class::Float},
    {"reflect", MathFunction::Reflect, 2, Class::Float},   {"refract", MathFunction::Refract, 3, Class::Float},   {"sign", MathFunction::Sign, 1, Class::Signed},
    {"fma", MathFunction::Fma, 3, Class::Float},           {"mix", MathFunction::Mix, 3, Class::Float},
    {"step", MathFunction::Step, 2, Class::Float},         {"smoothstep", MathFunction::SmoothStep, 3, Class::Float},
    {"sqrt", MathFunction::Sqrt, 1, Class::Float},         {"inverseSqrt", MathFunction::InverseSqrt, 1, Class::Float},
    {"transpose", MathFunction::Transpose, 1, Class::Float},
    {"determinant", MathFunction::Determinant, 1, Class::Float},
    {"quantizeToF16", MathFunction::QuantizeToF16, 1, Class::Float},
    {"countTrailingZeros", MathFunction::CountTrailingZeros, 1, Class::Int},
    {"countLeadingZeros", MathFunction::CountLeadingZeros, 1, Class::Int},
    {"countOneBits", MathFunction::CountOneBits, 1, Class::Int},
    {"reverseBits", MathFunction::ReverseBits, 1, Class::Int},
    {"firstTrailingBit", MathFunction::FirstTrailingBit, 1, Class::Int},
    {"firstLeadingBit", MathFunction::FirstLeadingBit, 1, Class::Int},
};
// clang-format on

// Functions whose arguments and result have fixed types.
struct PackInfo {
  // Unlike a MathInfo row, this one fixes the argument type completely, so no common type has to
  // be worked out between the arguments.
  std::string_view name;
  MathFunction fun;
  std::uint8_t args;
  // Empty means that each argument is a scalar of the given kind, as for the unpack functions and
  // the packed dot products.
  std::optional<VectorSize> size;  // of the arguments
  ScalarKind kind;
};
// Rows with a size take one vector and pack it. Rows without one read packed u32 words. For
// example, pack2x16float converts its argument to vec2<f32>, while dot4U8Packed converts two
// arguments to u32.
constexpr PackInfo PACK[] = {
    {"pack4x8snorm", MathFunction::Pack4x8Snorm, 1, VectorSize::Quad, ScalarKind::Float},
    {"pack4x8unorm", MathFunction::Pack4x8Unorm, 1, VectorSize::Quad, ScalarKind::Float},
    {"pack2x16snorm", MathFunction::Pack2x16Snorm, 1, VectorSize::Bi, ScalarKind::Float},
    {"pack2x16unorm", MathFunction::Pack2x16Unorm, 1, VectorSize::Bi, ScalarKind::Float},
    {"pack2x16float", MathFunction::Pack2x16Float, 1, VectorSize::Bi, ScalarKind::Float},
    {"pack4xI8", MathFunction::Pack4xI8, 1, VectorSize::Quad, ScalarKind::Sint},
    {"pack4xU8", MathFunction::Pack4xU8, 1, VectorSize::Quad, ScalarKind::Uint},
    {"pack4xI8Clamp", MathFunction::Pack4xI8Clamp, 1, VectorSize::Quad, ScalarKind::Sint},
    {"pack4xU8Clamp", MathFunction::Pack4xU8Clamp, 1, VectorSize::Quad, ScalarKind::Uint},
    {"unpack4x8snorm", MathFunction::Unpack4x8Snorm, 1, std::nullopt, ScalarKind::Uint},
    {"unpack4x8unorm", MathFunction::Unpack4x8Unorm, 1, std::nullopt, ScalarKind::Uint},
    {"unpack2x16snorm", MathFunction::Unpack2x16Snorm, 1, std::nullopt, ScalarKind::Uint},
    {"unpack2x16unorm", MathFunction::Unpack2x16Unorm, 1, std::nullopt, ScalarKind::Uint},
    {"unpack2x16float", MathFunction::Unpack2x16Float, 1, std::nullopt, ScalarKind::Uint},
    {"unpack4xI8", MathFunction::Unpack4xI8, 1, std::nullopt, ScalarKind::Uint},
    {"unpack4xU8", MathFunction::Unpack4xU8, 1, std::nullopt, ScalarKind::Uint},
    {"dot4I8Packed", MathFunction::Dot4I8Packed, 2, std::nullopt, ScalarKind::Uint},
    {"dot4U8Packed", MathFunction::Dot4U8Packed, 2, std::nullopt, ScalarKind::Uint},
};

// The second field is a width in bytes. The bitcast check multiplies it by 8 to get bits, so these
// three are the 32-bit scalars.
constexpr Scalar F32{ScalarKind::Float, 4};
constexpr Scalar I32{ScalarKind::Sint, 4};
constexpr Scalar U32{ScalarKind::Uint, 4};

// Judges the scalar kind only and ignores width and shape, so a half-precision float passes
// Class::Float just as f32 does. Callers test separately for arrays, atomics and matrices.
bool class_accepts(Class cls, Scalar s) {
  switch (cls) {
    case Class::Float:  // an abstract integer converts to a float
      return s.kind == ScalarKind::Float || s.kind == ScalarKind::AbstractFloat ||
             s.kind == ScalarKind::AbstractInt;
    case Class::Int:
      return s.kind == ScalarKind::Sint || s.kind == ScalarKind::Uint || s.kind == ScalarKind::AbstractInt;
    case Class::Signed:
      // Works by exclusion: i32, floats and both abstract kinds pass, and only u32 and bool are
      // refused.
      return s.kind != ScalarKind::Uint && s.kind != ScalarKind::Bool;
    case Class::Numeric:
      return s.kind != ScalarKind::Bool;
  }
  // Reached only if cls holds a value outside the enumerators, since every case above returns.
  return false;
}

// Supplies the phrase that type_error puts after the word expects, so each text has to read as a
// noun phrase with its article.
const char* class_text(Class cls) {
  switch (cls) {
    case Class::Float:
      return "a floating-point scalar or vector";
    case Class::Int:
      return "an integer scalar or vector";
    case Class::Signed:
      return "a signed number";
    case Class::Numeric:
      return "a numeric scalar or vector";
  }
  return "?";
}

}  // namespace

// Creates the expression that stands for the value a statement will produce. The context is
// flushed before the append, so the result node comes after everything pending. Each caller in
// builtin then pushes the statement carrying this same handle, which is what gives the node its
// value.
Result<Handle<Expression>> Lowerer::call_result(Expression result, Span span, Context& ctx) {
  flush(ctx);
  return append(std::move(result), span, ctx);
}

// Has four outcomes. An error means the name matched but the call is wrong. An empty optional
// means the name is not a built-in known here, and it is returned before any argument is lowered,
// so the caller can go on to resolve the name some other way. A Typed with a handle is a value. A
// default Typed marks a call that was handled as a statement and has no value.
Result<std::optional<Typed>> Lowerer::builtin(const ast::expr::Call& c, Span span, Context& ctx,
                                              bool as_statement) {
  using Out = std::optional<Typed>;
  const std::string_view name = c.callee.ident.name;
  const Span name_span = c.callee.ident.span;
  const std::size_t n = c.args.size();
  // The plural follows the upper bound. With lo 1, hi 2 and three arguments given,
  // textureDimensions reports that it takes 1 to 2 arguments, found 3; with both bounds 1 the word
  // stays singular.
  auto count_error = [&](std::size_t lo, std::size_t hi) {
    const std::string expected = lo == hi ? fmt::format("{}", lo) : fmt::format("{} to {}", lo, hi);
    return fail(fmt::format("`{}` takes {} argument{}, found {}", name, expected, hi == 1 ? "" : "s", n),
                span, fmt::format("expected {} argument{}", expected, hi == 1 ? "" : "s"));
  };
  // Run once a name has matched. Of the functions here only bitcast skips it, because that one
  // needs a template argument.
  auto no_templates = [&]() -> Result<void> {
    if (!c.callee.template_args.empty())
      return fail(fmt::format("`{}` takes no template arguments", name), name_span,
                  "unexpected template list");
    return {};
  };
  auto arg_span = [&](std::size_t i) { return span_of(unit_, c.args[i]); };
  // Lowers the arguments in source order and stops at the first failure. The handles are a working
  // copy: conversions later overwrite entries in place, so code after a conversion has to read
  // args[i] again and not keep an older handle.
  auto values = [&]() -> Result<std::vector<Handle<Expression>>> {
    std::vector<Handle<Expression>> out;
    for (const auto a : c.args) {
      TRY(const auto h, value(a, ctx));
      out.push_back(h);
    }
    return out;
  };
  // Wraps the handle in a filled optional, which keeps a real value distinct from the empty
  // optional meaning an unknown name.
  auto done = [&](Handle<Expression> h) -> Result<Out> { return Out(Typed{h, false}); };
  // A context without a function is one where only constant expressions are allowed. Functions
  // that touch resources, memory or other invocations call this before lowering their arguments.
  auto runtime_only = [&]() -> Result<void> {
    if (!ctx.function)
      return fail(fmt::format("`{}` cannot be called in a constant expression", name), name_span,
                  "not a constant expression");
    return {};
  };
  // Takes a zero-based index and prints it one-based, so index 0 reads as argument 1. The main
  // label covers the whole call, and a second label on the argument itself shows the type that was
  // found.
  auto type_error = [&](std::size_t i, const std::string& expected, const TypeInner& found) {
    const std::string message =
        fmt::format("`{}` expects {} as argument {}, found `{}`", name, expected, i + 1, inner_text(found));
    auto error = fail(message, span, fmt::format("expected {} as argument {}", expected, i + 1));
    error.error().labels.push_back(SpanLabel{arg_span(i), fmt::format("this is `{}`", inner_text(found))});
    return error;
  };
  // Coordinates have one component per dimension of the texture, three for cubes.
  auto coordinate_shape = [&](Handle<Expression> h, std::size_t i, ImageDimension dim) -> Result<void> {
    TRY(const TypeInner inner, inner_of(h, ctx));
    // D3 and Cube both fall through to 3. The layer of an arrayed texture is not counted here,
    // because it is passed as an argument of its own.
    const std::uint32_t want = dim == ImageDimension::D1 ? 1 : dim == ImageDimension::D2 ? 2 : 3;
    const auto* v = std::get_if<type::Vector>(&inner);
    // The cast relies on VectorSize enumerators having their component count as value. Anything
    // that is neither vector nor scalar counts as 0, which equals no wanted size and so ends in
    // the type error.
    const std::uint32_t have = v ? static_cast<std::uint32_t>(v->size)
                               : std::holds_alternative<type::Scalar>(inner) ? 1
                                                                             : 0;
    if (have != want)
      return type_error(
          i, want == 1 ? std::string("a scalar coordinate") : fmt::format("`vec{}` coordinates", want),
          inner);
    return {};
  };
  // Interns the target type, then replaces the caller's handle with the converted expression. The
  // handle is taken by reference for that reason, and the conversion error points at the single
  // argument, not the whole call.
  auto arg_to = [&](Handle<Expression>& h, std::size_t i, TypeInner target) -> Result<void> {
    const Handle<Type> ty = add_type(std::move(target), span);
    TRY(h, convert_to(h, ty, arg_span(i), ctx));
    return {};
  };
  // A coordinate-like argument: an integer (abstract becomes i32) or a float (abstract becomes f32).
  auto int_arg = [&](Handle<Expression>& h, std::size_t i) -> Result<void> {
    // Concretizing comes first, so a literal such as 0 is already i32 when its kind is tested; an
    // abstract kind would fail the test below.
    TRY(h, concretize(h, arg_span(i), ctx));
    TRY(const TypeInner inner, inner_of(h, ctx));
    const auto s = leaf_scalar(inner, module_.types);
    // The leaf scalar alone does not tell a scalar from a composite built of that scalar, so the
    // shape is tested as well.
    if (!s || (s->kind != ScalarKind::Sint && s->kind != ScalarKind::Uint) ||
        (!std::holds_alternative<type::Scalar>(inner) && !std::holds_alternative<type::Vector>(inner)))
      return type_error(i, "an `i32` or `u32` value", inner);
    return {};
  };
  auto float_arg = [&](Handle<Expression>& h, std::size_t i) -> Result<void> {
    // The conversion lets literals such as 1 or 0.5 through as f32. The comparison with F32 that
    // follows includes the width, so a half-precision value that is still half precision is
    // refused.
    TRY(h, convert_scalar(h, F32, arg_span(i), ctx));
    TRY(const TypeInner inner, inner_of(h, ctx));
    const auto s = leaf_scalar(inner, module_.types);
    if (!s || *s != F32 ||
        (!std::holds_alternative<type::Scalar>(inner) && !std::holds_alternative<type::Vector>(inner)))
      return type_error(i, "an `f32` scalar or vector", inner);
    return {};
  };

  // ---- numeric functions
  for (const auto& info : MATH) {
    // Names are compared one by one. A match always leaves the function from inside the loop body,
    // either with a value or with an error.
    if (info.name != name) continue;
    TRY_VOID(no_templates());
    if (n != info.args) return count_error(info.args, info.args);
    TRY(auto args, values());
    // Mix takes a scalar blend factor for vectors; refract a scalar ratio.
    const std::size_t common = (info.fun == MathFunction::Mix || info.fun == MathFunction::Refract)
                                   ? 2
                                   : static_cast<std::size_t>(info.args);
    // Holds the first concrete scalar type met. Abstract arguments adapt to it, whatever their
    // position: max(1, x) with x of type u32 turns the 1 into u32.
    std::optional<Scalar> concrete;
    bool any_float = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
      TRY(const TypeInner inner, inner_of(args[i], ctx));
      const auto s = leaf_scalar(inner, module_.types);
      // Arrays and atomics are refused even though they can have a leaf scalar. Matrices pass only
      // for transpose and determinant; the other functions work on scalars and vectors.
      if (!s || std::holds_alternative<type::Array>(inner) || std::holds_alternative<type::Atomic>(inner) ||
          !class_accepts(info.cls, *s) ||
          (std::holds_alternative<type::Matrix>(inner) && info.fun != MathFunction::Transpose &&
           info.fun != MathFunction::Determinant))
        return type_error(i, class_text(info.cls), inner);
      // Two different concrete scalars are never reconciled. In min(a, b) with a as i32 and b as
      // u32, the first sets concrete and the second is reported as argument 2.
      if (!is_abstract(*s)) {
        if (concrete && *concrete != *s)
          return type_error(i, fmt::format("`{}` like the other arguments", scalar_text(*concrete)), inner);
        concrete = *s;
      }
      if (s->kind == ScalarKind::AbstractFloat) any_float = true;
    }
    // A concrete type wins. Otherwise one abstract float, or a function that takes only floats,
    // makes the whole call abstract float. So max(1, 2.5) and sqrt(4) become abstract float, while
    // max(1, 2) stays abstract integer.
    Scalar target = concrete                                  ? *concrete
                    : (any_float || info.cls == Class::Float) ? Scalar{ScalarKind::AbstractFloat, 8}
                                                              : Scalar{ScalarKind::AbstractInt, 8};
    // Inside a function the abstract result is settled now as i32 or f32. In a constant expression
    // it stays abstract, so the type can still be chosen by the place where the constant is used.
    if (is_abstract(target) && ctx.function) target = target.kind == ScalarKind::AbstractInt ? I32 : F32;
    for (auto& a : args) {
      TRY(a, convert_scalar(a, target, span, ctx));
    }
    // Read after the conversions, so it is the final type of the first argument and the reference
    // for the shape checks below.
    TRY(const TypeInner first, inner_of(args[0], ctx));
    // The scalars have been unified by now, so what this mostly catches is a difference in shape,
    // such as dot of a vec2 and a vec3.
    for (std::size_t i = 1; i < common && i < args.size(); ++i) {
      TRY(const TypeInner inner, inner_of(args[i], ctx));
      if (inner != first)
        return type_error(i, fmt::format("`{}` like the first argument", inner_text(first)), inner);
    }
    // True only for mix and refract, whose common count of 2 is below their three arguments.
    if (common < args.size()) {
      TRY(const TypeInner third, inner_of(args[2], ctx));
      const auto* fv = std::get_if<type::Vector>(&first);
      if (info.fun == MathFunction::Mix && fv && std::holds_alternative<type::Scalar>(third)) {
        // A scalar blend factor is widened to the size of the values, so the Math node gets three
        // operands of one type. For mix(a, b, 0.5) on vec3<f32>, the 0.5 becomes a vec3<f32> with
        // three equal components.
        TRY(args[2], append(expr::Splat{fv->size, args[2]}, span, ctx));
      } else if (info.fun == MathFunction::Refract) {
        // The ratio of refract stays a scalar even though the other two operands are vectors.
        if (!std::holds_alternative<type::Scalar>(third)) return type_error(2, "a scalar", third);
      } else if (third != first) {
        return type_error(2, fmt::format("`{}` like the first argument", inner_text(first)), third);
      }
    }
    const bool vector = std::holds_alternative<type::Vector>(first);
    // Checks the shape rules the table cannot express. Looking at the first argument is enough,
    // because the arguments counted in common were already shown to have the same type.
    switch (info.fun) {
      case MathFunction::Dot:
      case MathFunction::Normalize:
      case MathFunction::Reflect:
      case MathFunction::FaceForward:
      case MathFunction::Refract:
        if (!vector) return type_error(0, "a vector", first);
        break;
      case MathFunction::Cross:
        // The size is read only after the vector test has passed; std::get on another alternative
        // would throw.
        if (!vector || std::get<type::Vector>(first).size != VectorSize::Tri)
          return type_error(0, "a `vec3`", first);
        break;
      case MathFunction::Transpose:
      case MathFunction::Determinant:
        if (!std::holds_alternative<type::Matrix>(first)) return type_error(0, "a matrix", first);
        // Transpose accepts any matrix, but a determinant exists only for equal column and row
        // counts, so mat3x2 is refused here and mat3x3 passes.
        if (info.fun == MathFunction::Determinant &&
            std::get<type::Matrix>(first).columns != std::get<type::Matrix>(first).rows)
          return type_error(0, "a square matrix", first);
        break;
      case MathFunction::Modf:
      case MathFunction::Frexp: {
// GCC 12 reads the copy of an empty optional size as a read of its unset payload.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
        // An empty size stands for a scalar argument, so modf of an f32 and modf of a vec3<f32>
        // use different keys and get different result structures.
        const std::optional<VectorSize> size =
            vector ? std::optional(std::get<type::Vector>(first).size) : std::nullopt;
        const PredeclaredType key = info.fun == MathFunction::Modf
                                        ? PredeclaredType{PredeclaredModfResult{size, target}}
                                        : PredeclaredType{PredeclaredFrexpResult{size, target}};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
        // Called for its effect on the module and for its possible error. The result structure is
        // obtained before the Math node is appended, and the node does not store the type, so the
        // handle is dropped.
        TRY(const auto ty, predeclared_type(key, span));
        (void)ty;
        break;
      }
      default:
        break;
    }
    // Operand slots that are not used stay empty. The rows of this table have one to three
    // arguments, so the fourth slot is never filled here.
    expr::Math m{info.fun, args[0], std::nullopt, std::nullopt, std::nullopt};
    if (args.size() > 1) m.arg1 = args[1];
    if (args.size() > 2) m.arg2 = args[2];
    TRY(const auto h, append(m, span, ctx));
    return done(h);
  }
  for (const auto& info : PACK) {
    if (info.name != name) continue;
    TRY_VOID(no_templates());
    if (n != info.args) return count_error(info.args, info.args);
    TRY(auto args, values());
    // Each packing argument has 4-byte components, also where the packed result keeps only 8 or 16
    // bits of each one.
    const Scalar s{info.kind, 4};
    for (std::size_t i = 0; i < args.size(); ++i) {
      // The conversion doubles as the type check: a literal adapts to the fixed type, and an
      // argument that cannot convert ends the call with an error at that argument.
      TRY_VOID(arg_to(args[i], i,
                      info.size ? TypeInner{type::Vector{*info.size, s}} : TypeInner{type::Scalar{s}}));
    }
    expr::Math m{info.fun, args[0], std::nullopt, std::nullopt, std::nullopt};
    if (args.size() > 1) m.arg1 = args[1];
    TRY(const auto h, append(m, span, ctx));
    return done(h);
  }
  // These three stay out of the table because their trailing arguments have another scalar type
  // than the first one: i32 for the exponent of ldexp, u32 for the bit offset and count.
  if (name == "ldexp" || name == "extractBits" || name == "insertBits") {
    TRY_VOID(no_templates());
    const std::size_t want = name == "ldexp" ? 2 : name == "extractBits" ? 3 : 4;
    if (n != want) return count_error(want, want);
    TRY(auto args, values());
    // Number of leading arguments that share the type of the result. Only insertBits has two, the
    // base value and the bits to insert.
    const std::size_t shared = name == "insertBits" ? 2 : 1;
    std::optional<Scalar> concrete;
    for (std::size_t i = 0; i < shared; ++i) {
      TRY(const TypeInner inner, inner_of(args[i], ctx));
      const auto s = leaf_scalar(inner, module_.types);
      const Class cls = name == "ldexp" ? Class::Float : Class::Int;
      if (!s || !class_accepts(cls, *s) ||
          (!std::holds_alternative<type::Scalar>(inner) && !std::holds_alternative<type::Vector>(inner)))
        return type_error(i, class_text(cls), inner);
      // Lets a literal take the type of its partner: in insertBits(0, x, 4, 8) with x of type u32,
      // the 0 is converted to u32.
      if (!is_abstract(*s)) concrete = *s;
    }
    // With only abstract arguments the type is settled as f32 or i32 straight away, whether or not
    // the call is inside a function. This differs from the table functions, which stay abstract in
    // a constant expression.
    const Scalar target = concrete ? *concrete : name == "ldexp" ? F32 : I32;
    for (std::size_t i = 0; i < shared; ++i) {
      TRY(args[i], convert_scalar(args[i], target, arg_span(i), ctx));
    }
    TRY(const TypeInner first, inner_of(args[0], ctx));
    if (name == "ldexp") {
      const auto* v = std::get_if<type::Vector>(&first);
      // The exponent takes the shape of the first argument with i32 components, so ldexp on a
      // vec3<f32> needs a vec3<i32>.
      TRY_VOID(arg_to(args[1], 1, v ? TypeInner{type::Vector{v->size, I32}} : TypeInner{type::Scalar{I32}}));
    } else {
      if (shared == 2) {
        TRY(const TypeInner second, inner_of(args[1], ctx));
        if (second != first) return type_error(1, fmt::format("`{}`", inner_text(first)), second);
      }
      // Offset and count are single u32 values even when the value is a vector; the same bit range
      // applies to each component.
      for (std::size_t i = shared; i < args.size(); ++i) {
        TRY_VOID(arg_to(args[i], i, type::Scalar{U32}));
      }
    }
    const MathFunction fun = name == "ldexp"         ? MathFunction::Ldexp
                             : name == "extractBits" ? MathFunction::ExtractBits
                                                     : MathFunction::InsertBits;
    // The index expression keeps the read in bounds for ldexp, which has only two arguments. It
    // puts args[1] into the third slot for a moment, and the next line clears that slot again.
    expr::Math m{fun, args[0], args[1], args[2 < args.size() ? 2 : 1], std::nullopt};
    if (args.size() < 3) m.arg2.reset();
    if (args.size() > 3) m.arg3 = args[3];
    TRY(const auto h, append(m, span, ctx));
    return done(h);
  }

  // ---- relational, select, conversions
  if (name == "all" || name == "any") {
    TRY_VOID(no_templates());
    if (n != 1) return count_error(1, 1);
    TRY(auto args, values());
    TRY(const TypeInner inner, inner_of(args[0], ctx));
    const auto s = leaf_scalar(inner, module_.types);
    if (!s || s->kind != ScalarKind::Bool ||
        (!std::holds_alternative<type::Scalar>(inner) && !std::holds_alternative<type::Vector>(inner)))
      return type_error(0, "a `bool` or boolean vector", inner);
    // For a single bool both functions are the identity, so the argument itself is returned and no
    // Relational node is made.
    if (std::holds_alternative<type::Scalar>(inner)) return done(args[0]);
    TRY(const auto h,
        append(expr::Relational{name == "all" ? RelationalFunction::All : RelationalFunction::Any, args[0]},
               span, ctx));
    return done(h);
  }
  if (name == "select") {
    TRY_VOID(no_templates());
    if (n != 3) return count_error(3, 3);
    TRY(auto args, values());
    TRY(const TypeInner fi, inner_of(args[0], ctx));
    TRY(const TypeInner ti, inner_of(args[1], ctx));
    const auto fs = leaf_scalar(fi, module_.types);
    const auto ts = leaf_scalar(ti, module_.types);
    // When just one of the two values is abstract, it takes the scalar type of the other:
    // select(0, x, c) with x of type u32 makes the 0 a u32. This has to precede the concretizing
    // below, which would otherwise fix the 0 as i32.
    if (fs && ts && is_abstract(*fs) && !is_abstract(*ts)) {
      TRY(args[0], convert_scalar(args[0], *ts, arg_span(0), ctx));
    } else if (fs && ts && is_abstract(*ts) && !is_abstract(*fs)) {
      TRY(args[1], convert_scalar(args[1], *fs, arg_span(1), ctx));
    }
    // Only values that are still abstract need this, which is the case where both were literals.
    // Outside a function they may remain abstract.
    if (ctx.function) {
      TRY(args[0], concretize(args[0], arg_span(0), ctx));
      TRY(args[1], concretize(args[1], arg_span(1), ctx));
    }
    // The type of the first value decides the type of the whole expression, and the second value
    // has to convert to it.
    TRY(const auto fty, type_handle_of(args[0], ctx));
    TRY(args[1], convert_to(args[1], fty, arg_span(1), ctx));
    TRY(const TypeInner ci, inner_of(args[2], ctx));
    const auto cs = leaf_scalar(ci, module_.types);
    if (!cs || cs->kind != ScalarKind::Bool ||
        (!std::holds_alternative<type::Scalar>(ci) && !std::holds_alternative<type::Vector>(ci)))
      return type_error(2, "a `bool` or boolean vector", ci);
    // A single bool can choose between values of any shape. A boolean vector chooses per
    // component, so the values must be vectors of the same size.
    if (const auto* cv = std::get_if<type::Vector>(&ci)) {
      const auto* vv = std::get_if<type::Vector>(&module_.types[fty].inner);
      if (!vv || vv->size != cv->size)
        return type_error(2, "a `bool` or a boolean vector of the values' size", ci);
    }
    // The order is turned round on purpose. WGSL writes the false value, the true value and then
    // the condition, while the node takes the condition, the value for true and the value for
    // false. With select(a, b, true) the result is b.
    TRY(const auto h, append(expr::Select{args[2], args[1], args[0]}, span, ctx));
    return done(h);
  }
  if (name == "bitcast") {
    if (c.callee.template_args.size() != 1)
      return fail("`bitcast` takes one template argument, the target type", name_span,
                  "expected `bitcast<T>`");
    if (n != 1) return count_error(1, 1);
    // The target type is resolved before the argument is lowered, so an error in the type is
    // reported ahead of one in the value.
    TRY(const Handle<Type> ty, resolve_type_expr(c.callee.template_args[0]));
    TRY(auto args, values());
    // Abstract numbers are 8 bytes wide here and would never match a 32-bit target. After this
    // step the 1 in bitcast<f32>(1) is an i32 with 32 bits, and the sizes agree.
    TRY(args[0], concretize(args[0], arg_span(0), ctx));
    TRY(const TypeInner from, inner_of(args[0], ctx));
    const TypeInner to = module_.types[ty].inner;
    // Total size in bits, with 0 meaning that the type cannot be bitcast: bool, vectors of bool,
    // and anything other than a scalar or vector. A vec3<f32> gives 4 * 8 * 3 = 96.
    auto bits = [&](const TypeInner& t) -> std::uint32_t {
      if (const auto* s = std::get_if<type::Scalar>(&t))
        return s->scalar.kind == ScalarKind::Bool ? 0 : s->scalar.width * 8U;
      if (const auto* v = std::get_if<type::Vector>(&t))
        return v->scalar.kind == ScalarKind::Bool
                   ? 0
                   : v->scalar.width * 8U * static_cast<std::uint32_t>(v->size);
      return 0;
    };
    // The tests for 0 are needed besides the comparison, since two unsupported types would both
    // give 0 and appear to match.
    if (bits(from) == 0 || bits(to) == 0 || bits(from) != bits(to))
      return fail(fmt::format("cannot bitcast `{}` to `{}`", inner_text(from), type_text(ty)), span,
                  "sizes differ");
    const auto ts = leaf_scalar(to, module_.types);
    const auto fromv = std::get_if<type::Vector>(&from);
    const auto tov = std::get_if<type::Vector>(&to);
    // Equal size is not enough. A vec2 of 16-bit floats and a u32 both have 32 bits, but one is a
    // vector and the other a scalar, so the pair is refused here.
    if ((fromv == nullptr) != (tov == nullptr) || (fromv && fromv->size != tov->size))
      return fail(fmt::format("cannot bitcast `{}` to `{}`", inner_text(from), type_text(ty)), span,
                  "only bitcasts between types of the same shape are supported");
    // Only the scalar kind changes; the last field is left empty, so no conversion width is given.
    // Size and shape were shown to be equal, and a nonzero size for the target means it is a
    // scalar or vector, so ts holds a value.
    TRY(const auto h, append(expr::As{args[0], ts->kind, std::nullopt}, span, ctx));
    return done(h);
  }

  // ---- derivatives
  struct DerivativeInfo {
    std::string_view name;
    DerivativeAxis axis;
    DerivativeControl control;
  };
  // The nine names are three axes times three precision controls. None leaves the choice between
  // coarse and fine open.
  static constexpr DerivativeInfo DERIVATIVES[] = {
      {"dpdx", DerivativeAxis::X, DerivativeControl::None},
      {"dpdxCoarse", DerivativeAxis::X, DerivativeControl::Coarse},
      {"dpdxFine", DerivativeAxis::X, DerivativeControl::Fine},
      {"dpdy", DerivativeAxis::Y, DerivativeControl::None},
      {"dpdyCoarse", DerivativeAxis::Y, DerivativeControl::Coarse},
      {"dpdyFine", DerivativeAxis::Y, DerivativeControl::Fine},
      {"fwidth", DerivativeAxis::Width, DerivativeControl::None},
      {"fwidthCoarse", DerivativeAxis::Width, DerivativeControl::Coarse},
      {"fwidthFine", DerivativeAxis::Width, DerivativeControl::Fine},
  };
  for (const auto& d : DERIVATIVES) {
    if (d.name != name) continue;
    TRY_VOID(no_templates());
    TRY_VOID(runtime_only());
    if (n != 1) return count_error(1, 1);
    TRY(auto args, values());
    // Derivatives are taken of f32 scalars and vectors only; a literal is converted to f32 first.
    TRY_VOID(float_arg(args[0], 0));
    TRY(const auto h, append(expr::Derivative{d.axis, d.control, args[0]}, span, ctx));
    return done(h);
  }

  // ---- textures
  if (name.substr(0, 7) == "texture" && name != "textureBarrier") {
    // The names handled below. A name that merely starts with texture, such as a user's own
    // function, is not found here and leaves the function as unknown before its arguments are
    // touched.
    static constexpr std::string_view TEXTURE_FUNCTIONS[] = {"textureSample",
                                                             "textureSampleBias",
                                                             "textureSampleLevel",
                                                             "textureSampleGrad",
                                                             "textureSampleCompare",
                                                             "textureSampleCompareLevel",
                                                             "textureSampleBaseClampToEdge",
                                                             "textureGather",
                                                             "textureGatherCompare",
                                                             "textureLoad",
                                                             "textureStore",
                                                             "textureDimensions",
                                                             "textureNumLevels",
                                                             "textureNumLayers",
                                                             "textureNumSamples"};
    bool known = false;
    for (const auto f : TEXTURE_FUNCTIONS) known = known || f == name;
    if (!known) return Out();
    TRY_VOID(no_templates());
    TRY_VOID(runtime_only());
    const bool gather = name == "textureGather";
    // Needed before args[0] is read below. The exact count depends on the texture's type, so it
    // can only be checked after the arguments have been lowered.
    if (n == 0) return count_error(1, 1);
    TRY(auto args, values());
    // A gather of a colour texture names the component first.
    std::size_t t_at = 0;
    std::optional<SwizzleComponent> component;
    // The type of the first argument tells the two forms of the call apart. For textureGather(1,
    // t, s, uv) the first argument is no image, so it becomes the component, here Y, and t_at
    // moves to 1. For a depth texture the image comes first and t_at stays 0.
    if (gather && n > 0) {
      TRY(const TypeInner first, inner_of(args[0], ctx));
      if (!std::holds_alternative<type::Image>(first)) {
        const auto idx = const_index(args[0], ctx);
        if (!idx || *idx > 3)
          return fail("the gathered component must be a constant from 0 to 3", arg_span(0), "not 0 to 3");
        // The cast relies on SwizzleComponent numbering its four components from 0 to 3, the range
        // just checked.
        component = static_cast<SwizzleComponent>(*idx);
        t_at = 1;
      }
    }
    // Guards the next read: textureGather(1) has one argument, but the texture would be at index
    // 1.
    if (t_at >= n) return count_error(t_at + 1, t_at + 1);
    TRY(const TypeInner tinner, inner_of(args[t_at], ctx));
    const auto* image = std::get_if<type::Image>(&tinner);
    if (!image) return type_error(t_at, "a texture", tinner);
    const type::Image img = *image;
    const bool depth = std::holds_alternative<ImageClassDepth>(img.image_class);
    const bool storage = std::holds_alternative<ImageClassStorage>(img.image_class);
    // Sampled and depth textures can both be multisampled and each class keeps its own flag. A
    // storage texture always gives false here.
    const bool multi = (std::holds_alternative<ImageClassSampled>(img.image_class) &&
                        std::get<ImageClassSampled>(img.image_class).multi) ||
                       (depth && std::get<ImageClassDepth>(img.image_class).multi);
    // A depth texture holds one value per texel, so naming a component makes sense only for
    // colour. The two checks require it in one case and forbid it in the other.
    if (gather && !depth && !component)
      return fail("`textureGather` of a colour texture names the component first", arg_span(0),
                  "expected a component");
    if (gather && depth && component)
      return fail("`textureGather` of a depth texture takes no component", arg_span(0),
                  "unexpected component");
    const Handle<Expression> tex = args[t_at];

    if (name == "textureDimensions" || name == "textureNumLevels" || name == "textureNumLayers" ||
        name == "textureNumSamples") {
      // The level count is the starting value because textureNumLevels has no assignment of its
      // own; its branch below only refuses textures that have no mipmaps.
      ImageQuery q = ImageQueryNumLevels{};
      if (name == "textureDimensions") {
        if (n > 2) return count_error(1, 2);
        ImageQuerySize size;
        if (n == 2) {
          // Storage and multisampled textures have a single level, so the optional level argument
          // is an error for them and the message allows exactly one argument.
          if (storage || multi) return count_error(1, 1);
          TRY_VOID(int_arg(args[1], 1));
          size.level = args[1];
        }
        q = size;
      } else {
        if (n != 1) return count_error(1, 1);
        if (name == "textureNumLayers") {
          if (!img.arrayed) return type_error(0, "an arrayed texture", tinner);
          q = ImageQueryNumLayers{};
        } else if (name == "textureNumSamples") {
          if (!multi) return type_error(0, "a multisampled texture", tinner);
          q = ImageQueryNumSamples{};
        } else if (storage || multi) {
          return type_error(0, "a texture with mipmap levels", tinner);
        }
      }
      TRY(const auto h, append(expr::ImageQuery{tex, q}, span, ctx));
      return done(h);
    }
    if (name == "textureLoad" || name == "textureStore") {
      const bool store = name == "textureStore";
      const std::size_t want = 2 + (img.arrayed ? 1 : 0) +
                               (store ? 1 : (storage ? 0 : (img.dim == ImageDimension::D3 && false ? 0 : 1)));
      // A plain sampled texture loads with three arguments: texture, coordinates and level. A
      // storage texture loads with two, since it has no level, and a store takes three with the
      // value. A layer index adds one to each of these.
      if (n != want) return count_error(want, want);
      // Has to come before the store branch, which reads the storage class with std::get.
      if (store && !storage) return type_error(0, "a storage texture", tinner);
      TRY_VOID(int_arg(args[1], 1));
      TRY_VOID(coordinate_shape(args[1], 1, img.dim));
      // Index of the next argument to read. It starts after the texture and coordinates and moves
      // on by one when a layer index is present, so the value, level or sample is found at the
      // right place in both forms.
      std::size_t at = 2;
      std::optional<Handle<Expression>> array_index;
      if (img.arrayed) {
        TRY_VOID(int_arg(args[at], at));
        array_index = args[at++];
      }
      if (store) {
        const auto& fmt_class = std::get<ImageClassStorage>(img.image_class);
        const ScalarKind kind = storage_format_kind(fmt_class.format);
        // The value is always a vec4, however many channels the format has; the format decides
        // only whether its components are floats, signed or unsigned integers.
        TRY_VOID(arg_to(args[at], at, type::Vector{VectorSize::Quad, Scalar{kind, 4}}));
        if (!(fmt_class.access.bits & StorageAccess::STORE))
          return fail("cannot store to a read-only storage texture", arg_span(0), "read-only");
        flush(ctx);
        push(ctx, stmt::ImageStore{tex, args[1], array_index, args[at]}, span);
        if (!as_statement) return fail("`textureStore` has no result", name_span, "no result to use");
        // A filled optional around an empty Typed tells the caller that the call was recognised
        // and has no value. An empty optional would mean an unknown name.
        return Out(Typed{});
      }
      expr::ImageLoad load{tex, args[1], array_index, std::nullopt, std::nullopt};
      if (!storage) {
        TRY_VOID(int_arg(args[at], at));
        // The same argument position means two things: a sample index for a multisampled texture,
        // which has no mipmaps, and a mipmap level otherwise.
        if (multi) {
          load.sample = args[at];
        } else {
          load.level = args[at];
        }
      }
      TRY(const auto h, append(load, span, ctx));
      return done(h);
    }
    // Sampling and gathering: texture, sampler, coordinates, then the layer of an arrayed texture.
    if (storage || (multi && name != "textureLoad")) return type_error(t_at, "a sampled texture", tinner);
    const bool compare = name == "textureSampleCompare" || name == "textureSampleCompareLevel" ||
                         name == "textureGatherCompare";
    // Texture, sampler and coordinates are the minimum. With a leading component t_at is 1, so the
    // minimum rises from 3 to 4.
    if (n < t_at + 3) return count_error(t_at + 3, t_at + 3);
    TRY(const TypeInner sinner, inner_of(args[t_at + 1], ctx));
    const auto* sampler = std::get_if<type::Sampler>(&sinner);
    // The sampler kind has to match in both directions: a comparison function refuses a plain
    // sampler, and the others refuse a comparison sampler.
    if (!sampler || sampler->comparison != compare)
      return type_error(t_at + 1, compare ? "a `sampler_comparison`" : "a `sampler`", sinner);
    if (compare && !depth) return type_error(t_at, "a depth texture", tinner);
    expr::ImageSample sample;
    sample.image = tex;
    sample.sampler = args[t_at + 1];
    // From here on, at is the next unread argument. Each optional or function-specific part
    // advances it, and the check at the end uses it to find arguments left over.
    std::size_t at = t_at + 2;
    TRY_VOID(float_arg(args[at], at));
    TRY_VOID(coordinate_shape(args[at], at, img.dim));
    sample.coordinate = args[at++];
    if (img.arrayed) {
      if (at >= n) return count_error(at + 1, at + 1);
      TRY_VOID(int_arg(args[at], at));
      sample.array_index = args[at++];
    }
    // Checks that count more arguments are present before they are read. It captures at by
    // reference and so works from the current position. The upper bound adds one for the optional
    // offset: textureSampleGrad on a 2D texture has at equal to 3 and needs 2, so the message says
    // 5 to 6.
    auto need = [&](std::size_t count) -> Result<void> {
      if (at + count > n) return count_error(at + count, at + count + 1);
      return {};
    };
    if (name == "textureSample") {
      sample.level = SampleLevelAuto{};
    } else if (name == "textureSampleBias") {
      TRY_VOID(need(1));
      TRY_VOID(float_arg(args[at], at));
      sample.level = SampleLevelBias{args[at++]};
    } else if (name == "textureSampleLevel") {
      TRY_VOID(need(1));
      // WGSL takes the level of a depth texture as an integer, while a colour texture takes an f32
      // that may lie between two levels.
      if (depth) {
        TRY_VOID(int_arg(args[at], at));
      } else {
        TRY_VOID(float_arg(args[at], at));
      }
      sample.level = SampleLevelExact{args[at++]};
    } else if (name == "textureSampleGrad") {
      TRY_VOID(need(2));
      TRY_VOID(float_arg(args[at], at));
      TRY_VOID(float_arg(args[at + 1], at + 1));
      sample.level = SampleLevelGradient{args[at], args[at + 1]};
      at += 2;
    } else if (compare) {
      // Serves the three comparison functions. Each takes a depth reference; only
      // textureSampleCompare chooses its level automatically, the other two read level zero.
      TRY_VOID(need(1));
      TRY_VOID(float_arg(args[at], at));
      sample.depth_ref = args[at++];
      sample.level =
          name == "textureSampleCompare" ? SampleLevel{SampleLevelAuto{}} : SampleLevel{SampleLevelZero{}};
      // A depth texture has a single channel, so the gathered component is fixed as X.
      if (name == "textureGatherCompare") sample.gather = SwizzleComponent::X;
    } else if (name == "textureSampleBaseClampToEdge") {
      sample.level = SampleLevelZero{};
      sample.clamp_to_edge = true;
    } else if (gather) {
      // The component is empty only for a depth texture here, since a colour texture without one
      // was refused earlier.
      sample.gather = component ? *component : SwizzleComponent::X;
      sample.level = SampleLevelZero{};
    }
    // One argument beyond the required ones is read as the texel offset. In textureSampleLevel(t,
    // s, uv, 0.0, vec2(1, 0)) on a 2D texture at is 4 and n is 5, so the vector becomes the
    // offset. Cube textures and the edge-clamping function have no offset form and report a count
    // error instead.
    if (at < n) {
      if (name == "textureSampleBaseClampToEdge" || img.dim == ImageDimension::Cube)
        return count_error(at, at);
      TRY_VOID(int_arg(args[at], at));
      if (!ctx.kinds->is_const(args[at]))
        return fail("a texel offset must be a constant expression", arg_span(at), "not a constant");
      sample.offset = args[at++];
    }
    // Whatever remains after the offset is surplus, so every argument of an accepted call has been
    // used.
    if (at != n) return count_error(at, at);
    TRY(const auto h, append(sample, span, ctx));
    return done(h);
  }

  // ---- atomics
  struct AtomicInfo {
    std::string_view name;
    AtomicOperation op;
  };
  // The compare-exchange shares the Exchange operation with atomicExchange; what sets it apart is
  // the compare operand added to the function below.
  static constexpr AtomicInfo ATOMICS[] = {
      {"atomicAdd", AtomicOperation::Add},
      {"atomicSub", AtomicOperation::Subtract},
      {"atomicMax", AtomicOperation::Max},
      {"atomicMin", AtomicOperation::Min},
      {"atomicAnd", AtomicOperation::And},
      {"atomicOr", AtomicOperation::InclusiveOr},
      {"atomicXor", AtomicOperation::ExclusiveOr},
      {"atomicExchange", AtomicOperation::Exchange},
      {"atomicCompareExchangeWeak", AtomicOperation::Exchange},
  };
  const bool is_load_store = name == "atomicLoad" || name == "atomicStore";
  const AtomicInfo* atomic = nullptr;
  for (const auto& a : ATOMICS) {
    if (a.name == name) atomic = &a;
  }
  if (atomic || is_load_store) {
    TRY_VOID(no_templates());
    TRY_VOID(runtime_only());
    // The pointer comes first in each case. A load needs nothing else, a compare-exchange needs
    // the expected and the new value, and the rest need one value.
    const std::size_t want = name == "atomicLoad" ? 1 : name == "atomicCompareExchangeWeak" ? 3 : 2;
    if (n != want) return count_error(want, want);
    TRY(auto args, values());
    TRY(const TypeInner pinner, inner_of(args[0], ctx));
    const auto* p = std::get_if<type::Pointer>(&pinner);
    // The argument must be a pointer whose target is itself an atomic. A pointer to a structure or
    // array that contains one does not pass.
    const auto* at = p ? std::get_if<type::Atomic>(&module_.types[p->base].inner) : nullptr;
    if (!at) return type_error(0, "a pointer to an atomic", pinner);
    const Scalar s = at->scalar;
    // Value operands take the scalar type of the atomic, so atomicAdd(p, 1) on an atomic u32 adds
    // a u32.
    for (std::size_t i = 1; i < args.size(); ++i) TRY_VOID(arg_to(args[i], i, type::Scalar{s}));
    if (name == "atomicLoad") {
      // An atomic load is an ordinary Load node; the atomic type behind the pointer is what marks
      // it as atomic.
      TRY(const auto h, append(expr::Load{args[0]}, span, ctx));
      return done(h);
    }
    if (name == "atomicStore") {
      if (!as_statement) return fail("`atomicStore` has no result", name_span, "no result to use");
      push(ctx, stmt::Store{args[0], args[1]}, span);
      return Out(Typed{});
    }
    const bool cmp = name == "atomicCompareExchangeWeak";
    Handle<Type> result_ty;
    // A compare-exchange returns a predeclared structure, with the old value and whether the
    // exchange took place. The other operations return just the old value, a plain scalar.
    if (cmp) {
      TRY(result_ty, predeclared_type(PredeclaredType{PredeclaredAtomicCompareExchangeWeakResult{s}}, span));
    } else {
      result_ty = add_type(type::Scalar{s}, span);
    }
    std::optional<Handle<Expression>> result;
    // Needed for the path without a result, where call_result and its own flush are not run.
    flush(ctx);
    // An operation used as a statement leaves its result out, and the Atomic statement then
    // carries none. A compare-exchange gets a result node even when its value is ignored.
    if (!as_statement || cmp) {
      TRY(result, call_result(expr::AtomicResult{result_ty, cmp}, span, ctx));
    }
    AtomicFunction fun{atomic->op, std::nullopt};
    if (cmp) fun.compare = args[1];
    // The new value is the last argument: index 2 for a compare-exchange, where index 1 is the
    // expected value, and index 1 for the others.
    push(ctx, stmt::Atomic{args[0], fun, args[cmp ? 2 : 1], result}, span);
    if (!result) return Out(Typed{});
    return done(*result);
  }

  // ---- barriers and synchronised loads
  if (name == "storageBarrier" || name == "workgroupBarrier" || name == "textureBarrier") {
    TRY_VOID(no_templates());
    TRY_VOID(runtime_only());
    if (n != 0) return count_error(0, 0);
    // A barrier only orders memory accesses and execution, so using it where a value is expected
    // is an error.
    if (!as_statement) return fail(fmt::format("`{}` has no result", name), name_span, "no result to use");
    const std::uint32_t bits = name == "storageBarrier"     ? Barrier::STORAGE
                               : name == "workgroupBarrier" ? Barrier::WORK_GROUP
                                                            : Barrier::TEXTURE;
    push(ctx, stmt::ControlBarrier{Barrier{bits}}, span);
    return Out(Typed{});
  }
  if (name == "workgroupUniformLoad") {
    TRY_VOID(no_templates());
    TRY_VOID(runtime_only());
    if (n != 1) return count_error(1, 1);
    TRY(auto args, values());
    TRY(const TypeInner pinner, inner_of(args[0], ctx));
    const auto* p = std::get_if<type::Pointer>(&pinner);
    // Only the address space of the pointer is tested here. The result has the type that the
    // pointer refers to.
    if (!p || p->space.kind != AddressSpaceKind::WorkGroup)
      return type_error(0, "a pointer into workgroup memory", pinner);
    const Handle<Type> ty = p->base;
    // The result node is made first because the statement after it has to name the handle it
    // fills.
    TRY(const auto result, call_result(expr::WorkGroupUniformLoadResult{ty}, span, ctx));
    push(ctx, stmt::WorkGroupUniformLoad{args[0], result}, span);
    return done(result);
  }
  if (name == "arrayLength") {
    TRY_VOID(no_templates());
    TRY_VOID(runtime_only());
    if (n != 1) return count_error(1, 1);
    TRY(auto args, values());
    TRY(const TypeInner pinner, inner_of(args[0], ctx));
    const auto* p = std::get_if<type::Pointer>(&pinner);
    const auto* arr = p ? std::get_if<type::Array>(&module_.types[p->base].inner) : nullptr;
    // Only a runtime-sized array has a length unknown until the shader runs. A pointer to a
    // fixed-size array is refused.
    if (!arr || !std::holds_alternative<ArraySizeDynamic>(arr->size))
      return type_error(0, "a pointer to a runtime-sized array", pinner);
    TRY(const auto h, append(expr::ArrayLength{args[0]}, span, ctx));
    return done(h);
  }

  // ---- subgroups
  if (name.substr(0, 8) == "subgroup" || name.substr(0, 4) == "quad") {
    struct CollectiveInfo {
      std::string_view name;
      SubgroupOperation op;
      CollectiveOperation collective;
    };
    // The same operation appears with different collective modes. Reduce gives every invocation
    // the total, an inclusive scan the running value with its own contribution, and an exclusive
    // scan the running value without it. For 1, 2, 3 the add gives 6, 6, 6, then 1, 3, 6, then 0,
    // 1, 3.
    static constexpr CollectiveInfo COLLECTIVE[] = {
        {"subgroupAll", SubgroupOperation::All, CollectiveOperation::Reduce},
        {"subgroupAny", SubgroupOperation::Any, CollectiveOperation::Reduce},
        {"subgroupAdd", SubgroupOperation::Add, CollectiveOperation::Reduce},
        {"subgroupMul", SubgroupOperation::Mul, CollectiveOperation::Reduce},
        {"subgroupMin", SubgroupOperation::Min, CollectiveOperation::Reduce},
        {"subgroupMax", SubgroupOperation::Max, CollectiveOperation::Reduce},
        {"subgroupAnd", SubgroupOperation::And, CollectiveOperation::Reduce},
        {"subgroupOr", SubgroupOperation::Or, CollectiveOperation::Reduce},
        {"subgroupXor", SubgroupOperation::Xor, CollectiveOperation::Reduce},
        {"subgroupInclusiveAdd", SubgroupOperation::Add, CollectiveOperation::InclusiveScan},
        {"subgroupInclusiveMul", SubgroupOperation::Mul, CollectiveOperation::InclusiveScan},
        {"subgroupExclusiveAdd", SubgroupOperation::Add, CollectiveOperation::ExclusiveScan},
        {"subgroupExclusiveMul", SubgroupOperation::Mul, CollectiveOperation::ExclusiveScan},
    };
    const CollectiveInfo* collective = nullptr;
    for (const auto& ci : COLLECTIVE) {
      if (ci.name == name) collective = &ci;
    }
    const bool ballot = name == "subgroupBallot";
    const bool barrier = name == "subgroupBarrier";
    // The position in this list is the gather_kind used below, in the range test for the index
    // argument and in the switch. Adding or moving a name means changing both.
    static constexpr std::string_view GATHERS[] = {
        "subgroupBroadcastFirst", "subgroupBroadcast", "subgroupShuffle",
        "subgroupShuffleDown",    "subgroupShuffleUp", "subgroupShuffleXor",
        "quadBroadcast",          "quadSwapX",         "quadSwapY",
        "quadSwapDiagonal"};
    // Stays at -1 for names that are no gather, so the collective functions also fail the range
    // test below and take a single argument.
    int gather_kind = -1;
    for (std::size_t i = 0; i < std::size(GATHERS); ++i) {
      if (GATHERS[i] == name) gather_kind = static_cast<int>(i);
    }
    if (!collective && !ballot && !barrier && gather_kind < 0) return Out();
    TRY_VOID(no_templates());
    TRY_VOID(runtime_only());
    // Tested only after the name is known to be one of these functions, so a user function that
    // starts with subgroup or quad is not blamed on the extension.
    if (!subgroups_) {
      auto error = fail(fmt::format("`{}` needs the subgroups extension", name), name_span,
                        "subgroups is not enabled");
      error.error().notes.push_back("add `enable subgroups;` at the top of the shader");
      return error;
    }
    if (barrier) {
      if (n != 0) return count_error(0, 0);
      if (!as_statement) return fail("`subgroupBarrier` has no result", name_span, "no result to use");
      push(ctx, stmt::ControlBarrier{Barrier{Barrier::SUB_GROUP}}, span);
      return Out(Typed{});
    }
    if (ballot) {
      // The predicate may be left out, in which case the statement carries none.
      if (n > 1) return count_error(0, 1);
      TRY(auto args, values());
      std::optional<Handle<Expression>> predicate;
      if (n == 1) {
        TRY_VOID(arg_to(args[0], 0, type::Scalar{Scalar{ScalarKind::Bool, 1}}));
        predicate = args[0];
      }
      TRY(const auto result, call_result(expr::SubgroupBallotResult{}, span, ctx));
      push(ctx, stmt::SubgroupBallot{result, predicate}, span);
      return done(result);
    }
    // Kinds 1 to 6 run from subgroupBroadcast to quadBroadcast and take a value and an index. Kind
    // 0 and the three quad swaps, 7 to 9, take only the value.
    const bool with_index = gather_kind >= 1 && gather_kind <= 6;
    const std::size_t want = with_index ? 2 : 1;
    if (n != want) return count_error(want, want);
    TRY(auto args, values());
    // The type of the value becomes the type of the result, so an abstract literal has to be
    // settled before the type handle is read.
    TRY(args[0], concretize(args[0], arg_span(0), ctx));
    if (with_index) {
      TRY_VOID(arg_to(args[1], 1, type::Scalar{U32}));
    }
    TRY(const Handle<Type> ty, type_handle_of(args[0], ctx));
    TRY(const auto result, call_result(expr::SubgroupOperationResult{ty}, span, ctx));
    if (collective) {
      push(ctx, stmt::SubgroupCollectiveOperation{collective->op, collective->collective, args[0], result},
           span);
      return done(result);
    }
    // This starting value is also the answer for kind 0, which has no case of its own and reaches
    // the default.
    GatherMode mode = GatherBroadcastFirst{};
    switch (gather_kind) {
      case 1:
        mode = GatherBroadcast{args[1]};
        break;
      case 2:
        mode = GatherShuffle{args[1]};
        break;
      case 3:
        mode = GatherShuffleDown{args[1]};
        break;
      case 4:
        mode = GatherShuffleUp{args[1]};
        break;
      case 5:
        mode = GatherShuffleXor{args[1]};
        break;
      case 6:
        mode = GatherQuadBroadcast{args[1]};
        break;
      case 7:
        mode = GatherQuadSwap{QuadDirection::X};
        break;
      case 8:
        mode = GatherQuadSwap{QuadDirection::Y};
        break;
      case 9:
        mode = GatherQuadSwap{QuadDirection::Diagonal};
        break;
      default:
        break;
    }
    push(ctx, stmt::SubgroupGather{mode, args[0], result}, span);
    return done(result);
  }
  // No group matched the name. None of the arguments has been lowered on this path, so the context
  // is as the caller left it.
  return Out();
}

}  // namespace platform::shader::wgsl::lowering
