// Module scope of the lowering: directives, the dependency order of declarations, types and their
// layout, constants, overrides, global variables and attributes.

#include "lower.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

#include "platform/shader/wgsl/lexer.hpp"
#include "platform/shader/wgsl/parser.hpp"

namespace platform::shader::wgsl {

namespace lowering {

using namespace ir;

// Builds an error with one label. It returns base::Unexpected and not a Result, so it converts to
// the Result of different callers, and a caller can still add notes or labels through error()
// before returning it, as directives and declaration_order do.
base::Unexpected<ParseError> fail(std::string message, Span span, std::string label) {
  ParseError error;
  error.message = std::move(message);
  error.labels.push_back(SpanLabel{span, std::move(label)});
  return base::Unexpected<ParseError>(std::move(error));
}

bool is_abstract(Scalar s) {
  return s.kind == ScalarKind::AbstractInt || s.kind == ScalarKind::AbstractFloat;
}

// Follows array bases down to the first type that carries a scalar: array<array<vec3<f32>, 4>, 2>
// takes two steps and answers f32. Structures, pointers and textures give nothing. The walk ends
// after 64 types or at a base handle that the arena does not hold.
std::optional<Scalar> leaf_scalar(const TypeInner& inner, const UniqueArena<Type>& types) {
  const TypeInner* at = &inner;
  for (int guard = 0; guard < 64; ++guard) {
    if (const auto* s = std::get_if<type::Scalar>(at)) return s->scalar;
    if (const auto* v = std::get_if<type::Vector>(at)) return v->scalar;
    if (const auto* m = std::get_if<type::Matrix>(at)) return m->scalar;
    if (const auto* a = std::get_if<type::Atomic>(at)) return a->scalar;
    if (const auto* a = std::get_if<type::Array>(at)) {
      if (!types.contains(a->base)) return std::nullopt;
      at = &types[a->base].inner;
      continue;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// Keeps the shape and swaps the scalar, so vec3<abstract-float> with f32 gives vec3<f32>. Atomics
// and arrays give nothing, although leaf_scalar looks into both, so an answer from one function
// does not promise an answer from the other.
std::optional<TypeInner> with_scalar(const TypeInner& inner, Scalar s) {
  if (std::holds_alternative<type::Scalar>(inner)) return type::Scalar{s};
  if (const auto* v = std::get_if<type::Vector>(&inner)) return type::Vector{v->size, s};
  if (const auto* m = std::get_if<type::Matrix>(&inner)) return type::Matrix{m->columns, m->rows, s};
  return std::nullopt;
}

// Used for messages and, through predeclared_type, for parts of structure names, so a change of
// spelling here also renames those structures. Widths are in bytes.
std::string scalar_text(Scalar s) {
  switch (s.kind) {
    case ScalarKind::Sint:
      return s.width == 8 ? "i64" : "i32";
    case ScalarKind::Uint:
      return s.width == 8 ? "u64" : "u32";
    case ScalarKind::Float:
      return s.width == 2 ? "f16" : s.width == 8 ? "f64" : "f32";
    case ScalarKind::Bool:
      return "bool";
    case ScalarKind::AbstractInt:
      return "abstract-int";
    case ScalarKind::AbstractFloat:
      return "abstract-float";
  }
  return "?";
}

namespace {

// Bounds the nesting of expressions and statements in UseCollector and of types in resolve_type.
// Both recurse, so without it deeply nested input could exhaust the call stack.
constexpr std::uint32_t MAX_DEPTH = 256;

// The sum is taken in 64 bits and the result clamped to the 32-bit maximum, so a huge size stays
// huge instead of wrapping to a small one. An alignment of 0 returns the size as it is, which also
// avoids dividing by zero. The alignment comes first: round_up(16, 12) is (12 + 15) / 16 * 16 =
// 16.
std::uint32_t round_up(std::uint32_t align, std::uint32_t size) {
  if (align == 0) return size;
  const std::uint64_t r = (static_cast<std::uint64_t>(size) + align - 1) / align * align;
  return r > 0xffffffffULL ? 0xffffffffU : static_cast<std::uint32_t>(r);
}

// Clamps like round_up: 65536 times 65536 would wrap to 0 in 32 bits and make a huge array look
// empty, and gives 0xffffffff instead.
std::uint32_t sat_mul(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t r = static_cast<std::uint64_t>(a) * b;
  return r > 0xffffffffULL ? 0xffffffffU : static_cast<std::uint32_t>(r);
}

const char* size_digit(VectorSize s) {
  switch (s) {
    case VectorSize::Bi:
      return "2";
    case VectorSize::Tri:
      return "3";
    case VectorSize::Quad:
      return "4";
  }
  return "?";
}

std::optional<StorageFormat> storage_format(std::string_view name) {
  static const std::pair<std::string_view, StorageFormat> FORMATS[] = {
      {"r8unorm", StorageFormat::R8Unorm},
      {"r8snorm", StorageFormat::R8Snorm},
      {"r8uint", StorageFormat::R8Uint},
      {"r8sint", StorageFormat::R8Sint},
      {"r16uint", StorageFormat::R16Uint},
      {"r16sint", StorageFormat::R16Sint},
      {"r16float", StorageFormat::R16Float},
      {"rg8unorm", StorageFormat::Rg8Unorm},
      {"rg8snorm", StorageFormat::Rg8Snorm},
      {"rg8uint", StorageFormat::Rg8Uint},
      {"rg8sint", StorageFormat::Rg8Sint},
      {"r32uint", StorageFormat::R32Uint},
      {"r32sint", StorageFormat::R32Sint},
      {"r32float", StorageFormat::R32Float},
      {"rg16uint", StorageFormat::Rg16Uint},
      {"rg16sint", StorageFormat::Rg16Sint},
      {"rg16float", StorageFormat::Rg16Float},
      {"rgba8unorm", StorageFormat::Rgba8Unorm},
      {"rgba8snorm", StorageFormat::Rgba8Snorm},
      {"rgba8uint", StorageFormat::Rgba8Uint},
      {"rgba8sint", StorageFormat::Rgba8Sint},
      {"bgra8unorm", StorageFormat::Bgra8Unorm},
      {"rgb10a2uint", StorageFormat::Rgb10a2Uint},
      {"rgb10a2unorm", StorageFormat::Rgb10a2Unorm},
      {"rg11b10ufloat", StorageFormat::Rg11b10Ufloat},
      {"r64uint", StorageFormat::R64Uint},
      {"rg32uint", StorageFormat::Rg32Uint},
      {"rg32sint", StorageFormat::Rg32Sint},
      {"rg32float", StorageFormat::Rg32Float},
      {"rgba16uint", StorageFormat::Rgba16Uint},
      {"rgba16sint", StorageFormat::Rgba16Sint},
      {"rgba16float", StorageFormat::Rgba16Float},
      {"rgba32uint", StorageFormat::Rgba32Uint},
      {"rgba32sint", StorageFormat::Rgba32Sint},
      {"rgba32float", StorageFormat::Rgba32Float},
      {"r16unorm", StorageFormat::R16Unorm},
      {"r16snorm", StorageFormat::R16Snorm},
      {"rg16unorm", StorageFormat::Rg16Unorm},
      {"rg16snorm", StorageFormat::Rg16Snorm},
      {"rgba16unorm", StorageFormat::Rgba16Unorm},
      {"rgba16snorm", StorageFormat::Rgba16Snorm},
  };
  // The match is exact and minds case. A format missing from the table is reported by resolve_type
  // as an unknown texel format.
  for (const auto& [text, format] : FORMATS) {
    if (text == name) return format;
  }
  return std::nullopt;
}

std::optional<std::uint8_t> access_mode(std::string_view name) {
  if (name == "read") return StorageAccess::LOAD;
  if (name == "write") return StorageAccess::STORE;
  // `|` works on int, so the result is narrowed back to the return type.
  if (name == "read_write") return static_cast<std::uint8_t>(StorageAccess::LOAD | StorageAccess::STORE);
  return std::nullopt;
}

// The handle space is left out because shader text cannot name it: global_decl assigns it to
// textures and samplers. Whether a space suits the place where it is written is for the caller to
// decide; global_decl, for one, refuses `function`.
std::optional<AddressSpaceKind> address_space(std::string_view name) {
  if (name == "function") return AddressSpaceKind::Function;
  if (name == "private") return AddressSpaceKind::Private;
  if (name == "workgroup") return AddressSpaceKind::WorkGroup;
  if (name == "uniform") return AddressSpaceKind::Uniform;
  if (name == "storage") return AddressSpaceKind::Storage;
  if (name == "push_constant") return AddressSpaceKind::PushConstant;
  return std::nullopt;
}

std::optional<BuiltInKind> builtin_kind(std::string_view name) {
  static const std::pair<std::string_view, BuiltInKind> NAMES[] = {
      {"position", BuiltInKind::Position},
      {"vertex_index", BuiltInKind::VertexIndex},
      {"instance_index", BuiltInKind::InstanceIndex},
      {"front_facing", BuiltInKind::FrontFacing},
      {"frag_depth", BuiltInKind::FragDepth},
      {"sample_index", BuiltInKind::SampleIndex},
      {"sample_mask", BuiltInKind::SampleMask},
      {"local_invocation_id", BuiltInKind::LocalInvocationId},
      {"local_invocation_index", BuiltInKind::LocalInvocationIndex},
      {"global_invocation_id", BuiltInKind::GlobalInvocationId},
      {"workgroup_id", BuiltInKind::WorkGroupId},
      {"num_workgroups", BuiltInKind::NumWorkGroups},
      {"clip_distances", BuiltInKind::ClipDistance},
      {"primitive_index", BuiltInKind::PrimitiveIndex},
      {"subgroup_invocation_id", BuiltInKind::SubgroupInvocationId},
      {"subgroup_size", BuiltInKind::SubgroupSize},
      {"num_subgroups", BuiltInKind::NumSubgroups},
      {"subgroup_id", BuiltInKind::SubgroupId},
  };
  // The look-up knows nothing of extensions. binding_of checks afterwards that those for
  // `clip_distances` and `primitive_index` are enabled.
  for (const auto& [text, kind] : NAMES) {
    if (text == name) return kind;
  }
  return std::nullopt;
}

// The name an expression is, when it is a bare identifier (an enumerant such as `flat` or `read`).
std::optional<ast::Ident> bare_name(const ast::TranslationUnit& unit, ast::ExprId id) {
  // An id outside the tree gives nothing, so callers need no check of their own. A name with
  // template arguments does not count as bare. The name is returned as written and never looked
  // up, so a declaration that happens to be called `read` has no effect on the enumerant.
  if (id >= unit.expressions.size()) return std::nullopt;
  const auto* ident = std::get_if<ast::expr::Ident>(&unit.expressions[id].kind);
  if (!ident || !ident->ident.template_args.empty()) return std::nullopt;
  return ident->ident.ident;
}

ir::Span expr_span(const ast::TranslationUnit& unit, ast::ExprId id) {
  // The empty span for an id outside the tree lets code that builds an error call this without a
  // test.
  return id < unit.expressions.size() ? unit.expressions[id].span : ir::Span{};
}

// The module-scope names a declaration uses, with the spans of the uses; names its own scopes declare
// are left out.
class UseCollector {
 public:
  explicit UseCollector(const ast::TranslationUnit& unit) : unit_(unit) {}

  // In the order of the walk and with repeats. Predeclared names such as `f32` are in here too,
  // since the collector cannot tell them apart; declaration_order drops those that no declaration
  // bears.
  std::vector<ast::Ident> uses;
  // Set when a branch was cut short. `uses` is incomplete then and no basis for an order, so
  // declaration_order turns this into an error.
  bool too_deep = false;

  void expr(ast::ExprId id) {
    if (id >= unit_.expressions.size()) return;
    // depth_ is shared with statement, so the bound covers expressions and statements nested in
    // one another, and it must be lowered on both ways out. It counts nesting and not length: a
    // long list of arguments stays at one level.
    if (++depth_ > MAX_DEPTH) {
      too_deep = true;
      --depth_;
      return;
    }
    std::visit(
        [&](const auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, ast::expr::Ident>) {
            templated(e.ident);
          } else if constexpr (std::is_same_v<E, ast::expr::Call>) {
            templated(e.callee);
            for (auto a : e.args) expr(a);
          } else if constexpr (std::is_same_v<E, ast::expr::Unary>) {
            expr(e.operand);
          } else if constexpr (std::is_same_v<E, ast::expr::Binary>) {
            expr(e.left);
            expr(e.right);
          } else if constexpr (std::is_same_v<E, ast::expr::Index>) {
            expr(e.base);
            expr(e.index);
          } else if constexpr (std::is_same_v<E, ast::expr::Member>) {
            // The member's name is not collected, as it belongs to the structure and not to module
            // scope.
            expr(e.base);
          }
        },
        unit_.expressions[id].kind);
    --depth_;
  }

  void templated(const ast::TemplatedIdent& t) {
    name(t.ident);
    for (auto a : t.template_args) expr(a);
  }

  void attributes(const std::vector<ast::Attribute>& attrs) {
    for (const auto& a : attrs) {
      // The arguments of these three are enumerants. Walking them would make a module constant
      // called `position` a dependency of a function that merely writes `@builtin(position)`, and
      // could report a cycle that is not there.
      if (a.name.name == "diagnostic" || a.name.name == "builtin" || a.name.name == "interpolate") continue;
      for (auto arg : a.args) expr(arg);
    }
  }

  void block(const ast::Block& b) {
    scopes_.emplace_back();
    for (const auto& s : b.statements) statement(s);
    scopes_.pop_back();
  }

  void statement(const ast::Statement& s) {
    if (++depth_ > MAX_DEPTH) {
      too_deep = true;
      --depth_;
      return;
    }
    std::visit(
        [&](const auto& st) {
          using S = std::decay_t<decltype(st)>;
          if constexpr (std::is_same_v<S, ast::stmt::Declaration>) {
            for (auto a : st.template_args) expr(a);
            if (st.type) templated(*st.type);
            if (st.init) expr(*st.init);
            // Declared last, because the name is not visible in its own type or initialiser. In
            // `let a = a + 1;` the second `a` is an outer one and, if no enclosing scope has it, a
            // use of the module's `a`.
            declare(st.name.name);
          } else if constexpr (std::is_same_v<S, ast::stmt::Assign>) {
            if (st.lhs) expr(*st.lhs);
            expr(st.rhs);
          } else if constexpr (std::is_same_v<S, ast::stmt::Increment> ||
                               std::is_same_v<S, ast::stmt::Decrement>) {
            expr(st.target);
          } else if constexpr (std::is_same_v<S, ast::stmt::If>) {
            expr(st.condition);
            block(st.accept);
            if (st.reject) block(*st.reject);
          } else if constexpr (std::is_same_v<S, ast::stmt::Switch>) {
            expr(st.selector);
            for (const auto& c : st.clauses) {
              for (const auto& sel : c.selectors) {
                if (sel) expr(*sel);
              }
              block(c.body);
            }
          } else if constexpr (std::is_same_v<S, ast::stmt::Loop>) {
            // The body is walked in this scope rather than through block, because its names stay
            // visible in the continuing block and the break-if condition. block would drop them at
            // the end of the body, and a local name would then count as a use of a module one.
            scopes_.emplace_back();
            for (const auto& b : st.body.statements) statement(b);
            if (st.continuing) block(*st.continuing);
            if (st.break_if) expr(*st.break_if);
            scopes_.pop_back();
          } else if constexpr (std::is_same_v<S, ast::stmt::For>) {
            // The scope opens before the initialiser, so that the loop variable is known to the
            // condition, the update and the body, and is gone after the loop.
            scopes_.emplace_back();
            for (const auto& i : st.init) statement(i);
            if (st.condition) expr(*st.condition);
            for (const auto& u : st.update) statement(u);
            block(st.body);
            scopes_.pop_back();
          } else if constexpr (std::is_same_v<S, ast::stmt::While>) {
            expr(st.condition);
            block(st.body);
          } else if constexpr (std::is_same_v<S, ast::stmt::Return>) {
            if (st.value) expr(*st.value);
          } else if constexpr (std::is_same_v<S, ast::stmt::Call>) {
            expr(st.call);
          } else if constexpr (std::is_same_v<S, ast::stmt::ConstAssert>) {
            expr(st.condition);
          } else if constexpr (std::is_same_v<S, ast::stmt::Compound>) {
            block(st.block);
          }
        },
        s.kind);
    --depth_;
  }

  void declare(std::string_view n) {
    // With no scope open nothing is recorded, so a scope has to be pushed before parameters are
    // declared.
    if (!scopes_.empty()) scopes_.back().insert(n);
  }
  // Has no matching pop for outside callers. declaration_order makes a new collector for each
  // declaration, so the parameters' scope lasts as long as the collector does.
  void push_scope() { scopes_.emplace_back(); }

 private:
  void name(const ast::Ident& ident) {
    // A name in any open scope is local, whichever level it stands on, so the search order does
    // not matter.
    for (const auto& scope : scopes_) {
      if (scope.count(ident.name)) return;
    }
    uses.push_back(ident);
  }

  const ast::TranslationUnit& unit_;
  std::vector<std::unordered_set<std::string_view>> scopes_;
  std::uint32_t depth_ = 0;
};

// Null for a const assertion, the one declaration without a name, so callers must test the result.
// The pointer leads into the declaration itself and is good while the tree lives.
const ast::Ident* decl_name(const ast::GlobalDecl& decl) {
  return std::visit(
      [](const auto& d) -> const ast::Ident* {
        using D = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<D, ast::decl::ConstAssert>) {
          return nullptr;
        } else {
          return &d.name;
        }
      },
      decl.kind);
}

}  // namespace

// Expressions lowered through this context land in the module's global arena, with the type and
// constness tables that go with it. Overrides are allowed for array sizes and for the initial
// values of overrides and module variables, and ruled out for attribute arguments, `const` values
// and const assertions. The evaluators exist only while run is at work, so a context must not be
// kept beyond that.
Context Lowerer::module_context(bool allow_overrides) {
  Context ctx;
  ctx.arena = &module_.global_expressions;
  ctx.typifier = &global_types_;
  ctx.kinds = &global_kinds_;
  ctx.typifier_capacity = &global_types_capacity_;
  // Evaluator and const_only are chosen from the same flag and have to agree.
  ctx.eval = allow_overrides ? override_eval_.get() : const_eval_.get();
  ctx.const_only = !allow_overrides;
  return ctx;
}

// Must run before any declaration is lowered, because the flags set here decide what later code
// accepts: f16_ in resolve_type, and dual_source_, clip_distances_ and primitive_index_ in
// binding_of.
Result<void> Lowerer::directives() {
  std::optional<Handle<DiagnosticFilterNode>> leaf;
  for (const auto& directive : unit_.directives) {
    if (const auto* enable = std::get_if<ast::Enable>(&directive)) {
      for (const auto& ext : enable->extensions) {
        if (ext.name == "f16") {
          f16_ = true;
        } else if (ext.name == "subgroups") {
          subgroups_ = true;
        } else if (ext.name == "dual_source_blending") {
          dual_source_ = true;
        } else if (ext.name == "clip_distances") {
          clip_distances_ = true;
        } else if (ext.name == "primitive_index") {
          primitive_index_ = true;
        } else {
          auto error = fail(fmt::format("unknown extension `{}`", ext.name), ext.span, "unknown extension");
          error.error().notes.push_back(
              "the extensions are f16, subgroups, dual_source_blending, clip_distances and primitive_index");
          return error;
        }
      }
    } else if (const auto* req = std::get_if<ast::Requires>(&directive)) {
      static constexpr std::array<std::string_view, 5> FEATURES = {
          "readonly_and_readwrite_storage_textures", "packed_4x8_integer_dot_product",
          "unrestricted_pointer_parameters", "pointer_composite_access", "uniform_buffer_standard_layout"};
      // A known feature passes and leaves no state behind; the list serves to refuse names that
      // the lowering does not know.
      for (const auto& f : req->features) {
        if (std::find(FEATURES.begin(), FEATURES.end(), f.name) == FEATURES.end())
          return fail(fmt::format("unknown language feature `{}`", f.name), f.span,
                      "unknown language feature");
      }
    } else if (const auto* diag = std::get_if<ast::DiagnosticDirective>(&directive)) {
      ast::Attribute attr;
      (void)attr;
      DiagnosticFilter filter;
      const std::string_view sev = diag->severity.name;
      if (sev == "off") {
        filter.new_severity = Severity::Off;
      } else if (sev == "info") {
        filter.new_severity = Severity::Info;
      } else if (sev == "warning") {
        filter.new_severity = Severity::Warning;
      } else if (sev == "error") {
        filter.new_severity = Severity::Error;
      } else {
        return fail(fmt::format("unknown diagnostic severity `{}`", sev), diag->severity.span,
                    "expected `off`, `info`, `warning` or `error`");
      }
      // A misspelt severity is an error, but a rule that is not known is kept as an UnknownRule. A
      // dotted name such as `tool.check` becomes a UserRule made of its two parts.
      if (diag->rule_suffix) {
        filter.triggering_rule = UserRule{std::string(diag->rule.name), std::string(diag->rule_suffix->name)};
      } else if (diag->rule.name == "derivative_uniformity") {
        filter.triggering_rule = StandardRule::DerivativeUniformity;
      } else {
        filter.triggering_rule = UnknownRule{std::string(diag->rule.name)};
      }
      // Each filter takes the one before it as its parent, so the chain runs from the last
      // directive back to the first. After directives A and B, B has A as parent and becomes the
      // module's leaf; without any directive the leaf stays empty.
      leaf = module_.diagnostic_filters.append(DiagnosticFilterNode{filter, leaf}, diag->span);
    }
  }
  module_.diagnostic_filter_leaf = leaf;
  return {};
}

// The attribute form of the directive handled above. Its arguments arrive as expressions and are
// told apart by shape: a bare name is a standard or unknown rule, a member access such as
// `tool.check` a user rule. The new node hangs below `parent` and its handle is returned, while
// the module's own leaf is not touched, so the filter counts just where the caller puts the
// handle.
Result<Handle<DiagnosticFilterNode>> Lowerer::diagnostic_attribute(
    const ast::Attribute& attr, std::optional<Handle<DiagnosticFilterNode>> parent) {
  if (attr.args.size() != 2)
    return fail("`@diagnostic` takes a severity and a rule", attr.span, "expected 2 arguments");
  const auto sev = bare_name(unit_, attr.args[0]);
  DiagnosticFilter filter;
  if (!sev) return fail("expected a diagnostic severity", expr_span(unit_, attr.args[0]), "not a severity");
  if (sev->name == "off") {
    filter.new_severity = Severity::Off;
  } else if (sev->name == "info") {
    filter.new_severity = Severity::Info;
  } else if (sev->name == "warning") {
    filter.new_severity = Severity::Warning;
  } else if (sev->name == "error") {
    filter.new_severity = Severity::Error;
  } else {
    return fail(fmt::format("unknown diagnostic severity `{}`", sev->name), sev->span,
                "expected `off`, `info`, `warning` or `error`");
  }
  const ast::ExprId rule_id = attr.args[1];
  if (const auto rule = bare_name(unit_, rule_id)) {
    if (rule->name == "derivative_uniformity") {
      filter.triggering_rule = StandardRule::DerivativeUniformity;
    } else {
      filter.triggering_rule = UnknownRule{std::string(rule->name)};
    }
  } else if (rule_id < unit_.expressions.size()) {
    const auto* member = std::get_if<ast::expr::Member>(&unit_.expressions[rule_id].kind);
    // The base has to be a bare name in turn, so `a.b.c` is refused: its base is a member access
    // itself.
    const auto prefix = member ? bare_name(unit_, member->base) : std::nullopt;
    if (!prefix) return fail("expected a diagnostic rule name", expr_span(unit_, rule_id), "not a rule name");
    filter.triggering_rule = UserRule{std::string(prefix->name), std::string(member->member.name)};
  } else {
    return fail("expected a diagnostic rule name", attr.span, "not a rule name");
  }
  return module_.diagnostic_filters.append(DiagnosticFilterNode{filter, parent}, attr.span);
}

// Returns the indices of the declarations, each one after those it uses, so that global_decl finds
// the names it needs. WGSL lets a declaration use one written further down. All names are entered
// first, then the uses become edges, then a depth-first walk emits the order. With `fn f` at 0
// using `const c` at 1, the result is 1, 0.
Result<std::vector<std::size_t>> Lowerer::declaration_order() {
  const auto& decls = unit_.decls;
  for (std::size_t i = 0; i < decls.size(); ++i) {
    const ast::Ident* name = decl_name(decls[i]);
    if (!name) continue;
    // On a duplicate, emplace keeps the first entry and returns it, which supplies the label for
    // the earlier definition.
    const auto [it, fresh] = decl_of_name_.emplace(name->name, i);
    if (!fresh) {
      auto error = fail(fmt::format("redefinition of `{}`", name->name), name->span, "redefined here");
      if (const ast::Ident* first = decl_name(decls[it->second]))
        error.error().labels.push_back(SpanLabel{first->span, "first defined here"});
      return error;
    }
  }
  // The edges: each declaration's uses of module-scope names.
  std::vector<std::vector<std::pair<std::size_t, Span>>> edges(decls.size());
  for (std::size_t i = 0; i < decls.size(); ++i) {
    UseCollector c(unit_);
    std::visit(
        [&](const auto& d) {
          using D = std::decay_t<decltype(d)>;
          if constexpr (std::is_same_v<D, ast::decl::GlobalVar>) {
            c.attributes(d.attributes);
            if (d.type) c.templated(*d.type);
            if (d.init) c.expr(*d.init);
          } else if constexpr (std::is_same_v<D, ast::decl::Override>) {
            c.attributes(d.attributes);
            if (d.type) c.templated(*d.type);
            if (d.init) c.expr(*d.init);
          } else if constexpr (std::is_same_v<D, ast::decl::Const>) {
            if (d.type) c.templated(*d.type);
            c.expr(d.init);
          } else if constexpr (std::is_same_v<D, ast::decl::Alias>) {
            c.templated(d.type);
          } else if constexpr (std::is_same_v<D, ast::decl::Struct>) {
            for (const auto& m : d.members) {
              c.attributes(m.attributes);
              c.templated(m.type);
            }
          } else if constexpr (std::is_same_v<D, ast::decl::Function>) {
            c.attributes(d.attributes);
            c.attributes(d.result_attributes);
            for (const auto& p : d.parameters) {
              c.attributes(p.attributes);
              c.templated(p.type);
            }
            if (d.result) c.templated(*d.result);
            // Attributes, parameter types and the result type are collected before this scope
            // opens, so in `fn f(a: a)` the type still counts as the module's `a`. From here on
            // the parameters hide module names.
            c.push_scope();
            for (const auto& p : d.parameters) c.declare(p.name.name);
            c.block(d.body);
          } else {
            c.expr(d.condition);
          }
        },
        decls[i].kind);
    if (c.too_deep) return fail("the declaration nests too deeply", decls[i].span, "nested too deeply");
    for (const auto& use : c.uses) {
      // A name that is not found is predeclared, like `vec4`, or unknown. Neither affects the
      // order, and an unknown type is reported later by resolve_type.
      const auto it = decl_of_name_.find(use.name);
      if (it != decl_of_name_.end()) edges[i].emplace_back(it->second, use.span);
    }
  }
  // Depth-first, iteratively, so that long chains of declarations cannot exhaust the stack.
  enum : std::uint8_t { WHITE, GRAY, BLACK };
  std::vector<std::uint8_t> color(decls.size(), WHITE);
  std::vector<std::size_t> order;
  order.reserve(decls.size());
  struct Frame {
    std::size_t decl;
    // The edge to follow next, so that work resumes where it stopped once a deeper frame has been
    // popped.
    std::size_t next;
  };
  std::vector<Frame> stack;
  // Roots are tried in source order, so declarations keep the order in which they were written
  // unless a use pulls one forward.
  for (std::size_t root = 0; root < decls.size(); ++root) {
    if (color[root] != WHITE) continue;
    stack.push_back({root, 0});
    color[root] = GRAY;
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next == edges[top.decl].size()) {
        color[top.decl] = BLACK;
        order.push_back(top.decl);
        stack.pop_back();
        continue;
      }
      // The edge is copied and next advanced before anything is pushed. push_back can move the
      // frames and leave `top` dangling, so `top` must not be used after it.
      const auto [to, span] = edges[top.decl][top.next++];
      if (color[to] == BLACK) continue;
      if (color[to] == GRAY) {
        // A GRAY target is on the stack, so the backward search is sure to find it, and the frames
        // from there to the top form the cycle. `const a = b; const b = a;` is reported as `a` ->
        // `b` -> `a`, and a function that calls itself as `f` -> `f`.
        std::size_t from = stack.size() - 1;
        while (stack[from].decl != to) --from;
        std::string path;
        ParseError error;
        for (std::size_t k = from; k < stack.size(); ++k) {
          const ast::Ident* n = decl_name(decls[stack[k].decl]);
          path += fmt::format("`{}` -> ", n ? n->name : "?");
        }
        const ast::Ident* n = decl_name(decls[to]);
        path += fmt::format("`{}`", n ? n->name : "?");
        error.message = fmt::format("cyclic declaration: {}", path);
        error.labels.push_back(SpanLabel{span, "this use closes the cycle"});
        for (std::size_t k = from; k < stack.size(); ++k) {
          if (const ast::Ident* m = decl_name(decls[stack[k].decl]))
            error.labels.push_back(SpanLabel{m->span, "declared here"});
        }
        return base::Unexpected<ParseError>(std::move(error));
      }
      color[to] = GRAY;
      stack.push_back({to, 0});
    }
  }
  return order;
}

// ---- types

Handle<Type> Lowerer::add_type(TypeInner inner, Span span, std::optional<std::string> name) {
  // The callers here pass a name for structures and leave it out for other types, and type_text
  // spells those from their parts.
  return module_.types.insert(Type{std::move(name), std::move(inner)}, span);
}

// Alignment and size of a type in bytes. Structures are answered from struct_layouts_, because a
// Struct is built from its members and span, with no alignment. Whoever adds a Struct type must
// record its layout there too, as global_decl and predeclared_type do; otherwise it would fall to
// the last line and count as having no size.
Layout Lowerer::layout(Handle<Type> ty) {
  if (const auto it = struct_layouts_.find(ty.index()); it != struct_layouts_.end()) return it->second;
  const TypeInner& inner = module_.types[ty].inner;
  // A bool takes 4 bytes in memory here, although its Scalar is made with a width of 1.
  auto scalar_width = [](Scalar s) -> std::uint32_t { return s.kind == ScalarKind::Bool ? 4 : s.width; };
  auto vec_layout = [&](VectorSize n, Scalar s) {
    const std::uint32_t w = scalar_width(s);
    const auto count = static_cast<std::uint32_t>(n);
    // Three components align like four but occupy three: vec3<f32> has alignment 16 and size 12,
    // so an f32 after it fits at offset 12.
    return Layout{(count == 3 ? 4 : count) * w, count * w};
  };
  if (const auto* s = std::get_if<type::Scalar>(&inner))
    return {scalar_width(s->scalar), scalar_width(s->scalar)};
  if (const auto* v = std::get_if<type::Vector>(&inner)) return vec_layout(v->size, v->scalar);
  if (const auto* m = std::get_if<type::Matrix>(&inner)) {
    // A matrix is laid out as an array of columns, each a vector of `rows` components padded to
    // its alignment. mat2x3<f32> has columns of 12 bytes padded to 16, hence size 32 and alignment
    // 16.
    const Layout col = vec_layout(m->rows, m->scalar);
    return {col.align, sat_mul(static_cast<std::uint32_t>(m->columns), round_up(col.align, col.size))};
  }
  if (const auto* a = std::get_if<type::Atomic>(&inner))
    return {scalar_width(a->scalar), scalar_width(a->scalar)};
  if (const auto* a = std::get_if<type::Array>(&inner)) {
    const Layout elem = layout(a->base);
    // The stride was fixed when the array type was made and includes the padding, so
    // array<vec3<f32>, 4> has stride 16 and size 64. When the size is open or set by an override
    // there is no count, and one stride stands for the whole.
    const auto* count = std::get_if<std::uint32_t>(&a->size);
    return {elem.align, count ? sat_mul(*count, a->stride) : a->stride};
  }
  // Pointers, textures, samplers and binding arrays take no room in a structure, so they get no
  // size and an alignment that changes nothing.
  return {1, 0};
}

std::string Lowerer::type_text(Handle<Type> ty) const {
  // An unknown handle prints as `?`, so an error message can be built even then. For unnamed types
  // this and inner_text call each other to spell the base of a pointer or an array.
  if (!module_.types.contains(ty)) return "?";
  const Type& t = module_.types[ty];
  if (t.name) return *t.name;
  return inner_text(t.inner);
}

std::string Lowerer::inner_text(const TypeInner& inner) const {
  auto space_text = [](const AddressSpace& s) -> std::string {
    switch (s.kind) {
      case AddressSpaceKind::Function:
        return "function";
      case AddressSpaceKind::Private:
        return "private";
      case AddressSpaceKind::WorkGroup:
        return "workgroup";
      case AddressSpaceKind::Uniform:
        return "uniform";
      case AddressSpaceKind::Storage:
        return (s.access.bits & StorageAccess::STORE) ? "storage, read_write" : "storage";
      case AddressSpaceKind::Handle:
        return "handle";
      case AddressSpaceKind::PushConstant:
        return "push_constant";
    }
    return "?";
  };
  if (const auto* s = std::get_if<type::Scalar>(&inner)) return scalar_text(s->scalar);
  if (const auto* v = std::get_if<type::Vector>(&inner))
    return fmt::format("vec{}<{}>", size_digit(v->size), scalar_text(v->scalar));
  if (const auto* m = std::get_if<type::Matrix>(&inner))
    return fmt::format("mat{}x{}<{}>", size_digit(m->columns), size_digit(m->rows), scalar_text(m->scalar));
  if (const auto* a = std::get_if<type::Atomic>(&inner))
    return fmt::format("atomic<{}>", scalar_text(a->scalar));
  if (const auto* p = std::get_if<type::Pointer>(&inner))
    return fmt::format("ptr<{}, {}>", space_text(p->space), type_text(p->base));
  if (const auto* p = std::get_if<type::ValuePointer>(&inner)) {
    // A value pointer carries its scalar and optional vector size itself, with no base type to
    // look up, so its text is put together here.
    const std::string base = p->size ? fmt::format("vec{}<{}>", size_digit(*p->size), scalar_text(p->scalar))
                                     : scalar_text(p->scalar);
    return fmt::format("ptr<{}, {}>", space_text(p->space), base);
  }
  if (const auto* a = std::get_if<type::Array>(&inner)) {
    // A size set by an override is not a number yet, so such an array prints like a runtime-sized
    // one.
    if (const auto* n = std::get_if<std::uint32_t>(&a->size))
      return fmt::format("array<{}, {}>", type_text(a->base), *n);
    return fmt::format("array<{}>", type_text(a->base));
  }
  if (std::holds_alternative<type::Struct>(inner)) return "struct";
  if (std::holds_alternative<type::Image>(inner)) return "texture";
  if (const auto* s = std::get_if<type::Sampler>(&inner))
    return s->comparison ? "sampler_comparison" : "sampler";
  if (const auto* b = std::get_if<type::BindingArray>(&inner))
    return fmt::format("binding_array<{}>", type_text(b->base));
  return "?";
}

// The answer is empty both for an unknown name and for one that is declared as something else. A
// caller that must tell them apart has to look in globals_ itself, as resolve_type does.
std::optional<Handle<Type>> Lowerer::type_name_lookup(std::string_view name) const {
  const auto it = globals_.find(name);
  if (it == globals_.end()) return std::nullopt;
  if (const auto* h = std::get_if<Handle<Type>>(&it->second)) return *h;
  return std::nullopt;
}

// A template argument is an expression in the syntax tree, so the `vec2<f32>` inside
// `array<vec2<f32>>` arrives as an identifier expression and goes back to resolve_type. depth_
// bounds this mutual recursion.
Result<Handle<Type>> Lowerer::resolve_type_expr(ast::ExprId id) {
  if (id >= unit_.expressions.size()) return fail("expected a type", Span{}, "not a type");
  const auto& e = unit_.expressions[id];
  const auto* ident = std::get_if<ast::expr::Ident>(&e.kind);
  if (!ident) return fail("expected a type", e.span, "not a type");
  return resolve_type(ident->ident);
}

Result<Handle<Type>> Lowerer::resolve_type(const ast::TemplatedIdent& t) {
  if (++depth_ > MAX_DEPTH) {
    // Guard is not in place yet, so this exit has to undo the increment itself. The later ones,
    // early returns on errors included, leave that to its destructor.
    --depth_;
    return fail("the type nests too deeply", t.span, "nested too deeply");
  }
  struct Guard {
    std::uint32_t& d;
    ~Guard() { --d; }
  } guard{depth_};
  const std::string_view name = t.ident.name;
  const Span span = t.span;
  const auto& args = t.template_args;
  // Names declared by the shader come before the predeclared ones, so a shader may declare its own
  // `sampler` and hide the built-in type. declaration_order has seen to it that a declared type is
  // in globals_ by now.
  if (const auto it = globals_.find(name); it != globals_.end()) {
    const auto* h = std::get_if<Handle<Type>>(&it->second);
    if (!h) return fail(fmt::format("`{}` is not a type", name), t.ident.span, "not a type");
    if (!args.empty())
      return fail(fmt::format("`{}` takes no template arguments", name), t.ident.span,
                  "unexpected template list");
    return *h;
  }
  auto no_args = [&]() -> Result<void> {
    if (!args.empty())
      return fail(fmt::format("`{}` takes no template arguments", name), t.ident.span,
                  "unexpected template list");
    return {};
  };
  auto arg_count = [&](std::size_t lo, std::size_t hi) -> Result<void> {
    if (args.size() < lo || args.size() > hi) {
      const std::string expected = lo == hi ? fmt::format("{}", lo) : fmt::format("{} to {}", lo, hi);
      return fail(fmt::format("`{}` takes {} template argument{}, found {}", name, expected,
                              hi == 1 ? "" : "s", args.size()),
                  span, fmt::format("expected {} template argument{}", expected, hi == 1 ? "" : "s"));
    }
    return {};
  };
  // Has three outcomes: a scalar, an empty optional when the name is not a scalar's, and an error
  // for `f16` without its extension. The empty one lets resolve_type go on to the other type
  // names.
  auto scalar_named = [&](std::string_view n, Span at) -> Result<std::optional<Scalar>> {
    if (n == "bool") return std::optional<Scalar>(Scalar{ScalarKind::Bool, 1});
    if (n == "i32") return std::optional<Scalar>(Scalar{ScalarKind::Sint, 4});
    if (n == "u32") return std::optional<Scalar>(Scalar{ScalarKind::Uint, 4});
    if (n == "f32") return std::optional<Scalar>(Scalar{ScalarKind::Float, 4});
    if (n == "f64") return std::optional<Scalar>(Scalar{ScalarKind::Float, 8});
    if (n == "f16") {
      if (!f16_) {
        auto error = fail("`f16` needs the f16 extension", at, "f16 is not enabled");
        error.error().notes.push_back("add `enable f16;` at the top of the shader");
        return error;
      }
      return std::optional<Scalar>(Scalar{ScalarKind::Float, 2});
    }
    return std::optional<Scalar>();
  };
  // A scalar type argument, for vectors, matrices, atomics and sampled textures.
  auto scalar_arg = [&](ast::ExprId id) -> Result<Scalar> {
    // The argument is resolved as a full type first, so an alias of a scalar is accepted too:
    // after `alias T = f32;`, vec3<T> is vec3<f32>.
    TRY(const Handle<Type> ty, resolve_type_expr(id));
    const auto* s = std::get_if<type::Scalar>(&module_.types[ty].inner);
    if (!s)
      return fail(fmt::format("expected a scalar type, found `{}`", type_text(ty)), expr_span(unit_, id),
                  "not a scalar");
    return s->scalar;
  };

  TRY(const auto scalar, scalar_named(name, t.ident.span));
  if (scalar) {
    TRY_VOID(no_args());
    return add_type(type::Scalar{*scalar}, span);
  }
  // vecN, vecN<T> and the suffixed aliases.
  if (name.size() >= 4 && name.substr(0, 3) == "vec" && name[3] >= '2' && name[3] <= '4' &&
      (name.size() == 4 || name.size() == 5)) {
    // The digit is cast straight to the enumerator, so the enumerators must have the values 2, 3
    // and 4. layout relies on the same when it casts back to a count.
    const auto size = static_cast<VectorSize>(name[3] - '0');
    if (name.size() == 5) {
      TRY_VOID(no_args());
      const char suffix = name[4];
      // The suffix becomes a scalar name and goes through scalar_named, so `vec3h` meets the same
      // extension check as vec3<f16>.
      std::string_view sname = suffix == 'f'   ? "f32"
                               : suffix == 'i' ? "i32"
                               : suffix == 'u' ? "u32"
                               : suffix == 'h' ? "f16"
                                               : "";
      TRY(const auto s, scalar_named(sname, t.ident.span));
      if (s) return add_type(type::Vector{size, *s}, span);
    } else {
      TRY_VOID(arg_count(1, 1));
      TRY(const Scalar s, scalar_arg(args[0]));
      return add_type(type::Vector{size, s}, span);
    }
  }
  // Columns come first: `mat4x3f` has 4 columns of 3 rows. The minimum length is tested before the
  // characters are indexed. With a seventh character other than `f` or `h`, this block returns no
  // type and the name ends at the unknown-type error.
  if (name.size() >= 6 && name.substr(0, 3) == "mat" && name[3] >= '2' && name[3] <= '4' && name[4] == 'x' &&
      name[5] >= '2' && name[5] <= '4' && name.size() <= 7) {
    const auto cols = static_cast<VectorSize>(name[3] - '0');
    const auto rows = static_cast<VectorSize>(name[5] - '0');
    if (name.size() == 7) {
      TRY_VOID(no_args());
      if (name[6] == 'f') return add_type(type::Matrix{cols, rows, Scalar{ScalarKind::Float, 4}}, span);
      if (name[6] == 'h') {
        TRY(const auto s, scalar_named("f16", t.ident.span));
        // Read without a test, because for `f16` scalar_named gives either a scalar or an error,
        // and the error has already returned.
        return add_type(type::Matrix{cols, rows, *s}, span);
      }
    } else {
      TRY_VOID(arg_count(1, 1));
      TRY(const Scalar s, scalar_arg(args[0]));
      if (s.kind != ScalarKind::Float)
        return fail(fmt::format("a matrix holds floating-point values, found `{}`", scalar_text(s)),
                    expr_span(unit_, args[0]), "expected `f32` or `f16`");
      return add_type(type::Matrix{cols, rows, s}, span);
    }
  }
  if (name == "array" || name == "binding_array") {
    TRY_VOID(arg_count(1, 2));
    TRY(const Handle<Type> base, resolve_type_expr(args[0]));
    // One argument means a runtime-sized array. A second one turns this into a fixed count or into
    // a handle to an override.
    ArraySize size = ArraySizeDynamic{};
    if (args.size() == 2) {
      const Span at = expr_span(unit_, args[1]);
      std::optional<Literal> lit;
      // A function's own names hide those of the module, so a bare name is tried as a local before
      // the module context sees it. Types can also be resolved with no function at hand, hence the
      // test of function_ctx_.
      const auto local_name = bare_name(unit_, args[1]);
      const auto local =
          local_name && function_ctx_ ? local_lookup(local_name->name, *function_ctx_) : std::nullopt;
      if (local) {
        // A function's own constant can size an array; any other value of the function cannot.
        if (!local->is_const)
          return fail(fmt::format("an array size must be a constant or an override, and `{}` is neither",
                                  local_name->name),
                      local_name->span, "not a constant");
        lit = function_ctx_->eval->eval_literal(local->value.handle);
      } else {
        Context ctx = module_context(true);
        TRY(const auto h, value(args[1], ctx));
        // An expression that is an override itself keeps the array tied to that override. Anything
        // else has to reduce to a literal now or is refused.
        if (const auto* o = module_.global_expressions[h].get_if<expr::Override>()) {
          size = o->override_;
        } else {
          lit = ctx.eval->eval_literal(h);
          if (!lit) return fail("an array size must be a constant or an override", at, "not a constant");
        }
      }
      // The literal goes through a signed 64-bit n, so that negative and oversized values are seen
      // before the narrowing. A literal such as 4.0 leaves n empty and gets a message of its own.
      // What remains is 1 to 0xffffffff.
      if (!std::holds_alternative<Handle<Override>>(size)) {
        std::optional<std::int64_t> n;
        if (lit) {
          std::visit(
              [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, Literal::I32> || std::is_same_v<V, Literal::U32> ||
                              std::is_same_v<V, Literal::AbstractInt> || std::is_same_v<V, Literal::I64> ||
                              std::is_same_v<V, Literal::U64>) {
                  n = static_cast<std::int64_t>(v.value);
                }
              },
              lit->value);
        }
        if (!lit) return fail("an array size must be a constant or an override", at, "not a constant");
        if (!n) return fail("an array size must be an integer", at, "not an integer");
        if (*n <= 0)
          return fail(fmt::format("an array size must be positive, found {}", *n), at, "not positive");
        if (*n > 0xffffffffLL) return fail("the array size is too large", at, "too large");
        size = static_cast<std::uint32_t>(*n);
      }
    }
    // A binding array has no stride, so the layout of its elements is not asked for.
    if (name == "binding_array") return add_type(type::BindingArray{base, size}, span);
    const Layout elem = layout(base);
    // The stride is the element's size padded to its alignment: 16 for vec3<f32>, whose size is
    // 12, and 4 for f32.
    return add_type(type::Array{base, size, round_up(elem.align, elem.size)}, span);
  }
  if (name == "atomic") {
    TRY_VOID(arg_count(1, 1));
    TRY(const Scalar s, scalar_arg(args[0]));
    if (s.kind != ScalarKind::Sint && s.kind != ScalarKind::Uint)
      return fail(fmt::format("an atomic holds `i32` or `u32`, found `{}`", scalar_text(s)),
                  expr_span(unit_, args[0]), "expected `i32` or `u32`");
    return add_type(type::Atomic{s}, span);
  }
  if (name == "ptr") {
    TRY_VOID(arg_count(2, 3));
    // The address space and the access mode are enumerants, read by their spelling, while the
    // second argument is resolved as a type.
    const auto space_name = bare_name(unit_, args[0]);
    const auto space_kind = space_name ? address_space(space_name->name) : std::nullopt;
    if (!space_kind)
      return fail("expected an address space", expr_span(unit_, args[0]), "unknown address space");
    TRY(const Handle<Type> base, resolve_type_expr(args[1]));
    AddressSpace space{*space_kind, {}};
    // A storage pointer reads only, unless a third argument says otherwise: `ptr<storage, f32>`
    // has LOAD alone. For other spaces the access stays at its initial value, and a third argument
    // is an error.
    if (*space_kind == AddressSpaceKind::Storage) space.access.bits = StorageAccess::LOAD;
    if (args.size() == 3) {
      const auto access_name = bare_name(unit_, args[2]);
      const auto bits = access_name ? access_mode(access_name->name) : std::nullopt;
      if (!bits)
        return fail("expected an access mode", expr_span(unit_, args[2]),
                    "expected `read`, `write` or `read_write`");
      if (*space_kind != AddressSpaceKind::Storage)
        return fail("only storage pointers take an access mode", expr_span(unit_, args[2]),
                    "unexpected access mode");
      space.access.bits = *bits;
    }
    return add_type(type::Pointer{base, space}, span);
  }
  if (name == "sampler") {
    TRY_VOID(no_args());
    return add_type(type::Sampler{false}, span);
  }
  if (name == "sampler_comparison") {
    TRY_VOID(no_args());
    return add_type(type::Sampler{true}, span);
  }
  struct TextureShape {
    std::string_view name;
    ImageDimension dim;
    bool arrayed;
    bool multi;
  };
  static constexpr TextureShape SAMPLED[] = {
      {"texture_1d", ImageDimension::D1, false, false},
      {"texture_2d", ImageDimension::D2, false, false},
      {"texture_2d_array", ImageDimension::D2, true, false},
      {"texture_3d", ImageDimension::D3, false, false},
      {"texture_cube", ImageDimension::Cube, false, false},
      {"texture_cube_array", ImageDimension::Cube, true, false},
      {"texture_multisampled_2d", ImageDimension::D2, false, true},
  };
  // Names are compared whole, so `texture_2d` does not catch `texture_2d_array`. Once a name
  // matches, the loop body returns either a type or an error and never goes on to later tables.
  for (const auto& shape : SAMPLED) {
    if (shape.name != name) continue;
    TRY_VOID(arg_count(1, 1));
    TRY(const Scalar s, scalar_arg(args[0]));
    if (s.kind != ScalarKind::Float && s.kind != ScalarKind::Sint && s.kind != ScalarKind::Uint)
      return fail(fmt::format("a sampled texture holds `f32`, `i32` or `u32`, found `{}`", scalar_text(s)),
                  expr_span(unit_, args[0]), "expected `f32`, `i32` or `u32`");
    // The scalar's kind goes into the image class, its width does not.
    return add_type(type::Image{shape.dim, shape.arrayed, ImageClassSampled{s.kind, shape.multi}}, span);
  }
  static constexpr TextureShape DEPTH[] = {
      {"texture_depth_2d", ImageDimension::D2, false, false},
      {"texture_depth_2d_array", ImageDimension::D2, true, false},
      {"texture_depth_cube", ImageDimension::Cube, false, false},
      {"texture_depth_cube_array", ImageDimension::Cube, true, false},
      {"texture_depth_multisampled_2d", ImageDimension::D2, false, true},
  };
  for (const auto& shape : DEPTH) {
    if (shape.name != name) continue;
    TRY_VOID(no_args());
    return add_type(type::Image{shape.dim, shape.arrayed, ImageClassDepth{shape.multi}}, span);
  }
  static constexpr TextureShape STORAGE[] = {
      {"texture_storage_1d", ImageDimension::D1, false, false},
      {"texture_storage_2d", ImageDimension::D2, false, false},
      {"texture_storage_2d_array", ImageDimension::D2, true, false},
      {"texture_storage_3d", ImageDimension::D3, false, false},
  };
  for (const auto& shape : STORAGE) {
    if (shape.name != name) continue;
    TRY_VOID(arg_count(2, 2));
    // Both arguments are required here. Unlike a storage pointer, a storage texture has no default
    // access mode.
    const auto format_name = bare_name(unit_, args[0]);
    const auto format = format_name ? storage_format(format_name->name) : std::nullopt;
    if (!format) return fail("unknown texel format", expr_span(unit_, args[0]), "unknown texel format");
    const auto access_name = bare_name(unit_, args[1]);
    const auto bits = access_name ? access_mode(access_name->name) : std::nullopt;
    if (!bits)
      return fail("expected an access mode", expr_span(unit_, args[1]),
                  "expected `read`, `write` or `read_write`");
    return add_type(type::Image{shape.dim, shape.arrayed, ImageClassStorage{*format, StorageAccess{*bits}}},
                    span);
  }
  return fail(fmt::format("unknown type `{}`", name), t.ident.span, "unknown type");
}

