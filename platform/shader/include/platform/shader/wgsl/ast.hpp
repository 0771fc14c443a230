#pragma once

// The syntax tree of a WGSL text, as the parser reads it and before any name is resolved. Types are
// written like expressions (`array<vec4<f32>, N>` is an identifier with template arguments), and
// attributes keep their arguments as expressions, so the parser only checks the shape of the text;
// what a name means is decided when the tree is lowered to the IR.
//
// Names are views into the parsed text, which must outlive the tree. Every node has the span of the
// text it came from.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/shader/ir/expressions.hpp"
#include "platform/shader/ir/handle.hpp"
#include "platform/shader/ir/module.hpp"

namespace platform::shader::wgsl::ast {

struct Ident {
  std::string_view name;
  ir::Span span;
};

// An index into the tree's expression list.
using ExprId = std::uint32_t;

// A name with an optional template list: `f32`, `vec3<f32>`, `texture_2d<f32>`, `array<T, 4>`,
// `ptr<function, i32>`. Template arguments are expressions.
struct TemplatedIdent {
  Ident ident;
  std::vector<ExprId> template_args;
  ir::Span span;
};

// An `@name` or `@name(args...)`; the arguments are expressions (a bare word such as `position` or
// `flat` is an identifier expression).
struct Attribute {
  Ident name;
  std::vector<ExprId> args;
  ir::Span span;
};

// ---- expressions

enum class UnaryOp : std::uint8_t { Negate, LogicalNot, BitwiseNot, AddressOf, Deref };

namespace expr {

// A literal with its suffix's kind: AbstractInt, AbstractFloat, I32, U32, F32, F16 or Bool. The parser
// has checked that the value fits its kind.
struct Literal {
  ir::Literal value;
};
// A name used as a value or type, with its template list.
struct Ident {
  TemplatedIdent ident;
};
// A call of a function, a type constructor (`vec3<f32>(...)`, `S(...)`) or a built-in function.
struct Call {
  TemplatedIdent callee;
  std::vector<ExprId> args;
};
struct Unary {
  UnaryOp op = UnaryOp::Negate;
  ExprId operand = 0;
};
struct Binary {
  ir::BinaryOperator op = ir::BinaryOperator::Add;
  ExprId left = 0;
  ExprId right = 0;
};
struct Index {
  ExprId base = 0;
  ExprId index = 0;
};
// `base.member`: a structure member or a vector swizzle.
struct Member {
  ExprId base = 0;
  ast::Ident member;
};

}  // namespace expr

struct Expression {
  std::variant<expr::Literal, expr::Ident, expr::Call, expr::Unary, expr::Binary, expr::Index, expr::Member>
      kind;
  ir::Span span;
};

// ---- statements

struct Statement;

struct Block {
  std::vector<Attribute> attributes;  // e.g. @diagnostic(...)
  std::vector<Statement> statements;
  ir::Span span;
};

enum class DeclKind : std::uint8_t { Var, Let, Const };

namespace stmt {

// `var<space> name: T = init;`, `let name: T = init;` or `const name: T = init;` inside a function.
struct Declaration {
  DeclKind kind = DeclKind::Var;
  std::vector<ExprId> template_args;  // `var<function>`: the address space, for Var only
  Ident name;
  std::optional<TemplatedIdent> type;
  std::optional<ExprId> init;
};
// `lhs = rhs;`, `lhs op= rhs;`, or `_ = rhs;` (no lhs).
struct Assign {
  std::optional<ExprId> lhs;
  std::optional<ir::BinaryOperator> op;  // compound assignment
  ExprId rhs = 0;
};
struct Increment {
  ExprId target = 0;
};
struct Decrement {
  ExprId target = 0;
};
// `if c {..} else if d {..} else {..}`: an `else if` is a reject block holding just the nested If.
struct If {
  std::vector<Attribute> attributes;
  ExprId condition = 0;
  Block accept;
  std::optional<Block> reject;
};
// One clause: `case a, b, default: {..}` or `default: {..}`; a selector without value is `default`.
struct SwitchClause {
  std::vector<std::optional<ExprId>> selectors;
  Block body;
  ir::Span span;
};
struct Switch {
  std::vector<Attribute> attributes;
  ExprId selector = 0;
  std::vector<SwitchClause> clauses;
  std::vector<Attribute> body_attributes;  // `switch x @diagnostic(...) { .. }`: before the `{`
};
// `loop { body continuing { .. break if c; } }`.
struct Loop {
  std::vector<Attribute> attributes;
  Block body;
  std::optional<Block> continuing;
  std::optional<ExprId> break_if;  // the `break if` that ends the continuing block
};
// `for (init; condition; update) {..}`; `init` and `update` hold at most one statement each.
struct For {
  std::vector<Attribute> attributes;
  std::vector<Statement> init;
  std::optional<ExprId> condition;
  std::vector<Statement> update;
  Block body;
};
struct While {
  std::vector<Attribute> attributes;
  ExprId condition = 0;
  Block body;
};
struct Break {};
struct Continue {};
struct Return {
  std::optional<ExprId> value;
};
struct Discard {};
// A call as a statement; the expression is an expr::Call.
struct Call {
  ExprId call = 0;
};
struct ConstAssert {
  ExprId condition = 0;
};
struct Compound {
  Block block;
};

}  // namespace stmt

struct Statement {
  std::variant<stmt::Declaration, stmt::Assign, stmt::Increment, stmt::Decrement, stmt::If, stmt::Switch,
               stmt::Loop, stmt::For, stmt::While, stmt::Break, stmt::Continue, stmt::Return, stmt::Discard,
               stmt::Call, stmt::ConstAssert, stmt::Compound>
      kind;
  ir::Span span;
};

// ---- module-scope declarations

namespace decl {

// `@group(0) @binding(1) var<storage, read_write> name: T = init;`
struct GlobalVar {
  std::vector<Attribute> attributes;
  std::vector<ExprId> template_args;  // address space and access mode
  Ident name;
  std::optional<TemplatedIdent> type;
  std::optional<ExprId> init;
};
// `@id(3) override name: T = init;`
struct Override {
  std::vector<Attribute> attributes;
  Ident name;
  std::optional<TemplatedIdent> type;
  std::optional<ExprId> init;
};
struct Const {
  Ident name;
  std::optional<TemplatedIdent> type;
  ExprId init = 0;
};
struct Alias {
  Ident name;
  TemplatedIdent type;
};
struct StructMember {
  std::vector<Attribute> attributes;  // @align, @size, @location, @builtin, @interpolate, ...
  Ident name;
  TemplatedIdent type;
  ir::Span span;
};
struct Struct {
  Ident name;
  std::vector<StructMember> members;
};
struct Parameter {
  std::vector<Attribute> attributes;
  Ident name;
  TemplatedIdent type;
  ir::Span span;
};
struct Function {
  std::vector<Attribute> attributes;  // @vertex, @fragment, @compute, @workgroup_size, @must_use, ...
  Ident name;
  std::vector<Parameter> parameters;
  std::vector<Attribute> result_attributes;
  std::optional<TemplatedIdent> result;
  Block body;
};
struct ConstAssert {
  ExprId condition = 0;
};

}  // namespace decl

struct GlobalDecl {
  std::variant<decl::GlobalVar, decl::Override, decl::Const, decl::Alias, decl::Struct, decl::Function,
               decl::ConstAssert>
      kind;
  ir::Span span;
};

// ---- directives

// `enable f16, subgroups;`
struct Enable {
  std::vector<Ident> extensions;
  ir::Span span;
};
// `requires readonly_and_readwrite_storage_textures;`
struct Requires {
  std::vector<Ident> features;
  ir::Span span;
};
// `diagnostic(off, derivative_uniformity);`: the rule name has one or two parts.
struct DiagnosticDirective {
  Ident severity;
  Ident rule;
  std::optional<Ident> rule_suffix;  // `prefix.name`
  ir::Span span;
};
using Directive = std::variant<Enable, Requires, DiagnosticDirective>;

struct TranslationUnit {
  std::vector<Directive> directives;
  std::vector<GlobalDecl> decls;  // in text order
  std::vector<Expression> expressions;

  [[nodiscard]] const Expression& expression(ExprId id) const { return expressions[id]; }
};

}  // namespace platform::shader::wgsl::ast
