// Functions: the type of every expression and the operand rules of each kind, the statements with the
// emitted ranges they rely on, calls without recursion, and the uniformity that derivatives and
// barriers need.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <string>
#include <unordered_map>

#include "internal.hpp"

namespace platform::shader::valid::detail {

namespace {

using TF = TypeFlags;
using ExprHandle = ir::Handle<ir::Expression>;
using Cause = std::optional<ExprHandle>;  // the expression that makes a value or control flow non-uniform

// Gives the element type of a scalar or vector and nothing for other types. Matrices, pointers,
// atomics and images therefore fail a kind test built on it, so a rule that accepts matrices, such
// as the one for conversions or for multiplication, has to test for them separately.
std::optional<ir::Scalar> scalar_of(const ir::TypeInner& inner) {
  if (const auto* s = std::get_if<ir::type::Scalar>(&inner)) return s->scalar;
  if (const auto* v = std::get_if<ir::type::Vector>(&inner)) return v->scalar;
  return std::nullopt;
}

// Everything that is not a vector counts as one component, matrices and images included. A result
// of 1 therefore does not prove a scalar; pair it with is_kind or is_scalar where that matters.
std::uint32_t components(const ir::TypeInner& inner) {
  if (const auto* v = std::get_if<ir::type::Vector>(&inner)) return static_cast<std::uint32_t>(v->size);
  return 1;
}

// Looks at the element kind alone and ignores width and vector size: f16, f32 and vec3<f32> all
// match a list holding Float. Rules that need exact agreement compare whole types with same_inner
// as well.
bool is_kind(const ir::TypeInner& inner, std::initializer_list<ir::ScalarKind> kinds) {
  const auto s = scalar_of(inner);
  return s && std::find(kinds.begin(), kinds.end(), s->kind) != kinds.end();
}

// The lists put abstract kinds beside the concrete ones, so values without a concrete type yet
// pass the same operand rules. A rule that must refuse abstract values spells out its own list, as
// the derivative check does with Float alone. Being namespace-scope constants, the lists keep
// their backing arrays alive for the whole program.
constexpr std::initializer_list<ir::ScalarKind> FLOATS = {ir::ScalarKind::Float,
                                                          ir::ScalarKind::AbstractFloat};
constexpr std::initializer_list<ir::ScalarKind> INTS = {ir::ScalarKind::Sint, ir::ScalarKind::Uint,
                                                        ir::ScalarKind::AbstractInt};
constexpr std::initializer_list<ir::ScalarKind> NUMBERS = {ir::ScalarKind::Sint, ir::ScalarKind::Uint,
                                                           ir::ScalarKind::Float, ir::ScalarKind::AbstractInt,
                                                           ir::ScalarKind::AbstractFloat};
// Leaves out Uint, so negation and the sign function are refused on unsigned operands.
constexpr std::initializer_list<ir::ScalarKind> SIGNED = {
    ir::ScalarKind::Sint, ir::ScalarKind::Float, ir::ScalarKind::AbstractInt, ir::ScalarKind::AbstractFloat};
constexpr std::initializer_list<ir::ScalarKind> BOOLS = {ir::ScalarKind::Bool};

// The kind of the components a storage format reads and writes.
ir::ScalarKind format_kind(ir::StorageFormat format) {
  using F = ir::StorageFormat;
  // Formats that are not listed count as float, the normalised ones among them, since shaders see
  // those as floats. check_image_store compares the answer with the stored vector's kind, so an
  // integer format missing from these cases would have its integer stores refused.
  switch (format) {
    case F::R8Uint:
    case F::R16Uint:
    case F::Rg8Uint:
    case F::R32Uint:
    case F::Rg16Uint:
    case F::Rgba8Uint:
    case F::Rgb10a2Uint:
    case F::R64Uint:
    case F::Rg32Uint:
    case F::Rgba16Uint:
    case F::Rgba32Uint:
      return ir::ScalarKind::Uint;
    case F::R8Sint:
    case F::R16Sint:
    case F::Rg8Sint:
    case F::R32Sint:
    case F::Rg16Sint:
    case F::Rgba8Sint:
    case F::Rg32Sint:
    case F::Rgba16Sint:
    case F::Rgba32Sint:
      return ir::ScalarKind::Sint;
    default:
      return ir::ScalarKind::Float;
  }
}

bool is_scalar(const ir::TypeInner& inner) { return std::holds_alternative<ir::type::Scalar>(inner); }

std::uint32_t image_coordinates(ir::ImageDimension dim) {
  // Array layers are not counted here: an arrayed image passes its layer in a separate index
  // operand, so a layered 2D image still takes two coordinates. A cube image takes a
  // three-component direction, as many as a 3D image.
  switch (dim) {
    case ir::ImageDimension::D1:
      return 1;
    case ir::ImageDimension::D2:
      return 2;
    case ir::ImageDimension::D3:
    case ir::ImageDimension::Cube:
      return 3;
  }
  // Reached just for a value outside the enumerators. Zero equals no result of components, which
  // is at least 1, so the callers then refuse the coordinate.
  return 0;
}

// These expressions get their value from a statement and become usable through produce. emit
// refuses them, because emitting one would give it a second point of evaluation. A new kind of
// statement result has to be added here as well as to statement.
bool is_result_kind(const ir::Expression& e) {
  return std::holds_alternative<ir::expr::CallResult>(e.kind) ||
         std::holds_alternative<ir::expr::AtomicResult>(e.kind) ||
         std::holds_alternative<ir::expr::WorkGroupUniformLoadResult>(e.kind) ||
         std::holds_alternative<ir::expr::RayQueryProceedResult>(e.kind) ||
         std::holds_alternative<ir::expr::SubgroupBallotResult>(e.kind) ||
         std::holds_alternative<ir::expr::SubgroupOperationResult>(e.kind);
}

// Built-in inputs with the same value in every invocation of a dispatch or draw.
bool is_uniform_builtin(ir::BuiltInKind kind) {
  // A built-in that is not listed counts as varying between invocations. A newly added one is thus
  // treated as non-uniform until it is named here, which can cause needless errors but does not
  // hide one.
  switch (kind) {
    case ir::BuiltInKind::WorkGroupId:
    case ir::BuiltInKind::NumWorkGroups:
    case ir::BuiltInKind::WorkGroupSize:
    case ir::BuiltInKind::NumSubgroups:
    case ir::BuiltInKind::SubgroupSize:
      return true;
    default:
      return false;
  }
}

// The kind check_math demands of the first argument. Other means that the kind is not tested
// there, which leaves just the argument count and, where asked for, the equality of types.
enum class MathClass : std::uint8_t { Float, Number, Signed, Int, Other };
// One row of the table that math_rule returns. The arity is compared with the number of arguments
// given, so it has to stay within the four argument slots of a math expression.
struct MathRule {
  std::uint8_t arity;
  MathClass cls;
  bool same_types;  // every argument has the first one's type
};

MathRule math_rule(ir::MathFunction fun) {
  using M = ir::MathFunction;
  switch (fun) {
    case M::Abs:
      return {1, MathClass::Number, true};
    case M::Min:
    case M::Max:
      return {2, MathClass::Number, true};
    case M::Clamp:
      return {3, MathClass::Number, true};
    case M::Saturate:
    case M::Cos:
    case M::Cosh:
    case M::Sin:
    case M::Sinh:
    case M::Tan:
    case M::Tanh:
    case M::Acos:
    case M::Asin:
    case M::Atan:
    case M::Asinh:
    case M::Acosh:
    case M::Atanh:
    case M::Radians:
    case M::Degrees:
    case M::Ceil:
    case M::Floor:
    case M::Round:
    case M::Fract:
    case M::Trunc:
    case M::Modf:
    case M::Frexp:
    case M::Exp:
    case M::Exp2:
    case M::Log:
    case M::Log2:
    case M::Length:
    case M::Normalize:
    case M::Sqrt:
    case M::InverseSqrt:
    case M::QuantizeToF16:
      return {1, MathClass::Float, true};
    case M::Atan2:
    case M::Pow:
    case M::Distance:
    case M::Step:
    case M::Reflect:
    case M::Cross:
      return {2, MathClass::Float, true};
    case M::Fma:
    case M::FaceForward:
    case M::SmoothStep:
      return {3, MathClass::Float, true};
    // The blend factor may be one scalar for vector values, so its type cannot be required to
    // equal the first argument's.
    case M::Mix:
      return {3, MathClass::Float, false};
    // The third argument is a scalar ratio while the first two are vectors.
    case M::Refract:
      return {3, MathClass::Float, false};
    // The value is a float and the exponent an integer, so the two types differ even in a correct
    // call.
    case M::Ldexp:
      return {2, MathClass::Float, false};
    // Number and not Float, because integer vectors have a dot product too.
    case M::Dot:
      return {2, MathClass::Number, true};
    // The two vectors may differ in length, so same_types has to stay off.
    case M::Outer:
      return {2, MathClass::Float, false};
    case M::Sign:
      return {1, MathClass::Signed, true};
    case M::Inverse:
    case M::Transpose:
    case M::Determinant:
      return {1, MathClass::Other, true};
    case M::CountTrailingZeros:
    case M::CountLeadingZeros:
    case M::CountOneBits:
    case M::ReverseBits:
    case M::FirstTrailingBit:
    case M::FirstLeadingBit:
      return {1, MathClass::Int, true};
    // The offset and the bit count are unsigned scalars even when the value is signed or a vector,
    // so same_types is off for both bit-field functions.
    case M::ExtractBits:
      return {3, MathClass::Int, false};
    case M::InsertBits:
      return {4, MathClass::Int, false};
    case M::Dot4I8Packed:
    case M::Dot4U8Packed:
      return {2, MathClass::Int, true};
    default:  // packing and unpacking
      return {1, MathClass::Other, true};
  }
}

// Checks one function, in one call of run. It first types and checks the expressions, then repeats
// a silent walk over the statements to learn which locals become non-uniform, and last walks them
// once more with reporting on. What callers need to know goes into the FunctionFacts reference,
// while the returned FunctionInfo holds the types and the global uses.
class FunctionValidator {
 public:
  // The stage is empty for a function that is not an entry point, and parameter and
  // argument_non_uniform depend on that. The severity for derivatives is read once here, since the
  // function's filters stay the same throughout.
  FunctionValidator(ModuleValidator& mv, const ir::Function& f, std::optional<ir::ShaderStage> stage,
                    FunctionFacts& facts)
      : mv_(mv),
        m_(mv.module()),
        f_(f),
        stage_(stage),
        facts_(facts),
        derivative_errors_(mv.derivative_severity(f.diagnostic_filter_leaf) == ir::Severity::Error) {}

  // The order of steps matters. Types come first because nearly every later check reads them, the
  // signature check included. The tables have to be sized before the expression checks and the
  // walks index them, and collect_calls has to run before compute_causes looks up the call behind
  // a result.
  FunctionInfo run() {
    info_.global_uses.assign(m_.global_variables.size(), false);
    facts_.uniform_arguments.assign(f_.arguments.size(), std::nullopt);
    typify();
    check_signature();
    const std::size_t n = f_.expressions.size();
    valid_.assign(n, false);
    emitted_.assign(n, false);
    produced_.assign(n, false);
    cause_.assign(n, std::nullopt);
    local_cause_.assign(f_.local_variables.size(), std::nullopt);
    collect_calls(f_.body);
    // Every expression in the arena is checked here, whether or not a statement emits it, so
    // unused expressions must be well typed too. The walk over the statements adds the rules about
    // when an expression is evaluated.
    for (const auto& entry : f_.expressions) {
      const auto h = entry.handle;
      const auto& e = entry.value;
      within([&] { return fmt::format("Expression [{}] is invalid", h.index()); }, f_.expressions.get_span(h),
             "expression", [&] { check_expression(h, e); });
    }
    // Non-uniform stores to locals make their later loads non-uniform; a few passes reach every load
    // the stores of a loop feed.
    for (int pass = 0; pass < 3; ++pass) {
      // An entry of local_cause_ goes from empty to set and is not changed after that, so equal
      // tables before and after a pass mean that nothing new was learnt. Example: in a loop, x is
      // loaded into y and then stored from a varying input. The first walk marks x, the second
      // pass sees that load as non-uniform and marks y, and the third finds no change.
      const auto before = local_cause_;
      compute_causes();
      State state;
      // With reporting off, the walk skips the order, emission and uniformity errors, because
      // causes are still incomplete. Operand type errors are still thrown here, as those do not
      // depend on uniformity.
      reporting_ = false;
      block(f_.body, state, 0);
      if (local_cause_ == before) break;
    }
    // Causes are worked out once more because the last walk may have marked further locals after
    // the previous computation.
    compute_causes();
    // Has to wait for the final causes. During the first loop over the expressions no cause is
    // known yet, so no index would look non-uniform there.
    for (const auto& entry : f_.expressions) {
      const auto h = entry.handle;
      const auto& e = entry.value;
      within([&] { return fmt::format("Expression [{}] is invalid", h.index()); }, f_.expressions.get_span(h),
             "expression", [&] { check_non_uniform_indexing(h, e); });
    }
    // The reporting walk starts with clean tables. The silent walks set emitted_ without reading
    // it, so without the reset each emitted expression would be refused here as emitted twice.
    State state;
    reporting_ = true;
    valid_.assign(n, false);
    emitted_.assign(n, false);
    produced_.assign(n, false);
    const Exit exit = block(f_.body, state, 0);
    // When a return under non-uniform control leaves the function early, invocations may come back
    // from different returns, so even uniform return values can give a non-uniform result. A
    // condition that goes back to a parameter is left out, because then the result varies only as
    // the caller's argument does, which compute_causes follows at the call.
    if (exit.func && parameter(cause_[exit.func->index()]) == nullptr) facts_.result_non_uniform = true;
    info_.uses_derivatives = facts_.uses_derivatives;
    return std::move(info_);
  }

