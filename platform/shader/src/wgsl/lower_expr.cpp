// Expressions of the lowering: names, operators, accesses and swizzles, constructors and conversions,
// with the automatic conversions of abstract numbers and the load rule.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "lower.hpp"

namespace platform::shader::wgsl::lowering {

using namespace ir;

namespace {

// Limits two separate recursions: the nesting that expression() counts in depth_, and the depth
// argument of calls_function. In expression() level 256 is still accepted and level 257 fails.
constexpr std::uint32_t MAX_DEPTH = 256;

// Undoes one increment of the counter when the scope ends, so the early returns hidden in TRY also
// restore it. It does not increment by itself: the owner must have done so already.
struct DepthGuard {
  std::uint32_t& depth;
  ~DepthGuard() { --depth; }
};

// An id outside the tree gives an empty span instead of an out-of-bounds read, so error paths can
// ask for a location without checking the id first.
Span span_of(const ast::TranslationUnit& unit, ast::ExprId id) {
  return id < unit.expressions.size() ? unit.expressions[id].span : Span{};
}

const char* op_text(BinaryOperator op) {
  switch (op) {
    case BinaryOperator::Add:
      return "+";
    case BinaryOperator::Subtract:
      return "-";
    case BinaryOperator::Multiply:
      return "*";
    case BinaryOperator::Divide:
      return "/";
    case BinaryOperator::Modulo:
      return "%";
    case BinaryOperator::Equal:
      return "==";
    case BinaryOperator::NotEqual:
      return "!=";
    case BinaryOperator::Less:
      return "<";
    case BinaryOperator::LessEqual:
      return "<=";
    case BinaryOperator::Greater:
      return ">";
    case BinaryOperator::GreaterEqual:
      return ">=";
    case BinaryOperator::And:
      return "&";
    case BinaryOperator::ExclusiveOr:
      return "^";
    case BinaryOperator::InclusiveOr:
      return "|";
    case BinaryOperator::LogicalAnd:
      return "&&";
    case BinaryOperator::LogicalOr:
      return "||";
    case BinaryOperator::ShiftLeft:
      return "<<";
    case BinaryOperator::ShiftRight:
      return ">>";
  }
  // Reached only by a value that matches no case above. The switch has no default, so a compiler
  // with switch warnings enabled can point out an enumerator that was not listed.
  return "?";
}

// Abstract integers count as integers here and bools do not. Callers that need a concrete integer
// have to test is_abstract as well.
bool is_integer(Scalar s) {
  return s.kind == ScalarKind::Sint || s.kind == ScalarKind::Uint || s.kind == ScalarKind::AbstractInt;
}
bool is_float(Scalar s) { return s.kind == ScalarKind::Float || s.kind == ScalarKind::AbstractFloat; }

// Widens to 64 bits so that a large unsigned value stays positive and a negative one stays
// negative, which lets const_index test the range. A literal of a kind not listed, such as a bool
// or a float, gives nullopt.
std::optional<std::int64_t> literal_integer(const Literal& lit) {
  std::optional<std::int64_t> n;
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, Literal::I32> || std::is_same_v<V, Literal::U32> ||
                      std::is_same_v<V, Literal::AbstractInt> || std::is_same_v<V, Literal::I64>) {
          n = static_cast<std::int64_t>(v.value);
        }
      },
      lit.value);
  return n;
}

}  // namespace

// Walks from the innermost scope outwards, so a shadowing declaration is found before the one it
// hides. The item is returned by value and does not depend on the scope staying alive.
std::optional<LocalItem> Lowerer::local_lookup(std::string_view name, const Context& ctx) const {
  for (auto it = ctx.scopes.rbegin(); it != ctx.scopes.rend(); ++it) {
    if (const auto found = it->find(name); found != it->end()) return found->second;
  }
  return std::nullopt;
}

// The common way for this file to add an expression; the exception is convert_scalar, which calls
// the evaluator's cast. Callers must go on with the returned handle and not assume which index it
// has. The evaluator's message serves as both the error and its label.
Result<Handle<Expression>> Lowerer::append(Expression expression, Span span, Context& ctx) {
  auto h = ctx.eval->try_eval_and_append(std::move(expression), span);
  if (!h) {
    const std::string& message = h.error().message;
    return fail(message, span, message);
  }
  return *h;
}

// The typifier grows one expression at a time and reserves exactly what it needs, which would copy
// every type on each step. Typing a run of filler literals first gives it room to grow into; the
// real types are then found again, which costs as much as the room made, so growing stays linear.
void Lowerer::make_room(Context& ctx, std::uint32_t needed) {
  // Without a capacity value this growth scheme is off and inner_of simply grows the typifier.
  // With one, the new room is at least double the old: capacity 64 and a need of 65 give max(64,
  // 65, 128) = 128.
  if (!ctx.typifier_capacity || needed <= *ctx.typifier_capacity) return;
  const std::uint32_t room = std::max<std::uint32_t>({64, needed, *ctx.typifier_capacity * 2});
  while (filler_.size() < room) filler_.append(expr::Literal{{Literal::Bool{false}}}, Span{});
  // The count has to be read before the reset, because it says how many real expressions must be
  // typed again at the end.
  const auto typed = static_cast<std::uint32_t>(ctx.typifier->size());
  ctx.typifier->reset();
  // The filler holds only literals, so its types can be resolved without a function.
  if (!ctx.typifier->grow(Handle<Expression>::from_index(room - 1), filler_,
                          ResolveContext{module_, nullptr}))
    return;
  // Drops the filler's bool types again. If they stayed, the first real expressions would appear
  // to be typed already, and as bool.
  ctx.typifier->reset();
  *ctx.typifier_capacity = room;
  // Types the real expressions again up to the last one known before. With none typed there is
  // nothing to restore, and typed - 1 would wrap around to a huge index.
  if (typed > 0) {
    (void)ctx.typifier->grow(Handle<Expression>::from_index(typed - 1), *ctx.arena,
                             ResolveContext{module_, ctx.function});
  }
}

// Types are found lazily: this grows the typifier up to `h`, so room for index + 1 entries is
// needed. The result is a copy, which callers keep while they append further expressions. Code
// that reads (*ctx.typifier)[h] directly must have called this for `h` first, as the methods below
// do.
Result<TypeInner> Lowerer::inner_of(Handle<Expression> h, Context& ctx) {
  if (h.index() >= ctx.typifier->size()) make_room(ctx, h.index() + 1);
  auto grown = ctx.typifier->grow(h, *ctx.arena, ResolveContext{module_, ctx.function});
  if (!grown)
    return fail(grown.error().message, ctx.arena->get_span(h), "cannot infer the type of this expression");
  return ctx.typifier->inner(h, module_.types);
}

// Uses the handle the typifier already has, if there is one, and otherwise registers the inferred
// type in the module. The call to inner_of must come first, since it makes the entry for `h`
// exist.
Result<Handle<Type>> Lowerer::type_handle_of(Handle<Expression> h, Context& ctx) {
  TRY(TypeInner inner, inner_of(h, ctx));
  if (const auto th = (*ctx.typifier)[h].handle()) return *th;
  return add_type(std::move(inner), ctx.arena->get_span(h));
}

