// Constants, literals, overrides and the module's global expressions.

#include "internal.hpp"

namespace platform::shader::spirv::detail {

namespace {

// Writes the values that live at module scope: literals, named constants, overrides and the
// expressions built from them. global_expression walks an expression tree and calls constant_id
// for named constants, which calls back into it, with a depth count bounding the recursion.
// cached_constant gives equal constants one shared id and tracks which ids depend on
// specialization. write_overrides has to run before an expression refers to an override, since it
// fills the id table read there. fold_abstract is a separate path that gives untyped numbers a
// concrete scalar type.
std::uint16_t to_half(float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t sign = (bits >> 16) & 0x8000U;
  // Moves the exponent from the 32-bit bias of 127 to the 16-bit bias of 15: 1.0 is stored with
  // 127 and comes out as 15.
  const std::int32_t exponent = static_cast<std::int32_t>((bits >> 23) & 0xFFU) - 127 + 15;
  std::uint32_t mantissa = bits & 0x7FFFFFU;
  if (((bits >> 23) & 0xFFU) == 0xFFU) {
    // Infinity keeps an empty mantissa. A NaN loses its payload but gets one mantissa bit set,
    // otherwise it would turn into infinity.
    return static_cast<std::uint16_t>(sign | 0x7C00U | (mantissa != 0 ? 0x200U : 0U));
  }
  // Exponent 31 is reserved for infinity and NaN, so 65536.0, which lands on 16 + 15 = 31, becomes
  // infinity.
  if (exponent >= 31) return static_cast<std::uint16_t>(sign | 0x7C00U);
  if (exponent <= 0) {
    // Below 2^-25 a value is less than half the smallest subnormal and rounds to zero, with its
    // sign kept.
    if (exponent < -10) return static_cast<std::uint16_t>(sign);
    // Subnormals have no implied leading one, so it is made explicit before shifting. For 2^-24
    // the exponent is -9 and the shift 23, which leaves 1, the smallest subnormal.
    mantissa |= 0x800000U;
    const auto shift = static_cast<std::uint32_t>(14 - exponent);
    std::uint32_t half = mantissa >> shift;
    const std::uint32_t rest = mantissa & ((1U << shift) - 1);
    const std::uint32_t halfway = 1U << (shift - 1);
    // Rounds to nearest, ties to even. A carry out of the mantissa needs no special care: 0x3FF +
    // 1 is 0x400, the smallest normal number.
    if (rest > halfway || (rest == halfway && (half & 1U) != 0)) ++half;
    return static_cast<std::uint16_t>(sign | half);
  }
  // For 1.5 the exponent 15 gives 0x3C00 and the mantissa adds 0x200, making 0x3E00.
  std::uint32_t half = (static_cast<std::uint32_t>(exponent) << 10) | (mantissa >> 13);
  const std::uint32_t rest = mantissa & 0x1FFFU;
  // 65520.0 shows the carry: half is 0x7BFF and rest is exactly 0x1000, so the odd value rounds up
  // to 0x7C00, which is infinity.
  if (rest > 0x1000U || (rest == 0x1000U && (half & 1U) != 0)) ++half;  // may carry into infinity
  return static_cast<std::uint16_t>(sign | half);
}

}  // namespace

// The key holds the opcode, the result type and then the operands. Having the first two in the key
// keeps apart constants with equal bits but different types, such as a float and an integer. Set
// composite when the operands are ids of other constants.
std::uint32_t Writer::cached_constant(Words key, bool composite) {
  if (const auto found = constants_.find(key); found != constants_.end()) return found->second;
  const std::uint32_t id = fresh();
  // SPIR-V puts the result id right after the result type, so a key {op, 6, 1} is written with
  // operands {6, id, 1}.
  Words operands{key[1], id};
  operands.insert(operands.end(), key.begin() + 2, key.end());
  // The operands of a scalar are raw bits that could happen to equal the id of a specialization
  // constant, so they must not be looked up as ids.
  if (composite) {
    // A composite of specialization constants is itself one.
    for (std::size_t i = 2; i < key.size(); ++i) {
      if (is_spec(key[i])) {
        put(globals_, Op::SpecConstantComposite, operands);
        // Recording the new id carries the property upwards, to a composite that later contains
        // this one.
        spec_ids_.insert(id);
        constants_.emplace(std::move(key), id);
        return id;
      }
    }
  }
  put(globals_, static_cast<Op>(key[0]), operands);
  // The parts are copied out before the key is moved into the cache below.
  if (composite) composite_parts_.emplace(id, Words(key.begin() + 2, key.end()));
  if (key[0] == static_cast<std::uint32_t>(Op::ConstantNull)) null_constants_.insert(id);
  constants_.emplace(std::move(key), id);
  return id;
}

// Gives the component ids of a constant vector. A null constant has no operands to return, so it
// expands to size copies of the scalar null; scalar and size matter just in that case.
Words Writer::constant_parts(std::uint32_t id, Scalar scalar, std::uint32_t size) {
  if (const auto found = composite_parts_.find(id); found != composite_parts_.end()) return found->second;
  if (null_constants_.contains(id)) return Words(size, const_null(scalar_type(scalar)));
  fail("a constant vector is built from a vector that is not a known constant");
}

std::uint32_t Writer::const_scalar(Scalar scalar, double value) {
  const std::uint32_t ty = scalar_type(scalar);
  const auto c = static_cast<std::uint32_t>(Op::Constant);
  switch (scalar.kind) {
    case ScalarKind::Bool:
      return const_bool(value != 0);
    case ScalarKind::Float:
      if (scalar.width == 2) return cached_constant({c, ty, to_half(static_cast<float>(value))});
      if (scalar.width == 8) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        // SPIR-V stores a 64-bit literal as two words, low-order word first.
        return cached_constant(
            {c, ty, static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)});
      }
      return cached_constant({c, ty, std::bit_cast<std::uint32_t>(static_cast<float>(value))});
    case ScalarKind::Sint:
    case ScalarKind::Uint: {
      // A negative double cannot be converted directly to an unsigned type, so signed values go
      // through int64 first. -1 becomes 64 one bits, of which a 32-bit constant keeps the low
      // word, 0xFFFFFFFF.
      const auto bits = scalar.kind == ScalarKind::Sint
                            ? static_cast<std::uint64_t>(static_cast<std::int64_t>(value))
                            : static_cast<std::uint64_t>(value);
      if (scalar.width == 8)
        return cached_constant(
            {c, ty, static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)});
      return cached_constant({c, ty, static_cast<std::uint32_t>(bits)});
    }
    default:
      fail("an abstract type is left in the module");
  }
}