 private:
  // Passed to block by value, so what a nested block changes does not leak out to the enclosing
  // one. Facts that must outlive a block travel back through Exit instead.
  struct State {
    bool in_loop = false;
    bool in_switch = false;         // innermost breakable is a switch
    bool in_continuing = false;     // in the continuing block of the innermost loop
    bool under_continuing = false;  // in some loop's continuing block
    Cause flow;                     // why control flow here is non-uniform
  };

  // Usable once typify has succeeded, since it reads the types that were stored there.
  [[nodiscard]] const ir::TypeInner& inner(ExprHandle h) const {
    return info_.expressions.inner(h, m_.types);
  }
  [[nodiscard]] std::string expr_name(ExprHandle h) const { return fmt::format("[{}]", h.index()); }
  [[nodiscard]] bool checks_expressions() const { return mv_.check(ValidationFlags::EXPRESSIONS); }

  // Resolves the types of all expressions in one go by asking for the last one. The first that
  // cannot be typed ends the check, because later rules could not read its operands.
  void typify() {
    // An empty arena has no last expression, and size() - 1 would wrap around.
    if (f_.expressions.empty()) return;
    const auto last = ExprHandle::from_index(static_cast<std::uint32_t>(f_.expressions.size() - 1));
    auto grown = info_.expressions.grow(last, f_.expressions, ir::ResolveContext{m_, &f_});
    if (grown.has_value()) return;
    const ir::ResolveError& error = grown.error();
    ValidationError out;
    out.chain = {fmt::format("Expression [{}] is invalid", error.expression.index()),
                 "The expression has no type", error.message};
    // The failing handle may lie outside this function's arena, and a span may be looked up just
    // for a handle the arena contains.
    if (f_.expressions.contains(error.expression)) {
      const ir::Span span = f_.expressions.get_span(error.expression);
      if (span.is_defined()) out.spans.push_back(SpanLabel{span, "expression"});
    }
    throw Failure{std::move(out)};
  }

  void check_signature() {
    for (std::size_t i = 0; i < f_.arguments.size(); ++i) {
      const auto& argument = f_.arguments[i];
      const std::uint32_t flags = mv_.type_info(argument.ty).flags;
      if ((flags & TF::ARGUMENT) == 0)
        fail(fmt::format("Argument {}{} has type {}, which cannot be passed to a function", i,
                         quoted_name(argument.name), type_label(m_, argument.ty)));
    }
    // A result has to carry the needed flags together, so the mask is compared for equality and
    // not merely for being non-zero. Abstract types are refused on top, because a returned value
    // needs a concrete type.
    if (f_.result) {
      const std::uint32_t flags = mv_.type_info(f_.result->ty).flags;
      if ((flags & (TF::DATA | TF::SIZED | TF::CONSTRUCTIBLE)) !=
              (TF::DATA | TF::SIZED | TF::CONSTRUCTIBLE) ||
          (flags & TF::ABSTRACT) != 0)
        fail(fmt::format("The result type {} must be constructible", type_label(m_, f_.result->ty)));
    }
    for (const auto& entry : f_.local_variables) {
      const auto h = entry.handle;
      const auto& local = entry.value;
      within(
          [&] { return fmt::format("Local variable [{}]{} is invalid", h.index(), quoted_name(local.name)); },
          f_.local_variables.get_span(h), fmt::format("local variable{}", quoted_name(local.name)),
          [&] {
            const std::uint32_t flags = mv_.type_info(local.ty).flags;
            // A ray query is an opaque object that is used in place through a pointer, so a local
            // may hold one although the type is not constructible like ordinary data.
            const bool ray_query = std::holds_alternative<ir::type::RayQuery>(m_.types[local.ty].inner);
            constexpr std::uint32_t NEEDED = TF::DATA | TF::SIZED | TF::CONSTRUCTIBLE;
            if (!ray_query && ((flags & NEEDED) != NEEDED || (flags & TF::ABSTRACT) != 0))
              fail(fmt::format("The type {} of a local variable must be constructible",
                               type_label(m_, local.ty)));
            // Reads the initialiser's type from info_.expressions, which is why typify runs before
            // the signature check.
            if (local.init && checks_expressions() &&
                !mv_.same_type(info_.expressions[*local.init], local.ty))
              fail_at(fmt::format("The initialiser [{}] does not have the variable's type {}",
                                  local.init->index(), type_label(m_, local.ty)),
                      f_.expressions.get_span(*local.init), "initialiser");
          });
    }
  }

  // Which call statement produces each call result, so a result's uniformity can follow its arguments.
  void collect_calls(const ir::Block& b) {
    // Recurses through nested blocks, branches, switch cases and both parts of a loop. The map
    // keeps pointers into the function's body, which must stay in place while the validator lives;
    // the function is held by const reference for that time.
    for (const ir::Statement& s : b) {
      std::visit(Overloaded{[&](const ir::stmt::Call& c) {
                              // A call that drops its result needs no entry, because no expression
                              // reads it.
                              if (c.result) calls_[c.result->index()] = &c;
                            },
                            [&](const ir::stmt::Block& inner) { collect_calls(inner.block); },
                            [&](const ir::stmt::If& i) {
                              collect_calls(i.accept);
                              collect_calls(i.reject);
                            },
                            [&](const ir::stmt::Switch& sw) {
                              for (const auto& c : sw.cases) collect_calls(c.body);
                            },
                            [&](const ir::stmt::Loop& l) {
                              collect_calls(l.body);
                              collect_calls(l.continuing);
                            },
                            [](const auto&) {}},
                 s.kind);
    }
  }

  // The variable a pointer expression reaches through accesses.
  [[nodiscard]] ExprHandle pointer_root(ExprHandle h) const {
    // Strips accesses of either kind until something else is found. For a pointer to v[2].x with v
    // a local variable it walks over both accesses and returns the expression for v. A pointer
    // that comes from another kind of expression is returned as it is.
    for (;;) {
      const ir::Expression& e = f_.expressions[h];
      if (const auto* a = e.get_if<ir::expr::Access>()) {
        h = a->base;
      } else if (const auto* ai = e.get_if<ir::expr::AccessIndex>()) {
        h = ai->base;
      } else {
        return h;
      }
    }
  }

  // A cause that is an argument of a function other than an entry point: the value is as uniform as
  // what the caller passes, which each call checks.
  [[nodiscard]] const ir::expr::FunctionArgument* parameter(Cause cause) const {
    // In an entry point the inputs come from the pipeline and no call can vouch for them, so a
    // cause there is final. In other functions a parameter as cause turns an error into a demand
    // on the caller, recorded in uniform_arguments.
    if (!cause || stage_) return nullptr;
    return f_.expressions[*cause].get_if<ir::expr::FunctionArgument>();
  }

  [[nodiscard]] bool argument_non_uniform(std::uint32_t index) const {
    // Called for a parameter of an ordinary function it says no, but compute_causes gives those
    // parameters a cause of their own before asking.
    if (!stage_) return false;
    const auto& argument = f_.arguments[index];
    const auto binding_non_uniform = [&](const std::optional<ir::Binding>& binding) {
      if (!binding) return false;
      // Built-ins are judged by their kind. An input bound in another way, such as a user-defined
      // location, counts as varying.
      if (const auto* b = std::get_if<ir::BuiltIn>(&*binding)) return !is_uniform_builtin(b->kind);
      return true;
    };
    if (const auto* s = std::get_if<ir::type::Struct>(&m_.types[argument.ty].inner)) {
      // A structure is tracked as a whole: one varying member makes the argument non-uniform, even
      // where just its uniform members are read.
      return std::any_of(s->members.begin(), s->members.end(),
                         [&](const ir::StructMember& member) { return binding_non_uniform(member.binding); });
    }
    return binding_non_uniform(argument.binding);
  }

  void compute_causes() {
    // One sweep in arena order suffices, because operands come before the expressions that read
    // them. Each cause is recomputed from scratch, and what carries over from an earlier pass is
    // local_cause_.
    for (const auto& entry : f_.expressions) {
      const auto h = entry.handle;
      const auto& e = entry.value;
      Cause cause;
      // Non-uniformity spreads from operand to result. The first cause found is kept, so an error
      // points at one origin: for a + b with both varying, it is the origin of a.
      for_each_operand(e, [&](ExprHandle operand) {
        if (!cause && cause_[operand.index()]) cause = cause_[operand.index()];
      });
      std::visit(Overloaded{
                     [&](const ir::expr::FunctionArgument& a) {
                       // A parameter of an ordinary function is its own cause. That marks
                       // everything computed from it as depending on the caller, which parameter
                       // recognises later.
                       if (!stage_ || argument_non_uniform(a.index)) cause = h;
                     },
                     [&](const ir::expr::Load& l) {
                       // The pointer's own cause was taken up with the operands above, so a
                       // varying index already makes the load non-uniform. What is left is whether
                       // the memory at the root can differ between invocations.
                       const ExprHandle root = pointer_root(l.pointer);
                       const ir::Expression& r = f_.expressions[root];
                       if (const auto* g = r.get_if<ir::expr::GlobalVariable>()) {
                         const ir::AddressSpace space = m_.global_variables[g->variable].space;
                         // Each invocation has its own private variables, which any function
                         // may have written, so their values may differ between invocations.
                         if ((space.kind == ir::AddressSpaceKind::Storage &&
                              (space.access.bits & ir::StorageAccess::STORE) != 0) ||
                             space.kind == ir::AddressSpaceKind::WorkGroup ||
                             space.kind == ir::AddressSpaceKind::Private)
                           cause = cause ? cause : Cause(h);
                       } else if (const auto* lv = r.get_if<ir::expr::LocalVariable>()) {
                         // The table is not aware of order: one non-uniform store to a local makes
                         // all loads of it non-uniform, including those before the store. That is
                         // stricter than needed in straight code but right for loops, where a
                         // later store reaches an earlier load in the next iteration.
                         if (!cause) cause = local_cause_[lv->variable.index()];
                       } else if (r.get_if<ir::expr::FunctionArgument>() == nullptr && !cause) {
                         cause = cause_[root.index()];
                       }
                     },
                     [&](const ir::expr::ImageLoad& l) {
                       // Loading from an image that shaders may also write can give different
                       // answers to different invocations. Sampled and read-only images add
                       // nothing beyond the causes of their operands.
                       const auto* img = std::get_if<ir::type::Image>(&inner(l.image));
                       if (img != nullptr) {
                         if (const auto* st = std::get_if<ir::ImageClassStorage>(&img->image_class);
                             st && (st->access.bits & ir::StorageAccess::STORE) != 0 && !cause)
                           cause = h;
                       }
                     },
                     [&](const ir::expr::CallResult&) {
                       // A result without a calling statement gets no cause here. The statement
                       // walk would refuse its use, as it is not made valid anywhere.
                       const auto found = calls_.find(h.index());
                       if (found == calls_.end()) return;
                       const ir::stmt::Call& call = *found->second;
                       for (const auto arg : call.arguments) {
                         // Results do not list the call's arguments as operands, so these are
                         // followed by hand. The index test keeps to arguments this sweep has
                         // already reached; a later one would still hold its cause from the pass
                         // before.
                         if (!cause && arg.index() < h.index()) cause = cause_[arg.index()];
                       }
                       // Covers a callee that reads something varying by itself, for instance
                       // writable storage: its result is non-uniform even when all arguments are
                       // uniform. The bound guards against a callee for which no facts are stored.
                       if (!cause && call.function.index() < mv_.function_facts_.size() &&
                           mv_.function_facts_[call.function.index()].result_non_uniform)
                         cause = h;
                     },
                     [&](const ir::expr::AtomicResult&) { cause = h; },
                     [&](const ir::expr::SubgroupBallotResult&) { cause = h; },
                     [&](const ir::expr::SubgroupOperationResult&) { cause = h; },
                     [&](const ir::expr::RayQueryProceedResult&) { cause = h; },
                     [&](const ir::expr::RayQueryGetIntersection&) { cause = h; },
                     [&](const ir::expr::WorkGroupUniformLoadResult&) { cause.reset(); },
                     [](const auto&) {},
                 },
                 e.kind);
      cause_[h.index()] = cause;
    }
  }