// Performs only the automatic conversions, and on the leaf scalar, so the shape of a vector or
// matrix is kept. `1` can become a float or an unsigned integer and `1.5` can become a float, but
// `1.5` never becomes an integer and nothing becomes a bool. Concrete scalars must match already.
// A type without a leaf scalar comes back unchanged, so a caller that cares about shape has to
// check it afterwards.
Result<Handle<Expression>> Lowerer::convert_scalar(Handle<Expression> h, Scalar target, Span span,
                                                   Context& ctx) {
  TRY(const TypeInner inner, inner_of(h, ctx));
  const auto leaf = leaf_scalar(inner, module_.types);
  if (!leaf || *leaf == target) return h;
  const bool allowed = (leaf->kind == ScalarKind::AbstractInt && target.kind != ScalarKind::Bool) ||
                       (leaf->kind == ScalarKind::AbstractFloat &&
                        (target.kind == ScalarKind::Float || target.kind == ScalarKind::AbstractFloat));
  if (!allowed) {
    // Puts the wanted scalar into the shape of the found type where possible, so that the message
    // compares two whole types, a vector with a vector for example, and not a vector with a
    // scalar.
    const auto to = with_scalar(inner, target);
    const std::string expected = to ? inner_text(*to) : scalar_text(target);
    const std::string message = fmt::format("expected `{}`, found `{}`", expected, inner_text(inner));
    return fail(message, span, message);
  }
  auto cast = ctx.eval->cast(h, target, span);
  if (!cast) return fail(cast.error().message, span, cast.error().message);
  return *cast;
}

// Gives abstract values their default type where no other operand or declaration decides it:
// integers become 4-byte signed integers, floats become 4-byte floats. Concrete values, and values
// without a leaf scalar, pass through unchanged.
Result<Handle<Expression>> Lowerer::concretize(Handle<Expression> h, Span span, Context& ctx) {
  TRY(const TypeInner inner, inner_of(h, ctx));
  const auto leaf = leaf_scalar(inner, module_.types);
  if (!leaf || !is_abstract(*leaf)) return h;
  const Scalar target =
      leaf->kind == ScalarKind::AbstractInt ? Scalar{ScalarKind::Sint, 4} : Scalar{ScalarKind::Float, 4};
  return convert_scalar(h, target, span, ctx);
}

// Makes `h` fit a declared type or fails. The scalar is converted only if it is abstract; after
// that the type must match in full. Used for arguments, array elements, struct members, matrix
// columns and the bool operands of short_circuit.
Result<Handle<Expression>> Lowerer::convert_to(Handle<Expression> h, Handle<Type> target, Span span,
                                               Context& ctx) {
  const TypeInner target_inner = module_.types[target].inner;
  TRY(TypeInner inner, inner_of(h, ctx));
  // The text of the found type is taken before the conversion, so a later mismatch in shape is
  // reported with the type the expression had at first and not with the converted one.
  const auto original = (*ctx.typifier)[h].handle();
  const std::string found_text = original ? type_text(*original) : inner_text(inner);
  const auto leaf = leaf_scalar(inner, module_.types);
  const auto target_leaf = leaf_scalar(target_inner, module_.types);
  // Concrete scalars are left alone here, so a plain type mismatch ends in the message at the
  // bottom, which names both complete types.
  if (leaf && is_abstract(*leaf) && target_leaf && *leaf != *target_leaf) {
    TRY(h, convert_scalar(h, *target_leaf, span, ctx));
    TRY(inner, inner_of(h, ctx));
  }
  const auto th = (*ctx.typifier)[h].handle();
  if (th && *th == target) return h;
  // Structs are compared by handle only, in the line above. Two structs with equal members are
  // still different types, so equal contents must not be accepted for them.
  if (inner == target_inner && !std::holds_alternative<type::Struct>(inner)) return h;
  // A pointer can be held as Pointer or as ValuePointer, so the same pointer type may compare
  // unequal as a value. The two forms are therefore compared by their printed text.
  const bool pointers =
      (std::holds_alternative<type::Pointer>(inner) || std::holds_alternative<type::ValuePointer>(inner)) &&
      (std::holds_alternative<type::Pointer>(target_inner) ||
       std::holds_alternative<type::ValuePointer>(target_inner));
  if (pointers && inner_text(inner) == inner_text(target_inner)) return h;
  const std::string message = fmt::format("expected `{}`, found `{}`", type_text(target), found_text);
  return fail(message, span, message);
}

// The load rule: a reference stands for a memory location and needs a Load to give its value,
// while a value is used as it is. Calling this on a value adds no expression.
Result<Handle<Expression>> Lowerer::load(Typed typed, Context& ctx, Span span) {
  if (!typed.reference) return typed.handle;
  return append(expr::Load{typed.handle}, span, ctx);
}

// Lowers an expression for use as an operand. Code that may still need the location, such as the
// base of an index or a member, calls expression() instead and keeps the reference flag.
Result<Handle<Expression>> Lowerer::value(ast::ExprId id, Context& ctx) {
  TRY(const Typed t, expression(id, ctx));
  return load(t, ctx, span_of(unit_, id));
}

