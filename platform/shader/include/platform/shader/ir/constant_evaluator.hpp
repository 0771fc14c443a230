#pragma once

// Constant evaluation while a module is built: an expression appended through the evaluator whose
// operands are all constant is computed there and then, and what lands in the arena is its value
// (a literal, a zero value, or a composition of those), so later readers see constants as values.
//
// A constant value is one of: Literal, ZeroValue, Compose/Splat of constant values, or a reference to
// a module Constant (whose initialiser is such a value in the global expressions).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/expected.hpp"
#include "platform/shader/ir/module.hpp"

namespace platform::shader::ir {

// How far an expression is known before the shader runs.
enum class ExpressionKind : std::uint8_t {
  Const,     // known when the module is built
  Override,  // known when the pipeline is created
  Runtime,   // known only when the shader runs
};

// The kind of each expression of one arena, by handle index.
class ExpressionKindTracker {
 public:
  void insert(Handle<Expression> handle, ExpressionKind kind);
  [[nodiscard]] ExpressionKind kind(Handle<Expression> handle) const;
  [[nodiscard]] bool is_const(Handle<Expression> handle) const { return kind(handle) == ExpressionKind::Const; }
  // The kinds of a finished arena, e.g. the module's global expressions after parsing.
  [[nodiscard]] static ExpressionKindTracker from_arena(const Arena<Expression>& expressions);

 private:
  std::vector<ExpressionKind> kinds_;
};

struct ConstantEvaluatorError {
  std::string message;

  friend bool operator==(const ConstantEvaluatorError&, const ConstantEvaluatorError&) = default;
};

class ConstantEvaluator {
 public:
  // Appends to the module's global expressions; expressions that are not constant are refused unless
  // `allow_overrides` is set and they are override expressions.
  [[nodiscard]] static ConstantEvaluator for_module(Module& module, ExpressionKindTracker& kinds,
                                                    bool allow_overrides);
  // Appends to a function's expressions; runtime expressions are appended as they are.
  [[nodiscard]] static ConstantEvaluator for_function(Module& module, Function& function,
                                                      ExpressionKindTracker& kinds);

  // Appends `expression`, or its value when its operands are constant. Division by zero, overflow
  // of a concrete integer, out-of-range indices and results that are not finite are errors.
  base::Expected<Handle<Expression>, ConstantEvaluatorError> try_eval_and_append(Expression expression,
                                                                                 Span span);

  // The constant `value` converted to `target` (every component of a vector, matrix or array); an
  // abstract value that the target cannot represent is an error.
  base::Expected<Handle<Expression>, ConstantEvaluatorError> cast(Handle<Expression> value, Scalar target,
                                                                  Span span);

  // The literal a constant scalar expression has, following constants and compositions.
  [[nodiscard]] std::optional<Literal> eval_literal(Handle<Expression> value) const;

 private:
  ConstantEvaluator(Module& module, Arena<Expression>& expressions, Function* function,
                    ExpressionKindTracker& kinds, bool allow_overrides)
      : module_(&module), expressions_(&expressions), function_(function), kinds_(&kinds),
        allow_overrides_(allow_overrides) {}

  Module* module_;
  Arena<Expression>* expressions_;
  Function* function_;
  ExpressionKindTracker* kinds_;
  bool allow_overrides_;
};

}  // namespace platform::shader::ir