  // -- expressions ----------------------------------------------------------------------------------

  [[noreturn]] void bad_operand(ExprHandle operand, const std::string& why) const {
    fail_at(fmt::format("Operand {} {}", expr_name(operand), why), f_.expressions.get_span(operand),
            "operand");
  }

  // How many elements a fixed index may pick from a value or pointer of this type, when it is known.
  [[nodiscard]] std::optional<std::uint32_t> index_count(const ir::TypeInner& t, bool through_pointer) const {
    // Empty means that the type cannot be indexed. A pointer is judged by what it points to, so a
    // pointer to vec3<f32> answers 3, just as the vector itself does. For a matrix the index picks
    // a column, so the count is that of the columns.
    return std::visit(Overloaded{
                          [&](const ir::type::Vector& v) -> std::optional<std::uint32_t> {
                            return static_cast<std::uint32_t>(v.size);
                          },
                          [&](const ir::type::Matrix& mt) -> std::optional<std::uint32_t> {
                            return static_cast<std::uint32_t>(mt.columns);
                          },
                          [&](const ir::type::Array& a) -> std::optional<std::uint32_t> {
                            if (const auto* c = std::get_if<std::uint32_t>(&a.size)) return *c;
                            // The length is not known when the shader is checked, so the largest
                            // 32-bit number stands for it and ordinary indices pass.
                            return std::numeric_limits<std::uint32_t>::max();
                          },
                          [&](const ir::type::BindingArray& a) -> std::optional<std::uint32_t> {
                            if (const auto* c = std::get_if<std::uint32_t>(&a.size)) return *c;
                            return std::numeric_limits<std::uint32_t>::max();
                          },
                          [&](const ir::type::Struct& s) -> std::optional<std::uint32_t> {
                            return static_cast<std::uint32_t>(s.members.size());
                          },
                          [&](const ir::type::Pointer& p) -> std::optional<std::uint32_t> {
                            // One level of pointer is looked through and no more: the recursive
                            // call sets the flag, and a pointer found behind a pointer then gives
                            // no count.
                            if (through_pointer) return std::nullopt;
                            return index_count(m_.types[p.base].inner, true);
                          },
                          [&](const ir::type::ValuePointer& p) -> std::optional<std::uint32_t> {
                            // A value pointer with a size points at a vector and can be indexed.
                            // Without a size it points at a single scalar, which has no elements.
                            if (through_pointer || !p.size) return std::nullopt;
                            return static_cast<std::uint32_t>(*p.size);
                          },
                          [](const auto&) -> std::optional<std::uint32_t> { return std::nullopt; },
                      },
                      t);
  }

  [[nodiscard]] std::optional<std::uint64_t> constant_index(ExprHandle h) const {
    // Recognises a literal and a constant initialised with one. Other constant expressions, such
    // as a sum of literals, give no value, so an index of that form is not compared with the
    // bounds here.
    const ir::expr::Literal* lit = f_.expressions[h].get_if<ir::expr::Literal>();
    // A named constant whose initialiser is a literal indexes as that literal.
    if (const auto* c = f_.expressions[h].get_if<ir::expr::Constant>())
      lit = m_.global_expressions[m_.constants[c->constant].init].get_if<ir::expr::Literal>();
    if (lit == nullptr) return std::nullopt;
    if (const auto* u = std::get_if<ir::Literal::U32>(&lit->value.value)) return u->value;
    if (const auto* i = std::get_if<ir::Literal::I32>(&lit->value.value)) {
      // A negative index becomes the largest 64-bit number, so the caller's single comparison with
      // the count refuses it. For example, -1 on an array of 4 gives 18446744073709551615 >= 4,
      // and the same holds for an array of unknown length.
      if (i->value < 0) return std::numeric_limits<std::uint64_t>::max();
      return static_cast<std::uint64_t>(i->value);
    }
    return std::nullopt;
  }

  void check_expression(ExprHandle h, const ir::Expression& e) {
    // Facts gathered whatever the flags say.
    if (const auto* g = e.get_if<ir::expr::GlobalVariable>()) info_.global_uses[g->variable.index()] = true;
    // Explicit derivatives and samples that pick their own level both rely on neighbouring
    // invocations. The facts are collected ahead of the flag test below because callers and the
    // entry point checks need them even with expression checks switched off.
    if (e.get_if<ir::expr::Derivative>() != nullptr) facts_.uses_derivatives = true;
    if (const auto* s = e.get_if<ir::expr::ImageSample>()) {
      if (std::holds_alternative<ir::SampleLevelAuto>(s->level) ||
          std::holds_alternative<ir::SampleLevelBias>(s->level))
        facts_.uses_derivatives = true;
    }
    // The rules below run just when expression checking is asked for. Anything that has to be
    // known regardless belongs above this line.
    if (!checks_expressions()) return;
    std::visit(
        Overloaded{
            [&](const ir::expr::Access& a) {
              const auto count = index_count(inner(a.base), false);
              if (!count) bad_operand(a.base, "cannot be indexed");
              // The members of a structure have different types, so an index known only at run
              // time could not give the result one type. Member access goes through AccessIndex
              // instead.
              if (std::holds_alternative<ir::type::Struct>(inner(a.base)))
                bad_operand(a.base, "is a structure and needs a fixed member index");
              if (!is_scalar(inner(a.index)) || !is_kind(inner(a.index), INTS))
                bad_operand(a.index, "must be an integer scalar to index with");
              // An index whose value is known is compared right away: index 3 on a vec3 gives 3 >=
              // 3 and fails, while 2 passes. An unknown one passes here, and how it behaves at run
              // time is not this check's concern.
              if (const auto c = constant_index(a.index); c && *c >= *count)
                fail_at(fmt::format("Index {} lies outside expression [{}]", *c, a.base.index()),
                        f_.expressions.get_span(h), "index");
            },
            [&](const ir::expr::AccessIndex& a) {
              const auto count = index_count(inner(a.base), false);
              if (!count) bad_operand(a.base, "cannot be indexed");
              // The same bound as for a dynamic index, but it also covers structures, whose count
              // is the number of members.
              if (a.index >= *count)
                fail_at(fmt::format("Index {} lies outside expression [{}]", a.index, a.base.index()),
                        f_.expressions.get_span(h), "index");
            },
            [&](const ir::expr::Splat& s) {
              if (!is_scalar(inner(s.value))) bad_operand(s.value, "must be a scalar to splat");
            },
            [&](const ir::expr::Swizzle& s) {
              const auto* v = std::get_if<ir::type::Vector>(&inner(s.vector));
              if (v == nullptr) bad_operand(s.vector, "must be a vector to swizzle");
              const auto size = static_cast<std::uint32_t>(s.size);
              // The size is tested before the loop because it decides how many entries of the
              // pattern are read.
              if (size < 2 || size > 4) fail("A swizzle picks 2, 3 or 4 components");
              for (std::uint32_t i = 0; i < size; ++i) {
                // The pattern counts from zero, so z, which is 2, fails on a vec2 because 2 >= 2.
                // Repeating a component is allowed.
                if (static_cast<std::uint32_t>(s.pattern[i]) >= static_cast<std::uint32_t>(v->size))
                  fail_at("Swizzle component is out of bounds for the vector", f_.expressions.get_span(h),
                          "swizzle");
              }
            },
            [&](const ir::expr::Compose& c) { check_compose(h, c); },
            [&](const ir::expr::Load& l) {
              // Either pointer form will do: Pointer names a type of the module's arena, while
              // ValuePointer describes a scalar or vector directly, without an entry there.
              const auto& t = inner(l.pointer);
              if (!std::holds_alternative<ir::type::Pointer>(t) &&
                  !std::holds_alternative<ir::type::ValuePointer>(t))
                bad_operand(l.pointer, "is not a pointer and cannot be loaded from");
            },
            [&](const ir::expr::ImageSample& s) { check_sample(s); },
            [&](const ir::expr::ImageLoad& l) { check_image_load(l); },
            [&](const ir::expr::ImageQuery& q) {
              if (!std::holds_alternative<ir::type::Image>(inner(q.image)))
                bad_operand(q.image, "is not an image");
            },
            [&](const ir::expr::Unary& u) {
              const auto& t = inner(u.operand);
              // Negation needs a signed kind, logical not needs booleans, and what remains is the
              // bitwise complement, which takes integers.
              const bool ok = u.op == ir::UnaryOperator::Negate       ? is_kind(t, SIGNED)
                              : u.op == ir::UnaryOperator::LogicalNot ? is_kind(t, BOOLS)
                                                                      : is_kind(t, INTS);
              if (!ok) bad_operand(u.operand, "has a type the unary operator does not apply to");
            },
            [&](const ir::expr::Binary& b) { check_binary(b); },
            [&](const ir::expr::Select& s) {
              const auto& cond = inner(s.condition);
              // A scalar condition picks one of the two values whole, whatever their type. A
              // vector condition picks component by component, so vec3<bool> needs three-component
              // values.
              if (!is_kind(cond, BOOLS) ||
                  (!is_scalar(cond) && components(cond) != components(inner(s.accept))))
                bad_operand(s.condition, "must be a boolean scalar or a boolean vector of the values' size");
              if (!mv_.same_inner(inner(s.accept), inner(s.reject)))
                bad_operand(s.reject, "does not have the type of the accepted value");
            },
            [&](const ir::expr::Derivative& d) {
              // Abstract floats are refused here although FLOATS would let them in, since a
              // derivative is taken at run time on a concrete value.
              if (!is_kind(inner(d.operand), {ir::ScalarKind::Float}))
                bad_operand(d.operand, "must be a float scalar or vector to differentiate");
            },
            [&](const ir::expr::Relational& r) {
              const auto& t = inner(r.argument);
              const bool ok = (r.fun == ir::RelationalFunction::All || r.fun == ir::RelationalFunction::Any)
                                  ? is_kind(t, BOOLS)
                                  : is_kind(t, FLOATS);
              if (!ok) bad_operand(r.argument, "has a type the relational function does not apply to");
            },
            [&](const ir::expr::Math& mth) { check_math(mth); },
            [&](const ir::expr::As& a) {
              // A conversion with a width changes the value, while one without a width keeps the
              // bits and reads them as another kind. The two follow different rules below.
              const auto& t = inner(a.operand);
              const bool matrix = std::holds_alternative<ir::type::Matrix>(t);
              if (!scalar_of(t) && !matrix)
                bad_operand(a.operand, "must be a scalar, vector or matrix to convert");
              if (a.kind == ir::ScalarKind::AbstractInt || a.kind == ir::ScalarKind::AbstractFloat)
                fail("Conversions to abstract types are not allowed");
              if (a.convert) {
                // Kind and width have to form a scalar type that this module may use, so a
                // conversion to a 64-bit type meets the same test as any other use of one.
                check_scalar(mv_, ir::Scalar{a.kind, *a.convert});
                if (matrix && a.kind != ir::ScalarKind::Float) fail("Matrices convert only to floats");
              } else {
                const auto from = scalar_of(t);
                // Reinterpreting needs a plain bit pattern on both sides. Booleans have none that
                // a shader may see, and matrices drop out because scalar_of gives nothing for
                // them.
                if (!from || from->kind == ir::ScalarKind::Bool || a.kind == ir::ScalarKind::Bool)
                  bad_operand(a.operand, "cannot be reinterpreted as another type");
              }
            },
            [&](const ir::expr::ArrayLength& a) {
              // The length is asked through a pointer, since a runtime-sized array cannot be held
              // as a value. An array of fixed size is refused, as its count is already part of its
              // type.
              const auto* p = std::get_if<ir::type::Pointer>(&inner(a.array));
              const auto* arr = p ? std::get_if<ir::type::Array>(&m_.types[p->base].inner) : nullptr;
              if (arr == nullptr || !std::holds_alternative<ir::ArraySizeDynamic>(arr->size))
                bad_operand(a.array, "is not a pointer to a runtime-sized array");
            },
            [](const auto&) {},
        },
        e.kind);
  }