// An empty result can mean that the index is not constant, or that it is constant but has no
// integer value from 0 to 0xffffffff. index_tail tells the two apart by asking ctx.kinds again.
std::optional<std::uint32_t> Lowerer::const_index(Handle<Expression> h, Context& ctx) {
  if (!ctx.kinds->is_const(h)) return std::nullopt;
  const auto lit = ctx.eval->eval_literal(h);
  if (!lit) return std::nullopt;
  const auto n = literal_integer(*lit);
  if (!n || *n < 0 || *n > 0xffffffffLL) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

// Rebuilds a constant's value in the current arena, because a handle into the module's global
// expressions means nothing inside a function. Children are copied before the Splat or Compose
// that refers to them, and a named constant is replaced by its initializer. Recursion starts at
// depth 0 and fails at 65.
Result<Handle<Expression>> Lowerer::copy_constant(Handle<Expression> global, Span span, Context& ctx,
                                                  std::uint32_t depth) {
  // Held by value so that the pointers taken from it below stay valid whatever the nested appends
  // do.
  const Expression e = module_.global_expressions[global];
  if (depth > 64) return fail("the constant nests too deeply", span, "nested too deeply");
  if (const auto* c = e.get_if<expr::Constant>())
    return copy_constant(module_.constants[c->constant].init, span, ctx, depth + 1);
  if (const auto* sp = e.get_if<expr::Splat>()) {
    TRY(const auto v, copy_constant(sp->value, span, ctx, depth + 1));
    return append(expr::Splat{sp->size, v}, span, ctx);
  }
  if (const auto* k = e.get_if<expr::Compose>()) {
    std::vector<Handle<Expression>> parts;
    for (const auto part : k->components) {
      TRY(const auto v, copy_constant(part, span, ctx, depth + 1));
      parts.push_back(v);
    }
    return append(expr::Compose{k->ty, std::move(parts)}, span, ctx);
  }
  // Neither of these refers to another expression, so they can be appended as they are, without
  // translating handles.
  if (e.get_if<expr::Literal>() || e.get_if<expr::ZeroValue>()) return append(e, span, ctx);
  return fail("a constant's value is not a constant", span, "not a constant");
}

// Resolves a name with locals before module declarations and decides whether the result is a
// reference. A local brings its own flag, constants and overrides are values, and a global
// variable depends on its address space.
Result<Typed> Lowerer::identifier(const ast::expr::Ident& ident, Span span, Context& ctx) {
  const std::string_view name = ident.ident.ident.name;
  const Span name_span = ident.ident.ident.span;
  if (const auto local = local_lookup(name, ctx)) {
    if (!ident.ident.template_args.empty())
      return fail(fmt::format("`{}` takes no template arguments", name), span, "unexpected template list");
    return local->value;
  }
  if (const auto it = globals_.find(name); it != globals_.end()) {
    // A type is let through even with a template list, so that it gets the more fitting error
    // below, that a type is not a value.
    if (!ident.ident.template_args.empty() && !std::holds_alternative<Handle<Type>>(it->second))
      return fail(fmt::format("`{}` takes no template arguments", name), span, "unexpected template list");
    if (const auto* c = std::get_if<Handle<Constant>>(&it->second)) {
      // A function takes the value of an abstract constant rather than a reference to it, so that
      // nothing a function evaluates refers to a value of abstract type.
      const auto leaf = leaf_scalar(module_.types[module_.constants[*c].ty].inner, module_.types);
      if (ctx.function && leaf && is_abstract(*leaf)) {
        TRY(const auto h, copy_constant(module_.constants[*c].init, span, ctx, 0));
        return Typed{h, false};
      }
      TRY(const auto h, append(expr::Constant{*c}, span, ctx));
      return Typed{h, false};
    }
    if (const auto* o = std::get_if<Handle<Override>>(&it->second)) {
      // Only contexts that demand a constant refuse an override; other contexts, including module
      // scope, may refer to it.
      if (ctx.const_only)
        return fail(fmt::format("override `{}` is not known until the pipeline is created", name), name_span,
                    "not a constant expression");
      TRY(const auto h, append(expr::Override{*o}, span, ctx));
      return Typed{h, false};
    }
    if (const auto* g = std::get_if<Handle<GlobalVariable>>(&it->second)) {
      if (!ctx.function)
        return fail(fmt::format("variable `{}` cannot be used at module scope", name), name_span,
                    "not a constant expression");
      TRY(const auto h, append(expr::GlobalVariable{*g}, span, ctx));
      // A variable in the Handle space, which holds textures and samplers, is treated as a value.
      // load() therefore adds no Load for it, and taking its address fails because it is not a
      // reference.
      return Typed{h, module_.global_variables[*g].space.kind != AddressSpaceKind::Handle};
    }
    if (std::holds_alternative<Handle<Type>>(it->second))
      return fail(fmt::format("`{}` is a type, not a value", name), name_span, "a type");
    // What remains here is a function or an entry point, and both get the same message.
    return fail(fmt::format("function `{}` is used as a value", name), name_span, "a function");
  }
  return fail(fmt::format("unknown identifier `{}`", name), name_span, "unknown identifier");
}

// Central dispatch for all expression kinds. It returns a handle with a reference flag, and the
// caller decides whether to load. The id is checked before anything else because the error paths
// below read the expression's span.
Result<Typed> Lowerer::expression(ast::ExprId id, Context& ctx) {
  if (id >= unit_.expressions.size()) return fail("malformed syntax tree", Span{}, "expression missing");
  // This failure path lowers the counter by hand, because the guard does not exist yet. Building
  // the guard before the check would make that decrement a double one.
  if (++depth_ > MAX_DEPTH) {
    --depth_;
    return fail("the expression nests too deeply", unit_.expressions[id].span, "nested too deeply");
  }
  DepthGuard guard{depth_};
  const ast::Expression& e = unit_.expressions[id];
  const Span span = e.span;
  return std::visit(
      [&](const auto& k) -> Result<Typed> {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, ast::expr::Literal>) {
          if (std::holds_alternative<Literal::F16>(k.value.value) && !f16_)
            return fail("an `f16` literal needs the f16 extension", span, "f16 is not enabled");
          TRY(const auto h, append(expr::Literal{k.value}, span, ctx));
          return Typed{h, false};
        } else if constexpr (std::is_same_v<K, ast::expr::Ident>) {
          return identifier(k, span, ctx);
        } else if constexpr (std::is_same_v<K, ast::expr::Call>) {
          // The last argument says that the result is used, so calling a function without a result
          // fails here.
          return call(k, span, ctx, false);
        } else if constexpr (std::is_same_v<K, ast::expr::Unary>) {
          TRY(const Typed operand, expression(k.operand, ctx));
          return unary_tail(k, operand, span, ctx);
        } else if constexpr (std::is_same_v<K, ast::expr::Binary>) {
          // The left side is lowered and loaded before the right side is touched, which keeps
          // loads and calls in source order.
          TRY(const auto l, value(k.left, ctx));
          // A call to a declared function becomes a statement, and in the current block it would
          // run whatever the left side is. Only then is a branch needed; without such a call both
          // sides can be evaluated and joined by a plain Binary.
          if ((k.op == BinaryOperator::LogicalAnd || k.op == BinaryOperator::LogicalOr) && ctx.function &&
              calls_function(k.right, 0)) {
            return short_circuit(k.op, l, k.right, span, ctx);
          }
          TRY(const auto r, value(k.right, ctx));
          TRY(const auto h, binary(k.op, l, r, span, ctx));
          return Typed{h, false};
        } else if constexpr (std::is_same_v<K, ast::expr::Index>) {
          // The base is not loaded, so indexing a variable gives a reference to the element, which
          // can be stored to or have its address taken. The index itself is always a value.
          TRY(const Typed base, expression(k.base, ctx));
          TRY(const auto index, value(k.index, ctx));
          return index_tail(k, base, index, span, ctx);
        } else {
          TRY(const Typed base, expression(k.base, ctx));
          return member_tail(k, base, span, ctx);
        }
      },
      e.kind);
}

// The rest of a unary operation once its operand is lowered, out of the recursion's frames.
Result<Typed> Lowerer::unary_tail(const ast::expr::Unary& k, Typed operand, Span span, Context& ctx) {
  const Span at = span_of(unit_, k.operand);
  // Taking an address adds no expression: the handle already is the pointer, and only the flag
  // changes. Deref below does the reverse, so `&*p` ends with the very handle of `p`.
  if (k.op == ast::UnaryOp::AddressOf) {
    if (!operand.reference) return fail("cannot take the address of a value", at, "not a reference");
    TRY(const TypeInner inner, inner_of(operand.handle, ctx));
    const auto* p = std::get_if<type::Pointer>(&inner);
    if (p && p->space.kind == AddressSpaceKind::Handle)
      return fail("cannot take the address of a texture or sampler", at, "a handle");
    return Typed{operand.handle, false};
  }
  if (k.op == ast::UnaryOp::Deref) {
    if (operand.reference)
      return fail("cannot dereference a value that is not a pointer", at, "not a pointer");
    TRY(const TypeInner inner, inner_of(operand.handle, ctx));
    if (!std::holds_alternative<type::Pointer>(inner) && !std::holds_alternative<type::ValuePointer>(inner))
      return fail(fmt::format("cannot dereference `{}`", inner_text(inner)), at, "not a pointer");
    return Typed{operand.handle, true};
  }
  // From here on the operators work on values, so a reference is loaded first.
  TRY(auto v, load(operand, ctx, at));
  TRY(const TypeInner inner, inner_of(v, ctx));
  const auto leaf = leaf_scalar(inner, module_.types);
  UnaryOperator op = UnaryOperator::Negate;
  if (k.op == ast::UnaryOp::Negate) {
    // An array can have a leaf scalar too, which is why it is refused by shape as well as by kind.
    // Abstract numbers are accepted, so `-1` stays abstract and can still take its type from where
    // it is used.
    if (!leaf || leaf->kind == ScalarKind::Bool || leaf->kind == ScalarKind::Uint ||
        std::holds_alternative<type::Array>(inner))
      return fail(fmt::format("cannot negate `{}`", inner_text(inner)), at, "not a signed number");
  } else if (k.op == ast::UnaryOp::LogicalNot) {
    op = UnaryOperator::LogicalNot;
    if (!leaf || leaf->kind != ScalarKind::Bool || std::holds_alternative<type::Array>(inner))
      return fail(fmt::format("expected `bool`, found `{}`", inner_text(inner)), at, "not a bool");
  } else {
    op = UnaryOperator::BitwiseNot;
    if (!leaf || !is_integer(*leaf) || std::holds_alternative<type::Array>(inner))
      return fail(fmt::format("expected an integer, found `{}`", inner_text(inner)), at, "not an integer");
  }
  TRY(const auto h, append(expr::Unary{op, v}, span, ctx));
  return Typed{h, false};
}