// Makes the structures that hold the results of modf, frexp and the weak compare-exchange. The
// first request for a key builds the type and later ones find it in the module, so two uses with
// the same shape share one handle.
Result<Handle<Type>> Lowerer::predeclared_type(const PredeclaredType& key, Span span) {
  if (const auto* h = module_.special_types.predeclared_types.get(key)) return *h;
  std::vector<StructMember> members;
  std::string name;
  std::uint32_t span_bytes = 0;
  auto member_type = [&](std::optional<VectorSize> size, Scalar s) {
    return size ? add_type(type::Vector{*size, s}, span) : add_type(type::Scalar{s}, span);
  };
  auto suffix = [&](std::optional<VectorSize> size, Scalar s) {
    return size ? fmt::format("vec{}_{}", size_digit(*size), scalar_text(s)) : scalar_text(s);
  };
  // Places two members and, as a side effect, sets span_bytes, which the Struct below needs. For
  // two vec3<f32>, the second starts at round_up(16, 12) = 16 and ends at 28, so the span is 32.
  // For u32 and bool the offsets are 0 and 4 and the span is 8, since layout counts a bool as 4
  // bytes.
  auto add_members = [&](Handle<Type> a, const char* an, Handle<Type> b, const char* bn) {
    const Layout la = layout(a);
    const Layout lb = layout(b);
    const std::uint32_t off = round_up(lb.align, la.size);
    members.push_back(StructMember{std::string(an), a, std::nullopt, 0});
    members.push_back(StructMember{std::string(bn), b, std::nullopt, off});
    const std::uint32_t align = std::max(la.align, lb.align);
    span_bytes = round_up(align, off + lb.size);
    return align;
  };
  std::uint32_t align = 1;
  if (const auto* m = std::get_if<PredeclaredModfResult>(&key.key)) {
    const Handle<Type> t = member_type(m->size, m->scalar);
    align = add_members(t, "fract", t, "whole");
    // The lexer refuses identifiers that begin with two underscores, so no declaration in a shader
    // can clash with these names. The shape is part of the name, as in `__modf_result_vec3_f32`,
    // which keeps the variants apart.
    name = "__modf_result_" + suffix(m->size, m->scalar);
  } else if (const auto* f = std::get_if<PredeclaredFrexpResult>(&key.key)) {
    const Handle<Type> t = member_type(f->size, f->scalar);
    // The exponent is an i32 whatever the float type, with as many components as the fraction. For
    // vec2<f16> the fraction takes 4 bytes, so the exponent starts at 8.
    const Handle<Type> e = member_type(f->size, Scalar{ScalarKind::Sint, 4});
    align = add_members(t, "fract", e, "exp");
    name = "__frexp_result_" + suffix(f->size, f->scalar);
  } else {
    const auto& a = std::get<PredeclaredAtomicCompareExchangeWeakResult>(key.key);
    const Handle<Type> t = add_type(type::Scalar{a.scalar}, span);
    const Handle<Type> b = add_type(type::Scalar{Scalar{ScalarKind::Bool, 1}}, span);
    align = add_members(t, "old_value", b, "exchanged");
    name = "__atomic_compare_exchange_result_" + scalar_text(a.scalar);
  }
  const Handle<Type> h = add_type(type::Struct{std::move(members), span_bytes}, span, name);
  // Needed for layout, which cannot work out a structure's alignment from the type.
  struct_layouts_[h.index()] = Layout{align, span_bytes};
  module_.special_types.predeclared_types.insert(key, h);
  return h;
}