  // The target type decides the rule: a vector may be built from smaller pieces, whereas matrices,
  // arrays and structures need exactly one component for each column, element or member.
  void check_compose(ExprHandle h, const ir::expr::Compose& c) {
    const ir::TypeInner& target = m_.types[c.ty].inner;
    const auto mismatch = [&](std::size_t i) {
      bad_operand(c.components[i],
                  fmt::format("does not fit component {} of type {}", i, type_label(m_, c.ty)));
    };
    std::visit(Overloaded{
                   [&](const ir::type::Vector& v) {
                     // Scalars and shorter vectors add up: vec4 from a vec2 and two scalars gives
                     // 2 + 1 + 1 = 4 and passes, while two vec3 give 6 and fail. The element type
                     // of each piece has to match exactly, width included, as composing does not
                     // convert.
                     std::uint32_t total = 0;
                     for (std::size_t i = 0; i < c.components.size(); ++i) {
                       const auto& t = inner(c.components[i]);
                       const auto s = scalar_of(t);
                       if (!s || *s != v.scalar) mismatch(i);
                       total += components(t);
                     }
                     if (total != static_cast<std::uint32_t>(v.size))
                       fail_at(fmt::format("Composing a vector of {} components from {} components",
                                           static_cast<std::uint32_t>(v.size), total),
                               f_.expressions.get_span(h), "composition");
                   },
                   [&](const ir::type::Matrix& mt) {
                     // A matrix is built column by column, and a column has as many elements as
                     // the matrix has rows. A matrix of 2 columns and 3 rows therefore takes two
                     // vec3. A list of single scalars is not accepted.
                     const ir::TypeInner column = ir::type::Vector{mt.rows, mt.scalar};
                     if (c.components.size() != static_cast<std::size_t>(mt.columns))
                       fail_at(fmt::format("Composing a matrix of {} columns from {} components",
                                           static_cast<std::uint32_t>(mt.columns), c.components.size()),
                               f_.expressions.get_span(h), "composition");
                     for (std::size_t i = 0; i < c.components.size(); ++i) {
                       if (!mv_.same_inner(inner(c.components[i]), column)) mismatch(i);
                     }
                   },
                   [&](const ir::type::Array& a) {
                     const auto* count = std::get_if<std::uint32_t>(&a.size);
                     // An array whose size is not a plain number cannot be composed, because there
                     // is no count to compare with.
                     if (count == nullptr || *count != c.components.size())
                       fail_at(fmt::format("Composing an array from {} components, which is not its count",
                                           c.components.size()),
                               f_.expressions.get_span(h), "composition");
                     for (std::size_t i = 0; i < c.components.size(); ++i) {
                       if (!mv_.same_type(info_.expressions[c.components[i]], a.base)) mismatch(i);
                     }
                   },
                   [&](const ir::type::Struct& s) {
                     if (c.components.size() != s.members.size())
                       fail_at(fmt::format("Composing a structure of {} members from {} components",
                                           s.members.size(), c.components.size()),
                               f_.expressions.get_span(h), "composition");
                     for (std::size_t i = 0; i < c.components.size(); ++i) {
                       // Members are compared in order of declaration, so two members of different
                       // types cannot be swapped even if the count is right.
                       if (!mv_.same_type(info_.expressions[c.components[i]], s.members[i].ty)) mismatch(i);
                     }
                   },
                   [&](const auto&) {
                     fail_at(fmt::format("Type {} cannot be composed", type_label(m_, c.ty)),
                             f_.expressions.get_span(h), "composition");
                   },
               },
               target);
  }

  // Goes from the image and the sampler to the operands, because the image's class, dimension and
  // layering decide what the coordinate, the array index and the level may be.
  void check_sample(const ir::expr::ImageSample& s) {
    const auto* img = std::get_if<ir::type::Image>(&inner(s.image));
    if (img == nullptr) bad_operand(s.image, "is not an image");
    const auto* sampler = std::get_if<ir::type::Sampler>(&inner(s.sampler));
    if (sampler == nullptr) bad_operand(s.sampler, "is not a sampler");
    const bool depth = std::holds_alternative<ir::ImageClassDepth>(img->image_class);
    if (const auto* sampled = std::get_if<ir::ImageClassSampled>(&img->image_class)) {
      if (sampled->multi) bad_operand(s.image, "is multisampled and cannot be sampled");
    } else if (const auto* d = std::get_if<ir::ImageClassDepth>(&img->image_class)) {
      if (d->multi) bad_operand(s.image, "is multisampled and cannot be sampled");
    } else {
      bad_operand(s.image, "is a storage image and cannot be sampled");
    }
    // The depth reference and the sampler must agree in both directions: a comparison needs a
    // depth image and a comparison sampler, and such a sampler may not be used without a
    // reference. A depth image with an ordinary sampler is fine and gives the plain depth.
    if (s.depth_ref && (!depth || !sampler->comparison))
      bad_operand(s.sampler, "must be a comparison sampler on a depth image for a depth comparison");
    if (!s.depth_ref && sampler->comparison)
      bad_operand(s.sampler, "is a comparison sampler and needs a depth reference");
    const auto& coord = inner(s.coordinate);
    // Sampling uses float coordinates, in contrast to loads and stores, which address texels with
    // integers.
    if (!is_kind(coord, FLOATS) || components(coord) != image_coordinates(img->dim))
      bad_operand(s.coordinate, "does not fit the image's coordinates");
    // Both sides are plain booleans, so this one comparison catches a missing index on an arrayed
    // image as well as a superfluous one on another image.
    if (img->arrayed != s.array_index.has_value())
      fail(img->arrayed ? "Sampling an arrayed image needs an array index"
                        : "Only arrayed images take an array index");
    if (s.array_index && (!is_scalar(inner(*s.array_index)) || !is_kind(inner(*s.array_index), INTS)))
      bad_operand(*s.array_index, "must be an integer scalar array index");
    // A gather collects one component from the four texels around a point, which needs a
    // two-dimensional surface: a 2D image or the face of a cube.
    if (s.gather) {
      if (img->dim != ir::ImageDimension::D2 && img->dim != ir::ImageDimension::Cube)
        bad_operand(s.image, "must be a 2D or cube image to gather from");
      if (!std::holds_alternative<ir::SampleLevelZero>(s.level)) fail("A gather reads level zero");
    }
    std::visit(
        Overloaded{[&](const ir::SampleLevelExact& l) {
                     // Depth images also take an integer level, whereas colour images need a float
                     // one.
                     if (!is_scalar(inner(l.level)) || !is_kind(inner(l.level), depth ? NUMBERS : FLOATS))
                       bad_operand(l.level, "is not a valid level of detail");
                   },
                   [&](const ir::SampleLevelBias& b) {
                     if (!is_scalar(inner(b.bias)) || !is_kind(inner(b.bias), FLOATS))
                       bad_operand(b.bias, "is not a valid level bias");
                   },
                   [&](const ir::SampleLevelGradient& g) {
                     if (!is_kind(inner(g.x), FLOATS)) bad_operand(g.x, "is not a valid gradient");
                     if (!is_kind(inner(g.y), FLOATS)) bad_operand(g.y, "is not a valid gradient");
                   },
                   [](const auto&) {}},
        s.level);
  }

  // A load reads one texel without filtering, so it takes integer coordinates and no sampler. The
  // class matters just for storage images, which have to grant read access.
  void check_image_load(const ir::expr::ImageLoad& l) {
    const auto* img = std::get_if<ir::type::Image>(&inner(l.image));
    if (img == nullptr) bad_operand(l.image, "is not an image");
    const auto& coord = inner(l.coordinate);
    if (!is_kind(coord, INTS) || components(coord) != image_coordinates(img->dim))
      bad_operand(l.coordinate, "does not fit the image's coordinates");
    if (img->arrayed != l.array_index.has_value())
      fail(img->arrayed ? "Loading from an arrayed image needs an array index"
                        : "Only arrayed images take an array index");
    if (const auto* st = std::get_if<ir::ImageClassStorage>(&img->image_class)) {
      if ((st->access.bits & ir::StorageAccess::LOAD) == 0)
        bad_operand(l.image, "is a storage image without read access");
    }
  }

  void check_binary(const ir::expr::Binary& b) {
    using Op = ir::BinaryOperator;
    const auto& left = inner(b.left);
    const auto& right = inner(b.right);
    // Compares the full types, so vec2<f32> and vec2<f16> are not the same. No operator converts
    // its operands; a front end has to insert the conversions beforehand.
    const bool same = mv_.same_inner(left, right);
    const auto ls = scalar_of(left);
    const auto rs = scalar_of(right);
    // A vector with a scalar of its own element type.
    const bool mixed = ls && rs && *ls == *rs && (is_scalar(left) != is_scalar(right));
    const auto wrong = [&](const char* why) { bad_operand(b.right, why); };
    switch (b.op) {
      // Matrices of the same type may be added and subtracted but not divided. For other operands
      // the kind is tested on the left alone, which is enough because same and mixed both make the
      // right one share its element type.
      case Op::Add:
      case Op::Subtract:
      case Op::Divide:
      case Op::Modulo:
        if (std::holds_alternative<ir::type::Matrix>(left) && same &&
            (b.op == Op::Add || b.op == Op::Subtract))
          return;
        if (!is_kind(left, NUMBERS) || !(same || mixed))
          wrong("does not match the other operand of the arithmetic");
        return;
      case Op::Multiply: {
        // The element-wise product of scalars and vectors comes first; products that involve a
        // matrix have a shape rule each below.
        if (is_kind(left, NUMBERS) && (same || mixed)) return;
        const auto* lm = std::get_if<ir::type::Matrix>(&left);
        const auto* rm = std::get_if<ir::type::Matrix>(&right);
        const auto* lv = std::get_if<ir::type::Vector>(&left);
        const auto* rv = std::get_if<ir::type::Vector>(&right);
        // The columns of the left matrix must equal the rows of the right one: 3 columns by 4 rows
        // times 2 columns by 3 rows passes, since 3 equals 3. A vector on the right acts as a
        // column and must match the columns, and one on the left acts as a row and must match the
        // rows.
        if (lm && rm && lm->columns == rm->rows && lm->scalar == rm->scalar) return;
        if (lm && rv && lm->columns == rv->size && lm->scalar == rv->scalar) return;
        if (lv && rm && lv->size == rm->rows && lv->scalar == rm->scalar) return;
        // A matrix can be scaled by a scalar from either side, provided the element types are
        // equal.
        if (lm && is_scalar(right) && rs == lm->scalar) return;
        if (rm && is_scalar(left) && ls == rm->scalar) return;
        wrong("does not match the other operand of the multiplication");
        return;
      }
      case Op::Equal:
      case Op::NotEqual:
        // Equality extends to booleans, unlike the ordering comparisons below, which need numbers.
        // Matrices are refused because scalar_of gives nothing for them.
        if (!scalar_of(left) || !same) wrong("does not match the other operand of the comparison");
        return;
      case Op::Less:
      case Op::LessEqual:
      case Op::Greater:
      case Op::GreaterEqual:
        if (!is_kind(left, NUMBERS) || !same) wrong("does not match the other operand of the comparison");
        return;
      case Op::And:
      case Op::ExclusiveOr:
      case Op::InclusiveOr:
        // Booleans are allowed as well as integers, so these operators also work as logical
        // operators that evaluate both sides.
        if (!is_kind(left, {ir::ScalarKind::Sint, ir::ScalarKind::Uint, ir::ScalarKind::AbstractInt,
                            ir::ScalarKind::Bool}) ||
            !same)
          wrong("does not match the other operand of the bitwise operator");
        return;
      case Op::LogicalAnd:
      case Op::LogicalOr:
        if (!is_kind(left, BOOLS) || !same) wrong("does not match the other operand of the logical operator");
        return;
      case Op::ShiftLeft:
      case Op::ShiftRight:
        if (!is_kind(left, INTS)) bad_operand(b.left, "must be an integer to shift");
        // The amount may differ from the value in kind, as in an i32 shifted by a u32, so same is
        // not used. The shapes must still agree: a vec3 needs a vec3 of amounts, and a lone scalar
        // does not spread over it.
        if (!is_kind(right, {ir::ScalarKind::Uint, ir::ScalarKind::AbstractInt}) ||
            components(left) != components(right) || is_scalar(left) != is_scalar(right))
          wrong("must be an unsigned shift amount of the shifted value's shape");
        return;
    }
  }