Result<Typed> Lowerer::index_tail(const ast::expr::Index& k, Typed base, Handle<Expression> index, Span span,
                                  Context& ctx) {
  const Span index_span = span_of(unit_, k.index);
  TRY(const TypeInner index_inner, inner_of(index, ctx));
  const auto* is = std::get_if<type::Scalar>(&index_inner);
  if (!is || !is_integer(is->scalar))
    return fail(fmt::format("an index must be an integer, found `{}`", inner_text(index_inner)), index_span,
                "not an integer");
  TRY(TypeInner base_inner, inner_of(base.handle, ctx));
  // A pointer value is accepted as a base and treated like the location it points to, so `p[i]`
  // means the same as `(*p)[i]`.
  if (!base.reference && (std::holds_alternative<type::Pointer>(base_inner) ||
                          std::holds_alternative<type::ValuePointer>(base_inner))) {
    base.reference = true;
  }
  // From here `target` is the type being indexed, while base_inner stays the type of the handle.
  // They differ only for references, where `target` is what the pointer leads to.
  TypeInner target = base_inner;
  if (base.reference) {
    if (const auto* p = std::get_if<type::Pointer>(&base_inner)) target = module_.types[p->base].inner;
    if (const auto* p = std::get_if<type::ValuePointer>(&base_inner)) {
      // A ValuePointer with a size leads to a vector and one without a size to a single scalar;
      // the scalar is then refused below as not indexable.
      if (p->size) {
        target = type::Vector{*p->size, p->scalar};
      } else {
        target = type::Scalar{p->scalar};
      }
    }
  }
  // Stays empty for arrays whose size is not a plain number. A constant index into those is
  // accepted without an upper check.
  std::optional<std::uint32_t> bound;
  if (const auto* v = std::get_if<type::Vector>(&target)) {
    bound = static_cast<std::uint32_t>(v->size);
  } else if (const auto* m = std::get_if<type::Matrix>(&target)) {
    // Indexing a matrix selects a column, so the limit is the number of columns: with 4 columns of
    // 2 rows, the indices 0 to 3 are valid.
    bound = static_cast<std::uint32_t>(m->columns);
  } else if (const auto* a = std::get_if<type::Array>(&target)) {
    if (const auto* n = std::get_if<std::uint32_t>(&a->size)) bound = *n;
  } else if (const auto* b = std::get_if<type::BindingArray>(&target)) {
    if (const auto* n = std::get_if<std::uint32_t>(&b->size)) bound = *n;
  } else {
    return fail(fmt::format("cannot index into `{}`", inner_text(target)), span_of(unit_, k.base),
                "not an array, vector or matrix");
  }
  const auto fixed = const_index(index, ctx);
  // const_index gives no reason for an empty result, so a constant index without a usable number
  // is caught here. Otherwise it would be taken for a runtime index.
  if (ctx.kinds->is_const(index) && !fixed)
    return fail("a constant index must not be negative", index_span, "negative index");
  if (fixed && bound && *fixed >= *bound)
    return fail(fmt::format("index {} is out of bounds for `{}`", *fixed, inner_text(target)), index_span,
                "out of bounds");
  // A known index is stored as a number in AccessIndex, and the base keeps its scalar type,
  // abstract or not. Picking an element from an abstract vector by a constant therefore gives an
  // abstract value.
  if (fixed) {
    TRY(const auto h, append(expr::AccessIndex{base.handle, *fixed}, span, ctx));
    return Typed{h, base.reference};
  }
  // A runtime index cannot select from abstract values, so the index and a base that is a value
  // get concrete types first: `vec3(1, 2, 3)[i]` indexes a vector of 4-byte signed integers. A
  // reference is left alone, because converting it would lose the location.
  TRY(index, concretize(index, index_span, ctx));
  auto base_value = base.handle;
  if (!base.reference) {
    TRY(base_value, concretize(base_value, span_of(unit_, k.base), ctx));
  }
  TRY(const auto h, append(expr::Access{base_value, index}, span, ctx));
  return Typed{h, base.reference};
}

Result<Typed> Lowerer::member_tail(const ast::expr::Member& k, Typed base, Span span, Context& ctx) {
  TRY(const TypeInner base_inner, inner_of(base.handle, ctx));
  // As with indexing, a pointer value is accepted directly, so `p.x` means the same as `(*p).x`.
  if (!base.reference && (std::holds_alternative<type::Pointer>(base_inner) ||
                          std::holds_alternative<type::ValuePointer>(base_inner))) {
    base.reference = true;
  }
  TypeInner target = base_inner;
  std::optional<Handle<Type>> target_handle = (*ctx.typifier)[base.handle].handle();
  if (base.reference) {
    if (const auto* p = std::get_if<type::Pointer>(&base_inner)) {
      target = module_.types[p->base].inner;
      target_handle = p->base;
    }
    if (const auto* p = std::get_if<type::ValuePointer>(&base_inner)) {
      // The handle still names the pointer's own type at this point, which is not the type of the
      // target, so it is cleared.
      target_handle.reset();
      if (p->size) {
        target = type::Vector{*p->size, p->scalar};
      } else {
        target = type::Scalar{p->scalar};
      }
    }
  }
  const std::string_view member = k.member.name;
  if (const auto* st = std::get_if<type::Struct>(&target)) {
    for (std::size_t i = 0; i < st->members.size(); ++i) {
      // The position in the member list is also the index that AccessIndex takes. Members without
      // a name are skipped but still count as positions.
      if (st->members[i].name && *st->members[i].name == member) {
        TRY(const auto h, append(expr::AccessIndex{base.handle, static_cast<std::uint32_t>(i)}, span, ctx));
        return Typed{h, base.reference};
      }
    }
    const std::string tname = target_handle ? type_text(*target_handle) : "struct";
    return fail(fmt::format("no member `{}` in `{}`", member, tname), k.member.span, "unknown member");
  }
  const auto* vec = std::get_if<type::Vector>(&target);
  if (!vec)
    return fail(fmt::format("`{}` has no members", inner_text(target)), k.member.span,
                "not a struct or vector");
  // Entries past the length of the swizzle keep their zero value; the size passed to Swizzle says
  // how many of the four count.
  std::array<SwizzleComponent, 4> pattern{};
  const bool valid_size = !member.empty() && member.size() <= 4;
  int set = -1;  // 0 for xyzw, 1 for rgba
  bool ok = valid_size;
  for (std::size_t i = 0; ok && i < member.size(); ++i) {
    const char c = member[i];
    int comp = -1;
    int this_set = -1;
    if (c == 'x' || c == 'y' || c == 'z' || c == 'w') {
      // `w` comes before `x` in the character set, so it cannot be computed by subtraction like
      // the others: `z` - `x` is 2, but `w` has to be set to 3.
      comp = c == 'w' ? 3 : c - 'x';
      this_set = 0;
    } else if (c == 'r' || c == 'g' || c == 'b' || c == 'a') {
      comp = c == 'r' ? 0 : c == 'g' ? 1 : c == 'b' ? 2 : 3;
      this_set = 1;
    }
    // Refuses a letter from neither set, a mix of the sets such as `xg`, and a component the
    // vector does not have: `z` is 2, which is too large for a vector of size 2.
    if (comp < 0 || (set >= 0 && set != this_set) || comp >= static_cast<int>(vec->size)) {
      ok = false;
      break;
    }
    set = this_set;
    pattern[i] = static_cast<SwizzleComponent>(comp);
  }
  if (!ok)
    return fail(fmt::format("invalid swizzle `{}` of `{}`", member, inner_text(target)), k.member.span,
                "invalid swizzle");
  // A single component keeps the reference flag of its base, so `v.x` can be a place to store to.
  // The longer swizzle below loads the whole vector and gives a value, which has no location.
  if (member.size() == 1) {
    TRY(const auto h,
        append(expr::AccessIndex{base.handle, static_cast<std::uint32_t>(pattern[0])}, span, ctx));
    return Typed{h, base.reference};
  }
  TRY(const auto v, load(base, ctx, span_of(unit_, k.base)));
  TRY(const auto h, append(expr::Swizzle{static_cast<VectorSize>(member.size()), v, pattern}, span, ctx));
  return Typed{h, false};
}

