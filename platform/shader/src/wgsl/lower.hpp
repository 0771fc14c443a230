#pragma once

// The lowering of a WGSL syntax tree to an IR module, shared by lower*.cpp. One `Lowerer` lowers one
// translation unit: module-scope declarations in dependency order, then each function body, inferring
// the type of every expression as it is appended.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/base/expected.hpp"
#include "platform/shader/error.hpp"
#include "platform/shader/ir/constant_evaluator.hpp"
#include "platform/shader/ir/module.hpp"
#include "platform/shader/ir/typifier.hpp"
#include "platform/shader/wgsl/ast.hpp"

namespace platform::shader::wgsl::lowering {

template <class T>
using Result = base::Expected<T, ParseError>;

// An error whose first label is `label` over `span`.
[[nodiscard]] base::Unexpected<ParseError> fail(std::string message, ir::Span span, std::string label);

#define KESTRY_LOWER_CAT2(a, b) a##b
#define KESTRY_LOWER_CAT(a, b) KESTRY_LOWER_CAT2(a, b)
// `TRY(auto x, expr);` binds the value of a Result or returns its error.
#define TRY(decl, expr)                                                                       \
  auto KESTRY_LOWER_CAT(try_, __LINE__) = (expr);                                             \
  if (!KESTRY_LOWER_CAT(try_, __LINE__)) {                                                    \
    return base::Unexpected<ParseError>(std::move(KESTRY_LOWER_CAT(try_, __LINE__)).error()); \
  }                                                                                           \
  decl = std::move(*KESTRY_LOWER_CAT(try_, __LINE__))
// `TRY_VOID(expr);` returns the error of a Result<void>.
#define TRY_VOID(expr)                                                                 \
  do {                                                                                 \
    auto try_void_ = (expr);                                                           \
    if (!try_void_) return base::Unexpected<ParseError>(std::move(try_void_).error()); \
  } while (false)

// An expression as WGSL sees it: a value, or a reference to memory (then `handle` is the IR pointer).
struct Typed {
  ir::Handle<ir::Expression> handle;
  bool reference = false;
};

// Something a module-scope name stands for, once lowered.
struct EntryPointName {
  std::size_t index = 0;
};
using GlobalItem = std::variant<ir::Handle<ir::Type>, ir::Handle<ir::Constant>, ir::Handle<ir::Override>,
                                ir::Handle<ir::GlobalVariable>, ir::Handle<ir::Function>, EntryPointName>;

// A name of a function body.
struct LocalItem {
  Typed value;
  bool is_const = false;
};

// The arena expressions are appended to, with what typing and evaluating them needs, and the block
// statements go to.
struct Context {
  ir::Function* function = nullptr;  // nullptr at module scope
  ir::Arena<ir::Expression>* arena = nullptr;
  ir::Typifier* typifier = nullptr;
  ir::ExpressionKindTracker* kinds = nullptr;
  std::uint32_t* typifier_capacity = nullptr;  // how many types `typifier` holds without reallocating
  ir::ConstantEvaluator* eval = nullptr;
  bool const_only = false;  // module scope: refuse override expressions
  std::vector<std::unordered_map<std::string_view, LocalItem>> scopes;
  ir::Block* block = nullptr;
  std::uint32_t emit_start = 0;
  std::optional<ir::Handle<ir::Type>> result;  // the function's result type
  bool is_entry = false;
  std::uint32_t loop_depth = 0;
  std::uint32_t switch_depth = 0;
  // Loops around the statement being lowered, continuing blocks included.
  std::uint32_t enclosing_loops = 0;
};

struct Layout {
  std::uint32_t align = 1;
  std::uint32_t size = 0;
};

class Lowerer {
 public:
  Lowerer(const ast::TranslationUnit& unit, std::string_view source) : unit_(unit), source_(source) {}
  Result<ir::Module> run();

  // ---- shared by the files of the lowering
  const ast::TranslationUnit& unit_;
  std::string_view source_;
  ir::Module module_;
  std::unordered_map<std::string_view, GlobalItem> globals_;
  std::unordered_map<std::string_view, std::size_t> decl_of_name_;
  std::unordered_map<std::uint32_t, Layout> struct_layouts_;  // by type handle index
  ir::ExpressionKindTracker global_kinds_;
  ir::Typifier global_types_;
  std::uint32_t global_types_capacity_ = 0;
  ir::Arena<ir::Expression> filler_;  // literals, to make room in a typifier
  std::unique_ptr<ir::ConstantEvaluator> const_eval_;
  std::unique_ptr<ir::ConstantEvaluator> override_eval_;
  bool f16_ = false;
  bool subgroups_ = false;
  bool dual_source_ = false;
  bool clip_distances_ = false;
  bool primitive_index_ = false;
  std::uint32_t depth_ = 0;
  const Context* function_ctx_ = nullptr;  // the body being lowered, for messages about its names