// ---- attributes

Result<std::uint32_t> Lowerer::const_u32(ast::ExprId id, std::string_view what) {
  const Span at = expr_span(unit_, id);
  Context ctx = module_context(false);
  TRY(const auto h, value(id, ctx));
  const auto lit = ctx.eval->eval_literal(h);
  std::optional<std::int64_t> n;
  if (lit) {
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, Literal::I32> || std::is_same_v<V, Literal::U32> ||
                        std::is_same_v<V, Literal::AbstractInt>) {
            n = static_cast<std::int64_t>(v.value);
          }
        },
        lit->value);
  }
  if (!n) return fail(fmt::format("{} must be a constant integer", what), at, "expected a constant integer");
  // Signed and unsigned literals share the 64-bit n, so -1 is caught here instead of becoming
  // 4294967295.
  if (*n < 0 || *n > 0xffffffffLL) return fail(fmt::format("{} is out of range", what), at, "out of range");
  return static_cast<std::uint32_t>(*n);
}

// Turns a list of attributes into a built-in binding, a location binding or none. The loop
// collects, and the rules on combinations come after it, so the order of the attributes does not
// matter: `@interpolate(flat) @location(0)` means the same as the reverse.
Result<std::optional<Binding>> Lowerer::binding_of(const std::vector<ast::Attribute>& attrs, Handle<Type> ty,
                                                   std::string_view what) {
  (void)ty;
  std::optional<BuiltIn> builtin;
  std::optional<Location> location;
  bool invariant = false;
  Span invariant_span;
  std::optional<std::pair<Interpolation, std::optional<Sampling>>> interpolate;
  Span interpolate_span;
  std::optional<std::uint32_t> blend_src;
  for (const auto& a : attrs) {
    const std::string_view n = a.name.name;
    auto one_arg = [&]() -> Result<void> {
      if (a.args.size() != 1)
        return fail(fmt::format("`@{}` takes one argument", n), a.span, "expected one argument");
      return {};
    };
    if (n == "builtin") {
      TRY_VOID(one_arg());
      const auto name = bare_name(unit_, a.args[0]);
      const auto kind = name ? builtin_kind(name->name) : std::nullopt;
      if (!kind) return fail("unknown built-in value", expr_span(unit_, a.args[0]), "unknown built-in value");
      // The name is recognised first and refused afterwards, so that the message can tell which
      // extension is missing.
      if (*kind == BuiltInKind::ClipDistance && !clip_distances_)
        return fail("`clip_distances` needs the clip_distances extension", expr_span(unit_, a.args[0]),
                    "clip_distances is not enabled");
      if (*kind == BuiltInKind::PrimitiveIndex && !primitive_index_)
        return fail("`primitive_index` needs the primitive_index extension", expr_span(unit_, a.args[0]),
                    "primitive_index is not enabled");
      builtin = BuiltIn{*kind, false};
    } else if (n == "location") {
      TRY_VOID(one_arg());
      TRY(const std::uint32_t loc, const_u32(a.args[0], "a location"));
      location = Location{loc, std::nullopt, std::nullopt, std::nullopt};
    } else if (n == "invariant") {
      invariant = true;
      invariant_span = a.span;
    } else if (n == "blend_src") {
      TRY_VOID(one_arg());
      if (!dual_source_)
        return fail("`@blend_src` needs the dual_source_blending extension", a.span,
                    "dual_source_blending is not enabled");
      TRY(const std::uint32_t b, const_u32(a.args[0], "a blend source"));
      if (b > 1) return fail("a blend source is 0 or 1", expr_span(unit_, a.args[0]), "expected 0 or 1");
      blend_src = b;
    } else if (n == "interpolate") {
      if (a.args.empty() || a.args.size() > 2)
        return fail("`@interpolate` takes a type and an optional sampling", a.span,
                    "expected 1 or 2 arguments");
      const auto type_name = bare_name(unit_, a.args[0]);
      std::optional<Interpolation> kind;
      if (type_name && type_name->name == "perspective") kind = Interpolation::Perspective;
      if (type_name && type_name->name == "linear") kind = Interpolation::Linear;
      if (type_name && type_name->name == "flat") kind = Interpolation::Flat;
      // An argument that is not a bare name and one with an unknown spelling both leave `kind`
      // empty, so one test covers them.
      if (!kind)
        return fail("unknown interpolation type", expr_span(unit_, a.args[0]),
                    "expected `perspective`, `linear` or `flat`");
      std::optional<Sampling> sampling;
      if (a.args.size() == 2) {
        const auto s = bare_name(unit_, a.args[1]);
        if (s && s->name == "center") sampling = Sampling::Center;
        if (s && s->name == "centroid") sampling = Sampling::Centroid;
        if (s && s->name == "sample") sampling = Sampling::Sample;
        if (s && s->name == "first") sampling = Sampling::First;
        if (s && s->name == "either") sampling = Sampling::Either;
        if (!sampling)
          return fail("unknown interpolation sampling", expr_span(unit_, a.args[1]), "unknown sampling");
      }
      interpolate = std::make_pair(*kind, sampling);
      interpolate_span = a.span;
    } else if (!(what == "a structure member" && (n == "align" || n == "size"))) {
      // `what` is more than message text: the comparison above lets `@align` and `@size` through
      // for `a structure member`, because global_decl has applied them to the layout already. A
      // caller that words it differently gets this error for them.
      return fail(fmt::format("unknown attribute `@{}` on {}", n, what), a.name.span, "unknown attribute");
    }
  }
  // attrs.front() exists, since two attributes have been seen by now.
  if (builtin && location)
    return fail(fmt::format("{} has both `@builtin` and `@location`", what), attrs.front().span,
                "conflicting attributes");
  if (builtin) {
    if (interpolate)
      return fail("a built-in value takes no `@interpolate`", interpolate_span, "unexpected attribute");
    if (invariant) {
      if (builtin->kind != BuiltInKind::Position)
        return fail("`@invariant` applies to `@builtin(position)` only", invariant_span,
                    "unexpected attribute");
      builtin->invariant = true;
    }
    return std::optional<Binding>(*builtin);
  }
  if (location) {
    if (invariant)
      return fail("`@invariant` applies to `@builtin(position)` only", invariant_span,
                  "unexpected attribute");
    if (interpolate) {
      // Interpolation and sampling are carried over as written. Without `@interpolate` both stay
      // empty, so no default is chosen here.
      location->interpolation = interpolate->first;
      location->sampling = interpolate->second;
    }
    location->blend_src = blend_src;
    return std::optional<Binding>(*location);
  }
  if (interpolate) return fail("`@interpolate` needs a `@location`", interpolate_span, "no location");
  if (invariant) return fail("`@invariant` needs `@builtin(position)`", invariant_span, "no built-in");
  // No binding is a valid answer: a plain structure member is stored with it.
  return std::optional<Binding>();
}