// Checks the operands, converts abstract ones to the type of the other side and appends the
// operation. Both handles must be values, since no Load is added here. Work runs in a fixed order:
// shifts leave early, then the scalars are made equal, then each operator checks the shapes.
Result<Handle<Expression>> Lowerer::binary(BinaryOperator op, Handle<Expression> l, Handle<Expression> r,
                                           Span span, Context& ctx) {
  TRY(TypeInner li, inner_of(l, ctx));
  TRY(TypeInner ri, inner_of(r, ctx));
  // Captures by reference, so the message shows the types as they are at the moment of failure,
  // including conversions already made.
  auto mismatch = [&]() {
    const std::string message =
        fmt::format("cannot apply `{}` to `{}` and `{}`", op_text(op), inner_text(li), inner_text(ri));
    return fail(message, span, message);
  };
  auto ls = leaf_scalar(li, module_.types);
  auto rs = leaf_scalar(ri, module_.types);
  // A leaf scalar alone is not enough to be an operand: arrays and atomics are refused by shape
  // before their scalars are looked at.
  if (!ls || !rs || std::holds_alternative<type::Array>(li) || std::holds_alternative<type::Array>(ri) ||
      std::holds_alternative<type::Atomic>(li) || std::holds_alternative<type::Atomic>(ri))
    return mismatch();
  // Shifts are handled apart because their two sides do not share a type. The amount must be
  // unsigned, so in `x << 3` with a concrete `x` the 3 becomes a 4-byte unsigned integer, while an
  // amount that is already signed is refused.
  if (op == BinaryOperator::ShiftLeft || op == BinaryOperator::ShiftRight) {
    if (!is_integer(*ls) || !is_integer(*rs)) return mismatch();
    if (rs->kind == ScalarKind::AbstractInt && !is_abstract(*ls)) {
      TRY(r, convert_scalar(r, Scalar{ScalarKind::Uint, 4}, span, ctx));
    } else if (rs->kind == ScalarKind::Sint) {
      return mismatch();
    }
    // With an abstract left side and a concrete amount, as in `1 << n`, the left side has nothing
    // to take its type from and gets the default signed one. If both are abstract they stay so.
    if (is_abstract(*ls) && !is_abstract(*rs)) {
      TRY(l, concretize(l, span, ctx));
    }
    return append(expr::Binary{op, l, r}, span, ctx);
  }
  // A concrete side decides the type of an abstract one. When both are abstract but differ, the
  // integer becomes an abstract float: in `2 * 1.5` the 2 is converted. Two different concrete
  // scalars pass through unchanged and fail at the comparison below.
  if (is_abstract(*ls) && !is_abstract(*rs)) {
    TRY(l, convert_scalar(l, *rs, span, ctx));
  } else if (is_abstract(*rs) && !is_abstract(*ls)) {
    TRY(r, convert_scalar(r, *ls, span, ctx));
  } else if (is_abstract(*ls) && is_abstract(*rs) && *ls != *rs) {
    const Scalar af{ScalarKind::AbstractFloat, 8};
    if (ls->kind == ScalarKind::AbstractInt) {
      TRY(l, convert_scalar(l, af, span, ctx));
    } else {
      TRY(r, convert_scalar(r, af, span, ctx));
    }
  }
  // The conversions may have replaced both handles, so the types and scalars found earlier are out
  // of date and must be read again before the shape checks.
  TRY(li, inner_of(l, ctx));
  TRY(ri, inner_of(r, ctx));
  ls = leaf_scalar(li, module_.types);
  rs = leaf_scalar(ri, module_.types);
  if (!ls || !rs || *ls != *rs) return mismatch();
  const bool lvec = std::holds_alternative<type::Vector>(li);
  const bool rvec = std::holds_alternative<type::Vector>(ri);
  const bool lsc = std::holds_alternative<type::Scalar>(li);
  const bool rsc = std::holds_alternative<type::Scalar>(ri);
  const bool lmat = std::holds_alternative<type::Matrix>(li);
  const bool rmat = std::holds_alternative<type::Matrix>(ri);
  switch (op) {
    case BinaryOperator::Add:
    case BinaryOperator::Subtract:
    case BinaryOperator::Divide:
    case BinaryOperator::Modulo:
      if (ls->kind == ScalarKind::Bool) return mismatch();
      // Matrices can only be added or subtracted, and only with exactly the same type on both
      // sides; a matrix with a scalar fails here too.
      if (lmat || rmat) {
        if (!(lmat && rmat && li == ri) || op == BinaryOperator::Divide || op == BinaryOperator::Modulo)
          return mismatch();
        break;
      }
      // The scalar is spread to the size of the vector, so that both operands of these operators
      // have one shape. Multiply below does not need this and passes a scalar on as it is.
      if (lvec && rsc) {
        TRY(r, append(expr::Splat{std::get<type::Vector>(li).size, r}, span, ctx));
      } else if (lsc && rvec) {
        TRY(l, append(expr::Splat{std::get<type::Vector>(ri).size, l}, span, ctx));
      } else if (li != ri) {
        return mismatch();
      }
      break;
    case BinaryOperator::Multiply:
      if (ls->kind == ScalarKind::Bool) return mismatch();
      if (lmat && rmat) {
        // The left side's columns must match the right side's rows: 3 columns by 2 rows times 4
        // columns by 3 rows is allowed, since 3 = 3. A vector on the right is measured against the
        // columns, a vector on the left against the rows.
        if (std::get<type::Matrix>(li).columns != std::get<type::Matrix>(ri).rows) return mismatch();
      } else if (lmat && rvec) {
        if (std::get<type::Matrix>(li).columns != std::get<type::Vector>(ri).size) return mismatch();
      } else if (lvec && rmat) {
        if (std::get<type::Vector>(li).size != std::get<type::Matrix>(ri).rows) return mismatch();
      } else if (lvec && rvec) {
        if (li != ri) return mismatch();
      } else if (!(lsc || rsc)) {
        return mismatch();
      }
      break;
    case BinaryOperator::Equal:
    case BinaryOperator::NotEqual:
    case BinaryOperator::Less:
    case BinaryOperator::LessEqual:
    case BinaryOperator::Greater:
    case BinaryOperator::GreaterEqual:
      // Testing only the left side for a matrix is enough, because equal types make the right side
      // one too. Bools have no order, so they can be compared only for equality.
      if (li != ri || lmat) return mismatch();
      if (ls->kind == ScalarKind::Bool && op != BinaryOperator::Equal && op != BinaryOperator::NotEqual)
        return mismatch();
      break;
    case BinaryOperator::And:
    case BinaryOperator::InclusiveOr:
    case BinaryOperator::ExclusiveOr:
      // Floats are refused altogether. Bools may be joined with `&` and `|`, also as vectors, but
      // not with `^`.
      if (li != ri || lmat || is_float(*ls)) return mismatch();
      if (ls->kind == ScalarKind::Bool && op == BinaryOperator::ExclusiveOr) return mismatch();
      break;
    case BinaryOperator::LogicalAnd:
    case BinaryOperator::LogicalOr:
      // Only single bools are accepted, not vectors of them.
      if (!lsc || !rsc || ls->kind != ScalarKind::Bool) return mismatch();
      break;
    // Shifts have already returned above, so no operator with a rule of its own arrives here.
    default:
      break;
  }
  return append(expr::Binary{op, l, r}, span, ctx);
}