  // Counts the arguments, tests the kind of the first and then compares the others with it.
  // Testing one kind is enough where same_types is set, since equal types share it.
  void check_math(const ir::expr::Math& mth) {
    const MathRule rule = math_rule(mth.fun);
    const std::array<std::optional<ExprHandle>, 4> args = {mth.arg, mth.arg1, mth.arg2, mth.arg3};
    std::uint8_t given = 0;
    while (given < 4 && args[given]) ++given;
    // Counting stops at the first empty slot, so an argument after a gap has to be caught here.
    // With the first and third slots filled, given is 1 and slot 2 fails, instead of being
    // silently ignored by a function of one argument.
    for (std::uint8_t i = given; i < 4; ++i) {
      if (args[i]) fail("Math function arguments must be given in order");
    }
    if (given != rule.arity)
      fail(fmt::format("The math function takes {} arguments, not {}", rule.arity, given));
    const auto& first = inner(mth.arg);
    switch (rule.cls) {
      case MathClass::Float:
        if (!is_kind(first, FLOATS) && !std::holds_alternative<ir::type::Matrix>(first))
          bad_operand(mth.arg, "must be a float scalar or vector");
        break;
      case MathClass::Number:
        if (!is_kind(first, NUMBERS)) bad_operand(mth.arg, "must be a numeric scalar or vector");
        break;
      case MathClass::Signed:
        if (!is_kind(first, SIGNED)) bad_operand(mth.arg, "must be a signed numeric scalar or vector");
        break;
      case MathClass::Int:
        if (!is_kind(first, INTS)) bad_operand(mth.arg, "must be an integer scalar or vector");
        break;
      case MathClass::Other:
        break;
    }
    if (rule.same_types) {
      // Starts at 1 because slot 0 is the reference. The loop stays below given, so each optional
      // that it reads holds a value.
      for (std::uint8_t i = 1; i < given; ++i) {
        if (!mv_.same_inner(inner(*args[i]), first))
          bad_operand(*args[i], "does not have the first argument's type");
      }
    }
  }

  void check_non_uniform_indexing(ExprHandle, const ir::Expression& e) {
    const auto* a = e.get_if<ir::expr::Access>();
    // AccessIndex does not matter here, as a fixed index is the same for all invocations. An index
    // that goes back to a parameter of an ordinary function is not reported at this point.
    if (a == nullptr || !cause_[a->index.index()] || parameter(cause_[a->index.index()]) != nullptr) return;
    const ir::TypeInner* t = &inner(a->base);
    std::optional<ir::AddressSpaceKind> space;
    // A binding array of buffers is reached through a pointer, so the pointer is taken off first
    // and its address space kept. The space tells uniform from storage buffers further down, which
    // the element type alone does not.
    if (const auto* p = std::get_if<ir::type::Pointer>(t)) {
      space = p->space.kind;
      t = &m_.types[p->base].inner;
    }
    const auto* array = std::get_if<ir::type::BindingArray>(t);
    // Ordinary arrays may be indexed with varying values freely. The capability is about picking
    // different resources in different invocations.
    if (array == nullptr) return;
    const ir::TypeInner& element = m_.types[array->base].inner;
    // The starting value fits sampled images and storage buffers, and the branches below replace
    // it for storage images, samplers and uniform buffers. An image that is not a storage image
    // keeps it.
    std::uint32_t needed = Capabilities::SAMPLED_TEXTURE_AND_STORAGE_BUFFER_ARRAY_NON_UNIFORM_INDEXING;
    if (const auto* img = std::get_if<ir::type::Image>(&element)) {
      if (std::holds_alternative<ir::ImageClassStorage>(img->image_class))
        needed = Capabilities::STORAGE_TEXTURE_ARRAY_NON_UNIFORM_INDEXING;
    } else if (std::holds_alternative<ir::type::Sampler>(element)) {
      needed = Capabilities::SAMPLER_NON_UNIFORM_INDEXING;
    } else if (space == ir::AddressSpaceKind::Uniform) {
      needed = Capabilities::UNIFORM_BUFFER_ARRAY_NON_UNIFORM_INDEXING;
    }
    if (!mv_.capabilities().contains(needed))
      fail_at(fmt::format("Capability {} is required to index a binding array with a non-uniform index",
                          capability_name(needed)),
              f_.expressions.get_span(a->index), "non-uniform index");
  }

  // -- statements -----------------------------------------------------------------------------------

  // An expression a statement or an emitted expression reads: it must be evaluated by now.
  void use(ExprHandle h) const {
    // The order of evaluation is reported in the last walk alone. Expressions that need no emit,
    // such as literals or variables, can be read anywhere.
    if (!reporting_ || !mv_.check(ValidationFlags::BLOCKS)) return;
    // valid_ holds what has been evaluated and is still in scope, so an expression emitted inside
    // a finished branch counts as not evaluated after it.
    if (valid_[h.index()] || f_.expressions[h].needs_no_emit()) return;
    fail_at(fmt::format("Expression {} is used before it is evaluated", expr_name(h)),
            f_.expressions.get_span(h), "expression");
  }

  // Keeps the flag and the scope list in step. The block that owns the list clears the flags at
  // its end, so an expression marked without being listed would stay usable too long.
  void make_valid(ExprHandle h, std::vector<ExprHandle>& scope) {
    valid_[h.index()] = true;
    scope.push_back(h);
  }

  // A statement's result expression: produced once, of the statement's kind, valid afterwards.
  template <class K>
  void produce(ExprHandle h, std::vector<ExprHandle>& scope) {
    // In the silent walks the call returns early, and use accepts everything then as well. Callers
    // that look at the result expression afterwards must therefore still test its kind themselves.
    if (!reporting_) return;
    if (f_.expressions[h].get_if<K>() == nullptr)
      fail_at(fmt::format("Expression {} is not the kind of result this statement produces", expr_name(h)),
              f_.expressions.get_span(h), "result");
    // produced_ is not cleared at the end of a block, unlike valid_. Two branches of an if cannot
    // share one result expression, even though only one of them runs.
    if (produced_[h.index()])
      fail_at(fmt::format("Result expression {} is produced twice", expr_name(h)), f_.expressions.get_span(h),
              "result");
    produced_[h.index()] = true;
    make_valid(h, scope);
  }

  [[nodiscard]] bool derivative_errors() const { return derivative_errors_; }

  // An operation that needs uniform control flow, met where `flow` may be non-uniform.
  // An operation that needs uniform control flow, met where `flow` may be non-uniform. `what` names it
  // in the error; `operation` is what callers are told the function does (e.g. "derivative").
  void needs_uniform(const State& state, ir::Span span, const std::string& what, const std::string& operation,
                     bool derivative) {
    // Notes the first such operation even where control flow is uniform here, because a caller may
    // reach this function from non-uniform flow. A derivative counts just when this function's
    // filters make it an error, so one that is merely a warning puts no demand on callers.
    if (!facts_.uniform_operation_span && (!derivative || derivative_errors())) {
      facts_.uniform_operation_span = span;
      facts_.uniform_operation = operation;
    }
    if (!state.flow || !mv_.check(ValidationFlags::CONTROL_FLOW_UNIFORMITY)) return;
    if (derivative && !derivative_errors()) return;
    const ExprHandle condition = *state.flow;
    // If the condition depends on a parameter, this function is correct for uniform arguments, and
    // the demand moves to the call. Example: f(x) takes a derivative inside if (x > 0). It is
    // accepted and records "derivative" for argument 0, and check_call then tests what each caller
    // passes.
    if (const auto* param = parameter(cause_[condition.index()])) {
      auto& needed = facts_.uniform_arguments[param->index];
      if (!needed) needed = operation;
      return;
    }
    // Demands on parameters are recorded in silent walks too, but an error waits until all causes
    // are known.
    if (!reporting_) return;
    ValidationError error;
    error.chain = {fmt::format("{} requires uniform control flow, but the condition [{}] is non-uniform",
                               what, condition.index())};
    if (span.is_defined()) error.spans.push_back(SpanLabel{span, operation});
    const ir::Span at = f_.expressions.get_span(condition);
    if (at.is_defined()) error.spans.push_back(SpanLabel{at, "non-uniform condition"});
    // The value the condition's non-uniformity comes from, when that is another expression.
    if (const Cause root = cause_[condition.index()]; root && *root != condition) {
      const ir::Span root_span = f_.expressions.get_span(*root);
      if (root_span.is_defined() && root_span != at)
        error.spans.push_back(SpanLabel{root_span, "non-uniform value"});
    }
    throw Failure{std::move(error)};
  }

  void emit(const ir::stmt::Emit& emit, const State& state, std::vector<ExprHandle>& scope) {
    // Expressions are evaluated in the order of the range, and each becomes valid before the next
    // is looked at. A later one in the same range may therefore read an earlier one, but not the
    // reverse.
    for (const ExprHandle h : emit.range) {
      const ir::Expression& e = f_.expressions[h];
      within([&] { return fmt::format("Expression [{}] is invalid", h.index()); }, f_.expressions.get_span(h),
             "expression",
             [&] {
               if (reporting_ && mv_.check(ValidationFlags::BLOCKS)) {
                 if (is_result_kind(e))
                   fail(fmt::format("Expression {} is a statement's result and cannot be emitted",
                                    expr_name(h)));
                 // emitted_ outlives the block, so a second emission is refused even in a place
                 // where the first is out of scope. Each expression thus has one point of
                 // evaluation in the whole function.
                 if (emitted_[h.index()]) fail(fmt::format("Expression {} is emitted twice", expr_name(h)));
               }
               for_each_operand(e, [&](ExprHandle operand) { use(operand); });
               // Uniformity is tested where the expression is evaluated and not where its value is
               // used. A derivative emitted before an if may be read inside it without trouble,
               // while one emitted inside a non-uniform branch is an error.
               if (e.get_if<ir::expr::Derivative>() != nullptr)
                 needs_uniform(state, f_.expressions.get_span(h), "Derivative", "derivative", true);
               if (const auto* s = e.get_if<ir::expr::ImageSample>()) {
                 if (std::holds_alternative<ir::SampleLevelAuto>(s->level) ||
                     std::holds_alternative<ir::SampleLevelBias>(s->level))
                   needs_uniform(state, f_.expressions.get_span(h), "Implicit-level image sample",
                                 "implicit-level image sample", true);
               }
             });
      emitted_[h.index()] = true;
      make_valid(h, scope);
    }
  }

  [[nodiscard]] bool is_bool_scalar(ExprHandle h) const {
    const auto* s = std::get_if<ir::type::Scalar>(&inner(h));
    return s && s->scalar.kind == ir::ScalarKind::Bool;
  }

