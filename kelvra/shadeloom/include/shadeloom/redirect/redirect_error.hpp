#pragma once

#include <string>
#include <variant>

namespace shadeloom::redirect {

// Why calls of one function could not be turned into calls of another, or the functions could not
// be ordered callees first.
struct RedirectError {
  struct FunctionMissing {
    std::string function;
    friend bool operator==(const FunctionMissing&, const FunctionMissing&) = default;
  };
  // The overridden function's name first, then the replacement's.
  struct ArgumentTypesDiffer {
    std::string overridden;
    std::string replacement;
    friend bool operator==(const ArgumentTypesDiffer&, const ArgumentTypesDiffer&) = default;
  };
  struct ResultTypeDiffers {
    std::string overridden;
    std::string replacement;
    friend bool operator==(const ResultTypeDiffers&, const ResultTypeDiffers&) = default;
  };
  // `listing` names the functions still waiting for their callees.
  struct CircularDependency {
    std::string listing;
    friend bool operator==(const CircularDependency&, const CircularDependency&) = default;
  };

  std::variant<FunctionMissing, ArgumentTypesDiffer, ResultTypeDiffers, CircularDependency> value;

  [[nodiscard]] std::string message() const;
  friend bool operator==(const RedirectError&, const RedirectError&) = default;
};

}  // namespace shadeloom::redirect