// Searches the syntax tree before anything is lowered, because the choice of a branch must be made
// before the right side adds statements. Only functions declared in the module count; for builtins
// and constructors the arguments are searched instead. Past the depth limit it answers false, and
// expression() refuses such nesting itself.
bool Lowerer::calls_function(ast::ExprId id, std::uint32_t depth) const {
  if (id >= unit_.expressions.size() || depth > MAX_DEPTH) return false;
  return std::visit(
      [&](const auto& k) -> bool {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, ast::expr::Call>) {
          const auto it = globals_.find(k.callee.ident.name);
          if (it != globals_.end() && std::holds_alternative<Handle<Function>>(it->second)) return true;
          for (const auto a : k.args) {
            if (calls_function(a, depth + 1)) return true;
          }
          return false;
        } else if constexpr (std::is_same_v<K, ast::expr::Unary>) {
          return calls_function(k.operand, depth + 1);
        } else if constexpr (std::is_same_v<K, ast::expr::Binary>) {
          return calls_function(k.left, depth + 1) || calls_function(k.right, depth + 1);
        } else if constexpr (std::is_same_v<K, ast::expr::Index>) {
          return calls_function(k.base, depth + 1) || calls_function(k.index, depth + 1);
        } else if constexpr (std::is_same_v<K, ast::expr::Member>) {
          return calls_function(k.base, depth + 1);
        } else {
          return false;
        }
      },
      unit_.expressions[id].kind);
}

// `a && f()` runs `f` only when `a` holds: the result goes through a variable set in a branch.
Result<Typed> Lowerer::short_circuit(BinaryOperator op, Handle<Expression> left, ast::ExprId right, Span span,
                                     Context& ctx) {
  const Span at = span_of(unit_, right);
  const Handle<Type> boolean = add_type(type::Scalar{Scalar{ScalarKind::Bool, 1}}, span);
  // The left side is checked to be a bool before the variable is made, so a type error leaves no
  // unused variable behind.
  TRY(const auto l, convert_to(left, boolean, span, ctx));
  const auto var =
      ctx.function->local_variables.append(LocalVariable{std::nullopt, boolean, std::nullopt}, span);
  TRY(const auto ptr, append(expr::LocalVariable{var}, span, ctx));
  // Storing the left value first makes it the answer when the branch is not taken: false for `&&`,
  // true for `||`. The branch then only has to overwrite it.
  push(ctx, stmt::Store{ptr, l}, span);
  stmt::If branch{l, {}, {}};
  Block* saved = ctx.block;
  // `&&` needs its right side when the left is true and `||` when it is false. Pointing ctx.block
  // at that arm sends the statements of the right side, including its calls, into the branch.
  ctx.block = op == BinaryOperator::LogicalAnd ? &branch.accept : &branch.reject;
  // TRY is avoided until ctx.block is restored. An early return here would leave it pointing into
  // `branch`, which is destroyed when this method ends.
  auto r = value(right, ctx);
  if (r) r = convert_to(*r, boolean, at, ctx);
  if (r) push(ctx, stmt::Store{ptr, *r}, at);
  ctx.block = saved;
  if (!r) return base::Unexpected<ParseError>(std::move(r).error());
  // The branch is moved into the outer block only after it is filled. The Load must follow it, so
  // that it reads the value left by either path.
  push(ctx, std::move(branch), span);
  TRY(const auto h, append(expr::Load{ptr}, span, ctx));
  return Typed{h, false};
}

// ---- constructors