// Returns the id of the constant together with its type id. Floats are passed on by bit pattern
// rather than by value, so 0.0 and -0.0 get different keys in the 64-bit and 16-bit cases.
Value Writer::literal(const Literal& literal) {
  const auto c = static_cast<std::uint32_t>(Op::Constant);
  return std::visit(
      Overloaded{
          [&](Literal::F64 v) {
            const std::uint32_t ty = scalar_type({ScalarKind::Float, 8});
            const auto bits = std::bit_cast<std::uint64_t>(v.value);
            return Value{cached_constant({c, ty, static_cast<std::uint32_t>(bits),
                                          static_cast<std::uint32_t>(bits >> 32)}),
                         ty};
          },
          [&](Literal::F32 v) {
            return Value{const_f32(v.value), f32_type()};
          },
          [&](Literal::F16 v) {
            const std::uint32_t ty = scalar_type({ScalarKind::Float, 2});
            return Value{cached_constant({c, ty, to_half(v.value)}), ty};
          },
          [&](Literal::U32 v) {
            return Value{const_u32(v.value), u32_type()};
          },
          [&](Literal::I32 v) {
            return Value{const_i32(v.value), i32_type()};
          },
          [&](Literal::U64 v) {
            const std::uint32_t ty = scalar_type({ScalarKind::Uint, 8});
            return Value{cached_constant({c, ty, static_cast<std::uint32_t>(v.value),
                                          static_cast<std::uint32_t>(v.value >> 32)}),
                         ty};
          },
          [&](Literal::I64 v) {
            const std::uint32_t ty = scalar_type({ScalarKind::Sint, 8});
            const auto bits = static_cast<std::uint64_t>(v.value);
            return Value{cached_constant({c, ty, static_cast<std::uint32_t>(bits),
                                          static_cast<std::uint32_t>(bits >> 32)}),
                         ty};
          },
          [&](Literal::Bool v) {
            return Value{const_bool(v.value), bool_type()};
          },
          [&](Literal::AbstractInt) -> Value { fail("an abstract integer is left in the module"); },
          [&](Literal::AbstractFloat) -> Value { fail("an abstract float is left in the module"); },
      },
      literal.value);
}

