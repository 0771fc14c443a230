#include "platform/shader/ir/expressions.hpp"

namespace platform::shader::ir {

bool Expression::needs_no_emit() const noexcept {
  return std::holds_alternative<expr::Literal>(kind) || std::holds_alternative<expr::Constant>(kind) ||
         std::holds_alternative<expr::Override>(kind) || std::holds_alternative<expr::ZeroValue>(kind) ||
         std::holds_alternative<expr::FunctionArgument>(kind) ||
         std::holds_alternative<expr::GlobalVariable>(kind) ||
         std::holds_alternative<expr::LocalVariable>(kind);
}

}  // namespace platform::shader::ir