Result<Handle<Expression>> Lowerer::construct(const ast::expr::Call& call, Span span, Context& ctx,
                                              std::optional<Handle<Type>> ty, std::string_view generic) {
  // Arguments are lowered from left to right before the target type is looked at. `spans` runs
  // parallel to `args`, so entry i of one belongs to entry i of the other.
  std::vector<Handle<Expression>> args;
  std::vector<Span> spans;
  for (const auto a : call.args) {
    TRY(const auto h, value(a, ctx));
    args.push_back(h);
    spans.push_back(span_of(unit_, a));
  }
  const Span name_span = call.callee.ident.span;
  // The scalar that components of mixed kinds share: the concrete one, else an abstract float when any
  // is a float, else an abstract integer.
  auto common_scalar = [&]() -> Result<std::optional<Scalar>> {
    // Concrete scalars must all agree, and one is enough to decide: `1, 2u, 3` gives an unsigned
    // integer, while `1, 2.5` gives an abstract float. The empty result occurs only without
    // arguments.
    std::optional<Scalar> concrete;
    bool any_float = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
      TRY(const TypeInner inner, inner_of(args[i], ctx));
      const auto s = leaf_scalar(inner, module_.types);
      if (!s)
        return fail(fmt::format("`{}` cannot be a component", inner_text(inner)), spans[i], "not a number");
      if (!is_abstract(*s)) {
        if (concrete && *concrete != *s) {
          const std::string message =
              fmt::format("expected `{}`, found `{}`", scalar_text(*concrete), scalar_text(*s));
          return fail(message, spans[i], message);
        }
        concrete = *s;
      }
      if (s->kind == ScalarKind::AbstractFloat) any_float = true;
    }
    if (concrete) return concrete;
    if (args.empty()) return std::optional<Scalar>();
    return std::optional<Scalar>(any_float ? Scalar{ScalarKind::AbstractFloat, 8}
                                           : Scalar{ScalarKind::AbstractInt, 8});
  };
  // Without a given type it is inferred from the arguments. `generic` must then be `array`, `vecN`
  // or `matCxR`, as call() makes sure, because the sizes are read from fixed positions in the
  // name.
  if (!ty) {
    if (args.empty())
      return fail(fmt::format("cannot infer the type of `{}()` without arguments", generic), name_span,
                  "add template arguments");
    TRY(auto s, common_scalar());
    if (generic == "array") {
      // The elements of an inferred array always become concrete, so `array(1, 2)` holds 4-byte
      // signed integers. Inferred vectors and matrices may stay abstract.
      if (is_abstract(*s))
        s = s->kind == ScalarKind::AbstractInt ? Scalar{ScalarKind::Sint, 4} : Scalar{ScalarKind::Float, 4};
      for (std::size_t i = 0; i < args.size(); ++i) {
        TRY(args[i], convert_scalar(args[i], *s, spans[i], ctx));
      }
      // Once the scalars agree, the first element sets the type. Converting the others to it then
      // catches differences in shape, such as a vector of 3 after a vector of 2.
      TRY(const Handle<Type> elem, type_handle_of(args[0], ctx));
      for (std::size_t i = 0; i < args.size(); ++i) {
        TRY(args[i], convert_to(args[i], elem, spans[i], ctx));
      }
      const Layout l = layout(elem);
      // Rounds the element size up to a multiple of its alignment: size 12 with alignment 16 gives
      // (12 + 15) / 16 * 16 = 16.
      const std::uint32_t stride = (l.size + l.align - 1) / l.align * l.align;
      const Handle<Type> at =
          add_type(type::Array{elem, static_cast<std::uint32_t>(args.size()), stride}, span);
      return append(expr::Compose{at, std::move(args)}, span, ctx);
    }
    if (generic.substr(0, 3) == "vec") {
      ty = add_type(type::Vector{static_cast<VectorSize>(generic[3] - '0'), *s}, span);
    } else {
      // A matrix holds only floats, so whole numbers without a type are turned into abstract
      // floats, while concrete integers and bools are refused.
      if (s->kind == ScalarKind::AbstractInt) s = Scalar{ScalarKind::AbstractFloat, 8};
      if (s->kind != ScalarKind::Float && s->kind != ScalarKind::AbstractFloat)
        return fail("a matrix holds floating-point values", spans[0], "not a float");
      // The digits are columns first, then rows: `mat3x2` has its 3 at position 3 and its 2 at
      // position 5, which gives 3 columns of 2 rows.
      ty = add_type(type::Matrix{static_cast<VectorSize>(generic[3] - '0'),
                                 static_cast<VectorSize>(generic[5] - '0'), *s},
                    span);
    }
  }
  const Handle<Type> target = *ty;
  const TypeInner inner = module_.types[target].inner;
  // Without arguments the result is the zero value of the type, which exists only for an array
  // whose size is a plain number.
  if (args.empty()) {
    if (std::holds_alternative<type::Array>(inner) &&
        !std::holds_alternative<std::uint32_t>(std::get<type::Array>(inner).size))
      return fail("cannot construct a runtime-sized array", name_span, "not constructible");
    return append(expr::ZeroValue{target}, span, ctx);
  }
  const std::string tname = type_text(target);
  auto count_error = [&](std::size_t expected) {
    return fail(fmt::format("`{}` takes {} argument{}, found {}", tname, expected, expected == 1 ? "" : "s",
                            args.size()),
                span, fmt::format("expected {} argument{}", expected, expected == 1 ? "" : "s"));
  };
  // A value conversion of a scalar, vector or matrix to the same shape with `to`'s scalar.
  auto conversion = [&](Handle<Expression> arg, Span at, Scalar to) -> Result<Handle<Expression>> {
    TRY(const TypeInner ai, inner_of(arg, ctx));
    const auto from = leaf_scalar(ai, module_.types);
    if (!from)
      return fail(fmt::format("cannot convert `{}` to `{}`", inner_text(ai), tname), at, "not convertible");
    // An explicit conversion allows more than convert_scalar does. The automatic cases still go
    // there; the others become an As expression, whose operand must be concrete. In `i32(1.5)` the
    // 1.5 first becomes a 4-byte float and is then converted to an integer.
    if (*from == to) return arg;
    if ((from->kind == ScalarKind::AbstractInt && to.kind != ScalarKind::Bool) ||
        (from->kind == ScalarKind::AbstractFloat && is_float(to)))
      return convert_scalar(arg, to, at, ctx);
    if (is_abstract(*from)) {
      TRY(arg, concretize(arg, at, ctx));
    }
    return append(expr::As{arg, to.kind, to.width}, span, ctx);
  };
  if (const auto* s = std::get_if<type::Scalar>(&inner)) {
    if (args.size() != 1) return count_error(1);
    TRY(const TypeInner ai, inner_of(args[0], ctx));
    if (!std::holds_alternative<type::Scalar>(ai))
      return fail(fmt::format("cannot convert `{}` to `{}`", inner_text(ai), tname), spans[0],
                  "not a scalar");
    return conversion(args[0], spans[0], s->scalar);
  }
  if (const auto* v = std::get_if<type::Vector>(&inner)) {
    // One scalar fills all components, but only with an automatic conversion: a concrete integer
    // cannot fill a float vector. One vector of the same size is an explicit conversion, so there
    // the scalar kind may change.
    if (args.size() == 1) {
      TRY(const TypeInner ai, inner_of(args[0], ctx));
      if (std::holds_alternative<type::Scalar>(ai)) {
        TRY(const auto a, convert_scalar(args[0], v->scalar, spans[0], ctx));
        return append(expr::Splat{v->size, a}, span, ctx);
      }
      if (const auto* av = std::get_if<type::Vector>(&ai); av && av->size == v->size)
        return conversion(args[0], spans[0], v->scalar);
    }
    // Scalars and vectors may be mixed as long as their components add up: a vector of 2 and two
    // scalars give 2 + 1 + 1 = 4.
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
      TRY(args[i], convert_scalar(args[i], v->scalar, spans[i], ctx));
      TRY(const TypeInner ai, inner_of(args[i], ctx));
      if (std::holds_alternative<type::Scalar>(ai)) {
        count += 1;
      } else if (const auto* av = std::get_if<type::Vector>(&ai)) {
        count += static_cast<std::uint32_t>(av->size);
      } else {
        return fail(fmt::format("`{}` cannot be a component of `{}`", inner_text(ai), tname), spans[i],
                    "not a scalar or vector");
      }
    }
    if (count != static_cast<std::uint32_t>(v->size))
      return fail(fmt::format("`{}` needs {} components, found {}", tname, static_cast<int>(v->size), count),
                  span, "wrong number of components");
    return append(expr::Compose{target, std::move(args)}, span, ctx);
  }
  if (const auto* m = std::get_if<type::Matrix>(&inner)) {
    const auto cols = static_cast<std::size_t>(m->columns);
    const auto rows = static_cast<std::size_t>(m->rows);
    if (args.size() == 1) {
      TRY(const TypeInner ai, inner_of(args[0], ctx));
      if (const auto* am = std::get_if<type::Matrix>(&ai);
          am && am->columns == m->columns && am->rows == m->rows)
        return conversion(args[0], spans[0], m->scalar);
    }
    // A matrix is composed from its columns, each a vector as long as the number of rows. Scalars
    // given one by one are first gathered into such vectors.
    const Handle<Type> column = add_type(type::Vector{m->rows, m->scalar}, span);
    if (args.size() == cols) {
      for (std::size_t i = 0; i < args.size(); ++i) {
        TRY(args[i], convert_scalar(args[i], m->scalar, spans[i], ctx));
        TRY(args[i], convert_to(args[i], column, spans[i], ctx));
      }
      return append(expr::Compose{target, std::move(args)}, span, ctx);
    }
    if (args.size() == cols * rows) {
      std::vector<Handle<Expression>> columns;
      for (std::size_t c = 0; c < cols; ++c) {
        std::vector<Handle<Expression>> parts;
        for (std::size_t r = 0; r < rows; ++r) {
          // Scalars are taken column by column: with 2 columns of 3 rows, column 1 and row 2 give
          // 1 * 3 + 2 = 5, the sixth argument.
          const std::size_t i = c * rows + r;
          TRY(auto a, convert_scalar(args[i], m->scalar, spans[i], ctx));
          TRY(const TypeInner ai, inner_of(a, ctx));
          if (!std::holds_alternative<type::Scalar>(ai))
            return fail(fmt::format("expected `{}`, found `{}`", scalar_text(m->scalar), inner_text(ai)),
                        spans[i], "not a scalar");
          parts.push_back(a);
        }
        TRY(const auto col, append(expr::Compose{column, std::move(parts)}, span, ctx));
        columns.push_back(col);
      }
      return append(expr::Compose{target, std::move(columns)}, span, ctx);
    }
    return fail(fmt::format("`{}` takes {} columns or {} scalars, found {} arguments", tname, cols,
                            cols * rows, args.size()),
                span, "wrong number of arguments");
  }
  if (const auto* a = std::get_if<type::Array>(&inner)) {
    const auto* n = std::get_if<std::uint32_t>(&a->size);
    if (!n)
      return fail("cannot construct an array whose size is not a constant", name_span, "not constructible");
    if (args.size() != *n) return count_error(*n);
    for (std::size_t i = 0; i < args.size(); ++i) {
      // The element type is fixed here, so each argument must fit it by itself; no common scalar
      // is looked for.
      TRY(args[i], convert_to(args[i], a->base, spans[i], ctx));
    }
    return append(expr::Compose{target, std::move(args)}, span, ctx);
  }
  if (const auto* st = std::get_if<type::Struct>(&inner)) {
    // Members are filled by position, and none may be left out unless all are, which gives the
    // zero value above.
    if (args.size() != st->members.size()) return count_error(st->members.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
      TRY(args[i], convert_to(args[i], st->members[i].ty, spans[i], ctx));
    }
    return append(expr::Compose{target, std::move(args)}, span, ctx);
  }
  return fail(fmt::format("cannot construct a value of `{}`", tname), name_span, "not constructible");
}

