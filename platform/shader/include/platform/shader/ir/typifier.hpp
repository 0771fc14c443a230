#pragma once

// The types of expressions. Every expression of an arena refers only to expressions before it, so the
// types are found in one pass in arena order, each from the types of its operands.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/expected.hpp"
#include "platform/shader/ir/module.hpp"

namespace platform::shader::ir {

// The type of an expression: a type of the module's arena, or one the arena need not hold (the
// vector a swizzle makes, the pointer an access into a variable makes, ...).
class TypeResolution {
 public:
  TypeResolution(Handle<Type> handle) : value_(handle) {}        // NOLINT: implicit from either form
  TypeResolution(TypeInner inner) : value_(std::move(inner)) {}  // NOLINT

  [[nodiscard]] std::optional<Handle<Type>> handle() const noexcept {
    if (const auto* h = std::get_if<Handle<Type>>(&value_)) return *h;
    return std::nullopt;
  }
  // The structure of the type, looked up in `types` for an arena type.
  [[nodiscard]] const TypeInner& inner_with(const UniqueArena<Type>& types) const {
    if (const auto* h = std::get_if<Handle<Type>>(&value_)) return types[*h].inner;
    return std::get<TypeInner>(value_);
  }

 private:
  std::variant<Handle<Type>, TypeInner> value_;
};

// Where the expressions being typed live: the module, and the function when they are a function's.
struct ResolveContext {
  const Module& module;
  const Function* function = nullptr;  // nullptr for the module's global expressions
};

struct ResolveError {
  Handle<Expression> expression;
  std::string message;

  friend bool operator==(const ResolveError&, const ResolveError&) = default;
};

// The resolved types of one arena's expressions, grown in arena order.
class Typifier {
 public:
  // Types every expression of `expressions` up to and including `last` not typed yet.
  base::Expected<void, ResolveError> grow(Handle<Expression> last, const Arena<Expression>& expressions,
                                          const ResolveContext& context);
  // The type of one expression, which must have been typed.
  [[nodiscard]] const TypeResolution& operator[](Handle<Expression> handle) const {
    return resolutions_[handle.index()];
  }
  [[nodiscard]] const TypeInner& inner(Handle<Expression> handle, const UniqueArena<Type>& types) const {
    return resolutions_[handle.index()].inner_with(types);
  }
  // True once `handle` has been typed.
  [[nodiscard]] bool contains(Handle<Expression> handle) const noexcept {
    return handle.index() < resolutions_.size();
  }
  [[nodiscard]] std::size_t size() const noexcept { return resolutions_.size(); }
  void reset() noexcept { resolutions_.clear(); }

 private:
  std::vector<TypeResolution> resolutions_;
};

// The type of one expression whose operands `types` holds already.
[[nodiscard]] base::Expected<TypeResolution, ResolveError> resolve_type(const Expression& expression,
                                                                        Handle<Expression> handle,
                                                                        const Typifier& types,
                                                                        const ResolveContext& context);

}  // namespace platform::shader::ir
