#pragma once

#include "kelvra_ecs/debug_name.hpp"

#include <string>
#include <string_view>
#include <utility>

namespace kelvra_ecs {

// Why a system parameter cannot be fetched for a run. A skipping failure only
// means that the system does not run this time; it is not reported.
struct SystemParamValidationError {
  bool skipped = false;
  // The reason.
  std::string message;
  // The parameter's type.
  DebugName param;
  // Appended to the parameter's name, naming a field inside it; often empty.
  std::string field;

  [[nodiscard]] static SystemParamValidationError skip(DebugName param, std::string message,
                                                       std::string field = {}) {
    return {true, std::move(message), param, std::move(field)};
  }
  [[nodiscard]] static SystemParamValidationError invalid(DebugName param, std::string message,
                                                          std::string field = {}) {
    return {false, std::move(message), param, std::move(field)};
  }

  // "Parameter `{param}{field}` failed validation: {message}", followed for a
  // failure that is reported by a hint on how to tolerate it.
  [[nodiscard]] std::string to_string() const;
  // SystemParamValidationError { skipped: false, message: "...", param: DebugName, field: "" }
  [[nodiscard]] std::string debug_string() const;

  friend bool operator==(const SystemParamValidationError&, const SystemParamValidationError&) = default;
};

}  // namespace kelvra_ecs

template <>
struct fmt::formatter<kelvra_ecs::SystemParamValidationError> : fmt::formatter<std::string_view> {
  auto format(const kelvra_ecs::SystemParamValidationError& error, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(error.to_string(), ctx);
  }
};