  // Why the code after a statement runs in non-uniform control flow: a break, continue, return or
  // discard under non-uniform control left early, and the code it skipped is then non-uniform until
  // the loop, switch or function it leaves ends.
  struct Exit {
    // One slot for each kind of exit, because they stop mattering at different places: brk at the
    // end of a switch or loop, cont at the end of the loop, and func at the end of the function.
    // An empty slot means no such exit under non-uniform control.
    Cause brk;
    Cause cont;
    Cause func;
    [[nodiscard]] Cause any() const { return brk ? brk : cont ? cont : func; }
    // The first cause wins, so errors point at the earliest exit. Merging joins the branches of an
    // if and the statements of a block alike.
    void merge(const Exit& o) {
      if (!brk) brk = o.brk;
      if (!cont) cont = o.cont;
      if (!func) func = o.func;
    }
  };

  // Why a loop body runs in non-uniform control flow: some iteration leaves it, or skips the rest of
  // it, by a break, continue or return under a non-uniform condition.
  [[nodiscard]] Cause loop_exit_cause(const ir::Block& b, bool nested_loop, bool in_switch,
                                      Cause flow) const {
    // Looks ahead through the body before it is walked, because an exit late in the body affects
    // the statements ahead of it in the next iteration. The first cause found ends the search.
    for (const ir::Statement& s : b) {
      Cause found = std::visit(
          Overloaded{
              [&](const ir::stmt::Block& inner) {
                return loop_exit_cause(inner.block, nested_loop, in_switch, flow);
              },
              [&](const ir::stmt::If& i) {
                // The outermost non-uniform condition is kept while descending. If the condition
                // is uniform and nothing outside it varies, c is empty, and a break inside then
                // finds no cause.
                const Cause c = flow ? flow : cause_[i.condition.index()] ? Cause(i.condition) : Cause{};
                const Cause a = loop_exit_cause(i.accept, nested_loop, in_switch, c);
                return a ? a : loop_exit_cause(i.reject, nested_loop, in_switch, c);
              },
              [&](const ir::stmt::Switch& sw) {
                const Cause c = flow ? flow : cause_[sw.selector.index()] ? Cause(sw.selector) : Cause{};
                for (const auto& sc : sw.cases) {
                  // Passing true for in_switch makes a break in a case belong to the switch. A
                  // continue in the same case still belongs to the loop that is searched and is
                  // counted.
                  if (const Cause a = loop_exit_cause(sc.body, nested_loop, true, c)) return a;
                }
                return Cause{};
              },
              [&](const ir::stmt::Loop& l) {
                // Inside a nested loop break and continue end there, so they are ignored. The
                // search still goes in, because a return from any depth also leaves the loop in
                // question.
                const Cause a = loop_exit_cause(l.body, true, false, flow);
                return a ? a : loop_exit_cause(l.continuing, true, false, flow);
              },
              [&](const ir::stmt::Break&) { return nested_loop || in_switch ? Cause{} : flow; },
              [&](const ir::stmt::Continue&) { return nested_loop ? Cause{} : flow; },
              [&](const ir::stmt::Return&) { return flow; },
              [](const auto&) { return Cause{}; },
          },
          s.kind);
      if (found) return found;
    }
    return std::nullopt;
  }

  // Walks a block. What it evaluates goes out of scope at its end, unless `keep` takes it over.
  Exit block(const ir::Block& b, State state, std::size_t depth, std::vector<ExprHandle>* keep = nullptr) {
    // Collects what this block evaluates, so that exactly these flags are cleared at its end.
    // Values from enclosing blocks stay valid.
    std::vector<ExprHandle> scope;
    Exit leaves;
    for (std::size_t i = 0; i < b.size(); ++i) {
      within_statement(b.span(i), [&] {
        const Exit exit = statement(b[i], b.span(i), state, scope, depth);
        // Example: if (c) { return; } followed by a barrier, with c varying. The if gives an exit
        // caused by c, so the flow turns non-uniform and the barrier is refused. Without the
        // return no exit comes back, the branches meet again, and the barrier is accepted.
        if (!state.flow) state.flow = exit.any();
        leaves.merge(exit);
      });
    }
    // A loop needs the values of its body in the continuing block and the break-if, so it takes
    // the list and clears the flags itself later.
    if (keep != nullptr) {
      keep->insert(keep->end(), scope.begin(), scope.end());
    } else {
      for (const ExprHandle h : scope) valid_[h.index()] = false;
    }
    return leaves;
  }

  // Finds what the pointer points at, refuses read-only memory and then compares the value's type.
  // Both pointer forms end up as one pointee type, so the rules after that are written once.
  void pointer_store(ExprHandle pointer, ExprHandle value) {
    const auto& pt = inner(pointer);
    ir::AddressSpace space;
    const ir::TypeInner* pointee = nullptr;
    // Declared at function level because pointee may point at it. A variable inside the branch
    // would be gone by the time the types are compared.
    ir::TypeInner value_pointee;
    if (const auto* p = std::get_if<ir::type::Pointer>(&pt)) {
      space = p->space;
      pointee = &m_.types[p->base].inner;
    } else if (const auto* vp = std::get_if<ir::type::ValuePointer>(&pt)) {
      space = vp->space;
      // With a size the target is a vector, without one a single scalar, as when storing to one
      // component of a vector.
      value_pointee = vp->size ? ir::TypeInner(ir::type::Vector{*vp->size, vp->scalar})
                               : ir::TypeInner(ir::type::Scalar{vp->scalar});
      pointee = &value_pointee;
    } else {
      bad_operand(pointer, "is not a pointer and cannot be stored through");
    }
    // Storage is the one space here whose access varies: it can be written when its access
    // includes STORE. The other spaces listed cannot be written by a shader at all.
    if (space.kind == ir::AddressSpaceKind::Uniform || space.kind == ir::AddressSpaceKind::Handle ||
        space.kind == ir::AddressSpaceKind::PushConstant ||
        (space.kind == ir::AddressSpaceKind::Storage && (space.access.bits & ir::StorageAccess::STORE) == 0))
      bad_operand(pointer, fmt::format("points into read-only {} memory", space_name(space.kind)));
    // A store through a pointer to an atomic is an atomic store of the atomic's scalar.
    if (const auto* atomic = std::get_if<ir::type::Atomic>(pointee)) {
      // The value has to be the plain scalar, such as u32 for an atomic<u32>, since a value of
      // atomic type does not exist. The return is needed because the general comparison below
      // would refuse that scalar.
      if (!mv_.same_inner(ir::type::Scalar{atomic->scalar}, inner(value)))
        bad_operand(value, "does not have the type of the atomic the pointer points at");
      return;
    }
    if (!mv_.same_inner(*pointee, inner(value)))
      bad_operand(value, "does not have the type the pointer points at");
  }

  void check_atomic(const ir::stmt::Atomic& a, std::vector<ExprHandle>& scope) {
    // Both steps are folded into one test: a pointer that is not of the arena form, or one to
    // something other than an atomic, leaves atomic null and is refused. After that p is known to
    // be set too.
    const auto* p = std::get_if<ir::type::Pointer>(&inner(a.pointer));
    const auto* atomic = p ? std::get_if<ir::type::Atomic>(&m_.types[p->base].inner) : nullptr;
    if (atomic == nullptr) bad_operand(a.pointer, "is not a pointer to an atomic");
    if (p->space.kind == ir::AddressSpaceKind::Storage &&
        (p->space.access.bits & ir::StorageAccess::STORE) == 0)
      bad_operand(a.pointer, "points into read-only storage");
    const bool min_max = a.fun.op == ir::AtomicOperation::Min || a.fun.op == ir::AtomicOperation::Max;
    if (atomic->scalar.width == 8 &&
        (atomic->scalar.kind == ir::ScalarKind::Sint || atomic->scalar.kind == ir::ScalarKind::Uint)) {
      // For 64-bit integers a minimum or maximum whose result is dropped passes without this
      // capability; other operations, or asking for the old value, need it.
      if (!min_max || a.result) mv_.require(Capabilities::SHADER_INT64_ATOMIC_ALL_OPS);
    }
    // A compare-exchange is left out for floats, so the exchange is accepted just without a
    // comparison value.
    if (atomic->scalar.kind == ir::ScalarKind::Float &&
        !(a.fun.op == ir::AtomicOperation::Add || a.fun.op == ir::AtomicOperation::Subtract ||
          (a.fun.op == ir::AtomicOperation::Exchange && !a.fun.compare)))
      fail("Float atomics only add, subtract and exchange");
    const ir::TypeInner scalar = ir::type::Scalar{atomic->scalar};
    // The value is compared with the bare scalar type and not with the atomic type itself.
    if (!mv_.same_inner(inner(a.value), scalar)) bad_operand(a.value, "does not have the atomic's type");
    if (a.fun.compare) {
      if (a.fun.op != ir::AtomicOperation::Exchange) fail("Only an exchange takes a comparison value");
      if (!mv_.same_inner(inner(*a.fun.compare), scalar))
        bad_operand(*a.fun.compare, "does not have the atomic's type");
    }
    if (a.result) {
      produce<ir::expr::AtomicResult>(*a.result, scope);
      const auto* r = f_.expressions[*a.result].get_if<ir::expr::AtomicResult>();
      // The expression can be of another kind when this runs in a silent walk, where produce does
      // not test it, hence the null check. A compare-exchange gives both the old value and whether
      // it succeeded, so its result expression must be marked as a comparison.
      if (r != nullptr && r->comparison != a.fun.compare.has_value())
        fail_at("The result of a compare-exchange is its result structure, and only its",
                f_.expressions.get_span(*a.result), "result");
    }
  }

  void check_image_atomic(const ir::stmt::ImageAtomic& a) {
    mv_.require(Capabilities::TEXTURE_ATOMIC);
    const auto* img = std::get_if<ir::type::Image>(&inner(a.image));
    const auto* st = img ? std::get_if<ir::ImageClassStorage>(&img->image_class) : nullptr;
    if (st == nullptr) bad_operand(a.image, "is not a storage image");
    // The format decides which operations exist: the 64-bit one takes just minimum and maximum and
    // needs a capability of its own, while the two 32-bit integer formats pass without a further
    // limit here.
    if (st->format == ir::StorageFormat::R64Uint) {
      mv_.require(Capabilities::TEXTURE_INT64_ATOMIC);
      if (a.fun.op != ir::AtomicOperation::Min && a.fun.op != ir::AtomicOperation::Max)
        fail("64-bit image atomics only take the minimum or maximum");
    } else if (st->format != ir::StorageFormat::R32Uint && st->format != ir::StorageFormat::R32Sint) {
      bad_operand(a.image, "has a format without atomic operations");
    }
    // An atomic writes the texel, so write access is needed even when the program is interested in
    // reading.
    if ((st->access.bits & ir::StorageAccess::STORE) == 0) bad_operand(a.image, "is not writable");
    const auto& coord = inner(a.coordinate);
    if (!is_kind(coord, INTS) || components(coord) != image_coordinates(img->dim))
      bad_operand(a.coordinate, "does not fit the image's coordinates");
    if (img->arrayed != a.array_index.has_value()) fail("The array index does not fit the image");
  }

  void check_image_store(const ir::stmt::ImageStore& s) {
    const auto* img = std::get_if<ir::type::Image>(&inner(s.image));
    const auto* st = img ? std::get_if<ir::ImageClassStorage>(&img->image_class) : nullptr;
    if (st == nullptr) bad_operand(s.image, "is not a storage image");
    if ((st->access.bits & ir::StorageAccess::STORE) == 0)
      bad_operand(s.image, "is a storage image without write access");
    const auto& coord = inner(s.coordinate);
    if (!is_kind(coord, INTS) || components(coord) != image_coordinates(img->dim))
      bad_operand(s.coordinate, "does not fit the image's coordinates");
    if (img->arrayed != s.array_index.has_value()) fail("The array index does not fit the image");
    // The value has four components whatever the format holds: a single-channel R32Uint image
    // still takes a vec4<u32>. Its kind has to match what format_kind gives, so a vec4<f32> is
    // refused there.
    const auto* v = std::get_if<ir::type::Vector>(&inner(s.value));
    if (v == nullptr || v->size != ir::VectorSize::Quad)
      bad_operand(s.value, "must be a four-component vector");
    if (v->scalar.kind != format_kind(st->format))
      bad_operand(s.value, fmt::format("holds {} components, which the image's format does not store",
                                       scalar_name(v->scalar)));
  }

