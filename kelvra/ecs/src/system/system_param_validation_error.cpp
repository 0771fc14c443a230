/*
 * Renders a validation error as text, in a readable and a debug form.
 */
#include "kelvra_ecs/system/system_param_validation_error.hpp"

#include <fmt/format.h>

namespace kelvra_ecs {

std::string SystemParamValidationError::to_string() const {
  std::string text = fmt::format("Parameter `{}{}` failed validation: {}", param.shortname(), field, message);
  // The hint explains how to tolerate the failure, which an error already marked as skipped does
  // not need.
  if (!skipped) {
    text +=
        "\nIf this is an expected state, wrap the parameter in `Option<T>` and handle `None` when it "
        "happens, "
        "or wrap the parameter in `If<T>` to skip the system when it happens.";
  }
  return text;
}

std::string SystemParamValidationError::debug_string() const {
  // Doubled braces print as single ones; {:?} quotes and escapes the strings.
  return fmt::format("SystemParamValidationError {{ skipped: {}, message: {:?}, param: {}, field: {:?} }}", skipped,
                     message, DebugName::debug(), field);
}

}  // namespace kelvra_ecs
