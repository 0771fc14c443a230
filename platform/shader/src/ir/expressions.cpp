/*
 * Answers two questions about an expression by looking only at which variant alternative it holds:
 * what scalar a literal has, and whether the expression belongs to the kinds that need no emit.
 * Neither method reads a module, a function or any other expression.
 */
#include "platform/shader/ir/expressions.hpp"

#include "platform/base/overloaded.hpp"

namespace platform::shader::ir {

// Widths are in bytes, so an F16 answers a Float of width 2 and a Bool a width of 1; both abstract
// kinds are given 8. The visitor has no catch-all: an alternative that none of the lambdas accepts
// stops the build here.
Scalar Literal::scalar() const noexcept {
  using base::Overloaded;
  return std::visit(Overloaded{[](F64) {
                                 return Scalar{ScalarKind::Float, 8};
                               },
                               [](F32) {
                                 return Scalar{ScalarKind::Float, 4};
                               },
                               [](F16) {
                                 return Scalar{ScalarKind::Float, 2};
                               },
                               [](U32) {
                                 return Scalar{ScalarKind::Uint, 4};
                               },
                               [](I32) {
                                 return Scalar{ScalarKind::Sint, 4};
                               },
                               [](U64) {
                                 return Scalar{ScalarKind::Uint, 8};
                               },
                               [](I64) {
                                 return Scalar{ScalarKind::Sint, 8};
                               },
                               [](Bool) {
                                 return Scalar{ScalarKind::Bool, 1};
                               },
                               [](AbstractInt) {
                                 return Scalar{ScalarKind::AbstractInt, 8};
                               },
                               [](AbstractFloat) {
                                 return Scalar{ScalarKind::AbstractFloat, 8};
                               }},
                    value);
}

// Works as a plain list of kinds, so a new expression kind answers false until it is added here.
bool Expression::needs_no_emit() const noexcept {
  return std::holds_alternative<expr::Literal>(kind) || std::holds_alternative<expr::Constant>(kind) ||
         std::holds_alternative<expr::Override>(kind) || std::holds_alternative<expr::ZeroValue>(kind) ||
         std::holds_alternative<expr::FunctionArgument>(kind) ||
         std::holds_alternative<expr::GlobalVariable>(kind) ||
         std::holds_alternative<expr::LocalVariable>(kind);
}

}  // namespace platform::shader::ir