// ---- module-scope declarations

// The initialiser of an override or a module variable, converted to the declared type; without a
// declared type, the initialiser's concrete type becomes the declaration's.
Result<std::optional<Handle<Expression>>> Lowerer::typed_initialiser(
    const std::optional<ast::TemplatedIdent>& type, std::optional<ast::ExprId> init,
    std::optional<Handle<Type>>& ty) {
  // ty is an out parameter. It is set from the declared type or, failing that, from the
  // initialiser, and stays empty when there is neither, which the callers report. A type without
  // an initial value is enough, so the next test returns an empty result with ty set.
  if (type) {
    TRY(ty, resolve_type(*type));
  }
  if (!init) return std::optional<Handle<Expression>>();
  Context ctx = module_context(true);
  TRY(auto h, value(*init, ctx));
  const Span at = expr_span(unit_, *init);
  if (ty) {
    // With a declared type the value is converted straight to it. Without one it is made concrete
    // before its type is read, so `override n = 1;` gets a concrete integer type and not
    // abstract-int, which the override branch would refuse.
    TRY(h, convert_to(h, *ty, at, ctx));
  } else {
    TRY(h, concretize(h, at, ctx));
    TRY(ty, type_handle_of(h, ctx));
  }
  return std::optional<Handle<Expression>>(h);
}

