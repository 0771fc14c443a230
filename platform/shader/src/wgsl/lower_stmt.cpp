// Functions and statements of the lowering: arguments and results with their bindings, entry points,
// local declarations, control flow (for and while become loops) and assignments, with emit statements
// placed before the statement that uses what they evaluate.

#include <fmt/format.h>

#include <set>
#include <unordered_set>
#include <utility>

#include "lower.hpp"

namespace platform::shader::wgsl::lowering {

using namespace ir;

namespace {

// Turns one function declaration at a time into an ir::Function, or an EntryPoint that holds one,
// and stores it in module_. function_decl builds a Context around its local Function and hands it
// down through block, statements and statement, which call one another for nested code. Lowered
// expressions pile up in the function's arena, and the next flush emits them into whichever block
// ctx.block points at, so flush has to come before ctx.block moves elsewhere. Failures travel up
// as a Result, and the function is appended to module_ only once its whole body has been lowered.
constexpr std::uint32_t MAX_DEPTH = 256;

// An id is an index into the unit's expressions. One that is out of range gives an empty span here
// rather than a read past the end, so error paths can call this without checking first.
Span span_of(const ast::TranslationUnit& unit, ast::ExprId id) {
  return id < unit.expressions.size() ? unit.expressions[id].span : Span{};
}

// Kinds a statement produces: they are never emitted.
bool is_statement_result(const Expression& e) {
  return e.get_if<expr::CallResult>() || e.get_if<expr::AtomicResult>() ||
         e.get_if<expr::WorkGroupUniformLoadResult>() || e.get_if<expr::SubgroupBallotResult>() ||
         e.get_if<expr::SubgroupOperationResult>() || e.get_if<expr::RayQueryProceedResult>();
}

// Looks at the last top-level statement only and does not descend. A body that ends in an `if`
// returning from both arms therefore counts as not ending in a jump, and function_decl still adds
// a Return after it.
bool ends_in_jump(const Block& b) {
  if (b.empty()) return false;
  const Statement& last = b[b.size() - 1];
  return last.get_if<stmt::Return>() || last.get_if<stmt::Kill>();
}

}  // namespace

// Covers the arena from emit_start to its end with Emit statements, one per unbroken run of
// expressions that need evaluating. With emit_start 4 and end 9, where 4 and 7 are literals, it
// emits [5, 7) and [8, 9). A second call with nothing appended in between emits nothing. Without a
// block or a function it returns early and leaves emit_start as it was.
void Lowerer::flush(Context& ctx) {
  if (!ctx.block || !ctx.function) return;
  const auto end = static_cast<std::uint32_t>(ctx.arena->size());
  // Values of abstract type are constants that only conversions read; they are never evaluated.
  if (end > ctx.emit_start) make_room(ctx, end);
  // Types are grown up to the last new expression in one go, so that each lookup in the loop below
  // finds its entry. If that fails, typed is false and the test for abstract types is left out.
  const bool typed = end > ctx.emit_start && ctx.typifier
                                                 ->grow(Handle<Expression>::from_index(end - 1), *ctx.arena,
                                                        ResolveContext{module_, ctx.function})
                                                 .has_value();
  std::uint32_t run = ctx.emit_start;
  // The loop runs one step past the last expression: at i == end skip is still true, which closes
  // a run that reaches the end of the arena.
  for (std::uint32_t i = ctx.emit_start; i <= end; ++i) {
    bool skip = true;
    if (i < end) {
      const auto h = Handle<Expression>::from_index(i);
      const Expression& e = (*ctx.arena)[h];
      skip = e.needs_no_emit() || is_statement_result(e);
      if (!skip && typed) {
        // Types without a leaf scalar give an empty optional and stay in the run.
        const auto leaf = leaf_scalar(ctx.typifier->inner(h, module_.types), module_.types);
        skip = leaf && is_abstract(*leaf);
      }
    }
    if (skip) {
      if (run < i) {
        const Span span{ctx.arena->get_span(Handle<Expression>::from_index(run)).start,
                        ctx.arena->get_span(Handle<Expression>::from_index(i - 1)).end};
        ctx.block->push(stmt::Emit{Range<Expression>::from_indices(run, i)}, span);
      }
      // The skipped expression itself belongs to no run, so the next one starts just after it.
      run = i + 1;
    }
  }
  ctx.emit_start = end;
}

// Flushing first puts the operands of the statement into the block ahead of it. Appending to
// ctx.block directly would let a Store or Return refer to a value that is emitted later or not at
// all.
void Lowerer::push(Context& ctx, Statement statement, Span span) {
  flush(ctx);
  ctx.block->push(std::move(statement), span);
}

// Lowers a list into `out` without opening a scope, which lets a loop share one scope between its
// body and continuing block, and a `for` keep its initialiser visible to the rest. ctx.block is
// put back on success and on failure alike.
Result<void> Lowerer::statements(const std::vector<ast::Statement>& list, Context& ctx, Block& out) {
  Block* saved = ctx.block;
  // Whatever is still pending was evaluated before the nested code, so it goes to the outer block.
  // Emitted inside `out`, it would be evaluated only when that branch runs.
  flush(ctx);
  ctx.block = &out;
  for (const auto& s : list) {
    auto r = statement(s, ctx);
    if (!r) {
      ctx.block = saved;
      return r;
    }
  }
  // Expressions appended after the last statement's own flush still belong to `out`, so they are
  // emitted before ctx.block goes back.
  flush(ctx);
  ctx.block = saved;
  return {};
}

// The scope is popped before the result is looked at, so a failed body leaves the scope stack
// balanced.
Result<void> Lowerer::block(const ast::Block& b, Context& ctx, Block& out) {
  ctx.scopes.emplace_back();
  auto r = statements(b.statements, ctx, out);
  ctx.scopes.pop_back();
  return r;
}

// Works in four steps: attributes, signature, entry point data, then the body. The checks between
// attributes wait until all of them are read, because `@workgroup_size` may stand before or after
// `@compute`.
Result<void> Lowerer::function_decl(const ast::decl::Function& fn, Span span) {
  std::optional<ShaderStage> stage;
  std::optional<EarlyDepthTest> early;
  const ast::Attribute* workgroup = nullptr;
  Function f;
  f.name = std::string(fn.name.name);
  // Starts from the module's own filter, and each `@diagnostic` attribute is given the leaf so
  // far, so several of them chain in source order. The function records the leaf only if it
  // brought a filter itself.
  std::optional<Handle<DiagnosticFilterNode>> leaf = module_.diagnostic_filter_leaf;
  bool own_filters = false;
  for (const auto& a : fn.attributes) {
    const std::string_view n = a.name.name;
    // Shared by the three stage attributes. It turns down both a second stage, as in `@vertex
    // @fragment`, and arguments, as in `@vertex(1)`.
    auto set_stage = [&](ShaderStage s) -> Result<void> {
      if (stage) return fail("a function has at most one shader stage", a.span, "second stage attribute");
      if (!a.args.empty())
        return fail(fmt::format("`@{}` takes no arguments", n), a.span, "unexpected arguments");
      stage = s;
      return {};
    };
    if (n == "vertex") {
      TRY_VOID(set_stage(ShaderStage::Vertex));
    } else if (n == "fragment") {
      TRY_VOID(set_stage(ShaderStage::Fragment));
    } else if (n == "compute") {
      TRY_VOID(set_stage(ShaderStage::Compute));
    } else if (n == "workgroup_size") {
      if (a.args.empty() || a.args.size() > 3)
        return fail("`@workgroup_size` takes one to three arguments", a.span, "expected 1 to 3 arguments");
      workgroup = &a;
    } else if (n == "must_use") {
    } else if (n == "diagnostic") {
      TRY(leaf, diagnostic_attribute(a, leaf));
      own_filters = true;
    } else if (n == "early_depth_test") {
      // The bare attribute means the same as `force`.
      if (a.args.empty()) {
        early = EarlyDepthTestForce{};
      } else {
        const ast::ExprId arg = a.args[0];
        const auto* id = arg < unit_.expressions.size()
                             ? std::get_if<ast::expr::Ident>(&unit_.expressions[arg].kind)
                             : nullptr;
        // An argument that is not a plain identifier becomes an empty name, which matches no mode
        // and ends in the error below.
        const std::string_view v = id ? id->ident.ident.name : std::string_view();
        if (v == "force") {
          early = EarlyDepthTestForce{};
        } else if (v == "greater_equal") {
          early = EarlyDepthTestAllow{ConservativeDepth::GreaterEqual};
        } else if (v == "less_equal") {
          early = EarlyDepthTestAllow{ConservativeDepth::LessEqual};
        } else if (v == "unchanged") {
          early = EarlyDepthTestAllow{ConservativeDepth::Unchanged};
        } else {
          return fail("unknown early depth test mode", span_of(unit_, arg),
                      "expected `force`, `greater_equal`, `less_equal` or `unchanged`");
        }
      }
    } else {
      return fail(fmt::format("unknown attribute `@{}` on a function", n), a.name.span, "unknown attribute");
    }
  }
  if (own_filters) f.diagnostic_filter_leaf = leaf;
  // An empty stage also compares unequal to Compute, so this turns down the attribute on ordinary
  // functions as well as on other stages.
  if (workgroup && stage != ShaderStage::Compute)
    return fail("`@workgroup_size` applies to compute entry points only", workgroup->span,
                "not a compute shader");
  if (stage == ShaderStage::Compute && !workgroup)
    return fail("a compute entry point needs `@workgroup_size`", fn.name.span, "no workgroup size");
  if (early && stage != ShaderStage::Fragment)
    return fail("`@early_depth_test` applies to fragment entry points only", fn.name.span,
                "not a fragment shader");

  // The set holds views of names owned by the syntax tree, which outlives this call.
  std::unordered_set<std::string_view> names;
  for (const auto& p : fn.parameters) {
    if (!names.insert(p.name.name).second)
      return fail(fmt::format("parameter `{}` is declared twice", p.name.name), p.name.span, "redeclared");
    TRY(const Handle<Type> ty, resolve_type(p.type));
    TRY(auto binding, binding_of(p.attributes, ty, "a parameter"));
    if (binding && !stage)
      return fail("only entry point parameters take bindings", p.span, "not an entry point");
    // Arguments are appended in declaration order, because the body refers to them by position
    // through expr::FunctionArgument.
    f.arguments.push_back(FunctionArgument{std::string(p.name.name), ty, binding});
  }
  if (fn.result) {
    TRY(const Handle<Type> ty, resolve_type(*fn.result));
    TRY(auto binding, binding_of(fn.result_attributes, ty, "a result"));
    if (binding && !stage)
      return fail("only entry point results take bindings", fn.result->span, "not an entry point");
    f.result = FunctionResult{ty, binding};
  } else if (!fn.result_attributes.empty()) {
    return fail("result attributes without a result type", fn.result_attributes.front().span, "no result");
  }

  EntryPoint ep;
  if (stage) {
    ep.name = std::string(fn.name.name);
    ep.stage = *stage;
    ep.early_depth_test = early;
    ep.workgroup_size = {0, 0, 0};
    if (stage != ShaderStage::Compute) ep.workgroup_size = {0, 0, 0};
    if (workgroup) {
      // Dimensions that are left out count as 1: `@workgroup_size(8, 4)` gives {8, 4, 1}. Other
      // stages keep {0, 0, 0}.
      ep.workgroup_size = {1, 1, 1};
      std::array<std::optional<Handle<Expression>>, 3> overrides;
      bool any_override = false;
      for (std::size_t i = 0; i < workgroup->args.size(); ++i) {
        const Span at = span_of(unit_, workgroup->args[i]);
        // Sizes are lowered in a module context, since the function's own context does not exist
        // yet, and their handles are looked up in global_kinds_ rather than in the function's
        // tracker.
        Context mctx = module_context(true);
        TRY(auto h, value(workgroup->args[i], mctx));
        TRY(const TypeInner inner, inner_of(h, mctx));
        const auto* s = std::get_if<type::Scalar>(&inner);
        if (!s || (s->scalar.kind != ScalarKind::Sint && s->scalar.kind != ScalarKind::Uint &&
                   s->scalar.kind != ScalarKind::AbstractInt))
          return fail(fmt::format("a workgroup size must be an integer, found `{}`", inner_text(inner)), at,
                      "not an integer");
        // A constant is evaluated now and stored as a number. Anything else is kept as an
        // expression for later: with an override `n`, `@workgroup_size(8, n)` gives sizes {8, 0,
        // 1} and an override handle in the second slot only.
        if (global_kinds_.is_const(h)) {
          const auto lit = mctx.eval->eval_literal(h);
          // A 64-bit value holds the full range of i32 and u32, so the range test below sees the
          // true number before it is narrowed.
          std::optional<std::int64_t> n;
          if (lit) {
            if (const auto* v = std::get_if<Literal::I32>(&lit->value)) n = v->value;
            if (const auto* v = std::get_if<Literal::U32>(&lit->value)) n = v->value;
            if (const auto* v = std::get_if<Literal::AbstractInt>(&lit->value)) n = v->value;
          }
          if (!n)
            return fail("a workgroup size must be a constant or override expression", at, "not constant");
          // 4294967295 is the largest size accepted; 0 and negative values fail here instead of
          // wrapping in the cast.
          if (*n < 1 || *n > 0xffffffffLL)
            return fail(fmt::format("a workgroup size must be at least 1, found {}", *n), at, "out of range");
          ep.workgroup_size[i] = static_cast<std::uint32_t>(*n);
        } else {
          // An override expression outlives this step, so it must not keep an abstract type.
          TRY(h, concretize(h, at, mctx));
          overrides[i] = h;
          // The 0 marks a dimension whose size is in `overrides`. It cannot be confused with a
          // constant size, which is at least 1.
          ep.workgroup_size[i] = 0;
          any_override = true;
        }
      }
      if (any_override) ep.workgroup_size_overrides = overrides;
    }
  }

  Typifier types;
  ExpressionKindTracker kinds;
  ConstantEvaluator eval = ConstantEvaluator::for_function(module_, f, kinds);
  Context ctx;
  // The context points at f and at the other locals here, so f must stay where it is until the
  // body is lowered. It is moved into the module only after that.
  ctx.function = &f;
  ctx.arena = &f.expressions;
  ctx.typifier = &types;
  ctx.kinds = &kinds;
  std::uint32_t types_capacity = 0;
  ctx.typifier_capacity = &types_capacity;
  ctx.eval = &eval;
  ctx.block = &f.body;
  ctx.is_entry = stage.has_value();
  if (f.result) ctx.result = f.result->ty;
  ctx.scopes.emplace_back();
  for (std::size_t i = 0; i < fn.parameters.size(); ++i) {
    TRY(const auto h,
        append(expr::FunctionArgument{static_cast<std::uint32_t>(i)}, fn.parameters[i].span, ctx));
    // A parameter is bound as a value and not as a reference, which is why an assignment to it
    // fails in statement.
    ctx.scopes.back()[fn.parameters[i].name.name] = LocalItem{Typed{h, false}, false};
  }
  // Set only while the body is being lowered and cleared before the error check, so it does not
  // outlive the local ctx on either path.
  function_ctx_ = &ctx;
  auto body = block(fn.body, ctx, f.body);
  function_ctx_ = nullptr;
  if (!body) return body;
  ctx.block = &f.body;
  // A function without a result may run off its end, so a Return is added with an empty span at
  // the closing end of the body. A function with a result gets none here.
  if (!f.result && !ends_in_jump(f.body))
    f.body.push(stmt::Return{}, Span{fn.body.span.end, fn.body.span.end});

  if (stage) {
    ep.function = std::move(f);
    // The index is read before push_back, so it is the position the new entry point is about to
    // take. Swapping the two lines would make it one too large.
    globals_[fn.name.name] = EntryPointName{module_.entry_points.size()};
    module_.entry_points.push_back(std::move(ep));
  } else {
    globals_[fn.name.name] = module_.functions.append(std::move(f), span);
  }
  return {};
}

// Dispatches on the statement kind, with one branch per kind. Compound statements build their IR
// in a local and push it after the nested blocks are filled, so ctx.block must no longer point
// into that local when it is moved.
Result<void> Lowerer::statement(const ast::Statement& s, Context& ctx) {
  // Bounds the recursion, so deeply nested source gives an error instead of exhausting the stack.
  // Depth 256 still passes and 257 fails. The guard does not exist yet on the failing path, which
  // is why the count is taken back by hand.
  if (++depth_ > MAX_DEPTH) {
    --depth_;
    return fail("the statement nests too deeply", s.span, "nested too deeply");
  }
  struct Guard {
    std::uint32_t& d;
    ~Guard() { --d; }
  } guard{depth_};
  const Span span = s.span;
  return std::visit(
      [&](const auto& st) -> Result<void> {
        using S = std::decay_t<decltype(st)>;
        if constexpr (std::is_same_v<S, ast::stmt::Declaration>) {
          auto& scope = ctx.scopes.back();
          // Only the innermost scope is searched, so a name from an outer scope can be shadowed.
          // The new name is entered after its initial value is lowered, so in an inner block `let
          // x = x + 1;` reads the outer `x`.
          if (scope.count(st.name.name))
            return fail(fmt::format("redefinition of `{}`", st.name.name), st.name.span, "redefined here");
          std::optional<Handle<Type>> ty;
          if (st.type) {
            TRY(ty, resolve_type(*st.type));
          }
          std::optional<Handle<Expression>> init;
          if (st.init) {
            const Span at = span_of(unit_, *st.init);
            TRY(auto h, value(*st.init, ctx));
            // A declared type decides the conversion. Without one, `let` and `var` settle on a
            // concrete type, while `const` keeps an abstract value, so `const n = 1;` can still be
            // converted to different types where it is used.
            if (ty) {
              TRY(h, convert_to(h, *ty, at, ctx));
            } else if (st.kind != ast::DeclKind::Const) {
              TRY(h, concretize(h, at, ctx));
            }
            init = h;
          }
          if (st.kind == ast::DeclKind::Var) {
            if (!st.template_args.empty()) {
              const ast::ExprId a = st.template_args[0];
              const auto* id = a < unit_.expressions.size()
                                   ? std::get_if<ast::expr::Ident>(&unit_.expressions[a].kind)
                                   : nullptr;
              if (!id || id->ident.ident.name != "function" || st.template_args.size() > 1)
                return fail("a function-scope variable lives in the function address space",
                            span_of(unit_, a), "expected `function`");
            }
            if (!ty && !init)
              return fail("a variable needs a type or an initial value", st.name.span, "no type");
            if (!ty) {
              TRY(ty, type_handle_of(*init, ctx));
            }
            LocalVariable var{std::string(st.name.name), *ty, std::nullopt};
            // A variable declared in a loop starts afresh on every iteration, so only one outside all
            // loops may take its constant value as its initialiser; the others store it where declared.
            const bool const_init = init && ctx.kinds->is_const(*init) && ctx.enclosing_loops == 0;
            if (const_init) var.init = init;
            const auto lv = ctx.function->local_variables.append(std::move(var), span);
            TRY(const auto ptr, append(expr::LocalVariable{lv}, st.name.span, ctx));
            // The Store sits where the declaration stands, so a variable in a loop gets its
            // initial value again on each iteration.
            if (init && !const_init) push(ctx, stmt::Store{ptr, *init}, span);
            // The name is bound to the pointer and marked as a reference, which is what makes it
            // assignable.
            scope[st.name.name] = LocalItem{Typed{ptr, true}, false};
            return {};
          }
          if (!init)
            return fail(fmt::format("`{}` needs an initial value", st.name.name), st.name.span, "no value");
          if (st.kind == ast::DeclKind::Const) {
            // Constness is decided by how the value was built, not by the keyword, so an initial
            // value that depends on a `let` that holds a runtime value is turned down here.
            if (!ctx.kinds->is_const(*init))
              return fail("a const needs a constant value", span_of(unit_, *st.init),
                          "not a constant expression");
            // The name stands for the constant expression itself: no variable is made and no
            // statement is pushed.
            scope[st.name.name] = LocalItem{Typed{*init, false}, true};
            return {};
          }
          // Variables and arguments have names of their own, and a value keeps the first name it got.
          const Expression& bound = (*ctx.arena)[*init];
          if (!bound.get_if<expr::LocalVariable>() && !bound.get_if<expr::GlobalVariable>() &&
              !bound.get_if<expr::FunctionArgument>() && !ctx.function->named_expressions.contains(*init))
            ctx.function->named_expressions.insert(*init, std::string(st.name.name));
          scope[st.name.name] = LocalItem{Typed{*init, false}, false};
          return {};
        } else if constexpr (std::is_same_v<S, ast::stmt::Assign>) {
          const Span rhs_span = span_of(unit_, st.rhs);
          if (!st.lhs) {
            // Without a left side, as in `_ = f();`, the value is still lowered and emitted for
            // its evaluation, and the result is dropped.
            TRY(const auto v, value(st.rhs, ctx));
            (void)v;
            flush(ctx);
            return {};
          }
          const Span lhs_span = span_of(unit_, *st.lhs);
          // The left side is lowered before the right, and its handle serves both the load and the
          // store of a compound assignment. In `a[f()] += 1` the call to `f` is therefore lowered
          // once.
          TRY(const Typed target, expression(*st.lhs, ctx));
          if (!target.reference) return fail("cannot assign to a value", lhs_span, "not a reference");
          TRY(const TypeInner pointer, inner_of(target.handle, ctx));
          Handle<Type> pointee;
          AddressSpace space;
          if (const auto* p = std::get_if<type::Pointer>(&pointer)) {
            pointee = p->base;
            space = p->space;
          } else if (const auto* vp = std::get_if<type::ValuePointer>(&pointer)) {
            // A ValuePointer carries no type handle for what it points at, so one is made from its
            // scalar and optional vector size, as convert_to needs a handle.
            pointee = vp->size ? add_type(type::Vector{*vp->size, vp->scalar}, lhs_span)
                               : add_type(type::Scalar{vp->scalar}, lhs_span);
            space = vp->space;
          } else {
            return fail("cannot assign to a value", lhs_span, "not a reference");
          }
          // Storage memory is writable only if its access includes STORE. Uniform and handle
          // memory are turned down whatever their access.
          if (space.kind == AddressSpaceKind::Uniform || space.kind == AddressSpaceKind::Handle ||
              (space.kind == AddressSpaceKind::Storage && !(space.access.bits & StorageAccess::STORE)))
            return fail("cannot assign to read-only memory", lhs_span, "read-only");
          TRY(auto rhs, value(st.rhs, ctx));
          if (st.op) {
            // The old value is loaded after the right side has been lowered and just before the
            // operator uses it.
            TRY(const auto current, load(target, ctx, lhs_span));
            TRY(rhs, binary(*st.op, current, rhs, span, ctx));
          }
          // Conversion comes after the operator, so that an abstract right side, as in `x = 1`,
          // ends with the exact type the Store expects.
          TRY(rhs, convert_to(rhs, pointee, rhs_span, ctx));
          push(ctx, stmt::Store{target.handle, rhs}, span);
          return {};
        } else if constexpr (std::is_same_v<S, ast::stmt::Increment> ||
                             std::is_same_v<S, ast::stmt::Decrement>) {
          const Span at = span_of(unit_, st.target);
          TRY(const Typed target, expression(st.target, ctx));
          if (!target.reference) return fail("cannot increment a value", at, "not a reference");
          TRY(const auto current, load(target, ctx, at));
          TRY(const TypeInner inner, inner_of(current, ctx));
          const auto* sc = std::get_if<type::Scalar>(&inner);
          if (!sc || (sc->scalar.kind != ScalarKind::Sint && sc->scalar.kind != ScalarKind::Uint))
            return fail(fmt::format("`++` and `--` apply to `i32` and `u32`, found `{}`", inner_text(inner)),
                        at, "not an integer");
          // The literal is made in the operand's own kind because the Binary below is appended
          // directly, without going through binary() and its handling of operands.
          const Literal one =
              sc->scalar.kind == ScalarKind::Sint ? Literal{Literal::I32{1}} : Literal{Literal::U32{1}};
          TRY(const auto one_h, append(expr::Literal{one}, span, ctx));
          const BinaryOperator op =
              std::is_same_v<S, ast::stmt::Increment> ? BinaryOperator::Add : BinaryOperator::Subtract;
          TRY(const auto next, append(expr::Binary{op, current, one_h}, span, ctx));
          push(ctx, stmt::Store{target.handle, next}, span);
          return {};
        } else if constexpr (std::is_same_v<S, ast::stmt::If>) {
          const Span at = span_of(unit_, st.condition);
          TRY(auto cond, value(st.condition, ctx));
          TRY(const TypeInner inner, inner_of(cond, ctx));
          const auto* sc = std::get_if<type::Scalar>(&inner);
          if (!sc || sc->scalar.kind != ScalarKind::Bool)
            return fail(fmt::format("expected `bool`, found `{}`", inner_text(inner)), at, "not a bool");
          // The condition belongs in the enclosing block ahead of the If; the branches are lowered
          // into blocks of their own.
          flush(ctx);
          stmt::If out{cond, {}, {}};
          TRY_VOID(block(st.accept, ctx, out.accept));
          if (st.reject) TRY_VOID(block(*st.reject, ctx, out.reject));
          push(ctx, std::move(out), span);
          return {};
        } else if constexpr (std::is_same_v<S, ast::stmt::Switch>) {
          const Span at = span_of(unit_, st.selector);
          TRY(auto sel, value(st.selector, ctx));
          // Literal selectors such as `switch 1` are abstract, and the case values below need a
          // concrete type to be converted to.
          TRY(sel, concretize(sel, at, ctx));
          TRY(const TypeInner inner, inner_of(sel, ctx));
          const auto* sc = std::get_if<type::Scalar>(&inner);
          if (!sc || (sc->scalar.kind != ScalarKind::Sint && sc->scalar.kind != ScalarKind::Uint))
            return fail(
                fmt::format("a switch selector must be `i32` or `u32`, found `{}`", inner_text(inner)), at,
                "not an integer");
          const Scalar selector_scalar = sc->scalar;
          flush(ctx);
          stmt::Switch out{sel, {}};
          bool has_default = false;
          // Case values of either kind fit in 64 bits without overlap, so one set finds duplicates
          // across all clauses.
          std::set<std::int64_t> seen;
          // Lets `break` through inside the clause bodies even when no loop surrounds the switch.
          ++ctx.switch_depth;
          for (const auto& clause : st.clauses) {
            // Each selector becomes a case of its own, and the last one carries the body. `case 1,
            // 2, default` gives three cases: the first two are empty and fall through to the
            // third.
            for (std::size_t i = 0; i < clause.selectors.size(); ++i) {
              SwitchCase c;
              const auto& selector = clause.selectors[i];
              if (!selector) {
                if (has_default) {
                  --ctx.switch_depth;
                  return fail("a switch has one `default`", clause.span, "second default");
                }
                has_default = true;
                c.value = SwitchDefault{};
              } else {
                const Span vs = span_of(unit_, *selector);
                TRY(auto v, value(*selector, ctx));
                // Converting to the selector's type first means an accepted literal comes out as
                // I32 or U32, the two forms read below.
                TRY(v, convert_scalar(v, selector_scalar, vs, ctx));
                const auto lit = ctx.kinds->is_const(v) ? ctx.eval->eval_literal(v) : std::nullopt;
                std::optional<std::int64_t> n;
                if (lit) {
                  if (const auto* x = std::get_if<Literal::I32>(&lit->value)) {
                    n = x->value;
                    c.value = x->value;
                  } else if (const auto* y = std::get_if<Literal::U32>(&lit->value)) {
                    n = y->value;
                    c.value = y->value;
                  }
                }
                if (!n) {
                  --ctx.switch_depth;
                  return fail("a case selector must be a constant integer", vs, "not a constant");
                }
                if (!seen.insert(*n).second) {
                  --ctx.switch_depth;
                  return fail(fmt::format("case value {} appears twice", *n), vs, "duplicate case");
                }
              }
              if (i + 1 == clause.selectors.size()) {
                auto r = block(clause.body, ctx, c.body);
                if (!r) {
                  --ctx.switch_depth;
                  return r;
                }
              } else {
                c.fall_through = true;
              }
              out.cases.push_back(std::move(c));
            }
          }
          --ctx.switch_depth;
          // This can be judged only after all clauses are seen, since `default` may stand anywhere
          // among them.
          if (!has_default) return fail("a switch needs a `default` clause", span, "no default");
          push(ctx, std::move(out), span);
          return {};
        } else if constexpr (std::is_same_v<S, ast::stmt::Loop>) {
          flush(ctx);
          stmt::Loop out;
          // One scope spans the body and the continuing block, so the latter sees variables
          // declared in the body. That is why statements is used here and not block.
          ctx.scopes.emplace_back();
          ++ctx.loop_depth;
          // Counted apart from loop_depth, which drops to 0 in a continuing block to forbid jumps.
          // enclosing_loops keeps its value there, so a `var` declared in that block is still
          // stored on each iteration.
          ++ctx.enclosing_loops;
          // From here on errors are kept in `body` instead of being returned, so the scopes and
          // counters are put back before the function leaves.
          auto body = statements(st.body.statements, ctx, out.body);
          if (body && st.continuing) {
            const std::uint32_t saved_loop = ctx.loop_depth;
            const std::uint32_t saved_switch = ctx.switch_depth;
            ctx.loop_depth = 0;  // no break or continue in a continuing block
            ctx.switch_depth = 0;
            ctx.scopes.emplace_back();
            body = statements(st.continuing->statements, ctx, out.continuing);
            // Lowered before the continuing scope is popped, so the condition can use names
            // declared in that block.
            if (body && st.break_if) {
              Block* saved = ctx.block;
              // statements has already put ctx.block back, so it is pointed at the continuing
              // block again; the condition is then emitted at its end.
              ctx.block = &out.continuing;
              auto cond = value(*st.break_if, ctx);
              if (cond) {
                auto inner = inner_of(*cond, ctx);
                const auto* sc = inner ? std::get_if<type::Scalar>(&*inner) : nullptr;
                if (!inner) {
                  body = base::Unexpected<ParseError>(std::move(inner).error());
                } else if (!sc || sc->scalar.kind != ScalarKind::Bool) {
                  body = fail(fmt::format("expected `bool`, found `{}`", inner_text(*inner)),
                              span_of(unit_, *st.break_if), "not a bool");
                } else {
                  out.break_if = *cond;
                  flush(ctx);
                }
              } else {
                body = base::Unexpected<ParseError>(std::move(cond).error());
              }
              ctx.block = saved;
            }
            ctx.scopes.pop_back();
            ctx.loop_depth = saved_loop;
            ctx.switch_depth = saved_switch;
          }
          --ctx.loop_depth;
          --ctx.enclosing_loops;
          ctx.scopes.pop_back();
          if (!body) return body;
          push(ctx, std::move(out), span);
          return {};
        } else if constexpr (std::is_same_v<S, ast::stmt::For> || std::is_same_v<S, ast::stmt::While>) {
          // Builds an outer block that holds the initialiser and a Loop. The loop body starts with
          // `if cond {} else { break }`, followed by the source body in a block of its own; the
          // update of a `for` becomes the continuing block.
          flush(ctx);
          stmt::Block outer;
          ctx.scopes.emplace_back();
          Block* saved = ctx.block;
          // Wrapped in a lambda so that the early returns inside TRY still come back here, where
          // ctx.block and the scope are restored.
          auto run = [&]() -> Result<void> {
            if constexpr (std::is_same_v<S, ast::stmt::For>) {
              TRY_VOID(statements(st.init, ctx, outer.block));
            }
            ctx.block = &outer.block;
            stmt::Loop loop;
            std::optional<ast::ExprId> condition;
            if constexpr (std::is_same_v<S, ast::stmt::For>) {
              condition = st.condition;
            } else {
              condition = st.condition;
            }
            // The condition is lowered inside the loop body, so it is evaluated afresh on each
            // iteration. Nothing is pending at this point, because the initialiser and the code
            // before the loop are already flushed.
            ctx.block = &loop.body;
            if (condition) {
              const Span at = span_of(unit_, *condition);
              TRY(const auto cond, value(*condition, ctx));
              TRY(const TypeInner inner, inner_of(cond, ctx));
              const auto* sc = std::get_if<type::Scalar>(&inner);
              if (!sc || sc->scalar.kind != ScalarKind::Bool)
                return fail(fmt::format("expected `bool`, found `{}`", inner_text(inner)), at, "not a bool");
              stmt::If check{cond, {}, {}};
              // The break sits in the reject branch, which leaves the condition as written with no
              // need to negate it.
              check.reject.push(stmt::Break{}, at);
              push(ctx, std::move(check), at);
            }
            // Raised only after the condition, whose early returns would otherwise leave the
            // counters too high.
            ++ctx.loop_depth;
            ++ctx.enclosing_loops;
            stmt::Block body;
            // The body has its own scope inside that of the initialiser, so it may declare a name
            // that the `for` header also declares.
            auto r = block(st.body, ctx, body.block);
            if (r) push(ctx, std::move(body), st.body.span);
            if constexpr (std::is_same_v<S, ast::stmt::For>) {
              if (r) {
                const std::uint32_t saved_loop = ctx.loop_depth;
                // The update runs as a continuing block, where `continue` has no place.
                // enclosing_loops stays raised, as in the Loop branch.
                ctx.loop_depth = 0;
                r = statements(st.update, ctx, loop.continuing);
                ctx.loop_depth = saved_loop;
              }
            }
            --ctx.loop_depth;
            --ctx.enclosing_loops;
            if (!r) return r;
            // ctx.block has to leave loop.body before the loop is moved into the outer block.
            ctx.block = &outer.block;
            push(ctx, std::move(loop), span);
            return {};
          };
          auto r = run();
          // After a failure ctx.block may still point at a block local to `run`, which is gone by
          // now, so this comes before the error is returned.
          ctx.block = saved;
          ctx.scopes.pop_back();
          if (!r) return r;
          push(ctx, std::move(outer), span);
          return {};
        } else if constexpr (std::is_same_v<S, ast::stmt::Break>) {
          // Either counter is enough for `break`, while `continue` below needs a loop: inside a
          // switch it passes only if a loop surrounds that switch.
          if (ctx.loop_depth == 0 && ctx.switch_depth == 0)
            return fail("`break` outside a loop or switch", span, "nothing to break out of");
          push(ctx, stmt::Break{}, span);
          return {};
        } else if constexpr (std::is_same_v<S, ast::stmt::Continue>) {
          if (ctx.loop_depth == 0) return fail("`continue` outside a loop", span, "no loop to continue");
          push(ctx, stmt::Continue{}, span);
          return {};
        } else if constexpr (std::is_same_v<S, ast::stmt::Return>) {
          if (st.value) {
            const Span at = span_of(unit_, *st.value);
            if (!ctx.result) return fail("this function has no result to return", at, "unexpected value");
            TRY(auto v, value(*st.value, ctx));
            // Converting to the declared type lets `return 1;` work in a function whose result is,
            // for example, `f32`.
            TRY(v, convert_to(v, *ctx.result, at, ctx));
            push(ctx, stmt::Return{v}, span);
            return {};
          }
          if (ctx.result)
            return fail(fmt::format("expected a `{}` to return", type_text(*ctx.result)), span, "no value");
          push(ctx, stmt::Return{}, span);
          return {};
        } else if constexpr (std::is_same_v<S, ast::stmt::Discard>) {
          // The Kill also counts as a final jump, so a body ending in `discard` gets no extra
          // Return.
          push(ctx, stmt::Kill{}, span);
          return {};
        } else if constexpr (std::is_same_v<S, ast::stmt::Call>) {
          // The id is checked before use because the expression is read directly here, not through
          // value().
          if (st.call >= unit_.expressions.size())
            return fail("malformed syntax tree", span, "expression missing");
          const auto* c = std::get_if<ast::expr::Call>(&unit_.expressions[st.call].kind);
          if (!c) return fail("expected a function call", span, "not a call");
          TRY(const auto r, call(*c, unit_.expressions[st.call].span, ctx, true));
          (void)r;
          // The call's result is dropped, but expressions it left pending still have to be emitted
          // at this point.
          flush(ctx);
          return {};
        } else if constexpr (std::is_same_v<S, ast::stmt::ConstAssert>) {
          const Span at = span_of(unit_, st.condition);
          TRY(const auto h, value(st.condition, ctx));
          // A value known only at run time is not evaluated and ends in the "needs a constant"
          // error; a constant that is false gets a message of its own.
          const auto lit = ctx.kinds->is_const(h) ? ctx.eval->eval_literal(h) : std::nullopt;
          const auto* b = lit ? std::get_if<Literal::Bool>(&lit->value) : nullptr;
          if (!b) return fail("a const assertion needs a constant `bool`", at, "not a constant bool");
          if (!b->value) return fail("const assertion failed", at, "this is false");
          // The assertion is settled during lowering, so no statement is pushed for it.
          return {};
        } else {
          flush(ctx);
          stmt::Block out;
          // A nested block keeps its own Block in the IR, and names declared in it end with its
          // scope.
          TRY_VOID(block(st.block, ctx, out.block));
          push(ctx, std::move(out), span);
          return {};
        }
      },
      s.kind);
}

}  // namespace platform::shader::wgsl::lowering