// Each expression is written once and remembered by handle index, with 0 meaning not yet written.
// Operands are visited before the constant that uses them, so definitions come before uses as
// SPIR-V requires.
std::uint32_t Writer::global_expression(Handle<Expression> handle, int depth) {
  if (!module_.global_expressions.contains(handle))
    fail(fmt::format("global expression {} does not exist", handle.index()));
  if (global_expressions_[handle.index()] != 0) return global_expressions_[handle.index()];
  if (depth > MAX_NESTING) fail("a constant expression nests too deeply");
  const Expression& e = module_.global_expressions[handle];
  const TypeResolution& resolution = global_typifier_[handle];
  // An expression's type is either a handle into the module's types or described inline, and the
  // two lead to an id by different routes.
  const auto result_type = [&] {
    if (const auto h = resolution.handle()) return type_id(*h);
    return inner_type_id(resolution.inner_with(module_.types));
  };
  const std::uint32_t id = std::visit(
      Overloaded{
          [&](const expr::Literal& l) { return literal(l.value).id; },
          [&](const expr::Constant& c) { return constant_id(c.constant, depth + 1); },
          [&](const expr::Override& o) {
            if (o.override_.index() >= override_ids_.size())
              fail("an expression refers to a missing override");
            // write_overrides leaves 0 for an override whose initialiser is not a literal, so
            // there is no id to refer to.
            if (override_ids_[o.override_.index()] == 0)
              fail("an override computed from other overrides is used where a constant is needed");
            return override_ids_[o.override_.index()];
          },
          [&](const expr::ZeroValue& z) { return const_null(type_id(z.ty)); },
          [&](const expr::Compose& c) {
            Words parts;
            for (const auto component : c.components) {
              const std::uint32_t part = global_expression(component, depth + 1);
              // Vectors composed of vectors take their components one by one.
              const TypeInner& inner = global_typifier_.inner(component, module_.types);
              if (const auto* vector = std::get_if<type::Vector>(&inner);
                  vector != nullptr && std::holds_alternative<type::Vector>(type_at(c.ty).inner)) {
                // A vector of four made from a pair (a, b) and scalars c and d gets the parts a,
                // b, c, d. Vectors inside an array, a structure or a matrix stay whole, because
                // there each one is a single constituent.
                const Words pieces =
                    constant_parts(part, vector->scalar, static_cast<std::uint32_t>(vector->size));
                parts.insert(parts.end(), pieces.begin(), pieces.end());
                continue;
              }
              parts.push_back(part);
            }
            return const_composite(type_id(c.ty), parts);
          },
          [&](const expr::Splat& sp) {
            const std::uint32_t part = global_expression(sp.value, depth + 1);
            // The parentheses matter: this builds sp.size copies of part, whereas braces would
            // make a two-element list.
            return const_composite(result_type(), Words(static_cast<std::uint32_t>(sp.size), part));
          },
          [&](const auto&) -> std::uint32_t {
            fail(
                fmt::format("global expression {} is not a constant the writer can express", handle.index()));
          },
      },
      e.kind);
  global_expressions_[handle.index()] = id;
  return id;
}

// Works in two passes. The first finds a number above every explicit id, so that the numbers
// handed out in the second cannot collide with one that appears later. With explicit ids 3 and 7,
// the first override without an id gets 8.
void Writer::write_overrides() {
  // These defaults stay in place for overrides skipped below, and users of the table test for the
  // 0.
  override_ids_.assign(module_.overrides.size(), 0);
  spec_numbers_.assign(module_.overrides.size(), NO_SPEC_ID);
  std::uint32_t next_spec_id = 0;
  for (const auto& entry : module_.overrides) {
    if (entry.value.id) next_spec_id = std::max<std::uint32_t>(next_spec_id, *entry.value.id + 1U);
  }
  for (const auto& entry : module_.overrides) {
    const Override& o = entry.value;
    const TypeInner& inner = type_at(o.ty).inner;
    const auto* scalar = std::get_if<type::Scalar>(&inner);
    if (scalar == nullptr) fail("an override must have a scalar type");
    const std::uint32_t ty = type_id(o.ty);
    Words bits;
    bool truth = false;
    if (o.init) {
      if (!module_.global_expressions.contains(*o.init)) fail("an override's initialiser does not exist");
      const Expression& init = module_.global_expressions[*o.init];
      const auto* lit = init.get_if<expr::Literal>();
      if (lit == nullptr) {
        // Computed from other overrides: evaluated where it is used, from the ones it depends on.
        if (o.id) fail("an override with an id must be initialised with a literal");
        continue;
      }
      std::visit(
          Overloaded{
              [&](Literal::F64 v) {
                const auto b = std::bit_cast<std::uint64_t>(v.value);
                bits = {static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(b >> 32)};
              },
              [&](Literal::F32 v) { bits = {std::bit_cast<std::uint32_t>(v.value)}; },
              [&](Literal::F16 v) { bits = {to_half(v.value)}; },
              [&](Literal::U32 v) { bits = {v.value}; },
              [&](Literal::I32 v) { bits = {static_cast<std::uint32_t>(v.value)}; },
              [&](Literal::U64 v) {
                bits = {static_cast<std::uint32_t>(v.value), static_cast<std::uint32_t>(v.value >> 32)};
              },
              [&](Literal::I64 v) {
                const auto b = static_cast<std::uint64_t>(v.value);
                bits = {static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(b >> 32)};
              },
              [&](Literal::Bool v) { truth = v.value; },
              [&](auto) { fail("an override's initialiser is abstract"); },
          },
          lit->value.value);
    } else {
      // Without an initialiser the default is zero, in as many words as the type's width needs. A
      // boolean ignores these words and takes truth, which is still false.
      bits = Words(scalar->scalar.width == 8 ? 2 : 1, 0);
    }
    // A fresh id is taken instead of going through cached_constant, because two overrides with the
    // same type and default can still be specialized to different values.
    const std::uint32_t id = fresh();
    if (scalar->scalar.kind == ScalarKind::Bool) {
      // SPIR-V expresses a boolean default through the choice of opcode, so no value word follows.
      put(globals_, truth ? Op::SpecConstantTrue : Op::SpecConstantFalse, {ty, id});
    } else {
      Words operands{ty, id};
      operands.insert(operands.end(), bits.begin(), bits.end());
      put(globals_, Op::SpecConstant, operands);
    }
    spec_numbers_[entry.handle.index()] = o.id ? *o.id : next_spec_id++;
    name(id, o.name);
    // From here on a composite containing this id is written as a specialization composite by
    // cached_constant.
    spec_ids_.insert(id);
    override_ids_[entry.handle.index()] = id;
  }
}