  // A call passing a pointer to a local variable may store through it: the variable is then as
  // uniform as what the call passes and the control flow it is made in, and non-uniform when the
  // callee's result may be (it reads what differs between invocations).
  void calls_may_store(const ir::stmt::Call& c, const State& state) {
    // Starts with the control flow, since under a varying condition just some invocations make the
    // call, and the variable then differs whatever is passed. After that the first non-uniform
    // argument counts.
    Cause written = state.flow;
    for (const ExprHandle argument : c.arguments) {
      if (!written && cause_[argument.index()]) written = cause_[argument.index()];
    }
    // A second loop, because an argument after the pointer may be the non-uniform one: in f(&x, v)
    // with v varying, x must be marked although v comes later.
    for (const ExprHandle argument : c.arguments) {
      const ir::TypeInner& type = inner(argument);
      if (!std::holds_alternative<ir::type::Pointer>(type) &&
          !std::holds_alternative<ir::type::ValuePointer>(type))
        continue;
      const ExprHandle root = pointer_root(argument);
      const auto* lv = f_.expressions[root].get_if<ir::expr::LocalVariable>();
      if (lv == nullptr) continue;
      Cause stored = written;
      // With uniform arguments and flow, a callee that yields varying results may also have
      // written varying data through the pointer. The argument itself then serves as the cause, as
      // no better origin is known in this function.
      if (!stored && c.function.index() < mv_.function_facts_.size() &&
          mv_.function_facts_[c.function.index()].result_non_uniform)
        stored = argument;
      Cause& local = local_cause_[lv->variable.index()];
      if (!local) local = stored;
    }
  }

  void check_call(const ir::stmt::Call& c, ir::Span span, const State& state,
                  std::vector<ExprHandle>& scope) {
    const ir::Function& callee = m_.functions[c.function];
    const std::string name = fmt::format("[{}]{}", c.function.index(), quoted_name(callee.name));
    // The counts are compared first because the loops below index both argument lists together.
    if (c.arguments.size() != callee.arguments.size())
      fail(fmt::format("Function {} takes {} arguments, but the call passes {}", name,
                       callee.arguments.size(), c.arguments.size()));
    for (std::size_t i = 0; i < c.arguments.size(); ++i) {
      use(c.arguments[i]);
      if (checks_expressions() && !mv_.same_type(info_.expressions[c.arguments[i]], callee.arguments[i].ty))
        bad_operand(c.arguments[i],
                    fmt::format("does not have the type of argument {} of function {}", i, name));
    }
    // Fails just when the call expects a result and the callee has none. The other way round is
    // allowed: a returned value may be dropped.
    if (callee.result.has_value() != c.result.has_value() && (c.result || !callee.result))
      fail(fmt::format("Function {} {} a value", name, callee.result ? "returns" : "does not return"));
    if (c.result) {
      produce<ir::expr::CallResult>(*c.result, scope);
      const auto* r = f_.expressions[*c.result].get_if<ir::expr::CallResult>();
      // r can be null in a silent walk, because produce tests the kind in the reporting one alone.
      // The type of the result expression comes from the function it names, so naming another one
      // would give it a foreign type.
      if (r != nullptr && r->function != c.function)
        fail_at("The call result names another function", f_.expressions.get_span(*c.result), "result");
    }
    // Merge what the callee needs.
    const FunctionFacts& callee_facts = mv_.function_facts_[c.function.index()];
    facts_.uses_kill |= callee_facts.uses_kill;
    facts_.uses_barriers |= callee_facts.uses_barriers;
    facts_.uses_derivatives |= callee_facts.uses_derivatives;
    facts_.uses_subgroups |= callee_facts.uses_subgroups;
    const FunctionInfo& callee_info = mv_.function_infos_[c.function.index()];
    for (std::size_t g = 0; g < callee_info.global_uses.size() && g < info_.global_uses.size(); ++g) {
      if (callee_info.global_uses[g]) info_.global_uses[g] = true;
    }
    for (std::size_t i = 0; i < c.arguments.size() && i < callee_facts.uniform_arguments.size(); ++i) {
      if (!callee_facts.uniform_arguments[i] || !mv_.check(ValidationFlags::CONTROL_FLOW_UNIFORMITY))
        continue;
      const std::string& operation = *callee_facts.uniform_arguments[i];
      const Cause cause = cause_[c.arguments[i].index()];
      if (!cause) continue;
      // A demand travels up the call chain. Example: g(x) needs x uniform, and f(y) calls g(y). f
      // records the demand for y and passes, and an entry point that calls f with a fragment
      // position gets the error at that call.
      if (const auto* param = parameter(cause)) {
        auto& needed = facts_.uniform_arguments[param->index];
        if (!needed) needed = operation;
        continue;
      }
      if (!reporting_) continue;
      ValidationError error;
      error.chain = {
          fmt::format("Call to function {} (for its {}) needs argument {} to be uniform, but [{}] is "
                      "non-uniform",
                      name, operation, i, c.arguments[i].index())};
      if (span.is_defined()) error.spans.push_back(SpanLabel{span, "call"});
      const ir::Span at = f_.expressions.get_span(c.arguments[i]);
      if (at.is_defined()) error.spans.push_back(SpanLabel{at, "non-uniform argument"});
      const ir::Span root = f_.expressions.get_span(*cause);
      if (root.is_defined() && root != at) error.spans.push_back(SpanLabel{root, "non-uniform value"});
      throw Failure{std::move(error)};
    }
    // The call counts as the operation itself. The last argument is false even for a derivative,
    // because the callee recorded it just if its own filters make it an error, and the caller's
    // filters must not undo that. Recording the call's span in turn hands the demand on to the
    // callers of this function.
    if (callee_facts.uniform_operation_span)
      needs_uniform(state, span,
                    fmt::format("Call to function {} (for its {})", name, callee_facts.uniform_operation),
                    callee_facts.uniform_operation, false);
  }

  Exit statement(const ir::Statement& s, ir::Span span, State& state, std::vector<ExprHandle>& scope,
                 std::size_t depth) {
    // Operand type rules follow this flag. The rules of structure, such as where a break may stand
    // or that a switch has a default case, hold without it.
    const bool exprs = checks_expressions();
    Exit exit;
    std::visit(
        Overloaded{
            [&](const ir::stmt::Emit& e) { emit(e, state, scope); },
            [&](const ir::stmt::Block& b) { exit = block(b.block, state, depth + 1); },
            [&](const ir::stmt::If& i) {
              use(i.condition);
              if (exprs && !is_bool_scalar(i.condition))
                bad_operand(i.condition, "must be a boolean condition");
              State inner_state = state;
              // An outer cause is kept over the new condition, so nested branches report the
              // outermost condition that varies.
              if (!inner_state.flow && cause_[i.condition.index()]) inner_state.flow = i.condition;
              exit = block(i.accept, inner_state, depth + 1);
              // Both branches start from the same state, so an early exit in the accept branch
              // does not affect the reject branch. After the if, both exits count together.
              exit.merge(block(i.reject, inner_state, depth + 1));
            },
            [&](const ir::stmt::Switch& sw) {
              use(sw.selector);
              const auto* sel = std::get_if<ir::type::Scalar>(&inner(sw.selector));
              if (exprs &&
                  (sel == nullptr || sel->scalar.width != 4 ||
                   (sel->scalar.kind != ir::ScalarKind::Sint && sel->scalar.kind != ir::ScalarKind::Uint)))
                bad_operand(sw.selector, "must be an i32 or u32 selector");
              bool has_default = false;
              // 64-bit keys hold signed and unsigned case values without overlap: -1 stays -1, and
              // the unsigned 4294967295 does not collide with it. The insert fails for a value
              // seen before, which finds duplicates.
              std::set<std::int64_t> seen;
              for (std::size_t c = 0; c < sw.cases.size(); ++c) {
                const ir::SwitchCase& sc = sw.cases[c];
                std::visit(Overloaded{[&](std::int32_t v) {
                                        if (exprs && sel && sel->scalar.kind != ir::ScalarKind::Sint)
                                          fail("A signed case value selects on an unsigned selector");
                                        if (!seen.insert(v).second)
                                          fail(fmt::format("Case value {} appears twice", v));
                                      },
                                      [&](std::uint32_t v) {
                                        if (exprs && sel && sel->scalar.kind != ir::ScalarKind::Uint)
                                          fail("An unsigned case value selects on a signed selector");
                                        if (!seen.insert(std::int64_t{v}).second)
                                          fail(fmt::format("Case value {} appears twice", v));
                                      },
                                      [&](ir::SwitchDefault) {
                                        if (has_default) fail("A switch has at most one default case");
                                        has_default = true;
                                      }},
                           sc.value);
                if (c + 1 == sw.cases.size() && sc.fall_through)
                  fail("The last case of a switch cannot fall through");
              }
              if (!has_default) fail("A switch needs a default case");
              State inner_state = state;
              inner_state.in_switch = true;
              if (!inner_state.flow && cause_[sw.selector.index()]) inner_state.flow = sw.selector;
              // Each case is a block of its own and starts from the same state. What one case
              // evaluates is not in scope in the next, even when the first falls through into it.
              for (const auto& sc : sw.cases) exit.merge(block(sc.body, inner_state, depth + 1));
              exit.brk.reset();  // breaks end at the switch
            },
            [&](const ir::stmt::Loop& l) {
              State inner_state = state;
              inner_state.in_loop = true;
              inner_state.in_switch = false;
              inner_state.in_continuing = false;  // a loop of its own may break and continue
              // A break or continue under non-uniform control in one iteration makes the whole body
              // non-uniform, since later iterations run only in some invocations.
              if (!inner_state.flow) inner_state.flow = loop_exit_cause(l.body, false, false, std::nullopt);
              // What the body evaluates stays visible to the continuing block and the break-if.
              std::vector<ExprHandle> loop_scope;
              // The body hands its values to loop_scope instead of dropping them, so the
              // continuing block and the break-if can read them.
              const Exit body_exit = block(l.body, inner_state, depth + 1, &loop_scope);
              // Built on the state of the body and not on what the body left behind. in_continuing
              // is reset by a loop nested in the continuing block, while under_continuing stays
              // on: there a break of the inner loop is fine, but a return is refused at any depth.
              State continuing = inner_state;
              continuing.in_continuing = true;
              continuing.under_continuing = true;
              const Exit cont_exit = block(l.continuing, continuing, depth + 1, &loop_scope);
              if (l.break_if) {
                use(*l.break_if);
                if (exprs && !is_bool_scalar(*l.break_if))
                  bad_operand(*l.break_if, "must be a boolean condition");
              }
              // Cleared after the break-if, the last reader of the loop's values.
              for (const ExprHandle h : loop_scope) valid_[h.index()] = false;
              // Breaks and continues end at the loop; returns and discards leave the function.
              exit.func = body_exit.func ? body_exit.func : cont_exit.func;
            },
            [&](const ir::stmt::Break&) {
              // A switch inside a continuing block may use break for itself, as in_switch is set
              // there. In a loop nested in that block in_continuing is off, so its breaks pass
              // too.
              if (state.in_continuing && !state.in_switch) fail("A continuing block cannot break");
              if (!state.in_loop && !state.in_switch) fail("Break is only allowed in a loop or switch");
              // Empty under uniform control. All invocations then break together and the code
              // after it is not affected.
              exit.brk = state.flow;
            },
            [&](const ir::stmt::Continue&) {
              // in_switch plays no part here: a continue inside a switch goes to the surrounding
              // loop, so it is refused in a continuing block even within a case.
              if (state.in_continuing) fail("A continuing block cannot continue");
              if (!state.in_loop) fail("Continue is only allowed in a loop");
              exit.cont = state.flow;
            },
            [&](const ir::stmt::Return& r) {
              if (state.under_continuing) fail("A continuing block cannot return");
              if (r.value) use(*r.value);
              if (exprs) {
                // Once the two agree, a value implies a declared result, so the next test can read
                // the result type.
                if (f_.result.has_value() != r.value.has_value())
                  fail(f_.result ? "The function must return a value"
                                 : "The function does not return a value");
                if (r.value && !mv_.same_type(info_.expressions[*r.value], f_.result->ty))
                  bad_operand(*r.value,
                              fmt::format("does not have the result type {}", type_label(m_, f_.result->ty)));
              }
              // A value that goes back to a parameter is not marked, since the result is then as
              // uniform as the caller's argument, and compute_causes follows that at each call.
              if (r.value && cause_[r.value->index()] && parameter(cause_[r.value->index()]) == nullptr)
                facts_.result_non_uniform = true;
              exit.func = state.flow;
            },
            [&](const ir::stmt::Kill&) {
              // A discarded invocation goes on as a helper, so discarding leaves uniformity as it was.
              facts_.uses_kill = true;
            },
            [&](const ir::stmt::ControlBarrier& b) {
              if ((b.barrier.bits & ir::Barrier::SUB_GROUP) != 0) mv_.require(Capabilities::SUBGROUP_BARRIER);
              facts_.uses_barriers = true;
              // Invocations wait for one another at a barrier, so all have to reach it. It is not
              // subject to the derivative filters, hence the false. A memory barrier below orders
              // accesses without waiting and makes no such demand.
              needs_uniform(state, span, "Barrier", "barrier", false);
            },
            [&](const ir::stmt::MemoryBarrier& b) {
              if ((b.barrier.bits & ir::Barrier::SUB_GROUP) != 0) mv_.require(Capabilities::SUBGROUP_BARRIER);
              facts_.uses_barriers = true;
            },
            [&](const ir::stmt::Store& st) {
              use(st.pointer);
              use(st.value);
              if (exprs) pointer_store(st.pointer, st.value);
              const ExprHandle root = pointer_root(st.pointer);
              if (const auto* lv = f_.expressions[root].get_if<ir::expr::LocalVariable>()) {
                Cause& local = local_cause_[lv->variable.index()];
                // The value's cause comes first and the control flow second. Example: x = 1 inside
                // if (c) with c varying. The value 1 is uniform, but just some invocations store
                // it, so x takes c as its cause. The first non-uniform store settles the entry.
                if (!local) local = cause_[st.value.index()] ? cause_[st.value.index()] : state.flow;
              }
            },
            [&](const ir::stmt::ImageStore& st) {
              use(st.image);
              use(st.coordinate);
              if (st.array_index) use(*st.array_index);
              use(st.value);
              if (exprs) check_image_store(st);
            },
            [&](const ir::stmt::Atomic& a) {
              use(a.pointer);
              use(a.value);
              if (a.fun.compare) use(*a.fun.compare);
              if (exprs) {
                check_atomic(a, scope);
              } else if (a.result) {
                // With expression checks off check_atomic does not run, but the result must still
                // be marked as produced, or later uses would be refused as not evaluated.
                produce<ir::expr::AtomicResult>(*a.result, scope);
              }
            },
            [&](const ir::stmt::ImageAtomic& a) {
              use(a.image);
              use(a.coordinate);
              if (a.array_index) use(*a.array_index);
              use(a.value);
              if (a.fun.compare) use(*a.fun.compare);
              if (exprs) check_image_atomic(a);
            },
            [&](const ir::stmt::WorkGroupUniformLoad& w) {
              use(w.pointer);
              // The load synchronises the workgroup like a barrier before it reads, so it is
              // counted as one and needs uniform control flow in the same way.
              facts_.uses_barriers = true;
              needs_uniform(state, span, "Workgroup uniform load", "workgroup uniform load", false);
              const auto* p = std::get_if<ir::type::Pointer>(&inner(w.pointer));
              if (exprs && (p == nullptr || p->space.kind != ir::AddressSpaceKind::WorkGroup))
                bad_operand(w.pointer, "is not a pointer into workgroup memory");
              produce<ir::expr::WorkGroupUniformLoadResult>(w.result, scope);
              const auto* r = f_.expressions[w.result].get_if<ir::expr::WorkGroupUniformLoadResult>();
              // Both pointers are tested again because this code also runs where the checks above
              // did not throw, such as in silent walks.
              if (exprs && p && r && r->ty != p->base)
                fail_at("The result does not have the pointed-at type", f_.expressions.get_span(w.result),
                        "result");
            },
            [&](const ir::stmt::Call& c) {
              check_call(c, span, state, scope);
              calls_may_store(c, state);
            },
            [&](const ir::stmt::RayQuery& r) {
              use(r.query);
              const auto* p = std::get_if<ir::type::Pointer>(&inner(r.query));
              if (exprs &&
                  (p == nullptr || !std::holds_alternative<ir::type::RayQuery>(m_.types[p->base].inner)))
                bad_operand(r.query, "is not a pointer to a ray query");
              // Proceeding is the one ray query function here that yields a result expression. The
              // others work on the query through the pointer.
              if (const auto* proceed = std::get_if<ir::RayQueryProceed>(&r.fun))
                produce<ir::expr::RayQueryProceedResult>(proceed->result, scope);
              if (const auto* init = std::get_if<ir::RayQueryInitialize>(&r.fun)) {
                use(init->acceleration_structure);
                use(init->descriptor);
                if (exprs && !std::holds_alternative<ir::type::AccelerationStructure>(
                                 inner(init->acceleration_structure)))
                  bad_operand(init->acceleration_structure, "is not an acceleration structure");
              }
              if (const auto* g = std::get_if<ir::RayQueryGenerateIntersection>(&r.fun)) use(g->hit_t);
            },
            [&](const ir::stmt::SubgroupBallot& b) {
              facts_.uses_subgroups = true;
              if (b.predicate) {
                use(*b.predicate);
                if (exprs && !is_bool_scalar(*b.predicate))
                  bad_operand(*b.predicate, "must be a boolean predicate");
              }
              // The predicate is tested ahead of this, so it cannot be the very result that this
              // statement produces.
              produce<ir::expr::SubgroupBallotResult>(b.result, scope);
            },
            [&](const ir::stmt::SubgroupGather& g) {
              facts_.uses_subgroups = true;
              use(g.argument);
              // The modes differ in how they name the invocation to read from: by index, by
              // distance or by mask. In each case that operand has to be evaluated before the
              // statement; a mode without one needs no check.
              std::visit(
                  Overloaded{[&](const ir::GatherBroadcast& m) { use(m.index); },
                             [&](const ir::GatherShuffle& m) { use(m.index); },
                             [&](const ir::GatherShuffleDown& m) { use(m.delta); },
                             [&](const ir::GatherShuffleUp& m) { use(m.delta); },
                             [&](const ir::GatherShuffleXor& m) { use(m.mask); },
                             [&](const ir::GatherQuadBroadcast& m) { use(m.index); }, [](const auto&) {}},
                  g.mode);
              produce<ir::expr::SubgroupOperationResult>(g.result, scope);
            },
            [&](const ir::stmt::SubgroupCollectiveOperation& c) {
              facts_.uses_subgroups = true;
              use(c.argument);
              produce<ir::expr::SubgroupOperationResult>(c.result, scope);
            },
        },
        s.kind);
    return exit;
  }