  // lower.cpp: module scope, types, attributes
  Result<void> directives();
  Result<std::vector<std::size_t>> declaration_order();
  Result<void> global_decl(const ast::GlobalDecl& decl);
  Result<std::optional<ir::Handle<ir::Expression>>> typed_initialiser(
      const std::optional<ast::TemplatedIdent>& type, std::optional<ast::ExprId> init,
      std::optional<ir::Handle<ir::Type>>& ty);
  Result<ir::Handle<ir::Type>> resolve_type(const ast::TemplatedIdent& ident);
  Result<ir::Handle<ir::Type>> resolve_type_expr(ast::ExprId id);
  std::optional<ir::Handle<ir::Type>> type_name_lookup(std::string_view name) const;
  ir::Handle<ir::Type> add_type(ir::TypeInner inner, ir::Span span, std::optional<std::string> name = {});
  Layout layout(ir::Handle<ir::Type> ty);
  Context module_context(bool allow_overrides);
  Result<std::uint32_t> const_u32(ast::ExprId id, std::string_view what);
  Result<std::optional<ir::Binding>> binding_of(const std::vector<ast::Attribute>& attrs,
                                                ir::Handle<ir::Type> ty, std::string_view what);
  Result<ir::Handle<ir::Type>> predeclared_type(const ir::PredeclaredType& key, ir::Span span);
  Result<ir::Handle<ir::DiagnosticFilterNode>> diagnostic_attribute(
      const ast::Attribute& attr, std::optional<ir::Handle<ir::DiagnosticFilterNode>> parent);
  std::string type_text(ir::Handle<ir::Type> ty) const;
  std::string inner_text(const ir::TypeInner& inner) const;

  // lower_stmt.cpp: functions and statements
  Result<void> function_decl(const ast::decl::Function& fn, ir::Span span);
  Result<void> block(const ast::Block& block, Context& ctx, ir::Block& out);
  Result<void> statements(const std::vector<ast::Statement>& list, Context& ctx, ir::Block& out);
  Result<void> statement(const ast::Statement& statement, Context& ctx);
  void flush(Context& ctx);
  void push(Context& ctx, ir::Statement statement, ir::Span span);

  // lower_expr.cpp: expressions
  Result<Typed> expression(ast::ExprId id, Context& ctx);
  Result<ir::Handle<ir::Expression>> value(ast::ExprId id, Context& ctx);
  Result<ir::Handle<ir::Expression>> load(Typed typed, Context& ctx, ir::Span span);
  Result<ir::Handle<ir::Expression>> append(ir::Expression expression, ir::Span span, Context& ctx);
  void make_room(Context& ctx, std::uint32_t needed);
  Result<ir::TypeInner> inner_of(ir::Handle<ir::Expression> h, Context& ctx);
  Result<ir::Handle<ir::Type>> type_handle_of(ir::Handle<ir::Expression> h, Context& ctx);
  Result<ir::Handle<ir::Expression>> convert_scalar(ir::Handle<ir::Expression> h, ir::Scalar target,
                                                    ir::Span span, Context& ctx);
  Result<ir::Handle<ir::Expression>> concretize(ir::Handle<ir::Expression> h, ir::Span span, Context& ctx);
  Result<ir::Handle<ir::Expression>> convert_to(ir::Handle<ir::Expression> h, ir::Handle<ir::Type> target,
                                                ir::Span span, Context& ctx);
  Result<ir::Handle<ir::Expression>> construct(const ast::expr::Call& call, ir::Span span, Context& ctx,
                                               std::optional<ir::Handle<ir::Type>> ty,
                                               std::string_view generic);
  Result<Typed> call(const ast::expr::Call& call, ir::Span span, Context& ctx, bool as_statement);
  Result<Typed> unary_tail(const ast::expr::Unary& k, Typed operand, ir::Span span, Context& ctx);
  Result<Typed> index_tail(const ast::expr::Index& k, Typed base, ir::Handle<ir::Expression> index,
                           ir::Span span, Context& ctx);
  Result<Typed> member_tail(const ast::expr::Member& k, Typed base, ir::Span span, Context& ctx);
  Result<ir::Handle<ir::Expression>> copy_constant(ir::Handle<ir::Expression> global, ir::Span span,
                                                   Context& ctx, std::uint32_t depth);
  Result<Typed> identifier(const ast::expr::Ident& ident, ir::Span span, Context& ctx);
  Result<ir::Handle<ir::Expression>> binary(ir::BinaryOperator op, ir::Handle<ir::Expression> left,
                                            ir::Handle<ir::Expression> right, ir::Span span, Context& ctx);
  bool calls_function(ast::ExprId id, std::uint32_t depth) const;
  Result<Typed> short_circuit(ir::BinaryOperator op, ir::Handle<ir::Expression> left, ast::ExprId right,
                              ir::Span span, Context& ctx);
  std::optional<std::uint32_t> const_index(ir::Handle<ir::Expression> h, Context& ctx);
  std::optional<LocalItem> local_lookup(std::string_view name, const Context& ctx) const;

  // lower_builtin.cpp: the built-in function library
  Result<std::optional<Typed>> builtin(const ast::expr::Call& call, ir::Span span, Context& ctx,
                                       bool as_statement);
  Result<ir::Handle<ir::Expression>> call_result(ir::Expression result, ir::Span span, Context& ctx);
};

// The scalar a type is made of: itself, its components or its elements.
std::optional<ir::Scalar> leaf_scalar(const ir::TypeInner& inner, const ir::UniqueArena<ir::Type>& types);
bool is_abstract(ir::Scalar s);
// The type `inner` with its leaf scalar replaced.
std::optional<ir::TypeInner> with_scalar(const ir::TypeInner& inner, ir::Scalar s);
std::string scalar_text(ir::Scalar s);

}  // namespace platform::shader::wgsl::lowering
