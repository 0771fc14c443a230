#pragma once

// Function overriding in a composed shader module: calls of one function become calls of another, and
// the module is then rebuilt with every function after the functions it calls.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/expected.hpp"
#include "platform/base/hash.hpp"
#include "platform/shader/ir/fwd.hpp"
#include "platform/shader/ir/handle.hpp"
#include "shadeloom/redirect/redirect_error.hpp"

namespace shadeloom::redirect {

// Owns one shader IR module while overrides are applied to it; `into_module` gives it back re-ordered.
// Callers that build or read the module include "platform/shader/ir/module.hpp".
class Redirector {
 public:
  using FunctionHandle = platform::shader::ir::Handle<platform::shader::ir::Function>;

  explicit Redirector(platform::shader::ir::Module module);
  Redirector(Redirector&&) noexcept;
  Redirector& operator=(Redirector&&) noexcept;
  ~Redirector();

  // The module as the overrides applied so far left it.
  [[nodiscard]] const platform::shader::ir::Module& module() const noexcept { return *module_; }

  // Turns every call of the first function named `overridden` into a call of the first function named
  // `replacement`, in every function except the replacement and those named in `omit`, and in every
  // entry point (which `omit` does not cover). Answers (overridden, replacement). A missing function or
  // a mismatch of the shared arguments' types or of the result type is an error, and then the module
  // is left unchanged.
  platform::base::Expected<std::pair<FunctionHandle, FunctionHandle>, RedirectError> redirect_function(
      std::string_view overridden, std::string_view replacement,
      const platform::base::HashSet<std::string>& omit);

  // Makes every call statement of `block`, nested blocks included, that calls `overridden` call
  // `replacement` instead.
  static void redirect_block(platform::shader::ir::Block& block, FunctionHandle overridden,
                             FunctionHandle replacement);

  // The functions that call statements of `block`, nested blocks included, call.
  [[nodiscard]] static platform::base::HashSet<FunctionHandle> gather_requirements(
      const platform::shader::ir::Block& block);

  // The module rebuilt with every function after all the functions it calls (entry points carried
  // over), or `CircularDependency` when calls form a cycle.
  [[nodiscard]] platform::base::Expected<platform::shader::ir::Module, RedirectError> into_module() &&;

 private:
  std::unique_ptr<platform::shader::ir::Module> module_;
};

}  // namespace shadeloom::redirect