// Lowers one declaration. The branches for types and values put their handle into globals_ as the
// last step, and later declarations look it up there, so the calls must follow the order from
// declaration_order.
Result<void> Lowerer::global_decl(const ast::GlobalDecl& decl) {
  return std::visit(
      [&](const auto& d) -> Result<void> {
        using D = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<D, ast::decl::Alias>) {
          TRY(const Handle<Type> ty, resolve_type(d.type));
          // An alias is a second name for the same handle and adds no type, so messages show the
          // type it stands for and not the alias.
          globals_[d.name.name] = ty;
          return {};
        } else if constexpr (std::is_same_v<D, ast::decl::Struct>) {
          std::vector<StructMember> members;
          // offset is the first free byte, align the largest alignment so far. For { a: f32, b:
          // vec3<f32>, c: f32 }, a is at 0, b moves up from 4 to 16 and ends at 28, c fits at 28,
          // and the span is 32 with alignment 16.
          std::uint32_t offset = 0;
          std::uint32_t align = 1;
          std::unordered_set<std::string_view> names;
          if (d.members.empty())
            return fail("a structure needs at least one member", d.name.span, "empty structure");
          for (std::size_t i = 0; i < d.members.size(); ++i) {
            const auto& m = d.members[i];
            if (!names.insert(m.name.name).second)
              return fail(fmt::format("member `{}` is declared twice", m.name.name), m.name.span,
                          "redeclared member");
            TRY(const Handle<Type> ty, resolve_type(m.type));
            // A copy, so `@align` and `@size` change the placement of this member and not the
            // layout of its type elsewhere.
            Layout l = layout(ty);
            const auto& inner = module_.types[ty].inner;
            // The end of a runtime-sized array is not known, so no fixed offset could be given to
            // a member behind it.
            if (const auto* arr = std::get_if<type::Array>(&inner);
                arr && std::holds_alternative<ArraySizeDynamic>(arr->size) && i + 1 != d.members.size())
              return fail("only the last member may be a runtime-sized array", m.span, "not the last member");
            for (const auto& a : m.attributes) {
              if (a.name.name == "align") {
                if (a.args.size() != 1)
                  return fail("`@align` takes one argument", a.span, "expected one argument");
                TRY(const std::uint32_t v, const_u32(a.args[0], "an alignment"));
                // A power of two has one bit set, and v - 1 sets all the bits below it: 16 & 15 is
                // 0, while 12 & 11 is 8. Zero would pass that test and is refused separately.
                if (v == 0 || (v & (v - 1)) != 0)
                  return fail("an alignment must be a power of two", expr_span(unit_, a.args[0]),
                              "not a power of two");
                l.align = v;
              } else if (a.name.name == "size") {
                if (a.args.size() != 1)
                  return fail("`@size` takes one argument", a.span, "expected one argument");
                TRY(const std::uint32_t v, const_u32(a.args[0], "a size"));
                if (v < l.size)
                  return fail(
                      fmt::format("`@size({})` is smaller than the member's type ({} bytes)", v, l.size),
                      expr_span(unit_, a.args[0]), "too small");
                // A larger size leaves padding behind the member: with `@size(16)` on an f32, the
                // next free byte is 16 on and not 4.
                l.size = v;
              } else if (a.name.name != "location" && a.name.name != "builtin" &&
                         a.name.name != "interpolate" && a.name.name != "invariant" &&
                         a.name.name != "blend_src") {
                return fail(fmt::format("unknown attribute `@{}` on a structure member", a.name.name),
                            a.name.span, "unknown attribute");
              }
            }
            TRY(auto binding, binding_of(m.attributes, ty, "a structure member"));
            // Comes after the attributes have been read, since `@align` may have changed the
            // alignment.
            offset = round_up(l.align, offset);
            members.push_back(StructMember{std::string(m.name.name), ty, binding, offset});
            // Tested by subtraction, because offset + l.size could wrap in 32 bits and then look
            // small.
            if (offset > 0xffffffffU - l.size) return fail("the structure is too large", m.span, "too large");
            offset += l.size;
            align = std::max(align, l.align);
          }
          const std::uint32_t span = round_up(align, offset);
          const Handle<Type> h =
              add_type(type::Struct{std::move(members), span}, decl.span, std::string(d.name.name));
          struct_layouts_[h.index()] = Layout{align, span};
          globals_[d.name.name] = h;
          return {};
        } else if constexpr (std::is_same_v<D, ast::decl::Const>) {
          Context ctx = module_context(false);
          TRY(auto h, value(d.init, ctx));
          if (!global_kinds_.is_const(h))
            return fail("a const needs a constant value", expr_span(unit_, d.init),
                        "not a constant expression");
          if (d.type) {
            TRY(const Handle<Type> ty, resolve_type(*d.type));
            TRY(h, convert_to(h, ty, expr_span(unit_, d.init), ctx));
          }
          // Read after the conversion, so that it is the declared type where there is one.
          // concretize is not called here, unlike in typed_initialiser, so a constant without a
          // declared type may stay abstract.
          TRY(const Handle<Type> ty, type_handle_of(h, ctx));
          const auto c = module_.constants.append(Constant{std::string(d.name.name), ty, h}, decl.span);
          globals_[d.name.name] = c;
          return {};
        } else if constexpr (std::is_same_v<D, ast::decl::Override>) {
          Override o;
          o.name = std::string(d.name.name);
          for (const auto& a : d.attributes) {
            if (a.name.name == "id") {
              if (a.args.size() != 1)
                return fail("`@id` takes one argument", a.span, "expected one argument");
              TRY(const std::uint32_t id, const_u32(a.args[0], "an override id"));
              // The id is stored in 16 bits, so the range is checked before the cast below could
              // cut it.
              if (id > 0xffff)
                return fail("an override id must be below 65536", expr_span(unit_, a.args[0]), "too large");
              // Compares with the overrides lowered so far. They come in dependency order, so of
              // two with the same id the label may fall on the one written first.
              for (const auto& other : module_.overrides) {
                if (other.value.id == id)
                  return fail(fmt::format("override id {} is used twice", id), a.span, "id used already");
              }
              o.id = static_cast<std::uint16_t>(id);
            } else {
              return fail(fmt::format("unknown attribute `@{}` on an override", a.name.name), a.name.span,
                          "unknown attribute");
            }
          }
          std::optional<Handle<Type>> ty;
          TRY(o.init, typed_initialiser(d.type, d.init, ty));
          // `override n;` ends here: with neither a type nor a value, typed_initialiser leaves ty
          // empty.
          if (!ty) return fail("an override needs a type or an initial value", d.name.span, "no type");
          const auto* s = std::get_if<type::Scalar>(&module_.types[*ty].inner);
          if (!s || is_abstract(s->scalar))
            return fail(fmt::format("an override is a scalar, found `{}`", type_text(*ty)), d.name.span,
                        "not a concrete scalar");
          o.ty = *ty;
          globals_[d.name.name] = module_.overrides.append(std::move(o), decl.span);
          return {};
        } else if constexpr (std::is_same_v<D, ast::decl::GlobalVar>) {
          GlobalVariable g;
          g.name = std::string(d.name.name);
          std::optional<std::uint32_t> group;
          std::optional<std::uint32_t> binding;
          for (const auto& a : d.attributes) {
            if (a.name.name == "group" || a.name.name == "binding") {
              if (a.args.size() != 1)
                return fail(fmt::format("`@{}` takes one argument", a.name.name), a.span,
                            "expected one argument");
              TRY(const std::uint32_t v,
                  const_u32(a.args[0], a.name.name == "group" ? "a group" : "a binding"));
              (a.name.name == "group" ? group : binding) = v;
            } else {
              return fail(fmt::format("unknown attribute `@{}` on a variable", a.name.name), a.name.span,
                          "unknown attribute");
            }
          }
          // Catches one attribute without the other. Both missing is allowed at this point and
          // judged at the end, once the address space is known.
          if (group.has_value() != binding.has_value())
            return fail("a resource needs both `@group` and `@binding`", d.name.span, "incomplete binding");
          if (group) g.binding = ResourceBinding{*group, *binding};
          std::optional<Handle<Type>> ty;
          TRY(g.init, typed_initialiser(d.type, d.init, ty));
          if (!ty) return fail("a variable needs a type or an initial value", d.name.span, "no type");
          g.ty = *ty;
          const auto& inner = module_.types[*ty].inner;
          // These types live in the handle space, which shader text cannot name. So `var t:
          // texture_2d<f32>` is written without a template list, while other variables must have
          // one.
          const bool handle_type = std::holds_alternative<type::Image>(inner) ||
                                   std::holds_alternative<type::Sampler>(inner) ||
                                   std::holds_alternative<type::BindingArray>(inner) ||
                                   std::holds_alternative<type::AccelerationStructure>(inner);
          if (d.template_args.empty()) {
            if (!handle_type)
              return fail("a module-scope variable needs an address space", d.name.span, "no address space");
            g.space = AddressSpace{AddressSpaceKind::Handle, {}};
          } else {
            if (handle_type)
              return fail("textures and samplers take no address space", expr_span(unit_, d.template_args[0]),
                          "unexpected address space");
            const auto space_name = bare_name(unit_, d.template_args[0]);
            const auto kind = space_name ? address_space(space_name->name) : std::nullopt;
            if (!kind)
              return fail("unknown address space", expr_span(unit_, d.template_args[0]),
                          "unknown address space");
            if (*kind == AddressSpaceKind::Function)
              return fail("a module-scope variable cannot live in the function address space",
                          expr_span(unit_, d.template_args[0]), "function address space");
            g.space = AddressSpace{*kind, {}};
            // Storage variables read only, unless a second template argument replaces this, just
            // as for `ptr`.
            if (*kind == AddressSpaceKind::Storage) g.space.access.bits = StorageAccess::LOAD;
            if (d.template_args.size() > 2)
              return fail("a variable takes an address space and an access mode", d.name.span,
                          "too many template arguments");
            if (d.template_args.size() == 2) {
              const auto access_name = bare_name(unit_, d.template_args[1]);
              const auto bits = access_name ? access_mode(access_name->name) : std::nullopt;
              if (!bits)
                return fail("expected an access mode", expr_span(unit_, d.template_args[1]),
                            "expected `read`, `write` or `read_write`");
              if (*kind != AddressSpaceKind::Storage)
                return fail("only storage variables take an access mode",
                            expr_span(unit_, d.template_args[1]), "unexpected access mode");
              g.space.access.bits = *bits;
            }
          }
          // Comes last because it needs the space settled above, whether written out or assigned.
          // Private, workgroup and push-constant variables pass without a binding.
          if ((g.space.kind == AddressSpaceKind::Uniform || g.space.kind == AddressSpaceKind::Storage ||
               g.space.kind == AddressSpaceKind::Handle) &&
              !g.binding)
            return fail("a resource needs `@group` and `@binding`", d.name.span, "no binding");
          globals_[d.name.name] = module_.global_variables.append(std::move(g), decl.span);
          return {};
        } else if constexpr (std::is_same_v<D, ast::decl::Function>) {
          // A function that this one calls has been lowered already, since declaration_order
          // counts a call as a use.
          return function_decl(d, decl.span);
        } else {
          Context ctx = module_context(false);
          TRY(const auto h, value(d.condition, ctx));
          const auto lit = ctx.eval->eval_literal(h);
          // A condition that does not reduce to a literal and one that is a literal of another
          // type both leave b null, so one test covers them. Nothing is stored for an assertion
          // that holds.
          const auto* b = lit ? std::get_if<Literal::Bool>(&lit->value) : nullptr;
          if (!b)
            return fail("a const assertion needs a constant `bool`", expr_span(unit_, d.condition),
                        "not a constant bool");
          if (!b->value)
            return fail("const assertion failed", expr_span(unit_, d.condition), "this is false");
          return {};
        }
      },
      decl.kind);
}

