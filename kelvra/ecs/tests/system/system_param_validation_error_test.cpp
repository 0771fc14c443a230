/*
 * Checks the text of parameter validation errors: an invalid error names the parameter, field and
 * reason and ends with a hint, while a skip ends at the reason.
 */
#include "kelvra_ecs/system/system_param_validation_error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelvra_ecs {
namespace system_param_validation_error_test {

constexpr std::string_view HINT =
    "\nIf this is an expected state, wrap the parameter in `Option<T>` and handle `None` when it happens, or "
    "wrap the parameter in `If<T>` to skip the system when it happens.";

TEST(EcsSystemParamValidationError, TextNamesParameterFieldAndReason) {
  // The name printed for a default DebugName is taken from the constant, so the expected texts
  // follow it if it changes.
  const std::string name{DebugName::DISPLAY};
  EXPECT_EQ(SystemParamValidationError::invalid(DebugName{}, "Resource does not exist").to_string(),
            "Parameter `" + name + "` failed validation: Resource does not exist" + std::string{HINT});
  // The field is joined straight onto the parameter name inside the backquotes, so the "::" has to
  // come with the field itself.
  EXPECT_EQ(SystemParamValidationError::invalid(DebugName{}, "missing", "::0").to_string(),
            "Parameter `" + name + "::0` failed validation: missing" + std::string{HINT});

  const SystemParamValidationError skipped = SystemParamValidationError::skip(DebugName{}, "no match");
  EXPECT_TRUE(skipped.skipped);
  EXPECT_EQ(fmt::format("{}", skipped), "Parameter `" + name + "` failed validation: no match");
  EXPECT_EQ(SystemParamValidationError::invalid(DebugName{}, "Message not initialized", "::messages").debug_string(),
            "SystemParamValidationError { skipped: false, message: \"Message not initialized\", param: DebugName, "
            "field: \"::messages\" }");
}

}  // namespace system_param_validation_error_test
}  // namespace kelvra_ecs
