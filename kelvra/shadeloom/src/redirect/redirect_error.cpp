/*
 * Turns a redirection error into readable text, choosing the wording by the alternative the error
 * holds.
 */
#include "shadeloom/redirect/redirect_error.hpp"

#include "platform/base/overloaded.hpp"

namespace shadeloom::redirect {

std::string RedirectError::message() const {
  // The visitor has no catch-all, so a new alternative needs its own case here before this
  // compiles.
  return std::visit(
      platform::base::Overloaded{
          [](const FunctionMissing& e) { return "can't find function " + e.function + " for redirection"; },
          [](const ArgumentTypesDiffer& e) {
            return e.overridden + " cannot override " + e.replacement + " due to argument mismatch";
          },
          [](const ResultTypeDiffers& e) {
            return e.overridden + " cannot override " + e.replacement + " due to return type mismatch";
          },
          [](const CircularDependency& e) {
            // The listing is inserted as it stands, including its braces and line breaks.
            return "circular reference; can't find an order for : " + e.listing;
          },
      },
      value);
}

}  // namespace shadeloom::redirect