// Works once per Lowerer, because the module is moved out at the end.
Result<ir::Module> Lowerer::run() {
  // module_context hands out plain pointers to these two evaluators, so both must exist before the
  // first declaration is lowered. The second one serves the contexts that allow overrides.
  const_eval_ =
      std::make_unique<ConstantEvaluator>(ConstantEvaluator::for_module(module_, global_kinds_, false));
  override_eval_ =
      std::make_unique<ConstantEvaluator>(ConstantEvaluator::for_module(module_, global_kinds_, true));
  TRY_VOID(directives());
  TRY(const auto order, declaration_order());
  // Stops at the first error, so one call reports one mistake. Declarations that come later in the
  // order are not looked at then.
  for (const std::size_t i : order) TRY_VOID(global_decl(unit_.decls[i]));
  // The evaluators were made for module_, so they are dropped before it is moved from.
  const_eval_.reset();
  override_eval_.reset();
  return std::move(module_);
}

}  // namespace lowering

// A new Lowerer for each call keeps the extension flags, globals_ and the recorded layouts of one
// shader from reaching the next.
base::Expected<ir::Module, ParseError> lower(const ast::TranslationUnit& unit, std::string_view source) {
  lowering::Lowerer lowerer(unit, source);
  return lowerer.run();
}

// A syntax error is passed on as it is, and lowering is not tried. Both stages report a
// ParseError, so callers have one error type to handle.
base::Expected<ir::Module, ParseError> parse_str(std::string_view source) {
  auto unit = parse_translation_unit(source);
  if (!unit) return base::Unexpected<ParseError>(std::move(unit).error());
  return lower(*unit, source);
}

}  // namespace platform::shader::wgsl