// ---- calls

Result<Typed> Lowerer::call(const ast::expr::Call& c, Span span, Context& ctx, bool as_statement) {
  // A name is looked up in a fixed order: locals, module declarations, builtins, the generic
  // constructors and finally type names. A module declaration therefore hides a builtin of the
  // same name, and a local one makes the call an error.
  const std::string_view name = c.callee.ident.name;
  const Span name_span = c.callee.ident.span;
  if (local_lookup(name, ctx))
    return fail(fmt::format("`{}` is not a function", name), name_span, "a local value");
  if (const auto it = globals_.find(name); it != globals_.end()) {
    if (const auto* ty = std::get_if<Handle<Type>>(&it->second)) {
      if (!c.callee.template_args.empty())
        return fail(fmt::format("`{}` takes no template arguments", name), name_span,
                    "unexpected template list");
      TRY(const auto h, construct(c, span, ctx, *ty, name));
      return Typed{h, false};
    }
    if (std::holds_alternative<EntryPointName>(it->second))
      return fail(fmt::format("entry point `{}` cannot be called", name), name_span, "an entry point");
    const auto* fh = std::get_if<Handle<Function>>(&it->second);
    if (!fh) return fail(fmt::format("`{}` is not a function", name), name_span, "not a function");
    if (!ctx.function)
      return fail(fmt::format("function `{}` cannot be called in a constant expression", name), name_span,
                  "not a constant expression");
    if (!c.callee.template_args.empty())
      return fail(fmt::format("`{}` takes no template arguments", name), name_span,
                  "unexpected template list");
    const Function& callee = module_.functions[*fh];
    if (c.args.size() != callee.arguments.size())
      return fail(fmt::format("function `{}` takes {} argument{}, found {}", name, callee.arguments.size(),
                              callee.arguments.size() == 1 ? "" : "s", c.args.size()),
                  span,
                  fmt::format("expected {} argument{}", callee.arguments.size(),
                              callee.arguments.size() == 1 ? "" : "s"));
    // Parameter and result types are copied out before the arguments are lowered, so the steps
    // after this no longer depend on the `callee` reference.
    std::vector<Handle<Type>> params;
    for (const auto& a : callee.arguments) params.push_back(a.ty);
    const std::optional<Handle<Type>> result_ty =
        callee.result ? std::optional(callee.result->ty) : std::nullopt;
    std::vector<Handle<Expression>> args;
    for (std::size_t i = 0; i < c.args.size(); ++i) {
      TRY(auto a, value(c.args[i], ctx));
      TRY(a, convert_to(a, params[i], span_of(unit_, c.args[i]), ctx));
      args.push_back(a);
    }
    if (!result_ty && !as_statement)
      return fail(fmt::format("function `{}` has no result", name), name_span, "no result to use");
    // Keep this order: the arguments are complete, flush runs, the CallResult is appended, and the
    // Call statement that gives it its value is pushed last.
    flush(ctx);
    std::optional<Handle<Expression>> result;
    if (result_ty) {
      TRY(result, append(expr::CallResult{*fh}, span, ctx));
    }
    push(ctx, stmt::Call{*fh, std::move(args), result}, span);
    // The empty Typed holds no usable value. It is returned only for a call made as a statement,
    // since the check above refuses other uses of a function without a result.
    if (!result) return Typed{};
    return Typed{*result, false};
  }
  TRY(const auto b, builtin(c, span, ctx, as_statement));
  // An empty result means the name is not a builtin, and the search goes on with types.
  if (b) return *b;
  // A predeclared type used as a constructor.
  const bool generic_vec = (name == "vec2" || name == "vec3" || name == "vec4");
  // Checks each character because construct reads the sizes straight from the name, at positions 3
  // and 5.
  const bool generic_mat = name.size() == 6 && name.substr(0, 3) == "mat" && name[3] >= '2' &&
                           name[3] <= '4' && name[4] == 'x' && name[5] >= '2' && name[5] <= '4';
  // Only names without a template list have their type inferred. With one, as in `vec3<f32>`, the
  // type is complete and resolve_type below handles it.
  if (c.callee.template_args.empty() && (generic_vec || generic_mat || name == "array")) {
    TRY(const auto h, construct(c, span, ctx, std::nullopt, name));
    return Typed{h, false};
  }
  auto ty = resolve_type(c.callee);
  if (!ty) {
    // Rewrites the error, since a name followed by arguments more likely meant a function. This
    // depends on how the message of resolve_type begins, so the two texts must be changed
    // together.
    if (ty.error().message.rfind("unknown type", 0) == 0)
      return fail(fmt::format("unknown function `{}`", name), name_span, "unknown function");
    return base::Unexpected<ParseError>(std::move(ty).error());
  }
  TRY(const auto h, construct(c, span, ctx, *ty, name));
  return Typed{h, false};
}

}  // namespace platform::shader::wgsl::lowering