// Has to run before constant_id, which indexes this table without growing it.
void Writer::write_constants() {
  // Constants are written when first used, so that unused ones (abstract ones among them) cost nothing.
  constant_ids_.assign(module_.constants.size(), 0);
}

std::uint32_t Writer::constant_id(Handle<ir::Constant> handle, int depth) {
  if (!module_.constants.contains(handle)) fail(fmt::format("constant {} does not exist", handle.index()));
  std::uint32_t& id = constant_ids_[handle.index()];
  if (id == IN_PROGRESS) fail("a constant refers to itself");
  if (id != 0) return id;
  // The mark is set before descending into the initialiser. If that leads back to the same
  // constant, the nested call finds the mark and fails with a clear message instead of recursing.
  id = IN_PROGRESS;
  const std::uint32_t written = global_expression(module_.constants[handle].init, depth + 1);
  constant_ids_[handle.index()] = written;
  return written;
}

// Rebuilds an expression made of abstract numbers with target as its scalar type. An empty result
// means that it is not wholly abstract or has an unsupported form, for example a literal that
// already has a concrete type.
std::optional<std::uint32_t> Writer::fold_abstract(const Arena<Expression>& arena, Handle<Expression> handle,
                                                   Scalar target, int depth) {
  if (depth > MAX_NESTING || !arena.contains(handle)) return std::nullopt;
  const Expression& e = arena[handle];
  if (const auto* l = e.get_if<expr::Literal>()) {
    return std::visit(Overloaded{
                          [&](Literal::AbstractInt v) -> std::optional<std::uint32_t> {
                            return const_scalar(target, static_cast<double>(v.value));
                          },
                          [&](Literal::AbstractFloat v) -> std::optional<std::uint32_t> {
                            return const_scalar(target, v.value);
                          },
                          [&](auto) -> std::optional<std::uint32_t> { return std::nullopt; },
                      },
                      l->value.value);
  }
  if (const auto* c = e.get_if<expr::Constant>()) {
    if (!module_.constants.contains(c->constant)) return std::nullopt;
    // A constant's initialiser is a handle into the module's global expressions, so the search
    // changes arena here, whichever one it started in.
    return fold_abstract(module_.global_expressions, module_.constants[c->constant].init, target, depth + 1);
  }
  if (const auto* sp = e.get_if<expr::Splat>()) {
    const auto part = fold_abstract(arena, sp->value, target, depth + 1);
    if (!part) return std::nullopt;
    const auto n = static_cast<std::uint32_t>(sp->size);
    return const_composite(vector_type(target, n), Words(n, *part));
  }
  if (const auto* c = e.get_if<expr::Compose>()) {
    // Just the kind of the declared type is checked; the vector's scalar comes from target and its
    // size from the number of parts collected.
    if (!std::holds_alternative<type::Vector>(type_at(c->ty).inner)) return std::nullopt;
    Words parts;
    for (const auto component : c->components) {
      const auto part = fold_abstract(arena, component, target, depth + 1);
      if (!part) return std::nullopt;
      // A folded part that is itself a vector is replaced by its components, since a constant
      // vector takes one scalar per component. A pair (1, 2) followed by 3 gives three parts.
      if (const auto found = composite_parts_.find(*part); found != composite_parts_.end()) {
        parts.insert(parts.end(), found->second.begin(), found->second.end());
      } else {
        parts.push_back(*part);
      }
    }
    // SPIR-V vectors used here have 2 to 4 components, so other counts yield no result rather than
    // an invalid type.
    if (parts.size() < 2 || parts.size() > 4) return std::nullopt;
    return const_composite(vector_type(target, static_cast<std::uint32_t>(parts.size())), parts);
  }
  return std::nullopt;
}

}  // namespace platform::shader::spirv::detail