  // Provides the facts and infos of functions checked earlier, the type comparisons and the
  // capability tests.
  ModuleValidator& mv_;
  const ir::Module& m_;
  const ir::Function& f_;
  std::optional<ir::ShaderStage> stage_;
  FunctionFacts& facts_;
  FunctionInfo info_;
  bool derivative_errors_;  // whether non-uniform derivatives are errors under the function's filters
  // Off in the silent walks that gather causes, on in the final one.
  bool reporting_ = false;
  // Evaluated and in scope right now; cleared when the block that evaluated it ends. This table
  // and the ones down to cause_ are indexed by expression.
  std::vector<bool> valid_;
  // Emitted at some point of the current walk. It is not cleared at the end of a block, which is
  // how a second emission is found.
  std::vector<bool> emitted_;
  std::vector<bool> produced_;
  // For each expression, where its non-uniformity comes from, or empty when it is uniform. The
  // entry may be the expression itself, as for a varying input.
  std::vector<Cause> cause_;
  // Indexed by local variable: the cause of the first non-uniform store found. It is kept from one
  // pass to the next, which is how a store late in a loop reaches loads before it.
  std::vector<Cause> local_cause_;
  // Keyed by the index of the result expression. The statements belong to the function that is
  // checked.
  std::unordered_map<std::uint32_t, const ir::stmt::Call*> calls_;
};

}  // namespace

FunctionInfo ModuleValidator::check_function(const ir::Function& function,
                                             std::optional<ir::ShaderStage> stage, FunctionFacts& facts) {
  // The validator is built for this one call, since run moves its info out at the end. The facts
  // stay with the caller through the reference.
  return FunctionValidator(*this, function, stage, facts).run();
}

// Functions in an order where every callee comes before its callers; a call cycle is recursion.
std::vector<std::uint32_t> ModuleValidator::function_order() const {
  const std::size_t n = module_.functions.size();
  // Lists are as collected: a function called twice appears twice. That costs an extra step but
  // does no harm, because the second visit finds it done.
  std::vector<std::vector<std::uint32_t>> callees(n);
  const auto collect = [](const ir::Block& root, std::vector<std::uint32_t>& out) {
    // Works through nested blocks with a list instead of recursion. Blocks taken from its end are
    // not in source order, which can change the order among independent callees but still puts
    // each callee ahead of its callers.
    std::vector<const ir::Block*> pending{&root};
    while (!pending.empty()) {
      const ir::Block* b = pending.back();
      pending.pop_back();
      for (const ir::Statement& s : *b) {
        std::visit(Overloaded{[&](const ir::stmt::Call& c) { out.push_back(c.function.index()); },
                              [&](const ir::stmt::Block& inner) { pending.push_back(&inner.block); },
                              [&](const ir::stmt::If& i) {
                                pending.push_back(&i.accept);
                                pending.push_back(&i.reject);
                              },
                              [&](const ir::stmt::Switch& sw) {
                                for (const auto& c : sw.cases) pending.push_back(&c.body);
                              },
                              [&](const ir::stmt::Loop& l) {
                                pending.push_back(&l.body);
                                pending.push_back(&l.continuing);
                              },
                              [](const auto&) {}},
                   s.kind);
      }
    }
  };
  for (const auto& entry : module_.functions) {
    const auto handle = entry.handle;
    const auto& f = entry.value;
    collect(f.body, callees[handle.index()]);
  }

  // New means not reached yet, Open means on the current call path, and Done means placed in the
  // order. Reaching an Open function closes a cycle, while reaching a Done one is just a shared
  // callee.
  enum class Mark : std::uint8_t { New, Open, Done };
  std::vector<Mark> marks(n, Mark::New);
  std::vector<std::uint32_t> order;
  order.reserve(n);
  // Starts from every function, so those that nothing calls are placed too. Example: 0 calls 1 and
  // 1 calls 2. The walk opens 0, 1 and 2, finishes them in reverse and gives 2, 1, 0; starts 1 and
  // 2 are then skipped as Done.
  for (std::uint32_t start = 0; start < n; ++start) {
    if (marks[start] != Mark::New) continue;
    // An explicit stack of (function, next callee to visit), so deep call chains cannot overflow.
    std::vector<std::pair<std::uint32_t, std::size_t>> stack{{start, 0}};
    marks[start] = Mark::Open;
    while (!stack.empty()) {
      const std::uint32_t at = stack.back().first;
      // A reference into the stack, good until the next push or pop. It is advanced before the
      // callee is pushed, because emplace_back may move the elements, and it is taken afresh in
      // each round.
      std::size_t& next = stack.back().second;
      // All callees have been visited, so each of them is already in the order and this function
      // can follow them.
      if (next == callees[at].size()) {
        marks[at] = Mark::Done;
        order.push_back(at);
        stack.pop_back();
        continue;
      }
      const std::uint32_t callee = callees[at][next++];
      // A function that calls itself is found here as well, because it is Open while its own
      // callees are visited. The error is raised inside the caller's context and names the callee,
      // so both ends of the closing call are shown.
      if (marks[callee] == Mark::Open) {
        const auto h = ir::Handle<ir::Function>::from_index(at);
        const ir::Function& f = module_.functions[h];
        within([&] { return fmt::format("Function [{}]{} is invalid", at, quoted_name(f.name)); },
               module_.functions.get_span(h), fmt::format("function{}", quoted_name(f.name)),
               [&] {
                 const ir::Function& g = module_.functions[ir::Handle<ir::Function>::from_index(callee)];
                 fail(fmt::format("The call of function [{}]{} is recursive", callee, quoted_name(g.name)));
               });
      }
      if (marks[callee] == Mark::New) {
        // Marked when pushed, so the same function cannot be on the stack twice.
        marks[callee] = Mark::Open;
        stack.emplace_back(callee, 0);
      }
    }
  }
  return order;
}

}  // namespace platform::shader::valid::detail
