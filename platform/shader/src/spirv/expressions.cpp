// Expressions: values, operators, conversions, built-in functions and derived overrides.

#include "internal.hpp"

namespace platform::shader::spirv::detail {

// Turns expression handles into SPIR-V result ids for one function at a time. A request enters
// through value, which returns the id cached in the FunctionState or calls emit_expression. That
// first tries constant_of, and otherwise emits instructions, with binary, math and conversion
// handling the larger families and calling value again for their operands. An id of 0 means "not
// yet made" in the id and type tables, so a handle is emitted once per state and later uses share
// the result. Some global accesses and derived overrides go to the function's prologue instead of
// its body, so that one id can serve the whole function.
Shape shape_of(const TypeInner& inner) {
  if (const auto* s = std::get_if<type::Scalar>(&inner)) return Shape{s->scalar, 1, 0, true};
  if (const auto* v = std::get_if<type::Vector>(&inner))
    return Shape{v->scalar, static_cast<std::uint32_t>(v->size), 0, true};
  if (const auto* m = std::get_if<type::Matrix>(&inner))
    return Shape{m->scalar, static_cast<std::uint32_t>(m->rows), static_cast<std::uint32_t>(m->columns),
                 true};
  if (const auto* a = std::get_if<type::Atomic>(&inner)) return Shape{a->scalar, 1, 0, true};
  return Shape{};
}

// Zero in type_ids marks a type not looked up yet, which works because SPIR-V ids are never 0. A
// resolution either points at a type declared in the module or carries an inline description, such
// as the vector type of an intermediate result, and each has its own route to an id.
std::uint32_t Writer::type_of(FunctionState& s, Handle<Expression> handle) {
  if (handle.index() >= s.typifier.size()) fail(fmt::format("expression {} has no type", handle.index()));
  if (s.type_ids[handle.index()] != 0) return s.type_ids[handle.index()];
  const TypeResolution& resolution = s.typifier[handle];
  const std::uint32_t id = resolution.handle() ? type_id(*resolution.handle())
                                               : inner_type_id(resolution.inner_with(module_.types));
  s.type_ids[handle.index()] = id;
  return id;
}

// Tries to express the value as a module-level constant. An empty result is an ordinary answer
// meaning that instructions must compute the value, so emit_expression carries on from there.
// Nesting deeper than MAX_NESTING also gives an empty result instead of a failure.
std::optional<std::uint32_t> Writer::constant_of(FunctionState& s, Handle<Expression> handle, int depth) {
  if (depth > MAX_NESTING) return std::nullopt;
  const Expression& e = expression_at(s, handle);
  if (const auto* l = e.get_if<expr::Literal>()) return literal(l->value).id;
  if (const auto* c = e.get_if<expr::Constant>()) return constant_id(c->constant, depth + 1);
  if (const auto* o = e.get_if<expr::Override>()) {
    if (o->override_.index() >= override_ids_.size()) fail("an override does not exist");
    if (override_ids_[o->override_.index()] == 0) return std::nullopt;  // computed from other overrides
    return override_ids_[o->override_.index()];
  }
  if (const auto* as = e.get_if<expr::As>(); as != nullptr && as->convert) {
    // A conversion of an abstract value is folded into a constant of the concrete type.
    const Shape from = shape_of(inner_of(s, as->operand));
    // The operand of an abstract conversion is folded together with its target type, so the
    // abstract value itself gets no id here. Conversions between concrete types return empty and
    // are left to conversion.
    if (from.scalar.kind == ScalarKind::AbstractInt || from.scalar.kind == ScalarKind::AbstractFloat)
      return fold_abstract(s.function->expressions, as->operand, Scalar{as->kind, *as->convert}, depth + 1);
    return std::nullopt;
  }
  if (const auto* z = e.get_if<expr::ZeroValue>()) return const_null(type_id(z->ty));
  if (const auto* sp = e.get_if<expr::Splat>()) {
    const auto part = constant_of(s, sp->value, depth + 1);
    if (!part) return std::nullopt;
    // A splat repeats one constant id per component: a splat of size 3 over 1.0 becomes a
    // composite of three references to the same id.
    return const_composite(type_of(s, handle), Words(static_cast<std::uint32_t>(sp->size), *part));
  }
  if (const auto* c = e.get_if<expr::Compose>()) {
    Words parts;
    // A constant vector needs one constituent per scalar component, so vector components have to
    // be flattened. Building a vector from (vec2(1, 2), 3, 4) gives the parts 1, 2, 3, 4. For a
    // matrix, array or struct this flag is false and a vector component stays whole, as a column,
    // element or member.
    const bool vector = std::holds_alternative<type::Vector>(type_at(c->ty).inner);
    for (const auto component : c->components) {
      const auto part = constant_of(s, component, depth + 1);
      if (!part) return std::nullopt;
      if (const auto* v = std::get_if<type::Vector>(&inner_of(s, component)); v != nullptr && vector) {
        // Flattening needs the scalar pieces behind an id, which are looked up for recorded
        // composites and null constants. With a vector id in neither table the whole composition
        // falls back to instructions, which accept vector constituents as they are.
        if (!composite_parts_.contains(*part) && !null_constants_.contains(*part)) return std::nullopt;
        const Words pieces = constant_parts(*part, v->scalar, static_cast<std::uint32_t>(v->size));
        parts.insert(parts.end(), pieces.begin(), pieces.end());
      } else {
        parts.push_back(*part);
      }
    }
    return const_composite(type_id(c->ty), parts);
  }
  return std::nullopt;
}

// Main entry for operands. The first call emits the code at the current place in the body and
// stores the id; later calls hand back that id with no new instruction. A Load is therefore
// performed where it is first evaluated, and the order of value calls fixes the order of emitted
// instructions.
std::uint32_t Writer::value(FunctionState& s, Handle<Expression> handle) {
  const Expression& e = expression_at(s, handle);
  // This test has to come before the one on result kinds: a call or atomic statement supplies its
  // result by storing an id, and with that id present the expression is an ordinary cached value.
  if (s.ids[handle.index()] != 0) return s.ids[handle.index()];
  if (e.get_if<expr::CallResult>() || e.get_if<expr::AtomicResult>() ||
      e.get_if<expr::WorkGroupUniformLoadResult>() || e.get_if<expr::SubgroupBallotResult>() ||
      e.get_if<expr::SubgroupOperationResult>() || e.get_if<expr::RayQueryProceedResult>())
    fail(fmt::format("expression {} is used before the statement that gives it a value", handle.index()));
  if (handle.index() >= s.typifier.size()) fail(fmt::format("expression {} has no type", handle.index()));
  // Operands are normally evaluated by earlier emits; a long chain evaluated on demand is refused
  // before it can exhaust the stack.
  if (++value_depth_ > MAX_NESTING) fail("an expression depends on too long a chain of unevaluated operands");
  const std::uint32_t id = [&] {
    try {
      return emit_expression(s, handle, e);
    } catch (Failure& f) {
      // The innermost expression names where the module went wrong.
      if (!f.located) f.message += fmt::format(" (expression {})", handle.index());
      f.located = true;
      throw;
    }
  }();
  --value_depth_;
  s.ids[handle.index()] = id;
  return id;
}

// Works out both shapes first, then tries matrix forms, then brings scalars and vectors to a
// common size before choosing an opcode. The kind of the left operand decides between float,
// signed, unsigned and boolean instructions, so both sides are expected to have the same kind,
// except for shift amounts.
std::uint32_t Writer::binary(FunctionState& s, Handle<Expression> handle, const expr::Binary& e) {
  const Shape left = shape_of(inner_of(s, e.left));
  const Shape right = shape_of(inner_of(s, e.right));
  if (!left.numeric || !right.numeric) fail("a binary operator takes scalars, vectors or matrices");
  std::uint32_t l = value(s, e.left);
  std::uint32_t r = value(s, e.right);
  const std::uint32_t result_type = type_of(s, handle);
  const ScalarKind kind = left.scalar.kind;
  const bool is_float = kind == ScalarKind::Float;
  const bool is_sint = kind == ScalarKind::Sint;
  const bool is_bool = kind == ScalarKind::Bool;

  // SPIR-V has a separate opcode for each mix of matrix, vector and scalar, so the order of these
  // tests matters. The matrix pair is tested first; after that a right side of size above 1 beside
  // a left matrix must be a vector, since a matrix also reports its row count as size.
  if (e.op == BinaryOperator::Multiply && is_float) {
    if (left.columns != 0 && right.columns != 0) return op(s, Op::MatrixTimesMatrix, result_type, {l, r});
    if (left.columns != 0 && right.size > 1) return op(s, Op::MatrixTimesVector, result_type, {l, r});
    if (right.columns != 0 && left.size > 1) return op(s, Op::VectorTimesMatrix, result_type, {l, r});
    if (left.columns != 0) return op(s, Op::MatrixTimesScalar, result_type, {l, r});
    // The scalar opcodes take the matrix or vector as first operand and the scalar as second, so a
    // scalar on the left swaps the two ids. The product is the same either way.
    if (right.columns != 0) return op(s, Op::MatrixTimesScalar, result_type, {r, l});
    if (left.size > 1 && right.size == 1) return op(s, Op::VectorTimesScalar, result_type, {l, r});
    if (right.size > 1 && left.size == 1) return op(s, Op::VectorTimesScalar, result_type, {r, l});
    return op(s, Op::FMul, result_type, {l, r});
  }
  // Matrix sums and differences go column by column.
  if (left.columns != 0 && right.columns != 0 &&
      (e.op == BinaryOperator::Add || e.op == BinaryOperator::Subtract)) {
    // FAdd and FSub do not accept matrices. A matrix with 3 columns and 4 rows is split into three
    // 4-component vectors, which are added or subtracted in pairs and put together again.
    const std::uint32_t column_type = vector_type(left.scalar, left.size);
    Words columns;
    for (std::uint32_t c = 0; c < left.columns; ++c) {
      const std::uint32_t a = op(s, Op::CompositeExtract, column_type, {l, c});
      const std::uint32_t b = op(s, Op::CompositeExtract, column_type, {r, c});
      columns.push_back(op(s, e.op == BinaryOperator::Add ? Op::FAdd : Op::FSub, column_type, {a, b}));
    }
    return op(s, Op::CompositeConstruct, result_type, columns);
  }
  if (left.columns != 0 || right.columns != 0) fail("this operator does not take matrices");
  // A scalar beside a vector is spread over the vector's components.
  const std::uint32_t size = std::max(left.size, right.size);
  // One side can be a scalar while the other has several components: for 2 * vec3 on integers, l
  // becomes a 3-component vector of 2. Two vectors of different sizes are not adjusted here.
  if (left.size != right.size) {
    if (left.size == 1) l = splat(s, l, vector_type(left.scalar, size), size);
    if (right.size == 1) r = splat(s, r, vector_type(right.scalar, size), size);
  }
  const std::uint32_t operand_type = vector_type(left.scalar, size);
  // Picks the opcode by kind; whatever is neither float nor signed takes the unsigned variant.
  const auto pick = [&](Op f, Op si, Op ui) { return is_float ? f : (is_sint ? si : ui); };
  switch (e.op) {
    case BinaryOperator::Add:
      return op(s, is_float ? Op::FAdd : Op::IAdd, result_type, {l, r});
    case BinaryOperator::Subtract:
      return op(s, is_float ? Op::FSub : Op::ISub, result_type, {l, r});
    case BinaryOperator::Multiply:
      return op(s, Op::IMul, result_type, {l, r});
    case BinaryOperator::Divide:
    case BinaryOperator::Modulo: {
      // FRem gives a nonzero result the sign of the dividend, so -7.0 % 3.0 is -1.0. Floats need
      // no guard on the divisor, unlike the integers below.
      if (is_float) return op(s, e.op == BinaryOperator::Divide ? Op::FDiv : Op::FRem, result_type, {l, r});
      // Integer division by zero, and of the most negative value by -1, divides by one instead.
      const std::uint32_t bool_vector = vector_type({ScalarKind::Bool, 1}, size);
      // SPIR-V leaves these integer cases undefined, so the divisor is replaced component by
      // component before the division. With 1 as divisor, 7 / 0 gives 7 and 7 % 0 gives 0, and in
      // 32 bits -2147483648 / -1 gives -2147483648. Other components of the same vector keep their
      // own divisor.
      std::uint32_t bad = op(s, Op::IEqual, bool_vector, {r, const_splat(left.scalar, size, 0)});
      if (is_sint) {
        // const_splat takes its value as a double. Both limits are powers of two, so the 64-bit
        // one is exact as well.
        const double most_negative = left.scalar.width == 8 ? -9223372036854775808.0 : -2147483648.0;
        const std::uint32_t is_min =
            op(s, Op::IEqual, bool_vector, {l, const_splat(left.scalar, size, most_negative)});
        const std::uint32_t is_minus_one =
            op(s, Op::IEqual, bool_vector, {r, const_splat(left.scalar, size, -1)});
        bad = op(s, Op::LogicalOr, bool_vector,
                 {bad, op(s, Op::LogicalAnd, bool_vector, {is_min, is_minus_one})});
      }
      const std::uint32_t divisor =
          op(s, Op::Select, operand_type, {bad, const_splat(left.scalar, size, 1), r});
      if (e.op == BinaryOperator::Divide)
        return op(s, is_sint ? Op::SDiv : Op::UDiv, result_type, {l, divisor});
      return op(s, is_sint ? Op::SRem : Op::UMod, result_type, {l, divisor});
    }
    case BinaryOperator::Equal:
      // Booleans have their own equality opcodes because IEqual takes integers. The ordered float
      // comparison is false when either side is NaN.
      return op(s, is_bool ? Op::LogicalEqual : (is_float ? Op::FOrdEqual : Op::IEqual), result_type, {l, r});
    case BinaryOperator::NotEqual:
      // The unordered form is true when either side is NaN, which keeps != the exact opposite of
      // the ordered == above: NaN != NaN holds.
      return op(s, is_bool ? Op::LogicalNotEqual : (is_float ? Op::FUnordNotEqual : Op::INotEqual),
                result_type, {l, r});
    case BinaryOperator::Less:
      return op(s, pick(Op::FOrdLessThan, Op::SLessThan, Op::ULessThan), result_type, {l, r});
    case BinaryOperator::LessEqual:
      return op(s, pick(Op::FOrdLessThanEqual, Op::SLessThanEqual, Op::ULessThanEqual), result_type, {l, r});
    case BinaryOperator::Greater:
      return op(s, pick(Op::FOrdGreaterThan, Op::SGreaterThan, Op::UGreaterThan), result_type, {l, r});
    case BinaryOperator::GreaterEqual:
      return op(s, pick(Op::FOrdGreaterThanEqual, Op::SGreaterThanEqual, Op::UGreaterThanEqual), result_type,
                {l, r});
    case BinaryOperator::And:
      return op(s, is_bool ? Op::LogicalAnd : Op::BitwiseAnd, result_type, {l, r});
    case BinaryOperator::InclusiveOr:
      return op(s, is_bool ? Op::LogicalOr : Op::BitwiseOr, result_type, {l, r});
    case BinaryOperator::ExclusiveOr:
      // Two booleans differ exactly when their exclusive or is true, so LogicalNotEqual serves as
      // the boolean form.
      return op(s, is_bool ? Op::LogicalNotEqual : Op::BitwiseXor, result_type, {l, r});
    case BinaryOperator::LogicalAnd:
      return op(s, Op::LogicalAnd, result_type, {l, r});
    case BinaryOperator::LogicalOr:
      return op(s, Op::LogicalOr, result_type, {l, r});
    case BinaryOperator::ShiftLeft:
    case BinaryOperator::ShiftRight: {
      // Shift amounts count modulo the bit width, as the language defines them.
      const double mask = left.scalar.width * 8.0 - 1.0;
      // The amount may have another scalar type than the shifted value, so the mask is built in
      // the amount's own type.
      const std::uint32_t amount_type = vector_type(right.scalar, size);
      const std::uint32_t amount =
          op(s, Op::BitwiseAnd, amount_type, {r, const_splat(right.scalar, size, mask)});
      if (e.op == BinaryOperator::ShiftLeft) return op(s, Op::ShiftLeftLogical, result_type, {l, amount});
      // A signed value shifts in copies of its sign bit, so -8 >> 1 is -4; an unsigned value
      // shifts in zeros.
      return op(s, is_sint ? Op::ShiftRightArithmetic : Op::ShiftRightLogical, result_type, {l, amount});
    }
  }
  // Each case above returns, so this is reached when the operator value matches no enumerator.
  fail("unknown binary operator");
}

// Converts between scalar types, keeping the number of components. The tests run in order and
// later branches rely on earlier ones: matrices and equal types are gone before booleans, booleans
// before floats, and floats before the integer step at the end.
std::uint32_t Writer::conversion(FunctionState& s, Handle<Expression> handle, const expr::As& e) {
  const Shape from = shape_of(inner_of(s, e.operand));
  if (!from.numeric) fail("only scalars, vectors and matrices convert");
  const std::uint32_t v = value(s, e.operand);
  const std::uint32_t result_type = type_of(s, handle);
  // Without a target width the bits are reinterpreted and not converted: 1.0f read as u32 gives
  // 0x3F800000.
  if (!e.convert) {
    return op(s, Op::Bitcast, result_type, {v});
  }
  const Scalar to{e.kind, *e.convert};
  // FConvert works on scalars and vectors, so a matrix is converted one column at a time. The row
  // count is kept and the scalar type alone changes.
  if (from.columns != 0) {
    if (from.scalar == to) return v;
    const std::uint32_t from_column = vector_type(from.scalar, from.size);
    const std::uint32_t to_column = vector_type(to, from.size);
    Words columns;
    for (std::uint32_t c = 0; c < from.columns; ++c) {
      const std::uint32_t column = op(s, Op::CompositeExtract, from_column, {v, c});
      columns.push_back(op(s, Op::FConvert, to_column, {column}));
    }
    return op(s, Op::CompositeConstruct, result_type, columns);
  }
  const ScalarKind fk = from.scalar.kind;
  const std::uint32_t n = from.size;
  if (from.scalar == to) return v;
  if (fk == ScalarKind::Bool) {
    // SPIR-V has no conversion instruction from bool, so each component selects between 1 and 0 of
    // the target type.
    return op(s, Op::Select, result_type, {v, const_splat(to, n, 1), const_splat(to, n, 0)});
  }
  if (to.kind == ScalarKind::Bool) {
    // Any nonzero value becomes true. With the unordered comparison NaN also becomes true, while
    // -0.0 equals zero and becomes false.
    const Op compare = fk == ScalarKind::Float ? Op::FUnordNotEqual : Op::INotEqual;
    return op(s, compare, result_type, {v, const_splat(from.scalar, n, 0)});
  }
  if (fk == ScalarKind::Float) {
    if (to.kind == ScalarKind::Float) return op(s, Op::FConvert, result_type, {v});
    // Out-of-range floats saturate instead of being undefined.
    double low = 0;
    double high = 0;
    const bool sint = to.kind == ScalarKind::Sint;
    // The clamp happens in the source float type, so both limits must be representable there and
    // the upper one must still fit the integer. For 16-bit floats 65504 is the largest finite
    // value, which brings infinity into range too.
    if (from.scalar.width == 2) {
      low = sint ? -65504.0 : 0.0;
      high = 65504.0;
      if (to.width == 4 && sint) {
        low = -65504.0;
      }
    } else if (from.scalar.width == 4) {
      if (to.width == 8) {
        low = sint ? -9223371487098961920.0 : 0.0;
        // Near 2^63 a 32-bit float moves in steps of 2^39, so the signed limit is 2^63 - 2^39, the
        // last float below 2^63. The unsigned one is 2^64 - 2^40. The true integer maxima would
        // round up to 2^63 and 2^64 and no longer fit.
        high = sint ? 9223371487098961920.0 : 18446742974197923840.0;
      } else {
        low = sint ? -2147483648.0 : 0.0;
        // 2147483520 is 2^31 - 128 and 4294967040 is 2^32 - 256, the last 32-bit floats below each
        // power of two. Writing 2147483647 here would round to 2^31 and overflow. An input of 3e9
        // converted to i32 therefore gives 2147483520.
        high = sint ? 2147483520.0 : 4294967040.0;
      }
    } else {
      if (to.width == 8) {
        low = sint ? -9223372036854774784.0 : 0.0;
        // The same rule for 64-bit floats: 2^63 - 1024 and 2^64 - 2048 are the largest doubles
        // that still fit the 64-bit integers.
        high = sint ? 9223372036854774784.0 : 18446744073709549568.0;
      } else {
        low = sint ? -2147483648.0 : 0.0;
        // A double holds each 32-bit integer exactly, so the real integer maxima can be used.
        high = sint ? 2147483647.0 : 4294967295.0;
      }
    }
    const std::uint32_t float_type = vector_type(from.scalar, n);
    const std::uint32_t clamped =
        ext(s, Std450::FClamp, float_type,
            {v, const_splat(from.scalar, n, low), const_splat(from.scalar, n, high)});
    return op(s, sint ? Op::ConvertFToS : Op::ConvertFToU, result_type, {clamped});
  }
  if (to.kind == ScalarKind::Float) {
    return op(s, fk == ScalarKind::Sint ? Op::ConvertSToF : Op::ConvertUToF, result_type, {v});
  }
  // Integer to integer: widths change by sign or zero extension, signedness by reinterpretation.
  std::uint32_t at = v;
  // The width changes first, in the source's own signedness, so that the extension follows the
  // source. An i32 of -1 going to u64 is sign-extended to an i64 of -1, then reinterpreted as the
  // u64 with all bits set.
  if (from.scalar.width != to.width) {
    const Scalar resized{fk, to.width};
    at = op(s, fk == ScalarKind::Sint ? Op::SConvert : Op::UConvert, vector_type(resized, n), {at});
    // When the sign kind already matches, the resized value is the result and the Bitcast, which
    // would be between identical types, is skipped.
    if (resized == to) return at;
  }
  return op(s, Op::Bitcast, result_type, {at});
}

// Most functions map to one instruction of the GLSL.std.450 extended set or one core opcode; the
// longer cases build what has no direct instruction. The first argument is evaluated up front and
// its shape and kind pick the variant. Further arguments are evaluated where a case asks for them,
// and a missing one is a failure.
std::uint32_t Writer::math(FunctionState& s, Handle<Expression> handle, const expr::Math& e) {
  const Shape shape = shape_of(inner_of(s, e.arg));
  const std::uint32_t result_type = type_of(s, handle);
  const std::uint32_t a = value(s, e.arg);
  const auto arg = [&](const std::optional<Handle<Expression>>& h) {
    if (!h) fail("a built-in function is missing an argument");
    return value(s, *h);
  };
  const ScalarKind kind = shape.scalar.kind;
  const bool is_float = kind == ScalarKind::Float;
  const bool is_sint = kind == ScalarKind::Sint;
  const std::uint32_t n = shape.size;
  const auto unary = [&](Std450 inst) { return ext(s, inst, result_type, {a}); };
  const auto by_kind = [&](Std450 f, Std450 si, Std450 ui) { return is_float ? f : (is_sint ? si : ui); };
  const std::uint32_t u32 = u32_type();
  // The same-shaped argument of another operand, spread from a scalar when it is one.
  const auto widened = [&](const std::optional<Handle<Expression>>& h) {
    const std::uint32_t id = arg(h);
    // A scalar beside a vector first argument is repeated n times; with equal sizes the id passes
    // through unchanged.
    if (shape_of(inner_of(s, *h)).size == 1 && n > 1)
      return splat(s, id, vector_type(shape_of(inner_of(s, *h)).scalar, n), n);
    return id;
  };
  switch (e.fun) {
    case MathFunction::Abs:
      // An unsigned value is its own absolute value, so its id is returned and no instruction is
      // emitted.
      if (kind == ScalarKind::Uint) return a;
      return unary(is_float ? Std450::FAbs : Std450::SAbs);
    case MathFunction::Min:
      return ext(s, by_kind(Std450::FMin, Std450::SMin, Std450::UMin), result_type, {a, arg(e.arg1)});
    case MathFunction::Max:
      return ext(s, by_kind(Std450::FMax, Std450::SMax, Std450::UMax), result_type, {a, arg(e.arg1)});
    case MathFunction::Clamp:
      return ext(s, by_kind(Std450::FClamp, Std450::SClamp, Std450::UClamp), result_type,
                 {a, arg(e.arg1), arg(e.arg2)});
    case MathFunction::Saturate:
      return ext(s, Std450::FClamp, result_type,
                 {a, const_splat(shape.scalar, n, 0), const_splat(shape.scalar, n, 1)});
    case MathFunction::Cos:
      return unary(Std450::Cos);
    case MathFunction::Cosh:
      return unary(Std450::Cosh);
    case MathFunction::Sin:
      return unary(Std450::Sin);
    case MathFunction::Sinh:
      return unary(Std450::Sinh);
    case MathFunction::Tan:
      return unary(Std450::Tan);
    case MathFunction::Tanh:
      return unary(Std450::Tanh);
    case MathFunction::Acos:
      return unary(Std450::Acos);
    case MathFunction::Asin:
      return unary(Std450::Asin);
    case MathFunction::Atan:
      return unary(Std450::Atan);
    case MathFunction::Atan2:
      return ext(s, Std450::Atan2, result_type, {a, arg(e.arg1)});
    case MathFunction::Asinh:
      return unary(Std450::Asinh);
    case MathFunction::Acosh:
      return unary(Std450::Acosh);
    case MathFunction::Atanh:
      return unary(Std450::Atanh);
    case MathFunction::Radians:
      return unary(Std450::Radians);
    case MathFunction::Degrees:
      return unary(Std450::Degrees);
    case MathFunction::Ceil:
      return unary(Std450::Ceil);
    case MathFunction::Floor:
      return unary(Std450::Floor);
    case MathFunction::Round:
      // Ties go to the even neighbour: 2.5 rounds to 2 and 3.5 to 4. The plain Round instruction
      // leaves the direction of ties to the implementation.
      return unary(Std450::RoundEven);
    case MathFunction::Fract:
      return unary(Std450::Fract);
    case MathFunction::Trunc:
      return unary(Std450::Trunc);
    case MathFunction::Modf:
      // The Struct forms of modf and frexp return both results as a two-member struct instead of
      // writing one through a pointer, so the expression's resolved type has to be that struct.
      return unary(Std450::ModfStruct);
    case MathFunction::Frexp:
      return unary(Std450::FrexpStruct);
    case MathFunction::Ldexp:
      return ext(s, Std450::Ldexp, result_type, {a, arg(e.arg1)});
    case MathFunction::Exp:
      return unary(Std450::Exp);
    case MathFunction::Exp2:
      return unary(Std450::Exp2);
    case MathFunction::Log:
      return unary(Std450::Log);
    case MathFunction::Log2:
      return unary(Std450::Log2);
    case MathFunction::Pow:
      return ext(s, Std450::Pow, result_type, {a, arg(e.arg1)});
    case MathFunction::Dot: {
      const std::uint32_t b = arg(e.arg1);
      // OpDot takes floating-point vectors, so integers need the expansion below.
      if (is_float) return op(s, Op::Dot, result_type, {a, b});
      // Integer dot products add up the component products.
      const std::uint32_t product = op(s, Op::IMul, vector_type(shape.scalar, n), {a, b});
      // The sum starts with component 0 and the loop adds the rest: (1, 2, 3) and (4, 5, 6)
      // multiply to (4, 10, 18) and add up to 32.
      std::uint32_t sum = op(s, Op::CompositeExtract, result_type, {product, 0});
      for (std::uint32_t i = 1; i < n; ++i)
        sum = op(s, Op::IAdd, result_type, {sum, op(s, Op::CompositeExtract, result_type, {product, i})});
      return sum;
    }
    case MathFunction::Dot4I8Packed:
    case MathFunction::Dot4U8Packed: {
      const bool sint = e.fun == MathFunction::Dot4I8Packed;
      const std::uint32_t b = arg(e.arg1);
      const std::uint32_t lane = sint ? i32_type() : u32;
      // The inputs are u32 words holding four 8-bit lanes each. The signed variant views them as
      // i32 so that extraction and products stay in one signed type.
      const std::uint32_t x = sint ? op(s, Op::Bitcast, lane, {a}) : a;
      const std::uint32_t y = sint ? op(s, Op::Bitcast, lane, {b}) : b;
      std::uint32_t sum = 0;
      for (std::uint32_t i = 0; i < 4; ++i) {
        // Lane i occupies bits 8i to 8i + 7. The signed extract copies the lane's top bit upward,
        // so a byte of 0xFF counts as -1, where the unsigned extract gives 255.
        const Op extract = sint ? Op::BitFieldSExtract : Op::BitFieldUExtract;
        const std::uint32_t xa = op(s, extract, lane, {x, const_u32(i * 8), const_u32(8)});
        const std::uint32_t yb = op(s, extract, lane, {y, const_u32(i * 8), const_u32(8)});
        const std::uint32_t product = op(s, Op::IMul, lane, {xa, yb});
        // The first product becomes the sum itself, so the initial 0, which is no valid id, never
        // reaches an instruction.
        sum = i == 0 ? product : op(s, Op::IAdd, lane, {sum, product});
      }
      return sum;
    }
    case MathFunction::Outer:
      return op(s, Op::OuterProduct, result_type, {a, arg(e.arg1)});
    case MathFunction::Cross:
      return ext(s, Std450::Cross, result_type, {a, arg(e.arg1)});
    case MathFunction::Distance:
      return ext(s, Std450::Distance, result_type, {a, arg(e.arg1)});
    case MathFunction::Length:
      return unary(Std450::Length);
    case MathFunction::Normalize:
      return unary(Std450::Normalize);
    case MathFunction::FaceForward:
      return ext(s, Std450::FaceForward, result_type, {a, arg(e.arg1), arg(e.arg2)});
    case MathFunction::Reflect:
      return ext(s, Std450::Reflect, result_type, {a, arg(e.arg1)});
    case MathFunction::Refract:
      return ext(s, Std450::Refract, result_type, {a, arg(e.arg1), arg(e.arg2)});
    case MathFunction::Sign:
      return unary(is_float ? Std450::FSign : Std450::SSign);
    case MathFunction::Fma:
      return ext(s, Std450::Fma, result_type, {a, arg(e.arg1), arg(e.arg2)});
    case MathFunction::Mix:
      // FMix wants all three operands of the result type, so a scalar blend factor is spread over
      // the components first.
      return ext(s, Std450::FMix, result_type, {a, arg(e.arg1), widened(e.arg2)});
    case MathFunction::Step:
      return ext(s, Std450::Step, result_type, {a, arg(e.arg1)});
    case MathFunction::SmoothStep:
      return ext(s, Std450::SmoothStep, result_type, {a, arg(e.arg1), arg(e.arg2)});
    case MathFunction::Sqrt:
      return unary(Std450::Sqrt);
    case MathFunction::InverseSqrt:
      return unary(Std450::InverseSqrt);
    case MathFunction::Inverse:
      return unary(Std450::MatrixInverse);
    case MathFunction::Transpose:
      return op(s, Op::Transpose, result_type, {a});
    case MathFunction::Determinant:
      return unary(Std450::Determinant);
    case MathFunction::QuantizeToF16:
      return op(s, Op::QuantizeToF16, result_type, {a});
    case MathFunction::CountTrailingZeros: {
      // The lowest set bit, with 32 for zero where the search answers all ones.
      const std::uint32_t uvec = vector_type({ScalarKind::Uint, 4}, n);
      const std::uint32_t lowest =
          ext(s, Std450::FindILsb, uvec, {is_sint ? op(s, Op::Bitcast, uvec, {a}) : a});
      const std::uint32_t count =
          ext(s, Std450::UMin, uvec, {lowest, const_splat({ScalarKind::Uint, 4}, n, 32)});
      return is_sint ? op(s, Op::Bitcast, result_type, {count}) : count;
    }
    case MathFunction::CountLeadingZeros: {
      const std::uint32_t uvec = vector_type({ScalarKind::Uint, 4}, n);
      // A signed input is reinterpreted so that its sign bit counts as an ordinary set bit; -1
      // then has its highest bit at 31 and yields 0.
      const std::uint32_t x = is_sint ? op(s, Op::Bitcast, uvec, {a}) : a;
      const std::uint32_t highest = ext(s, Std450::FindUMsb, uvec, {x});
      // The count is 31 minus the position of the highest set bit, so 1 gives 31. For zero
      // FindUMsb answers -1, and 31 - (-1) gives 32 with no special case.
      const std::uint32_t count = op(s, Op::ISub, uvec, {const_splat({ScalarKind::Uint, 4}, n, 31), highest});
      return is_sint ? op(s, Op::Bitcast, result_type, {count}) : count;
    }
    case MathFunction::CountOneBits:
      return op(s, Op::BitCount, result_type, {a});
    case MathFunction::ReverseBits:
      return op(s, Op::BitReverse, result_type, {a});
    case MathFunction::ExtractBits:
    case MathFunction::InsertBits: {
      // Offsets and counts past the width are cut to it, as the language defines them.
      const bool insert = e.fun == MathFunction::InsertBits;
      // The inserted bits take the second argument of InsertBits, which moves its offset and count
      // one place further along than in ExtractBits.
      const std::uint32_t offset = arg(insert ? e.arg2 : e.arg1);
      const std::uint32_t count = arg(insert ? e.arg3 : e.arg2);
      const std::uint32_t width = const_u32(shape.scalar.width * 8U);
      // The offset must be cut first, because the room left for the count depends on it and the
      // subtraction must not go below zero. In 32 bits, offset 28 with count 10 becomes 28 and 4;
      // offset 40 becomes 32 with count 0.
      const std::uint32_t o = ext(s, Std450::UMin, u32, {offset, width});
      const std::uint32_t c = ext(s, Std450::UMin, u32, {count, op(s, Op::ISub, u32, {width, o})});
      if (insert) return op(s, Op::BitFieldInsert, result_type, {a, arg(e.arg1), o, c});
      return op(s, is_sint ? Op::BitFieldSExtract : Op::BitFieldUExtract, result_type, {a, o, c});
    }
    case MathFunction::FirstTrailingBit:
      return unary(Std450::FindILsb);
    case MathFunction::FirstLeadingBit:
      // For signed input FindSMsb looks for the highest bit that differs from the sign bit, so 0
      // and -1 both answer -1. FindUMsb looks for the highest set bit.
      return unary(is_sint ? Std450::FindSMsb : Std450::FindUMsb);
    case MathFunction::Pack4x8Snorm:
      return unary(Std450::PackSnorm4x8);
    case MathFunction::Pack4x8Unorm:
      return unary(Std450::PackUnorm4x8);
    case MathFunction::Pack2x16Snorm:
      return unary(Std450::PackSnorm2x16);
    case MathFunction::Pack2x16Unorm:
      return unary(Std450::PackUnorm2x16);
    case MathFunction::Pack2x16Float:
      return unary(Std450::PackHalf2x16);
    case MathFunction::Pack4xI8:
    case MathFunction::Pack4xU8:
    case MathFunction::Pack4xI8Clamp:
    case MathFunction::Pack4xU8Clamp: {
      const bool sint = e.fun == MathFunction::Pack4xI8 || e.fun == MathFunction::Pack4xI8Clamp;
      const bool clamp = e.fun == MathFunction::Pack4xI8Clamp || e.fun == MathFunction::Pack4xU8Clamp;
      const Scalar lane_scalar{sint ? ScalarKind::Sint : ScalarKind::Uint, 4};
      const std::uint32_t lanes_type = vector_type(lane_scalar, 4);
      std::uint32_t lanes = a;
      if (clamp) {
        // The unsigned lanes need no lower limit, since they cannot be below 0, so a minimum with
        // 255 is enough.
        lanes = sint ? ext(s, Std450::SClamp, lanes_type,
                           {a, const_splat(lane_scalar, 4, -128), const_splat(lane_scalar, 4, 127)})
                     : ext(s, Std450::UMin, lanes_type, {a, const_splat(lane_scalar, 4, 255)});
      }
      const std::uint32_t uvec4 = vector_type({ScalarKind::Uint, 4}, 4);
      // The word is assembled as u32, so signed lanes are reinterpreted without changing their
      // bits: -1 contributes the byte 0xFF.
      const std::uint32_t bits = sint ? op(s, Op::Bitcast, uvec4, {lanes}) : lanes;
      std::uint32_t packed = const_u32(0);
      for (std::uint32_t i = 0; i < 4; ++i) {
        const std::uint32_t lane = op(s, Op::CompositeExtract, u32, {bits, i});
        // BitFieldInsert uses the low 8 bits of each lane, which is how the variants without
        // clamping wrap: 300 is stored as 44, while the clamped form stores 255. Component 0 lands
        // in the lowest byte.
        packed = op(s, Op::BitFieldInsert, u32, {packed, lane, const_u32(i * 8), const_u32(8)});
      }
      return packed;
    }
    case MathFunction::Unpack4x8Snorm:
      return unary(Std450::UnpackSnorm4x8);
    case MathFunction::Unpack4x8Unorm:
      return unary(Std450::UnpackUnorm4x8);
    case MathFunction::Unpack2x16Snorm:
      return unary(Std450::UnpackSnorm2x16);
    case MathFunction::Unpack2x16Unorm:
      return unary(Std450::UnpackUnorm2x16);
    case MathFunction::Unpack2x16Float:
      return unary(Std450::UnpackHalf2x16);
    case MathFunction::Unpack4xI8:
    case MathFunction::Unpack4xU8: {
      const bool sint = e.fun == MathFunction::Unpack4xI8;
      const std::uint32_t lane_type = sint ? i32_type() : u32;
      const std::uint32_t x = sint ? op(s, Op::Bitcast, lane_type, {a}) : a;
      Words lanes;
      for (std::uint32_t i = 0; i < 4; ++i) {
        // Signed lanes are sign-extended to 32 bits, so the byte 0x80 becomes -128 in the signed
        // form and 128 in the unsigned one.
        lanes.push_back(op(s, sint ? Op::BitFieldSExtract : Op::BitFieldUExtract, lane_type,
                           {x, const_u32(i * 8), const_u32(8)}));
      }
      return op(s, Op::CompositeConstruct, result_type, lanes);
    }
  }
  fail("unknown built-in function");
}

// Computes an override whose initial value has no constant id, by emitting its initializer as
// instructions. The initializer's handles index the module's global expressions and not those of
// s, so they need a FunctionState with tables of their own.
std::uint32_t Writer::derived_override(FunctionState& s, Handle<ir::Override> handle) {
  if (!module_.overrides.contains(handle) || !module_.overrides[handle].init)
    fail("an override has no value");
  const Handle<Expression> init = *module_.overrides[handle].init;
  // Here s already works on the global expressions, as happens when one derived override refers to
  // another. The same state is used, so shared operands keep their cached ids and no further
  // nested state is made.
  if (s.function == &derived_function_) return value(s, init);
  // The global expressions are evaluated as code at the start of the function, once per function.
  if (!derived_ready_) {
    derived_function_.expressions = module_.global_expressions;
    derived_ready_ = true;
  }
  // The nested state lives as long as the function's own, so several derived overrides in one
  // function share its ids. Those ids come from instructions in this function, and another
  // function could not use them.
  if (!s.derived) {
    s.derived = std::make_unique<FunctionState>();
    FunctionState& d = *s.derived;
    d.function = &derived_function_;
    d.typifier = global_typifier_;
    // The tables must cover all global expressions, since value and type_of index them by handle;
    // zero marks each entry as not yet made.
    d.ids.assign(module_.global_expressions.size(), 0);
    d.type_ids.assign(module_.global_expressions.size(), 0);
    d.globals_used.assign(module_.global_variables.size(), false);
  }
  FunctionState& d = *s.derived;
  // The body of the nested state stands in for the function's prologue while the initializer is
  // evaluated, so the instructions are appended there and come before all uses in the body. The
  // second swap gives the extended prologue back to s and must follow before s.prologue is used
  // again.
  std::swap(d.body, s.prologue);
  const std::uint32_t id = value(d, init);
  std::swap(d.body, s.prologue);
  return id;
}

std::uint32_t Writer::emit_expression(FunctionState& s, Handle<Expression> handle, const Expression& e) {
  // Trying for a constant first keeps constant operands out of the function body. It also answers
  // literals and zero values outright, which is why their arms below count as unreachable; an
  // override gets past this point when it has no id of its own.
  if (const auto constant = constant_of(s, handle, 0)) return *constant;
  return std::visit(
      Overloaded{
          [&](const expr::Literal&) -> std::uint32_t { fail("unreachable literal"); },
          [&](const expr::Constant&) -> std::uint32_t { fail("unreachable constant"); },
          [&](const expr::Override& o) { return derived_override(s, o.override_); },
          [&](const expr::ZeroValue&) -> std::uint32_t { fail("unreachable zero value"); },
          [&](const expr::Compose& c) {
            // CompositeConstruct accepts vectors as constituents of a larger vector, so no
            // flattening is needed here, unlike the constant form.
            Words parts;
            for (const auto component : c.components) parts.push_back(value(s, component));
            return op(s, Op::CompositeConstruct, type_id(c.ty), parts);
          },
          [&](const expr::Access& a) { return access(s, handle, a.base, a.index); },
          [&](const expr::AccessIndex& a) { return access(s, handle, a.base, a.index); },
          [&](const expr::Splat& sp) {
            return splat(s, value(s, sp.value), type_of(s, handle), static_cast<std::uint32_t>(sp.size));
          },
          [&](const expr::Swizzle& sw) {
            // The size bounds the reads of the pattern in the loop below.
            if (static_cast<std::uint32_t>(sw.size) > 4) fail("a swizzle has more than four components");
            const std::uint32_t v = value(s, sw.vector);
            // VectorShuffle selects from two vectors laid end to end, so the single source is
            // passed twice. Pattern values then index the first copy: .zyx becomes the indices 2,
            // 1, 0.
            Words words{v, v};
            for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(sw.size); ++i)
              words.push_back(static_cast<std::uint32_t>(sw.pattern[i]));
            return op(s, Op::VectorShuffle, type_of(s, handle), words);
          },
          [&](const expr::FunctionArgument& a) {
            if (a.index >= s.arguments.size()) fail("an argument does not exist");
            return s.arguments[a.index];
          },
          [&](const expr::GlobalVariable& g) {
            if (g.variable.index() >= globals_info_.size()) fail("a global variable does not exist");
            const GlobalInfo& info = globals_info_[g.variable.index()];
            s.globals_used[g.variable.index()] = true;
            const auto& var = module_.global_variables[g.variable];
            // A wrapped global sits as member 0 of a struct, and the expression stands for a
            // pointer to that member. The access chain goes into the prologue because its id is
            // cached: made inside a branch, it would not be valid in code outside that branch.
            if (info.wrapped) {
              const std::uint32_t id = fresh();
              put(s.prologue, Op::AccessChain,
                  {pointer_type(info.sc, info.pointee), id, info.variable, const_u32(0)});
              // ArrayLength needs the struct variable and a member index, not a pointer to the
              // array itself. Both are kept under the id of the access chain, so that the length
              // can be found from the pointer later.
              if (const auto* a = std::get_if<type::Array>(&type_at(var.ty).inner);
                  a != nullptr && std::holds_alternative<ArraySizeDynamic>(a->size))
                s.runtime_arrays[id] = {info.variable, 0};
              return id;
            }
            // Handle globals such as textures and samplers are loaded once in the prologue, and
            // the expression stands for the loaded object. A binding array is left out and falls
            // through to its variable, so that an element can be chosen first.
            if (var.space.kind == AddressSpaceKind::Handle &&
                !std::holds_alternative<type::BindingArray>(type_at(var.ty).inner)) {
              const std::uint32_t id = fresh();
              put(s.prologue, Op::Load, {info.pointee, id, info.variable});
              // Keeps the way back from a loaded object to the variable it came from, for
              // operations that need the pointer.
              image_pointers_[id] = info.variable;
              return id;
            }
            // For the remaining globals the variable's id is itself the pointer that loads and
            // accesses work on.
            return info.variable;
          },
          [&](const expr::LocalVariable& l) {
            if (l.variable.index() >= s.local_ids.size()) fail("a local variable does not exist");
            return s.local_ids[l.variable.index()];
          },
          [&](const expr::Load& l) {
            const std::uint32_t pointer = value(s, l.pointer);
            // Memory of atomic type is read with an atomic instruction. The scope follows the
            // address space, workgroup for workgroup memory and device otherwise, and the final 0
            // asks for no ordering of other memory accesses.
            if (const auto* p = std::get_if<type::Pointer>(&inner_of(s, l.pointer));
                p != nullptr && std::holds_alternative<type::Atomic>(type_at(p->base).inner)) {
              const std::uint32_t scope_id =
                  const_u32(p->space.kind == AddressSpaceKind::WorkGroup ? scope::WORKGROUP : scope::DEVICE);
              return op(s, Op::AtomicLoad, type_of(s, handle), {pointer, scope_id, const_u32(0)});
            }
            return op(s, Op::Load, type_of(s, handle), {pointer});
          },
          [&](const expr::ImageSample& i) { return image_sample(s, handle, i); },
          [&](const expr::ImageLoad& i) { return image_load(s, handle, i); },
          [&](const expr::ImageQuery& i) { return image_query(s, handle, i); },
          [&](const expr::Unary& u) {
            const Shape shape = shape_of(inner_of(s, u.operand));
            const std::uint32_t v = value(s, u.operand);
            const std::uint32_t ty = type_of(s, handle);
            switch (u.op) {
              case UnaryOperator::Negate:
                // FNegate takes scalars and vectors, so a matrix is negated column by column, as
                // sums are in binary.
                if (shape.columns != 0) {
                  const std::uint32_t column_type = vector_type(shape.scalar, shape.size);
                  Words columns;
                  for (std::uint32_t c = 0; c < shape.columns; ++c)
                    columns.push_back(
                        op(s, Op::FNegate, column_type, {op(s, Op::CompositeExtract, column_type, {v, c})}));
                  return op(s, Op::CompositeConstruct, ty, columns);
                }
                return op(s, shape.scalar.kind == ScalarKind::Float ? Op::FNegate : Op::SNegate, ty, {v});
              case UnaryOperator::LogicalNot:
                return op(s, Op::LogicalNot, ty, {v});
              case UnaryOperator::BitwiseNot:
                return op(s, Op::Not, ty, {v});
            }
            fail("unknown unary operator");
          },
          [&](const expr::Binary& b) { return binary(s, handle, b); },
          [&](const expr::Select& sel) {
            std::uint32_t condition = value(s, sel.condition);
            const Shape condition_shape = shape_of(inner_of(s, sel.condition));
            const Shape value_shape = shape_of(inner_of(s, sel.accept));
            // From SPIR-V 1.4 on, Select accepts one boolean for a whole vector. For older targets
            // the condition is repeated to match: choosing between two vec3 values needs three
            // booleans.
            if (condition_shape.size == 1 && value_shape.size > 1 && value_shape.columns == 0 &&
                !at_least(0x10400)) {
              condition =
                  splat(s, condition, vector_type({ScalarKind::Bool, 1}, value_shape.size), value_shape.size);
            }
            return op(s, Op::Select, type_of(s, handle),
                      {condition, value(s, sel.accept), value(s, sel.reject)});
          },
          [&](const expr::Derivative& d) {
            // The plain derivative opcodes need no extra capability; the coarse and fine ones must
            // declare it in the module.
            if (d.control != DerivativeControl::None) capability(Cap::DerivativeControl);
            // Rows follow the axis and columns the control, both used as raw indices, so the table
            // has to keep the order of the two enums. The variant without control sits in the last
            // column.
            static constexpr std::array<std::array<Op, 3>, 3> OPS{{
                {Op::DPdxCoarse, Op::DPdxFine, Op::DPdx},
                {Op::DPdyCoarse, Op::DPdyFine, Op::DPdy},
                {Op::FwidthCoarse, Op::FwidthFine, Op::Fwidth},
            }};
            // Values outside the enums are refused before they index the table.
            if (static_cast<std::size_t>(d.axis) > 2 || static_cast<std::size_t>(d.control) > 2)
              fail("unknown derivative");
            const Op opcode = OPS[static_cast<std::size_t>(d.axis)][static_cast<std::size_t>(d.control)];
            return op(s, opcode, type_of(s, handle), {value(s, d.operand)});
          },
          [&](const expr::Relational& r) {
            const std::uint32_t v = value(s, r.argument);
            const Shape shape = shape_of(inner_of(s, r.argument));
            switch (r.fun) {
              case RelationalFunction::All:
                // All and Any take vectors; a single boolean is already its own answer.
                return shape.size == 1 ? v : op(s, Op::All, type_of(s, handle), {v});
              case RelationalFunction::Any:
                return shape.size == 1 ? v : op(s, Op::Any, type_of(s, handle), {v});
              case RelationalFunction::IsNan:
                return op(s, Op::IsNan, type_of(s, handle), {v});
              case RelationalFunction::IsInf:
                return op(s, Op::IsInf, type_of(s, handle), {v});
            }
            fail("unknown relational function");
          },
          [&](const expr::Math& m) { return math(s, handle, m); },
          [&](const expr::As& a) { return conversion(s, handle, a); },
          [&](const expr::CallResult&) -> std::uint32_t { fail("a call result is used before the call"); },
          [&](const expr::AtomicResult&) -> std::uint32_t {
            fail("an atomic result is used before the atomic");
          },
          [&](const expr::WorkGroupUniformLoadResult&) -> std::uint32_t {
            fail("a uniform load result is used before the load");
          },
          [&](const expr::ArrayLength& a) {
            // The pointer has to be evaluated before the lookup, because evaluating a wrapped
            // global is what enters its id in runtime_arrays.
            const std::uint32_t pointer = value(s, a.array);
            const auto found = s.runtime_arrays.find(pointer);
            if (found == s.runtime_arrays.end())
              fail("the length is asked of an array that is not runtime-sized");
            // The stored pair is the struct variable and the member index of the array, the two
            // operands that ArrayLength takes.
            return op(s, Op::ArrayLength, u32_type(), {found->second.first, found->second.second});
          },
          [&](const expr::RayQueryVertexPositions&) -> std::uint32_t {
            // Reading vertex positions always ends here, as value does not reject this kind
            // beforehand.
            fail("ray queries cannot be written yet");
          },
          [&](const expr::RayQueryProceedResult&) -> std::uint32_t {
            fail("ray queries cannot be written yet");
          },
          [&](const expr::RayQueryGetIntersection& r) { return ray_intersection(s, handle, r); },
          [&](const expr::SubgroupBallotResult&) -> std::uint32_t {
            // value turns the result kinds away before emission when they have no id; the arm is
            // still needed because std::visit must accept each alternative.
            fail("subgroup operations cannot be written yet");
          },
          [&](const expr::SubgroupOperationResult&) -> std::uint32_t {
            fail("subgroup operations cannot be written yet");
          },
      },
      e.kind);
}

}  // namespace platform::shader::spirv::detail
